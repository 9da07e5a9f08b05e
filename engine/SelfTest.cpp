/*
 * Runs the programmer's self test through g_Driver. RunSequence checks the controller's RAM, BIOS
 * and EEPROM in that order, each only after the previous one passed. It then scans the eight
 * modules, sends the module logic image and runs one ModuleTest per module, storing every status
 * in the shared State and redrawing the view after each step. Link wraps each driver exchange so
 * that the transfer watchdog is re-armed to 2 seconds before it. RunSelfTest checks the
 * connection, builds the report header, runs the sequence once plus each repeat the view asks for,
 * and writes the report to its file and to the log.
 */
#include "engine/SelfTest.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/CDrvBase.h"
#include "driver/DriverAlgorithms.h"
#include "driver/DriverGlobals.h"
#include "driver/MachineRecord.h"
#include "driver/ModelCode.h"
#include "engine/Folders.h"
#include "engine/SelfTestReport.h"
#include "platform/Messages.h"
#include "platform/Ui.h"
#include "runtime/PinTables.h"

namespace selftest {

namespace {

constexpr const char* kModuleLogicFile = "module-logic.bin";
// RunSequence loads the image only when it has exactly this many bytes; RunSelfTest warns for any
// other size, including the empty read of a missing file.
constexpr std::size_t kModuleLogicSize = 8838;

// Controller commands of the self test.
constexpr int kCmdRam = 0x34, kCmdBios = 0x35, kCmdEeprom = 0x36, kCmdSelect = 0x38, kCmdEnd = 0x50;
constexpr int kCmdStatus = 0x23, kCmdRamp = 0x12, kCmdStart = 0x15, kCmdGround = 0x1E, kCmdPower = 0x1F;
constexpr int kCmdMatrix = 0x20, kCmdPin = 0x42, kCmdReadRegister = 0x65;
// Codes of command 0x42.
constexpr int kRelays = 199, kRelaysDiode = 198, kGateOn = 223, kLedTesting = 204, kLedStepDone = 206;
constexpr int kLedPass = 201, kLedFail = 200, kGateOff = 215, kRelaysOff = 207;
// The DAC ramp limits: entries 0 and 6 of the pin layer's DAC code rows
// (row 0 for channel 0, row 1 for the others).
constexpr int kRampLow[4] = {0x33, 0x40, 0x40, 0x40};
constexpr int kRampHigh[4] = {0x69, 0x46, 0x46, 0x46};
// Lowest diode step a pin may switch at; Diode also raises each channel's reference level to at
// least this.
constexpr int kMinDiodeLevel = 3;

// One exchange under the 2-second watchdog.
struct Link {
  CDrvBase& d;
  // arm always returns true, so a false result comes only from the driver call.
  bool cmd1(int c, int p1) { return arm() && d.WriteCmd1(c, p1); }
  bool cmd2(int c, int p1, int p2) { return arm() && d.WriteCmd2(c, p1, p2); }
  bool cmd3(int c, int p1, int p2, int p3) { return arm() && d.WriteCmd3(c, p1, p2, p3); }
  // Command 0x42 for module m, whose number is ORed into 0xD0; per the tests below, code 4*i+1
  // pulls pin i high and 4*i+2 drives it low.
  bool pin(int m, int code) { return cmd2(kCmdPin, 0xD0 | m, code); }
  // Reads the register of pin group g (0-5): bit b is the level of pin 8g+b. The watchdog is armed
  // again before the read.
  bool group(int m, int g, std::uint8_t& v) {
    return cmd2(kCmdReadRegister, 0xE0 | m, 0xF0 | g) && arm() && d.ReadData(&v);
  }
  // Block: channel, start, end, 1, then the step as a little-endian 16-bit value, step = 20000 /
  // span, at least 1. Channel 0 has a span of 0x69-0x33 = 54, giving step 370 = bytes 0x72, 0x01;
  // channels 1-3 have a span of 6, giving step 3333.
  bool ramp(int k, bool up) {
    const int from = up ? kRampLow[k] : kRampHigh[k], to = up ? kRampHigh[k] : kRampLow[k];
    const int step = std::max(1, 20000 / (kRampHigh[k] - kRampLow[k]));
    const std::uint8_t block[6] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(from),
                                   static_cast<std::uint8_t>(to), 1, static_cast<std::uint8_t>(step & 0xFF),
                                   static_cast<std::uint8_t>(step >> 8)};
    return arm() && d.WriteCmd(kCmdRamp) && d.WriteBlock(block, 6);
  }
  // Static, so code that calls the driver directly (ItemCheck, the status reads) can arm the
  // watchdog before ReadData.
  static bool arm() {
    g_XferTimeout.Arm(2000);
    return true;
  }
};

// With a null view it still pumps the UI; Ttl calls it this way.
void redraw(View* view, const State& s) {
  if (view) view->Update(s);
  if (platform::Ui* ui = platform::currentUi()) ui->pump();
}

// The tests mark bad pins with s.clear before asking for the sub-test's result here.
int resultOf(const State& s, int m, int subTest) { return s.allGood(m, subTest) ? kPass : kFail; }

class ModuleTest {
 public:
  // Keeps references to the module's sub-test status row in s and to the per-channel half counts;
  // both must outlive the test.
  ModuleTest(State& s, Link& link, int m, const std::array<int, 4>& half)
      : s_(s), l_(link), m_(m), half_(half), sub_(s.sub[static_cast<std::size_t>(m)]) {}

  // False: a transport failure in the closing commands (stops the loop).
  bool Run(bool present) {
    // An absent module gets every sub-test Abort and its ID check and module status Fail. No
    // closing commands are sent, and true lets the loop go on.
    if (!present) {
      sub_.fill(kAbort);
      sub_[kIdCheck] = kFail;
      s_.module(m_) = kFail;
      return true;
    }
    sub_[kIdCheck] = kPass;
    // The chain stops at the first step returning false. Ttl also returns false on a TTL failure,
    // so the DAC, ground and diode tests are then skipped and become Abort below.
    const bool ran = SetUp() && Ttl() && Dacs() && Ground() && Diode();
    for (int& r : sub_)
      if (r == kNotTested || r == kTesting) r = kAbort;
    // A module passes only when every step ran and every sub-test status is Pass.
    bool allPass = ran;
    for (int r : sub_) allPass = allPass && r == kPass;
    s_.module(m_) = allPass ? kPass : kFail;
    // Diode's last commands switched the gate and relays off; after a full run they are switched
    // on again, without checking the answers.
    if (ran) {
      l_.pin(m_, kRelays);
      l_.pin(m_, kGateOn);
    }
    // The result LED, gate off and relays off go out in every case; only a failure here stops the
    // module loop.
    const bool closed = l_.pin(m_, allPass ? kLedPass : kLedFail) && l_.pin(m_, kGateOff) && l_.pin(m_, kRelaysOff);
    return closed;
  }

 private:
  // Plain code c is the state Dacs and Diode restore after each pin; here every non-zero
  // connection code is sent that way before the power cycle and relay setup.
  bool SetUp() {
    if (!l_.cmd2(kCmdPower, 0x30 | m_, 128)) return false;
    for (int k = 0; k < kDacChannels; ++k)
      for (int i = 0; i < kPins; ++i)
        if (const int c = dacConnectionCode(k, i); c != 0 && !l_.cmd1(kCmdMatrix, c)) return false;
    return l_.cmd2(kCmdGround, 0x20 | m_, 64) && l_.cmd2(kCmdPower, 0x30 | m_, 0) &&
           l_.cmd2(kCmdPower, 0x30 | m_, 128) && l_.pin(m_, kRelays) && l_.cmd1(kCmdStart, 175) &&
           l_.pin(m_, kRelaysDiode) && l_.pin(m_, kGateOn) && l_.pin(m_, kLedTesting);
  }

  // Every pin pulled high, then each driven low in turn: only its own bit
  // may read low. A bit that reads wrong fails the pin it belongs to (a pin
  // stuck low shows up as itself, not as every pin tested after it).
  bool Ttl() {
    sub_[kTtlLevel] = kTesting;
    for (int j = 0; j < kPins; ++j)
      if (!l_.pin(m_, 4 * j + 1)) return aborted(kTtlLevel);
    for (int k = 0; k < kPins; ++k) {
      if (!l_.pin(m_, 4 * k + 2)) return aborted(kTtlLevel);
      for (int g = 0; g < 6; ++g) {
        std::uint8_t v = 0;
        if (!l_.group(m_, g, v)) return aborted(kTtlLevel);
        // Only bit k%8 of group k/8 may be low. For pin 10, group 1 expects 0xFB and every other
        // group 0xFF. Each bit of the XOR with the read value fails pin 8g+b.
        const std::uint8_t expected = g == k / 8 ? static_cast<std::uint8_t>(0xFF & ~(1u << (k % 8))) : 0xFF;
        const std::uint8_t wrong = v ^ expected;
        for (int b = 0; b < 8; ++b)
          if ((wrong >> b) & 1) s_.clear(m_, kTtlLevel, 8 * g + b);
      }
      // Pin k is pulled high again before the next pin, so only one pin is low at a time.
      if (!l_.pin(m_, 4 * k + 1)) return aborted(kTtlLevel);
    }
    for (int j = 0; j < kPins; ++j)
      if (!l_.pin(m_, 4 * j + 2)) return aborted(kTtlLevel);
    sub_[kTtlLevel] = resultOf(s_, m_, kTtlLevel);
    redraw(nullptr, s_);
    return sub_[kTtlLevel] == kPass;
  }

  bool ReadPin(int i, bool& high) {
    std::uint8_t v = 0;
    if (!l_.group(m_, i / 8, v)) return false;
    high = (v >> (i % 8)) & 1;
    return true;
  }

  // Each channel ramped up: every pin it reaches must read high through
  // its connection.
  bool Dacs() {
    // A failed pin does not stop the loop over channels. The step's result is only the LED
    // command's, so DAC failures do not stop Run.
    for (int k = 0; k < kDacChannels; ++k) {
      const int sub = kDac0 + k;
      sub_[sub] = kTesting;
      if (!l_.ramp(k, true)) return aborted(sub);
      for (int i = 0; i < kPins; ++i) {
        const int c = dacConnectionCode(k, i);
        if (c == 0) continue;
        bool high = false;
        // The code with bit 0 set goes out before the read and the plain code after it. Pins with
        // code 0 are not checked on this channel.
        if (!l_.cmd1(kCmdMatrix, c | 1) || !ReadPin(i, high)) return aborted(sub);
        if (!high) s_.clear(m_, sub, i);
        if (!l_.cmd1(kCmdMatrix, c)) return aborted(sub);
      }
      if (!l_.ramp(k, false)) return aborted(sub);
      sub_[sub] = resultOf(s_, m_, sub);
    }
    return l_.pin(m_, kLedStepDone);
  }

  // Each ground switch closed on its pin must pull it low. The pin is
  // pulled high first: with its driver low, a switch that does not close
  // would read low all the same and pass unseen.
  bool Ground() {
    sub_[kGround] = kTesting;
    for (int i = 0; i < kPins; ++i) {
      const int g = groundCode(i);
      // A pin whose ground code is 255 is skipped.
      if (g == 255) continue;
      bool high = true;
      if (!l_.pin(m_, 4 * i + 1) || !l_.cmd2(kCmdGround, 0x20 | m_, g | 0x80) || !ReadPin(i, high))
        return aborted(kGround);
      if (high) s_.clear(m_, kGround, i);
      // The switch code without 0x80 is sent and the pin is driven low again.
      if (!l_.cmd2(kCmdGround, 0x20 | m_, g) || !l_.pin(m_, 4 * i + 2)) return aborted(kGround);
    }
    sub_[kGround] = resultOf(s_, m_, kGround);
    // True even when pins failed, so Diode still runs.
    return true;
  }

  // Each channel's pins through the test diode: the logic level at which
  // each pin starts to read high, against the level most pins of the
  // channel switch at.
  bool Diode() {
    sub_[kDiode] = kTesting;
    if (!l_.pin(m_, kRelaysDiode)) return aborted(kDiode);
    for (int k = 0; k < kDacChannels; ++k) {
      auto& steps = s_.diode[static_cast<std::size_t>(k)];
      if (!l_.ramp(k, true)) return aborted(kDiode);
      for (int i = 0; i < kPins; ++i) {
        const int c = dacConnectionCode(k, i);
        if (c == 0) continue;
        // 0x80 marks a connected pin that has not read high yet; 0xC0+j records the first level j
        // (0-5) at which it read high. Pins with code 0 keep their entry, and the check below
        // skips entries of 0.
        steps[static_cast<std::size_t>(i)] = 0x80;
        if (!l_.cmd1(kCmdMatrix, c | 1)) return aborted(kDiode);
        for (int j = 0; j <= 5; ++j) {
          bool high = false;
          // Level j is sent as start parameter 16j+15, that is 15, 31, … 95.
          if (!l_.cmd1(kCmdStart, 16 * j + 15) || !ReadPin(i, high)) return aborted(kDiode);
          if (high && steps[static_cast<std::size_t>(i)] == 0x80)
            steps[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xC0 + j);
        }
        if (!l_.cmd1(kCmdMatrix, c)) return aborted(kDiode);
      }
      if (!l_.ramp(k, false)) return aborted(kDiode);
    }
    for (int k = 0; k < kDacChannels; ++k) {
      const auto& steps = s_.diode[static_cast<std::size_t>(k)];
      // The reference level is the first j at which the running count of switched pins reaches
      // half the channel's connected pins (and at least one pin), raised to kMinDiodeLevel; it is
      // 5 when never reached. With half = 10 and 2 pins switching at level 2 and 9 at level 3, the
      // count is 11 at j=3, so the level is 3.
      int level = 5;
      for (int j = 0, switched = 0; j <= 5; ++j) {
        for (std::uint8_t st : steps)
          if (st == 0xC0 + j) ++switched;
        if (switched >= half_[static_cast<std::size_t>(k)] && switched > 0) {
          level = std::max(j, kMinDiodeLevel);
          break;
        }
      }
      for (int i = 0; i < kPins; ++i) {
        const std::uint8_t st = steps[static_cast<std::size_t>(i)];
        if (st == 0) continue;
        const int j = st - 0xC0;
        // A pin fails when it never read high, or switched below kMinDiodeLevel or above the
        // reference level.
        if (st == 0x80 || j < kMinDiodeLevel || j > level) s_.clear(m_, kDiode, i);
      }
    }
    // The closing commands: gate off, relays off, module power parameter 0.
    if (!l_.pin(m_, kGateOff) || !l_.pin(m_, kRelaysOff) || !l_.cmd2(kCmdPower, 0x30 | m_, 0))
      return aborted(kDiode);
    sub_[kDiode] = resultOf(s_, m_, kDiode);
    return true;
  }

  // Marks the sub-test Abort and returns false so that Run's chain stops.
  bool aborted(int sub) {
    sub_[static_cast<std::size_t>(sub)] = kAbort;
    return false;
  }

  State& s_;
  Link& l_;
  int m_;
  const std::array<int, 4>& half_;
  std::array<int, kSubTests>& sub_;
};

// Passes only when the single byte read back after the command is 0xA5.
bool ItemCheck(Link& l, int cmd) {
  std::uint8_t v = 0;
  return l.cmd2(cmd, 0xAA, 0x55) && Link::arm() && l.d.ReadData(&v) && v == 0xA5;
}

// Reads the whole file; a missing file gives an empty vector, which RunSequence refuses.
std::vector<std::uint8_t> LoadLogicImage() {
  std::ifstream file(engine::InProgramFolder(kModuleLogicFile), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Clears g_XferFailed and arms 2 s before the open, echo and ID checks; false without a driver.
bool ConnectionAnswers() {
  g_XferFailed = 0;
  g_XferTimeout.Arm(2000);
  return g_Driver && g_Driver->EnsureOpen() && g_Driver->CheckEcho() && g_Driver->CheckId();
}

}  // namespace

int RunSequence(State& s, std::span<const std::uint8_t> logicImage, View* view) {
  if (!g_Driver) return 0;
  Link l{*g_Driver};
  auto set = [&](int item, int status) {
    s.item[static_cast<std::size_t>(item)] = status;
    redraw(view, s);
  };
  int result = 0;
  bool modulesThrough = false;

  set(kRam, kTesting);
  // One 15-second watchdog covers both the write and the 3-byte read, which must be A5 5A FF.
  g_XferTimeout.Arm(15000);
  std::uint8_t ram[3] = {};
  const bool ramOk = g_Driver->WriteCmd2(kCmdRam, 0xAA, 0x55) && g_Driver->ReadBlock(ram, 3) && ram[0] == 0xA5 &&
                     ram[1] == 0x5A && ram[2] == 0xFF;
  set(kRam, ramOk ? kPass : kFail);
  bool eepromOk = false;
  if (ramOk) {
    set(kBios, kTesting);
    const bool biosOk = ItemCheck(l, kCmdBios);
    set(kBios, biosOk ? kPass : kFail);
    if (biosOk) {
      set(kEeprom, kTesting);
      eepromOk = ItemCheck(l, kCmdEeprom);
      set(kEeprom, eepromOk ? kPass : kFail);
    }
  }
  // Without a passed EEPROM the module tests are not run and no end command is sent; items not
  // reached become Abort at the end.
  if (eepromOk) {
    // The present modules, then the logic image for all of them.
    std::uint8_t present = 0, silent = 0;
    for (int m = 0; m < 8; ++m) {
      std::uint8_t status = 0;
      // A failed command or read marks the module silent, and a status whose low nibble is 9 marks
      // it present. A module that is neither runs as absent.
      if (!l.cmd1(kCmdStatus, 0x10 + m) || !Link::arm() || !g_Driver->ReadData(&status))
        silent |= static_cast<std::uint8_t>(1u << m);
      else if ((status & 0x0F) == 9)
        present |= static_cast<std::uint8_t>(1u << m);
    }
    for (int m = 0; m < 8; ++m)
      if ((silent >> m) & 1) LogMessage(5, "Module %d does not answer !", m);
    // The image goes out only when at least one module answered and its size is exact, between the
    // select commands with 0x10 and 0x2F.
    const bool loaded = silent != 0xFF && logicImage.size() == kModuleLogicSize &&
                        l.cmd3(kCmdSelect, 0xAA, 0x55, 0x10) &&
                        g_Driver->WriteBlock(logicImage.data(), static_cast<int>(logicImage.size())) &&
                        l.cmd3(kCmdSelect, 0xAA, 0x55, 0x2F);
    // Half of each channel's connected pin count, rounded down: 13 pins give 6. Entries past
    // kDacChannels stay 0.
    std::array<int, 4> half{};
    for (int k = 0; k < kDacChannels; ++k) {
      for (int i = 0; i < kPins; ++i)
        if (dacConnectionCode(k, i) != 0) ++half[static_cast<std::size_t>(k)];
      half[static_cast<std::size_t>(k)] /= 2;
    }
    modulesThrough = true;
    for (int m = 0; m < 8; ++m) {
      // Without the image, every module's sub-tests become Abort; the module status is left as it
      // was.
      if (!loaded) {
        s.sub[static_cast<std::size_t>(m)].fill(kAbort);
        continue;
      }
      s.module(m) = kTesting;
      redraw(view, s);
      ModuleTest test(s, l, m, half);
      const bool carriedOn = test.Run((present >> m) & 1);
      redraw(view, s);
      // A module whose closing commands failed stops the loop; modules after it keep their earlier
      // statuses.
      if (!carriedOn) {
        modulesThrough = false;
        break;
      }
    }
    // The loop ends with modulesThrough true even when every module was skipped, so a failed load
    // is checked again here.
    modulesThrough = modulesThrough && loaded;
  }
  if (modulesThrough) {
    g_XferTimeout.Arm(10000);
    // The result is the end command's success as 1 or 0; WaitReady's answer is not checked.
    result = g_Driver->WriteCmd2(kCmdEnd, 0xAA, 0x55);
    g_Driver->WaitReady();
  }
  for (int& item : s.item)
    if (item == kNotTested || item == kTesting) item = kAbort;
  redraw(view, s);
  return result;
}

// out.ran stays false when the connection fails and no retry is asked for or accepted.
Outcome RunSelfTest(View* view, bool askRetry) {
  Outcome out;
  const std::string& model = ProgrammerModelName();
  while (!ConnectionAnswers()) {
    if (!askRetry || !AskOkCancel("%s not found, do you want to retry ?", model.c_str())) return out;
  }
  out.ran = true;
  ReportHeader header;
  MachineRecord record;
  const bool haveRecord = ReadMachineRecord(*g_Driver, record);
  header.serial = haveRecord ? record.serialText() : std::string();
  header.date = haveRecord ? record.dateText() : std::string();
  const std::string id = ReadIdText(*g_Driver);
  // The firmware text is whatever the ID text holds past the model name's length; it is empty when
  // the ID text is no longer than the name.
  header.firmware = id.size() > model.size() ? id.substr(model.size()) : std::string();
  header.system = OperatingSystemText();
  const std::string reportName = haveRecord ? header.serial + ".rep" : std::string("selftest.rep");
  const std::filesystem::path reportFile = engine::InUserFolder(reportName);
  const std::vector<std::uint8_t> image = LoadLogicImage();
  if (image.size() != kModuleLogicSize)
    LogMessage(5, "Module logic image %s missing or damaged !", engine::InProgramFolder(kModuleLogicFile).string().c_str());

  ShowInfo("Please remove all the devices from the modules !");
  if (view) {
    view->Open(reportName);
    view->SetRunning(true);
  }
  // Each run resets the state, stamps the time in asctime form (with its line break) and rebuilds
  // the text. A failed write clears reportPath, so it always refers to the last run.
  auto runOnce = [&] {
    out.state.Reset();
    out.result = RunSequence(out.state, image, view);
    if (view) view->SetRunning(false);
    const std::time_t now = std::time(nullptr);
    header.time = std::asctime(std::localtime(&now));
    out.reportText = ReportText(out.state, header);
    if (WriteReport(reportFile, out.reportText)) {
      out.reportPath = reportFile.string();
      ShowInfo("Self test completed. Save report to file %s", reportName.c_str());
    } else {
      out.reportPath.clear();
      ShowWarning("Self test completed. Report file open error !");
    }
  };
  runOnce();
  // Repeats while the view answers Repeat; without a view the test runs once.
  while (view && view->WaitForButton() == View::Button::Repeat) {
    view->SetRunning(true);
    runOnce();
  }
  if (view) view->Close();
  // Only the last run's report goes into the log.
  LogReport(out.reportText);
  LogMessage(1, "Report file path: %s", engine::UserFolder().string().c_str());
  LogMessage(1, "Report file: %s.rep", haveRecord ? header.serial.c_str() : "selftest");
  return out;
}

void RunHardwareReset() {
  if (!ConnectionAnswers()) {
    LogMessage(3, "Power on Vextor-8GX and check parallel port interface !");
    return;
  }
  g_Driver->ResetHardware();
  LogMessage(1, "%s reset", ProgrammerModelName().c_str());
}

}  // namespace selftest
