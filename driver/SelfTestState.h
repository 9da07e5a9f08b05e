#pragma once
// The state of one self-test run: the status of each item (RAM, BIOS,
// EEPROM, modules 0-7), the eight sub-tests of every module and the pins
// each sub-test found good.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace selftest {

enum Status : int { kNotTested = 0, kTesting = 1, kPass = 2, kFail = 3, kAbort = 4 };

// Items of the run.
inline constexpr int kRam = 0, kBios = 1, kEeprom = 2, kFirstModule = 3, kItems = 11;
// Sub-tests of a module.
enum Sub : int { kIdCheck = 0, kTtlLevel = 1, kDac0 = 2, kDac3 = 5, kGround = 6, kDiode = 7, kSubTests = 8 };

inline constexpr int kPins = 48;

struct State {
  std::array<int, kItems> item{};
  std::array<std::array<int, kSubTests>, 8> sub{};
  // Per module, one 6-byte mask per pin sub-test (TTL level, DAC0-3,
  // ground, diode) at byte offsets 0, 8, ... 48; a set bit is a good pin.
  std::array<std::array<std::uint8_t, 56>, 8> pins{};
  // Per DAC channel and pin: 0 not on the channel, 0x80 routed but never
  // switched, 0xC0 + j switched at level j.
  std::array<std::array<std::uint8_t, kPins>, 4> diode{};

  State() { Reset(); }
  // Everything untested and every pin good again (before each run).
  void Reset() {
    item.fill(kNotTested);
    for (auto& s : sub) s.fill(kNotTested);
    for (auto& p : pins) p.fill(0xFF);
    for (auto& d : diode) d.fill(0);
  }
  int& module(int m) { return item[static_cast<std::size_t>(kFirstModule + m)]; }
  int module(int m) const { return item[static_cast<std::size_t>(kFirstModule + m)]; }

  // The mask of a pin sub-test (kTtlLevel .. kDiode).
  std::uint8_t* mask(int m, int subTest) { return pins[static_cast<std::size_t>(m)].data() + 8 * (subTest - 1); }
  const std::uint8_t* mask(int m, int subTest) const {
    return pins[static_cast<std::size_t>(m)].data() + 8 * (subTest - 1);
  }
  bool good(int m, int subTest, int pin) const { return (mask(m, subTest)[pin / 8] >> (pin % 8)) & 1; }
  void clear(int m, int subTest, int pin) {
    mask(m, subTest)[pin / 8] = static_cast<std::uint8_t>(mask(m, subTest)[pin / 8] & ~(1u << (pin % 8)));
  }
  bool allGood(int m, int subTest) const {
    for (int i = 0; i < 6; ++i)
      if (mask(m, subTest)[i] != 0xFF) return false;
    return true;
  }
  // True when some item failed or was aborted.
  bool faultFound() const {
    for (int s : item)
      if (s != kPass) return true;
    return false;
  }
};

// The self-test dialog as the test sequence sees it (the window's "Self
// Test" dialog; none on the command line).
class View {
 public:
  enum class Button { Exit, Repeat };
  virtual ~View() = default;
  virtual void Open(const std::string& reportName) = 0;
  // Redraws the eleven status fields.
  virtual void Update(const State& state) = 0;
  // Controls disabled while a run is under way.
  virtual void SetRunning(bool running) = 0;
  // Pumps events until Exit (or the dialog is closed) or Repeat.
  virtual Button WaitForButton() = 0;
  virtual void Close() = 0;
};

// The texts of the dialog and of the report for a status.
std::string_view DialogText(int status);
std::string_view ReportText(int status);
// The dialog's colours (0x00BBGGRR).
std::uint32_t DialogColour(int status);

}  // namespace selftest
