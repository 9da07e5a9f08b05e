#include "apps/vx8/Commands.h"

namespace vx8cli {

// The one table of subcommands: add a row and a file for a new one.
const std::vector<Command>& Commands() {
  static const std::vector<Command> table = {
      {"convert", "Convert a data file between formats (the program's load and save paths, without a device)",
       InstallConvert},
  };
  return table;
}

}  // namespace vx8cli
