#pragma once
// The two folders every subsystem names files by: the program folder
// (library files, sounds, relative file names) and the user folder (state
// files, log files, reports).
#include <filesystem>
#include <string>

namespace engine {

// The program folder; set once at start-up (tests point it elsewhere).
const std::filesystem::path& ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder);

// The user folder: documents folder, maker folder, "Vextor-8GX", created
// when missing. Empty when no documents folder can be found (files then go
// to the current folder).
const std::filesystem::path& UserFolder();
void SetUserFolder(const std::filesystem::path& folder);

// Chooses the user folder as the program does at start-up: the XDG
// documents folder (XDG_DOCUMENTS_DIR, then ~/.config/user-dirs.dirs, then
// ~/Documents), the maker folder and "Vextor-8GX"; creates what is missing.
std::filesystem::path ChooseUserFolder();

// The maker folder's name inside the documents folder.
inline constexpr const char* kMakerFolder = "Vextor Instruments";
inline constexpr const char* kProductTitle = "Vextor-8GX";

// A relative name made absolute with the program folder.
std::filesystem::path InProgramFolder(const std::filesystem::path& name);
// A name inside the user folder (the current folder when that is empty).
std::filesystem::path InUserFolder(const std::filesystem::path& name);

}  // namespace engine
