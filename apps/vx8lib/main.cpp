// vx8lib: the device-library tool (build, dump, and the commands listed in
// Commands.cpp).
#include <iostream>

#include "apps/vx8lib/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"vx8lib: builds, dumps and inspects the Vextor-8GX device library files"};
  app.require_subcommand(1);
  for (const auto& command : vx8lib::commands()) command.setup(app);
  vx8lib::registerToolStreams();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const vx8lib::ToolFailure& e) {
    return e.status;
  } catch (const std::exception& e) {
    std::cerr << "vx8lib: error: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
