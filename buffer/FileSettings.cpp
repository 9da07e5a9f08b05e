/*
 * Reads and writes the fixed-size file-name field of the project-file settings record.
 */
#include "buffer/FileSettings.h"

#include <algorithm>
#include <cstring>

std::string FileSettings::FileName() const { return std::string(fileName, strnlen(fileName, sizeof fileName)); }

void FileSettings::SetFileName(std::string_view name) {
  // Capping at 1023 leaves at least one zero byte after the name.
  const std::size_t n = std::min(name.size(), sizeof fileName - 1);
  std::memset(fileName, 0, sizeof fileName);
  std::memcpy(fileName, name.data(), n);
}
