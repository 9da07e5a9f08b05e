#pragma once
// "FileDir.dat" (the last data and project folders) and "RecentFile.dat"
// (the two recent lists), both in the user folder.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/MenuModel.h"

struct LastFolders {
  std::string data;
  std::string project;
};

// 520 bytes: two zero-padded 260-byte folders. A missing or short file
// gives nothing.
std::optional<LastFolders> ReadFileDir(const std::filesystem::path& file);
bool WriteFileDir(const std::filesystem::path& file, const LastFolders& folders);

// "Recent File\0", then data entries 4..1, then project entries 4..1, each
// a 16-bit length and the path. Reading adds each entry in turn through the
// menu model, which rebuilds both lists in their old order. A file with a
// wrong signature leaves the lists as they are.
bool ReadRecentFiles(const std::filesystem::path& file, MenuModel& menu);
bool WriteRecentFiles(const std::filesystem::path& file, const MenuModel& menu);

