#pragma once
// The readable sources of the device library (devlib/): YAML files that a
// person edits, turned into the records of the library files.
//
//   SRC_DIR/devices.yaml          vendors and their devices -> dev8gux.rez
//   SRC_DIR/<FAMILY>/family.yaml  one family file <FAMILY>.rez
//
// docs/library-format.md describes every field.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vx8lib {

// A source error: "file:line:column: message".
struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BuildReport {
  int vendors = 0;
  int devices = 0;
  int families = 0;
};

// Reads every source under `sourceDir` and writes the library files into
// `outDir` (each through a temporary name, renamed when complete). Throws
// SourceError or StreamError.
BuildReport buildLibrary(const std::filesystem::path& sourceDir, const std::filesystem::path& outDir);

}  // namespace vx8lib
