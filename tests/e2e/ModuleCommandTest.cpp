// What every device command does around the group's operation: the module
// scan, the connection check with its re-opening of a machine that went
// away, the wire sequence of an operation's begin and end against the
// module command tables, and the release of the programmer at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/DriverGlobals.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/Scenario.h"
#include "emulator/fx2/VirtualUsbBus.h"
#include "engine/DeviceCommand.h"
#include "engine/Folders.h"
#include "engine/MainBuffer.h"
#include "engine/ModuleScan.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "shell/Startup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestDriver.h"
#include "tests/support/VirtualRig.h"

namespace {

using testsupport::TestDriver;

std::string flashes(const std::string& extra = "") {
  std::string s;
  for (int m = 0; m < 8; ++m) s += "module " + std::to_string(m) + " chip 39SF040\n";
  return s + extra;
}

void putU32(std::span<std::uint8_t> p, std::size_t off, std::uint32_t v) { std::memcpy(p.data() + off, &v, 4); }

class ModuleCommands : public ::testing::Test {
 protected:
  void Start(const std::string& scenario) {
    g_MasterModule = 0;
    g_ActiveModules = 0xFF;
    rig = std::make_unique<testsupport::VirtualRig>(scenario);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice("SST", "SST39SF040"));
    // The first 4 KiB only: several chunks, quick on eight emulated modules.
    std::span<std::uint8_t> params = g_CurrentGroup->Runtime().DeviceParams();
    putU32(params, 268, 0);
    putU32(params, 272, 0xFFF);
  }
  void TearDown() override {
    rig.reset();
    g_MasterModule = 0;
    g_ActiveModules = 0xFF;
  }

  testsupport::ScriptedUi ui;
  platform::ScopedUi installed{ui};
  std::unique_ptr<testsupport::VirtualRig> rig;
};

TEST_F(ModuleCommands, TheScanKeepsThePresentModulesAndMovesAnAbsentMaster) {
  Start(flashes("module 3 absent\nmodule 6 absent\n"));
  struct Case {
    const char* name;
    int master;
    std::uint8_t active;
    int wantMaster;
    std::uint8_t wantActive;
    std::uint8_t wantEnabled;  // the active modules and the master
  };
  const Case cases[] = {
      {"all ticked", 0, 0xFF, 0, 0xB7, 0xB7},
      {"absent master: the lowest present module", 3, 0xFF, 0, 0xB7, 0xB7},
      {"absent master: the lowest present module, even unticked", 6, 0xF0, 0, 0xB0, 0xB1},
      {"present master not ticked joins", 2, 0x30, 2, 0x34, 0x34},
      {"nothing ticked: the master alone", 5, 0x00, 5, 0x20, 0x20},
  };
  for (const Case& c : cases) {
    g_MasterModule = static_cast<std::uint16_t>(c.master);
    g_ActiveModules = c.active;
    ASSERT_TRUE(ScanModules()) << c.name;
    EXPECT_EQ(g_SystemState.PresentMask, 0xB7) << c.name;
    EXPECT_EQ(g_MasterModule, c.wantMaster) << c.name;
    EXPECT_EQ(g_ActiveModules, c.wantActive) << c.name;
    EXPECT_EQ(g_SystemState.OkMask, c.wantActive) << c.name;
    EXPECT_EQ(g_SystemState.FailMask, static_cast<std::uint8_t>(~c.wantActive)) << c.name;
    EXPECT_EQ(g_SystemState.EnabledMask, c.wantEnabled) << c.name;
    for (int i = 0; i < 8; ++i) {
      const int want = i == c.wantMaster ? kRoleMaster : ((c.wantActive >> i) & 1) ? kRoleActive : kRoleNotUsed;
      EXPECT_EQ(g_SystemState.ModuleRole[static_cast<std::size_t>(i)], want) << c.name << ", module " << i;
      // The module LEDs: green for the modules taking part, off for the others.
      if (emu::Module* m = rig->machine().module(i)) {
        EXPECT_EQ(m->ledCode(), ((c.wantActive >> i) & 1) ? 0xC9 : 0xC0) << c.name << ", module " << i;
      }
    }
  }
}

TEST_F(ModuleCommands, ModuleOptionsDecideWhichSocketsWorkAndWhoseDataIsRead) {
  // Module 0's chip has a stuck bit; module 2's is sound.
  Start(flashes("module 0 chip 39SF040\n  fault stuck-bit 123 3 0\n"));
  std::vector<std::uint8_t> image(0x1000, 0x5A);
  g_MainBuffer->CopyIn(image.data(), 0, static_cast<int>(image.size()));

  g_MasterModule = 2;
  g_ActiveModules = 0xDF;  // module 5 unticked
  ASSERT_TRUE(PrepareDeviceCommand());
  g_CurrentGroup->Program();
  const auto& state = g_SystemState.ModuleState;
  EXPECT_EQ(state[5], kStateNotUsed) << "an unticked module takes no part";
  EXPECT_EQ(state[0], kStateFailed) << "module 0 fails on its stuck bit";
  for (int i : {1, 2, 3, 4, 6, 7}) EXPECT_EQ(state[static_cast<std::size_t>(i)], kStateWorking) << "module " << i;
  EXPECT_EQ(g_SystemState.ModuleRole[2] & 0x0C, kRoleMaster);

  // Read returns the master's data: module 2's good byte, not module 0's.
  TBuffer::FillRequest clear{0, 0xFFF, 0x00};
  g_MainBuffer->FillRange(clear);
  ASSERT_TRUE(PrepareDeviceCommand());
  g_CurrentGroup->Read();
  EXPECT_EQ(g_MainBuffer->ByteAt(0x123), 0x5A);
  EXPECT_EQ(state[2], kStateWorking);
  EXPECT_EQ(state[1], kStateIdle) << "the other modules wait while the master reads";

  g_MasterModule = 0;
  g_ActiveModules = 0xFF;
  ASSERT_TRUE(PrepareDeviceCommand());
  g_CurrentGroup->Read();
  // Module 0 left the program operation at its blank check: erased, with
  // its stuck bit.
  EXPECT_EQ(g_MainBuffer->ByteAt(0x123), 0xF7) << "module 0 as master reads its own chip";
}

TEST_F(ModuleCommands, NoModulePresentRunsNothing) {
  std::string scenario;
  for (int m = 0; m < 8; ++m) scenario += "module " + std::to_string(m) + " absent\n";
  Start(scenario);
  EXPECT_FALSE(PrepareDeviceCommand());
  EXPECT_TRUE(ui.logged("No programming module found !"));
  EXPECT_EQ(g_SystemState.PresentMask, 0);
}

TEST_F(ModuleCommands, TheConnectionCheckReopensAMachineThatCameBack) {
  Start(flashes());
  emu::Fx2Bridge& bridge = rig->bridge();
  bridge.unplug();
  EXPECT_FALSE(PrepareDeviceCommand());
  EXPECT_TRUE(ui.logged("Power on Vextor-8GX and check parallel port interface !"));
  bridge.plug();
  ASSERT_TRUE(PrepareDeviceCommand()) << "the next command finds the machine again";
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 1);
}

// The begin and end of an operation on the recording driver, byte for byte
// against the module command tables: select, module variables, LEDs, power,
// start with the supply's logic-level class, stop, and the front-panel LEDs.
class OperationWire : public ModuleCommands {
 protected:
  // The recorded cycles as "C38 WAA W55 W2F ..." with the blocks written out
  // ("BW[AA 55 7C 48 01 00]"); the module-logic image only by its length.
  static std::string Text(const TestDriver& d) {
    std::string out;
    char buf[8];
    for (const TestDriver::Cycle& c : d.cycles) {
      if (!out.empty()) out += ' ';
      switch (c.op) {
        case TestDriver::Op::Cmd: std::snprintf(buf, sizeof buf, "C%02X", c.byte); out += buf; break;
        case TestDriver::Op::Write: std::snprintf(buf, sizeof buf, "W%02X", c.byte); out += buf; break;
        case TestDriver::Op::Read: out += "R"; break;
        case TestDriver::Op::BlockWrite:
          if (c.data.size() > 8) {
            out += "BW:" + std::to_string(c.data.size());
          } else {
            out += "BW[";
            for (std::size_t i = 0; i < c.data.size(); ++i) {
              std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", c.data[i]);
              out += buf;
            }
            out += "]";
          }
          break;
        default: out += "?"; break;
      }
    }
    return out;
  }
  // A module variable as the kernel writes it: command 0x39, the 6-byte
  // head {AA 55 address length}, the value.
  static std::string Variable(int id, int value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "C39 BW[AA 55 %02X %02X 01 00] BW[%02X]", id & 0xFF, id >> 8, value);
    return buf;
  }
  static std::string Led(int selector, int code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "C42 W%02X W%02X", 0xD0 | selector, code);
    return buf;
  }
  static std::string Power(int module, bool on) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "C1F W%02X W%02X", module, on ? 0x80 : 0);
    return buf;
  }
  static std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : " ") + p;
    return s;
  }
};

TEST_F(OperationWire, BeginAndEndFollowTheModuleCommandTables) {
  Start(flashes());
  // Module Options: master 2, module 5 unticked; then the scan on the
  // virtual programmer fixes roles and masks.
  g_MasterModule = 2;
  g_ActiveModules = 0xDF;
  ASSERT_TRUE(ScanModules());

  TestDriver recorder;
  g_Driver = &recorder;
  ASSERT_EQ(g_CurrentGroup->BeginOperation(2, true), 1);
  std::string begin = Text(recorder);
  // The module-resident functions go first; the sequence of the table
  // starts with the module-logic load.
  const std::size_t logic = begin.find("C38 WAA W55 W10 BW:8838");
  ASSERT_NE(logic, std::string::npos) << begin;
  begin = begin.substr(logic);
  const int vcc = g_CurrentGroup->Runtime().Vcc();
  ASSERT_GE(vcc, 401) << "a 5 V part";
  std::vector<std::string> want = {"C38 WAA W55 W10 BW:8838",
                                   "C38 WAA W55 W2F",  // select: 0x20 | half code 15
                                   Variable(18556, 0x20),  // FailMask: module 5
                                   Variable(18557, 2),     // master index
                                   Variable(18558, 0x04),  // master bit
                                   Variable(18559, 15),    // half code
                                   Led(0xF, 0xC7),
                                   Led(0xF, 0xCA),  // every module is working, idle, not used or without device
                                   Led(0xF, 0xCF)};
  for (int i : {0, 1, 2, 3, 4, 6, 7}) want.push_back(Power(i, true));
  want.push_back(Led(0x8, 0xC7));  // LED registers of the OkMask modules: the half 0-3 at once,
  for (int i : {4, 6, 7}) want.push_back(Led(i, 0xC7));  // then one by one
  want.push_back("C15 WAF");  // start: class 0xA0 (5 V) | half code 15
  EXPECT_EQ(begin, Join(want));

  recorder.clear();
  ASSERT_EQ(g_CurrentGroup->EndOperation("Program", true), 1);
  want = {Led(0x8, 0xD7)};
  for (int i : {4, 6, 7}) want.push_back(Led(i, 0xD7));
  want.push_back(Led(0x8, 0xCF));
  for (int i : {4, 6, 7}) want.push_back(Led(i, 0xCF));
  for (int i : {0, 1, 2, 3, 4, 6, 7}) want.push_back(Power(i, true));
  want.push_back("C1E W2F W40");  // stop: (half code | 0x20), release
  for (int i : {0, 1, 2, 3, 4, 6, 7}) want.push_back(Power(i, false));
  want.push_back("C38 WAA W55 W3F");  // select at the end: 0x30 | half code
  want.push_back(Led(0xF, 0xC7));
  for (int i = 0; i < 8; ++i) want.push_back(Led(i, i == 5 ? 0xC0 : 0xC9));  // passed green, not used off
  want.push_back(Led(0xF, 0xCF));
  // The front panel: 0x10 passed, 0 for the module that took no part.
  want.push_back("C25 W10 W10 W10 W10 W10 W00 W10 W10 C24");
  EXPECT_EQ(Text(recorder), Join(want));
  g_Driver = &rig->driver();
}

TEST_F(OperationWire, TheStartCommandCarriesTheSupplysLogicLevelClass) {
  Start(flashes());
  ASSERT_TRUE(ScanModules());
  std::uint32_t* vccVariable = g_CurrentGroup->Runtime().Variable("_VAR_VCC");
  ASSERT_NE(vccVariable, nullptr);
  const std::uint32_t saved = *vccVariable;
  struct Case {
    std::uint32_t vcc;
    int start;
  };
  for (const Case c : {Case{180, 0x5F}, Case{220, 0x5F}, Case{221, 0x6F}, Case{280, 0x6F}, Case{281, 0x8F},
                       Case{400, 0x8F}, Case{401, 0xAF}, Case{500, 0xAF}}) {
    *vccVariable = c.vcc;
    TestDriver recorder;
    g_Driver = &recorder;
    ASSERT_EQ(g_CurrentGroup->BeginOperation(2, true), 1);
    g_Driver = &rig->driver();
    char last[16];
    std::snprintf(last, sizeof last, "C15 W%02X", c.start);
    const std::string text = Text(recorder);
    EXPECT_TRUE(text.ends_with(last)) << "VCC " << c.vcc << ": " << text.substr(text.size() - 12);
  }
  *vccVariable = saved;
}

TEST(DriverSessionExit, TheProgrammerIsReleasedWhenTheProgramEnds) {
  const char* program = std::getenv("VX8_PROGRAM_DIR");
  engine::SetProgramFolder(program ? program : ".");
  testsupport::ScriptedUi ui;
  platform::ScopedUi installed(ui);
  emu::VirtualUsbBus bus;
  const emu::Scenario scenario = emu::defaultScenario();
  std::unique_ptr<emu::VirtualProgrammer> machine = emu::buildMachine(scenario.machines.front());
  emu::Fx2Bridge& bridge = bus.add(*machine);
  {
    shell::DriverSession session(std::make_unique<usb::VirtualUsbBackend>(bus), true);
    ASSERT_EQ(session.Connect(), 6);
    EXPECT_EQ(bridge.altSetting(), 1) << "working";
  }
  EXPECT_EQ(bridge.altSetting(), 0) << "released: the bridge is back on its idle setting";
  EXPECT_EQ(bridge.bridgeValue(), 0xFFFF) << "the release value was sent";
  EXPECT_EQ(g_Driver, nullptr);
}

}  // namespace
