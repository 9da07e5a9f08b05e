/*
 * Reads and writes two small binary state files. One holds two fixed-width, zero-padded folder
 * fields. The other holds a signature followed by length-prefixed recent paths. Writers build the
 * whole image in memory and hand it to platform::WriteFileAtomically. Readers load the whole file
 * into a string and parse from that.
 */
#include "shell/StateFiles.h"

#include "platform/AtomicFile.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// One byte of each field is kept for the terminating zero, so at most 259 characters of a folder
// are written.
constexpr std::size_t kFolderBytes = 260;
// Twelve bytes including the trailing zero; all of them are written and compared.
constexpr char kSignature[12] = "Recent File";

std::optional<std::string> readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void putFolder(std::string& out, const std::string& folder) {
  std::string field = folder.substr(0, kFolderBytes - 1);
  field.resize(kFolderBytes, '\0');
  out += field;
}

std::string getFolder(const std::string& bytes, std::size_t at) {
  const std::string field = bytes.substr(at, kFolderBytes);
  // A field with no zero byte is taken whole, because find then returns npos.
  return field.substr(0, field.find('\0'));
}

}  // namespace


std::optional<LastFolders> ReadFileDir(const std::filesystem::path& file) {
  const auto bytes = readAll(file);
  // Any bytes past the first 520 are ignored.
  if (!bytes || bytes->size() < 2 * kFolderBytes) return std::nullopt;
  return LastFolders{getFolder(*bytes, 0), getFolder(*bytes, kFolderBytes)};
}

bool WriteFileDir(const std::filesystem::path& file, const LastFolders& folders) {
  std::string out;
  putFolder(out, folders.data);
  putFolder(out, folders.project);
  return platform::WriteFileAtomically(file, out);
}

bool ReadRecentFiles(const std::filesystem::path& file, MenuModel& menu) {
  const auto bytes = readAll(file);
  if (!bytes || bytes->size() < sizeof kSignature || std::memcmp(bytes->data(), kSignature, sizeof kSignature) != 0)
    return false;
  std::size_t at = sizeof kSignature;
  // An entry that runs past the end of the file ends the reading there.
  auto next = [&](std::string& out) {
    if (at + 2 > bytes->size()) return false;
    // Little-endian: the bytes 0x05 0x01 give a length of 261.
    const std::size_t len = static_cast<unsigned char>((*bytes)[at]) | static_cast<unsigned char>((*bytes)[at + 1]) << 8;
    at += 2;
    if (at + len > bytes->size()) return false;
    // Paths are kept as the 256-byte buffers held them.
    out = bytes->substr(at, std::min<std::size_t>(len, 255));
    at += len;
    return true;
  };
  for (int list = 0; list < 2; ++list) {
    for (int i = 0; i < RecentList::kEntries; ++i) {
      std::string path;
      if (!next(path)) return true;
      // Empty slots are skipped, so they are not added to the lists as blank entries.
      if (path.empty()) continue;
      if (list == 0) {
        menu.RecentData().Scratch() = path;
        menu.AddRecentData();
      } else {
        menu.RecentProjects().Scratch() = path;
        menu.AddRecentProject();
      }
    }
  }
  return true;
}

bool WriteRecentFiles(const std::filesystem::path& file, const MenuModel& menu) {
  std::string out(kSignature, sizeof kSignature);
  for (const RecentList* list : {&menu.RecentData(), &menu.RecentProjects()}) {
    // Entries go out from 4 down to 1, so adding them back in file order when reading rebuilds the
    // original order.
    for (int n = RecentList::kEntries; n >= 1; --n) {
      const std::string& e = list->Entry(n);
      // Lengths above 65535 are cut so they fit the 16-bit prefix.
      const std::size_t len = std::min<std::size_t>(e.size(), 0xFFFF);
      out += static_cast<char>(len & 0xFF);
      out += static_cast<char>(len >> 8);
      out.append(e, 0, len);
    }
  }
  return platform::WriteFileAtomically(file, out);
}
