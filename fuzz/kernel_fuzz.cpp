// The kernel running damaged family code: the input is one function's
// compact source (compiled as at device linking) or its kernel words, run
// on a driver that answers reads from the input and fails after a budget
// of exchanges. Endless loops must end by the watchdog (on the virtual
// tick count) or by the instruction budget, never hang: a loop that
// restarts its own watchdog ends once the driver's reads fail.
//
// Input: byte 0 bit 0: 0 = compact source, 1 = kernel words; then the code.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "driver/DriverGlobals.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/KernelContext.h"
#include "runtime/PinPlacement.h"
#include "runtime/TKernel.h"
#include "runtime/TParamDesc.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static fuzzsupport::QuietUi ui;
  static TKernel k(8, 16, 4, 8, 8);
  static KernelContext ctx;
  static const bool setUp = [] {
    fuzzsupport::useVirtualTicks();
    for (std::uint16_t slot = 0; slot < 6; ++slot) {
      TParamDesc d;
      d.kind = slot % 3;
      d.slot = slot;
      d.voltage = static_cast<std::int16_t>(500 + 100 * slot);
      d.channel = static_cast<std::uint16_t>(slot % 4);
      d.timeValue = 10u * slot;
      d.count = slot;
      k.setParameter(d);
    }
    k.setContext(&ctx);
    k.setQuietInstructionLimit(2000);
    const std::vector<std::uint16_t> callee{2, 124, 0x4E};
    k.installWords(1, callee);
    return true;
  }();
  (void)setUp;
  platform::ScopedUi installed(ui);

  const std::span<const std::uint8_t> code(data + 1, size - 1);
  bool installed_ok;
  if (data[0] & 1) {
    std::vector<std::uint16_t> words(1 + code.size() / 2);
    words[0] = static_cast<std::uint16_t>(code.size() / 2);
    if (!code.empty()) std::memcpy(words.data() + 1, code.data(), code.size() / 2 * 2);
    installed_ok = k.installWords(0, std::move(words));
  } else {
    installed_ok = k.installFunction(0, code, 0);
  }
  if (!installed_ok) return 0;
  fuzzsupport::ScriptDriver driver;
  driver.answers = code;
  driver.budget = 1000;
  // No operator: nothing here presses Stop.
  ctx = KernelContext{};
  k.resetBufferCells();
  CDrvBase* previous = g_Driver;
  g_Driver = &driver;
  g_XferTimeout.Clear();
  k.callFunction(0);
  g_Driver = previous;
  g_XferTimeout.Clear();
  return 0;
}
