// vx8: the Vextor-8GX control program on the command line.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "apps/vx8/Commands.h"

int main(int argc, char** argv) {
  using namespace vx8cli;
  GlobalOptions& globals = Globals();
  globals.argv0 = argc > 0 ? argv[0] : "vx8";
  // "--virtual" takes its scenario only as "--virtual=FILE", so that it never
  // swallows the subcommand that follows; it is taken out before CLI11 sees
  // the line.
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) {
    const std::string a = argv[i];
    if (!shell::ParseVirtualArgument(a, globals.connection)) args.push_back(a);
  }
  CLI::App app{"vx8 - the Vextor-8GX control program on the command line"};
  app.footer(
      "--virtual[=SCENARIO]  use the virtual programmer (a scenario file of docs/emulator.md; default: empty "
      "sockets) instead of USB hardware\n"
      "Exit status: 0 all modules passed, 1 some module failed, 2 usage or set-up error, 3 aborted or timed out.");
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
  return action ? action() : kExitSetup;
}
