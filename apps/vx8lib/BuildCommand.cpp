// vx8lib build SRC_DIR OUT_DIR: writes the library files from the readable
// sources of devlib/.
#include "apps/vx8lib/Commands.h"

namespace vx8lib {

void setupBuild(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("build", "build dev8gux.rez and the family files from library sources");
  sub->callback([] { fail("build: not available yet"); });
}

}  // namespace vx8lib
