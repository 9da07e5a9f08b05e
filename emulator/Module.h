#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "emulator/Electrical.h"
#include "emulator/chips/Chip.h"
#include "emulator/vm/ModuleVm.h"

// One of the eight modules: power, relays, gate, LEDs, status and
// over-current detection, 64 KiB module memory with the module variables, the
// pin electronics (48 pin drivers, 4 DAC channels through the connection
// matrix, ground switches, pin-state comparators) and the socket with its
// chip, all on the module's virtual clock; and the module VM.
namespace emu {

// Module variables in module memory (docs/module-firmware.md).
namespace modvar {
constexpr std::uint16_t kSocketMasks = 18522;   // 13 bytes: ground-lo/hi, power-lo/hi (3 each), contact pin
constexpr std::uint16_t kContactTest = 18534;   // contact-test byte (|8: second kind)
constexpr std::uint16_t kFailMask = 18556;      // 0x487C
constexpr std::uint16_t kMasterIndex = 18557;
constexpr std::uint16_t kMasterBit = 18558;
constexpr std::uint16_t kHalfCode = 18559;
constexpr std::uint16_t kStatusRequest = 18595;  // 2 bytes written before a status scan
constexpr std::uint16_t kRegisterWindow = 0x4800;  // 0x64/0x65 registers 0x00-0xEF
}  // namespace modvar

// LED colours as the GUI and tests read them.
enum class LedColour : std::uint8_t { Off, Red, Green, Yellow, Orange, Blue };

struct ModuleFaults {
  bool noAnswer = false;             // present, but never answers a read
  bool overCurrentAtPowerUp = false; // trips as soon as the power is switched on
  std::set<int> poorPins;            // device pins (1-based) without contact
};

class Module final : private vm::VmHost {
 public:
  static constexpr int kPositions = 48;
  static constexpr std::size_t kImageSize = 8838;

  explicit Module(int index);

  int index() const { return index_; }
  ModuleFaults& faults() { return faults_; }
  const ModuleFaults& faults() const { return faults_; }

  // The socket.
  void insert(std::unique_ptr<Chip> chip);
  Chip* chip() { return chip_.get(); }
  // Takes the chip out of the socket (null when it is empty).
  std::unique_ptr<Chip> take() {
    std::unique_ptr<Chip> out = std::move(chip_);
    insert(nullptr);
    return out;
  }
  int chipOffset() const { return chipOffset_; }  // socket position of device pin 1

  // Clock: the module's own time; a command first brings it up to `t`.
  std::uint64_t now() const { return now_; }
  void syncTo(std::uint64_t t) {
    if (t > now_) now_ = t;
  }

  // State readable from outside (tests, GUI).
  bool powered() const { return powered_; }
  bool relay() const { return relay_; }
  bool diodePath() const { return diodePath_; }
  bool gate() const { return gate_; }
  bool logicLoaded() const { return logicLoaded_; }
  bool started() const { return started_; }
  bool overCurrent() const { return overCurrent_; }
  std::uint8_t ledCode() const { return ledCode_; }
  LedColour led() const;
  int levelClass() const { return levelClass_; }
  std::uint8_t status() const;
  std::array<std::uint8_t, 65536>& memory() { return memory_; }
  int pinMode(int position) const override { return mode_[position]; }
  bool grounded(int position) const { return ground_[position]; }
  int dacCode(int channel) const { return dacCode_[channel]; }
  int dacConnections(int position) const { return dacConn_[position]; }
  int socketMillivolts(int position) const { return posMv_[position]; }  // what the chip sees (kFloating = nobody)
  std::uint8_t failMask() const { return memory_[modvar::kFailMask]; }
  bool inFailMask() const { return (failMask() >> index_) & 1; }

  // Commands (docs/module-firmware.md).
  void setPower(bool on);
  void controlCode(std::uint8_t code);  // 0x42 codes 0xC0-0xFF
  void pinCode(std::uint8_t code) override;  // 0x42 codes 0-191
  void setDac(int channel, int code) override;
  void ramp(int channel, int from, int to, int stepHalfUs);
  void connect(int code) override;
  void ground(int code) override;
  void release();  // 0x1E 0x40
  void start(int levelClass);  // 0x15
  void pulse(std::uint8_t code, std::uint64_t ns);
  void delayNs(std::uint64_t ns) override { now_ += ns; }
  std::uint8_t readRegister(std::uint8_t reg);
  void writeRegister(std::uint8_t reg, std::uint8_t value);
  std::uint8_t pinGroup(int group);
  bool loadLogic(std::span<const std::uint8_t> image);
  void unloadLogic() {
    logicLoaded_ = started_ = false;
    refreshChip();
  }
  bool contactCheck(int kind);  // 0: ground contacts, 1: contact pin and placement
  void setParameter(std::uint8_t p) { parameter_ = p; }
  void resetAll();  // controller reset: everything off

  // The module VM.
  vm::ModuleVm& vm() { return vm_; }
  vm::VmState runVm() { return vm_.run(*this); }
  bool startRoutine(std::uint16_t address, std::uint8_t argument);

 private:
  // vm::VmHost
  std::uint8_t* vmMemory() override { return memory_.data(); }
  void busOut(const std::uint8_t* positions, int n, std::uint32_t value) override;
  std::uint32_t busIn(const std::uint8_t* positions, int n) override;
  void busMode(const std::uint8_t* positions, int n, int mode) override;
  std::uint8_t parameter() const override { return parameter_; }
  int moduleIndex() const override { return index_; }

  bool pinHigh(int q, const ChipOutputs& co);
  bool chipPin(int q, int& devicePin) const;  // position -> seated device pin
  void refreshChip();                         // tell the chip its pins' voltages (all pins)
  void refreshPositions(const std::uint8_t* positions, int n);  // ... after these positions changed
  void checkShort(int q);
  int computeMv(int q) const;
  void recompute(int q) {
    posMv_[q] = computeMv(q);
    strong_[q] = (relay_ && logicLoaded_ && (ground_[q] || dacConn_[q])) ||
                 (gate_ && logicLoaded_ && (mode_[q] == 2 || mode_[q] == 3));
  }
  void recomputeAll() {
    threshold_ = electrical::levelClass(levelClass_).thresholdMv;
    driveMv_ = electrical::levelClass(levelClass_).driveMv;
    for (int q = 0; q < kPositions; ++q) recompute(q);
  }
  void trip();
  bool electronicsOn() const { return powered_ && logicLoaded_; }

  int index_;
  ModuleFaults faults_;
  std::unique_ptr<Chip> chip_;
  std::uint64_t now_ = 0;
  std::array<std::uint8_t, 65536> memory_{};
  bool powered_ = false, relay_ = false, diodePath_ = false, gate_ = false;
  bool logicLoaded_ = false, started_ = false, overCurrent_ = false;
  std::uint8_t ledCode_ = 0xC0;
  int levelClass_ = 0xA;
  std::uint8_t parameter_ = 0;
  std::array<std::uint8_t, kPositions> mode_{};
  std::array<bool, kPositions> ground_{};
  std::array<std::uint8_t, kPositions> dacConn_{};
  std::array<int, 4> dacCode_{0x33, 0x40, 0x40, 0x40};
  std::vector<int> chipMv_;
  std::uint64_t seated_ = 0;
  std::uint64_t chipHigh_ = 0;  // bit device pin: the chip's input reads high
  std::array<int, kPositions> posMv_{};
  std::array<bool, kPositions> strong_{};
  int threshold_ = 1400;
  int chipOffset_ = 0;
  int driveMv_ = 5000;  // bit q: a chip pin with contact sits at position q
  vm::ModuleVm vm_;
};

}  // namespace emu
