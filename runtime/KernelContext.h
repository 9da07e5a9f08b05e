#pragma once
// The operation state the kernel reads and changes while it runs family
// functions: the module masks, the mass-production flags, the module states,
// the main buffer and the configuration block. The group framework owns this
// state; it either fills g_KernelContext or hands the kernel its own context
// (TKernel::setContext), so the kernel never reaches into the engine.
#include <array>
#include <cstdint>
#include <functional>

class TBuffer;

struct KernelContext {
  std::uint8_t OkMask = 0xFF;    // modules still good
  std::uint8_t FailMask = 0x00;  // modules failed (normally the complement)
  std::uint8_t MasterIndex = 0;  // the module that answers reads
  bool ConcurrentMode = false;
  bool MassProductionActive = false;
  int WorkHalf = 1;  // 1: modules 0-3 work (half code 8), 0: modules 4-7 (half code 12)

  // Per-module state: 0 working, 1 failed, 2 failed by over-current, 3 idle,
  // 4 not used, 5 no device.
  std::array<int, 8> ModuleState{};

  // The kernel error index set by the set-error instruction; the group
  // framework prints and clears it at the end of an operation.
  int KernelError = 0;

  // The main buffer and its bytes per device word (memory groups set them).
  TBuffer* MainBuffer = nullptr;
  int BytesPerWord = 1;

  // The 456-byte configuration parameter block of the current configuration
  // set, or null when the family has none.
  std::uint8_t* ConfigBlock = nullptr;

  // Reads one status byte per module (bit 5 = power good) into `status`;
  // returns the result of the read. Without a reader the kernel sends, for
  // modules 7 down to 0, command 0x23 with 0x10 + module and reads one byte.
  std::function<int(std::array<std::uint8_t, 8>& status)> readModuleStatus;

  // Recomputes the group's module summary flags after an over-current check.
  std::function<void()> updateSummaryFlags;

  // Asked by a running function once per millisecond tick: dispatches the
  // operator's pending events and answers true when the operator stopped
  // the operation (Esc, Cancel, Ctrl+C). The function then ends with 0.
  std::function<bool()> stopRequested;

  bool concurrentMassProduction() const { return MassProductionActive && ConcurrentMode; }
  // The half code of the working half: 8 for modules 0-3, 0x0C for 4-7.
  std::uint8_t halfCode() const { return WorkHalf == 1 ? 0x08 : 0x0C; }
  // The module bits of the working half.
  std::uint8_t halfMask() const { return WorkHalf == 1 ? 0x0F : 0xF0; }
};

// The context kernels use unless given another one.
extern KernelContext g_KernelContext;
