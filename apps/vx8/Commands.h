#pragma once
// The subcommands of vx8: each lives in a file of its own and is listed in
// the one table of Commands.cpp.
#include <functional>
#include <string>
#include <vector>

#include "shell/Startup.h"

namespace CLI {
class App;
}

namespace vx8cli {

// What a subcommand does once its arguments are parsed: the exit status.
using Action = std::function<int()>;

// The exit statuses of vx8.
enum ExitStatus : int {
  kExitPassed = 0,  // every module taking part passed
  kExitFailed = 1,  // some module failed (or the operation itself did)
  kExitSetup = 2,   // usage or set-up error: nothing was done on a device
  kExitAborted = 3, // aborted by the operator or timed out
};

// The options before the subcommand.
struct GlobalOptions {
  shell::ConnectionChoice connection;
  bool json = false;
  std::string argv0;
  // --project FILE: device commands take the project's device, options,
  // parameters, modules, counters and buffer.
  std::string project;
};
GlobalOptions& Globals();

struct Command {
  const char* name;
  const char* description;
  // Declares the subcommand's options on `sub`; sets `action` when it is
  // the one chosen.
  void (*install)(CLI::App& sub, Action& action);
  // Whether it runs with --project's environment (the others refuse it
  // rather than run without it).
  bool takesProject = false;
};

const std::vector<Command>& Commands();

// The end of a command whose output is its result (devices, info, project
// show): standard output flushed, and 1 with a message when it could not be
// written (a full disk, a closed pipe), else `status`.
int OutputWritten(int status);

// The subcommands (one file each).
void InstallConvert(CLI::App& sub, Action& action);
void InstallDevices(CLI::App& sub, Action& action);
void InstallInfo(CLI::App& sub, Action& action);
void InstallRead(CLI::App& sub, Action& action);
void InstallBlank(CLI::App& sub, Action& action);
void InstallTest(CLI::App& sub, Action& action);
void InstallProgram(CLI::App& sub, Action& action);
void InstallVerify(CLI::App& sub, Action& action);
void InstallErase(CLI::App& sub, Action& action);
void InstallProtect(CLI::App& sub, Action& action);
void InstallDump(CLI::App& sub, Action& action);
void InstallSelfTest(CLI::App& sub, Action& action);
void InstallProduce(CLI::App& sub, Action& action);
void InstallProject(CLI::App& sub, Action& action);

}  // namespace vx8cli
