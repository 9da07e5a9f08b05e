// vx8 selftest: the programmer's self test (the window's Self Test, F8):
// the report on standard output (or one JSON object with --json), the
// report file in the user folder; exit 1 when a fault is found.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/ConsoleUi.h"
#include "apps/vx8/DeviceOperation.h"
#include "apps/vx8/JsonLines.h"
#include "engine/Folders.h"
#include "engine/SelfTest.h"
#include "platform/Messages.h"
#include "shell/LptSession.h"

namespace vx8cli {

namespace {

// The report goes to standard output once: the engine's copy of it in the
// log is not repeated; errors still reach standard error.
class SelfTestUi : public ConsoleUi {
 public:
  SelfTestUi() : ConsoleUi(false) { quiet = true; }
  void logLine(int level, std::string_view text) override {
    if (level == platform::kLogError) ConsoleUi::logLine(level, text);
  }
};

nlohmann::json ModuleJson(const selftest::State& s, int m) {
  static const char* kNames[] = {"IDCheck", "TTLLevel", "DAC0", "DAC1", "DAC2", "DAC3", "Ground", "Diode"};
  nlohmann::json tests = nlohmann::json::object();
  for (int t = 0; t < selftest::kSubTests; ++t) {
    const int status = s.sub[static_cast<std::size_t>(m)][static_cast<std::size_t>(t)];
    nlohmann::json entry = {{"status", std::string(selftest::DialogText(status).empty() ? "Not tested" : selftest::DialogText(status))}};
    if (status == selftest::kFail && t != selftest::kIdCheck) {
      nlohmann::json pins = nlohmann::json::array();
      for (int p = 0; p < selftest::kPins; ++p)
        if (!s.good(m, t, p)) pins.push_back(p + 1);
      entry["pins"] = pins;
    }
    tests[kNames[t]] = entry;
  }
  const int status = s.module(m);
  return {{"module", m}, {"status", std::string(selftest::DialogText(status))}, {"tests", tests}};
}

int RunSelfTestCommand() {
  SetUpProgram();
  SelfTestUi ui;
  platform::ScopedUi installed(ui);
  const GlobalOptions& globals = Globals();
  std::string error;
  std::unique_ptr<shell::ProgrammerSession> session =
      shell::OpenSession(globals.connection, engine::UserFolder(), false, error);
  if (!session) {
    std::cerr << "vx8: cannot build the virtual programmer: " << error << "\n";
    return kExitSetup;
  }
  if (session->Connect() != 6) {
    std::cerr << "vx8: no programmer answers\n";
    return kExitSetup;
  }
  const selftest::Outcome out = selftest::RunSelfTest(nullptr, false);
  if (!out.ran) {
    std::cerr << "vx8: the programmer does not answer the connection check\n";
    return kExitSetup;
  }
  const bool fault = out.state.faultFound() || out.result == 0;
  if (globals.json) {
    nlohmann::json modules = nlohmann::json::array();
    for (int m = 0; m < 8; ++m) modules.push_back(ModuleJson(out.state, m));
    WriteJsonLine(std::cout, {{"event", "selftest"},
                              {"passed", !fault},
                              {"report", out.reportPath},
                              {"RAM", std::string(selftest::DialogText(out.state.item[selftest::kRam]))},
                              {"BIOS", std::string(selftest::DialogText(out.state.item[selftest::kBios]))},
                              {"EEPROM", std::string(selftest::DialogText(out.state.item[selftest::kEeprom]))},
                              {"modules", modules}});
  } else {
    std::cout << out.reportText;
    if (!out.reportPath.empty()) std::cout << "Report file: " << out.reportPath << "\n";
  }
  if (out.reportPath.empty()) std::cerr << "vx8: the report file could not be written\n";
  return fault ? kExitFailed : kExitPassed;
}

}  // namespace

void InstallSelfTest(CLI::App& sub, Action& action) {
  sub.footer("Exit status: 0 every test passed, 1 a fault was found, 2 no programmer answers or set-up error.");
  sub.callback([&action] { action = [] { return RunSelfTestCommand(); }; });
}

}  // namespace vx8cli
