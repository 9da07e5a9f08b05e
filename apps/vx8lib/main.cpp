// vx8lib: the device-library tool (build, dump, and the commands listed in
// Commands.cpp).
#include <iostream>
#include <string>

#include "apps/vx8lib/Commands.h"
#include "shell/VersionText.h"

int main(int argc, char** argv) {
  CLI::App app{"vx8lib: builds, dumps and inspects the Vextor-8GX device library files"};
  app.name("vx8lib");
  app.set_version_flag("--version", [argv] {
    std::string text = shell::VersionText("vx8lib", shell::ChooseProgramFolder(argv[0]));
    text.pop_back();  // CLI11 ends the text with its own newline
    return text;
  }, "print the version, the device library, the build and the program folder, then exit");
  app.require_subcommand(1);
  for (const auto& command : vx8lib::commands()) command.setup(app);
  vx8lib::registerToolStreams();
  if (argc < 2) {
    // Nothing asked: the usage, as for any other mistake on the line.
    std::cerr << app.help();
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const vx8lib::ToolFailure& e) {
    return e.status;
  } catch (const std::exception& e) {
    std::cerr << "vx8lib: error: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
