// vx8 produce: mass production on the engine's loop — the insertion test,
// the standard or concurrent cycles, the production log — with one line (or
// JSON event) per cycle and socket and the totals at the end.
#include <CLI/CLI.hpp>

#include <array>
#include <iostream>
#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"
#include "apps/vx8/JsonLines.h"
#include "apps/vx8/OperationUi.h"
#include "driver/DriverGlobals.h"
#include "engine/MassProduction.h"
#include "engine/ProductionLog.h"
#include "engine/SystemState.h"
#include "engine/TNewMemTestGroup.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Format.h"
#include "platform/Messages.h"

namespace vx8cli {

namespace {

// Cycles that ended aborted count in neither field, so a socket's yield is programmed /
// (programmed + failed); for example 9 passes and 1 failure give 0.9, printed as 90.0 %.
struct SocketTotals {
  int programmed = 0;
  int failed = 0;
};

// Uses the phase the engine recorded, or "failed" when it named none, and appends the address only
// when one is known: phase "Verify" at 0x1F00 gives "Verify at 1F00h".
std::string FailureText(const ModuleFailure& f) {
  std::string text = f.phase.empty() ? "failed" : f.phase;
  if (f.address) text += platform::formatMessage(" at %Xh", *f.address);
  return text;
}

}  // namespace

// Parsing only records what to do: the callback stores an action that RunDeviceOperation carries
// out later, so nothing touches a device until the command line has been fully accepted.
void InstallProduce(CLI::App& sub, Action& action) {
  auto o = std::make_shared<DeviceOptions>();
  AddDeviceOptions(sub, *o, Operation::Produce);
  sub.add_flag("--concurrent", o->concurrent,
               "modules 0-3 and 4-7 work alternately (reload one half while the other works); without it the "
               "device's \"Mass Production\" option decides (a --project's choice)");
  // The range keeps the limit positive; RunProduction hands it to ProductionControl, whose
  // stopRequested ends the run once the engine's cycle counter reaches it.
  sub.add_option("--count", o->count, "stop after this many cycles (default: until Ctrl+C)")->check(CLI::Range(1, 100000000));
  sub.add_flag("--until-target", o->untilTarget,
               "the looping run: repeat without the insertion test until the target quantity is reached");
  sub.add_option("--target", o->target, "the target quantity (with the statistic alarm on)")->check(CLI::Range(1, 500000));
  sub.add_option("--log", o->log, "the production log (CSV, appended; default Production8gx.csv in the user folder)");
  sub.footer(
      "One line per cycle and socket, then the totals. Ctrl+C (or SIGTERM) ends the run when the cycle that is "
      "running has finished; in the insertion wait it ends it at once. Exit status: 0 every device handled passed, "
      "1 some device failed or none was handled, 2 usage or set-up error, 3 ended by Ctrl+C/SIGTERM, by Abort or "
      "by a time-out.");
  // The shared pointer keeps the parsed options alive inside both lambdas after this function
  // returns.
  sub.callback([o, &action] { action = [o] { return RunDeviceOperation(Operation::Produce, *o); }; });
}

// Setting control.active makes the UI's pumpProgress leave Ctrl+C to stopRequested, so a signal
// ends the run at the next cycle boundary instead of cancelling the block loop that is running.
int RunProduction(const DeviceOptions& o, TProgramableDevGroup& group, ProductionControl& control) {
  control.active = true;
  control.cycleLimit = o.count;
  const bool json = Globals().json;
  std::ostream& out = std::cout;
  // An empty --log keeps the production log path as it was, which ProductionLogPath reports at the
  // end.
  if (!o.log.empty()) SetProductionLogPath(o.log);
  // Without --concurrent the "Mass Production" option stands as the device
  // or the project gives it.
  if (o.concurrent) group.SetConcurrentMode(true);
  // --target also turns the statistic alarm on; --until-target turns it on too but keeps whatever
  // target count is already set.
  if (o.target > 0) {
    g_Statistics.TargetCount = o.target;
    g_Statistics.StatisticAlarm = 1;
  }
  if (o.untilTarget) g_Statistics.StatisticAlarm = 1;

  // Indexed by the socket's module number, one slot per module.
  std::array<SocketTotals, kModules> totals{};
  int cycles = 0;
  // A tested memory passes with the grade of the segments it kept (00 all):
  // the operator sorts the parts by it.
  const auto* tested = dynamic_cast<const TNewMemTestGroup*>(&group);
  // The & 7 keeps the row index within 0-7; for any group that is not a tested-memory group the
  // grade is always 0 and is never shown.
  auto gradeOf = [tested](int module) {
    return tested ? tested->LastResults().rows[static_cast<std::size_t>(module & 7)].rs : 0;
  };
  // The observer captures locals by reference, so it must be cleared before this function returns;
  // cycles holds the number of the last cycle reported, which the totals print.
  SetCycleObserver([&](const CycleReport& r) {
    cycles = r.cycle;
    for (const SocketOutcome& s : r.sockets) {
      SocketTotals& t = totals[static_cast<std::size_t>(s.module)];
      // Any result other than Passed or Failed is shown as aborted and adds to neither total.
      const char* result = s.result == SocketOutcome::Passed ? "pass" : s.result == SocketOutcome::Failed ? "fail" : "aborted";
      if (s.result == SocketOutcome::Passed) ++t.programmed;
      if (s.result == SocketOutcome::Failed) ++t.failed;
      if (json) {
        nlohmann::json e = {{"event", "socket"}, {"cycle", r.cycle}, {"socket", s.module}, {"result", result}};
        // A grade appears only on passed sockets of a tested memory; failed sockets carry the
        // phase and, when known, the address instead.
        if (tested && s.result == SocketOutcome::Passed) e["grade"] = gradeOf(s.module);
        if (s.result == SocketOutcome::Failed) {
          e["phase"] = s.failure.phase;
          if (s.failure.address) e["address"] = *s.failure.address;
        }
        WriteJsonLine(out, e);
      } else {
        out << "cycle " << r.cycle << " socket " << s.module << ": "
            << (s.result == SocketOutcome::Passed
                    ? (tested ? platform::formatMessage("PASS grade %02d", gradeOf(s.module)) : std::string("PASS"))
                : s.result == SocketOutcome::Failed ? "FAIL " + FailureText(s.failure)
                                                    : std::string("ABORTED"))
            << '\n';
      }
    }
    // Flushing after every cycle lets a program reading the output see each cycle's lines as soon
    // as that cycle ends.
    out << std::flush;
  });
  // Argument 1 selects the looping run without the insertion test; a zero return makes the exit
  // status a failure even when every socket passed.
  const int finalStep = group.MassProduction(o.untilTarget ? 1 : 0);
  // Cleared here so that no later cycle callback can reach the locals captured above.
  SetCycleObserver({});
  // A signal, the operator's Abort and a transfer time-out all count as stopped.
  const bool aborted = AbortRequested() || g_UserAbort || g_XferTimeout.timedOut;

  int programmed = 0, failed = 0;
  for (const SocketTotals& t : totals) {
    programmed += t.programmed;
    failed += t.failed;
  }
  // Stopping outranks failures: 10 passes, 1 failure and a Ctrl+C give kExitAborted; without a
  // stop, 0 programmed alone is enough for kExitFailed.
  int status = kExitPassed;
  if (aborted)
    status = kExitAborted;
  else if (failed > 0 || programmed == 0 || !finalStep)
    status = kExitFailed;
  if (json) {
    nlohmann::json sockets = nlohmann::json::array();
    for (int i = 0; i < kModules; ++i) {
      const SocketTotals& t = totals[static_cast<std::size_t>(i)];
      const int handled = t.programmed + t.failed;
      sockets.push_back({{"socket", i},
                         {"programmed", t.programmed},
                         {"failed", t.failed},
                         {"yield", handled ? static_cast<double>(t.programmed) / handled : 0.0}});
    }
    WriteJsonLine(out, {{"event", "totals"},
                        {"cycles", cycles},
                        {"programmed", programmed},
                        {"failed", failed},
                        {"sockets", sockets},
                        {"log", ProductionLogPath().string()},
                        {"status", status}});
  } else {
    // A tested memory's cycle tests the part: it passed, nothing was programmed.
    const char* done = tested ? "passed" : "programmed";
    out << "produce: " << cycles << " cycles, " << programmed << ' ' << done << ", " << failed << " failed"
        << (aborted ? " (stopped)" : "") << '\n';
    for (int i = 0; i < kModules; ++i) {
      const SocketTotals& t = totals[static_cast<std::size_t>(i)];
      const int handled = t.programmed + t.failed;
      // Sockets that handled nothing are left out of the text totals, which also keeps the
      // division below from being by zero.
      if (!handled) continue;
      out << platform::formatMessage("  socket %d: %d %s, %d failed, yield %.1f %%\n", i, t.programmed, done, t.failed,
                                     100.0 * t.programmed / handled);
    }
    out << "production log: " << ProductionLogPath().string() << '\n';
  }
  return status;
}

}  // namespace vx8cli
