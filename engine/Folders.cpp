#include "engine/Folders.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace engine {

namespace {
std::filesystem::path g_ProgramFolder;
std::filesystem::path g_UserFolder;

// "$HOME/Documents" style values of user-dirs.dirs.
std::filesystem::path expandHome(std::string value, const std::filesystem::path& home) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  const std::string prefix = "$HOME";
  if (value.rfind(prefix, 0) == 0) return home / std::filesystem::path(value.substr(prefix.size())).relative_path();
  return value;
}

std::filesystem::path documentsFolder() {
  if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d) return d;
  const char* homeEnv = std::getenv("HOME");
  if (!homeEnv || !*homeEnv) return {};
  const std::filesystem::path home = homeEnv;
  std::filesystem::path config = home / ".config";
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) config = c;
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) == 0) return expandHome(line.substr(key.size()), home);
  }
  return home / "Documents";
}
}  // namespace

const std::filesystem::path& ProgramFolder() { return g_ProgramFolder; }
void SetProgramFolder(const std::filesystem::path& folder) { g_ProgramFolder = folder; }
const std::filesystem::path& UserFolder() { return g_UserFolder; }
void SetUserFolder(const std::filesystem::path& folder) { g_UserFolder = folder; }

std::filesystem::path ChooseUserFolder() {
  const std::filesystem::path docs = documentsFolder();
  if (docs.empty()) {
    g_UserFolder.clear();
    return g_UserFolder;
  }
  const std::filesystem::path folder = docs / kMakerFolder / "Vextor-8GX";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  g_UserFolder = ec ? std::filesystem::path() : folder;
  return g_UserFolder;
}

std::filesystem::path InProgramFolder(const std::filesystem::path& name) {
  if (name.is_absolute() || g_ProgramFolder.empty()) return name;
  return g_ProgramFolder / name;
}

std::filesystem::path InUserFolder(const std::filesystem::path& name) {
  if (g_UserFolder.empty()) return name;
  return g_UserFolder / name;
}

}  // namespace engine
