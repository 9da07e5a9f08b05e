// vx8: the Vextor-8GX control program on the command line.
#include <CLI/CLI.hpp>

#include "apps/vx8/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"vx8 - the Vextor-8GX control program on the command line"};
  app.require_subcommand(1);
  vx8cli::Action action;
  for (const vx8cli::Command& c : vx8cli::Commands()) c.install(*app.add_subcommand(c.name, c.description), action);
  CLI11_PARSE(app, argc, argv);
  return action ? action() : 1;
}
