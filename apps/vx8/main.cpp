// vx8: the Vextor-8GX control program on the command line.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "apps/vx8/Commands.h"
#include "shell/VersionText.h"

int main(int argc, char** argv) {
  using namespace vx8cli;
  // A file-size limit makes a write fail (and be reported) instead of
  // ending the program half way through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  GlobalOptions& globals = Globals();
  globals.argv0 = argc > 0 ? argv[0] : "vx8";
  // "--virtual" takes its scenario only as "--virtual=FILE", so that it never
  // swallows the subcommand that follows; the connection arguments are
  // taken out before CLI11 sees the line.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string connectionError;
  if (!shell::TakeConnectionArguments(args, globals.connection, connectionError)) {
    std::cerr << "vx8: " << connectionError << "\n";
    return kExitSetup;
  }
  std::reverse(args.begin(), args.end());
  CLI::App app{"vx8 - the Vextor-8GX control program on the command line"};
  app.footer(
      "--virtual[=SCENARIO]  use the virtual programmer (a scenario file of docs/emulator.md; default: empty "
      "sockets) instead of USB hardware\n"
      "--port usb|lpt|lpt:N  reach the programmer over USB (the default) or a parallel port (lpt: the saved "
      "choice of LptNum.dat; lpt:N: LPTN, /dev/parport(N-1))\n"
      "--virtual-lpt[=SCENARIO]  the virtual programmer on a virtual parallel port\n\n"
      "Exit status: 0 all modules passed, 1 some module failed, 2 usage or set-up error, 3 aborted or timed out.");
  app.name("vx8");
  app.set_version_flag("--version", [&globals] {
    std::string text = shell::VersionText("vx8", shell::ChooseProgramFolder(globals.argv0.c_str()));
    text.pop_back();  // CLI11 ends the text with its own newline
    return text;
  }, "print the version, the device library, the build and the program folder used, then exit");
  app.add_option("--project", globals.project,
                 "a project file: device commands run with its device, options, parameters, modules, counters and "
                 "buffer (--device, --file, --master and --modules given as well override it)");
  app.add_flag("--json", globals.json, "print one JSON object per line for each event (log line, progress, module result)");
  app.require_subcommand(1);
  app.fallthrough();  // --json also after the subcommand
  Action action;
  for (const Command& c : Commands()) c.install(*app.add_subcommand(c.name, c.description), action);
  try {
    app.parse(args);  // the reversed vector is what CLI11 expects
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? kExitPassed : kExitSetup;
  }
  for (const Command& c : Commands())
    if (!globals.project.empty() && !c.takesProject && app.got_subcommand(c.name)) {
      std::cerr << "vx8: --project does not apply to " << c.name
                << " (device commands and project save run with a project)\n";
      return kExitSetup;
    }
  return action ? action() : kExitSetup;
}
