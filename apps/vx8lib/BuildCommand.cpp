// vx8lib build SRC_DIR OUT_DIR: writes dev8gux.rez and one family file per
// family folder from the readable sources of devlib/.
#include <iostream>
#include <memory>

#include "apps/vx8lib/Commands.h"
#include "apps/vx8lib/LibrarySource.h"
#include "library/pstream.h"

namespace vx8lib {

namespace {

struct BuildOptions {
  std::string sourceDir;
  std::string outDir;
  bool quiet = false;
};

void runBuild(const BuildOptions& o) {
  try {
    BuildReport r = buildLibrary(o.sourceDir, o.outDir);
    if (!o.quiet) {
      std::cout << "vx8lib: built " << r.vendors << " vendors, " << r.devices << " devices and " << r.families
                << " family files into " << o.outDir << '\n';
    }
  } catch (const SourceError& e) {
    fail(e.what());
  } catch (const StreamError& e) {
    fail(e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    fail(e.what());
  }
}

}  // namespace

void setupBuild(CLI::App& app) {
  auto options = std::make_shared<BuildOptions>();
  CLI::App* sub = app.add_subcommand("build", "build dev8gux.rez and the family files from library sources");
  sub->add_option("SRC_DIR", options->sourceDir, "library sources (devices.yaml and one folder per family)")->required();
  sub->add_option("OUT_DIR", options->outDir, "folder for the library files")->required();
  sub->add_flag("-q,--quiet", options->quiet, "print nothing on success");
  sub->callback([options] { runBuild(*options); });
}

}  // namespace vx8lib
