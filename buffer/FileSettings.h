#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The transfer settings of one device group: shown and edited by the load
// and save dialogs, used by FileIO, stored in project files. The layout is
// the 1044-byte record of the project files.
struct FileSettings {
  char fileName[1024] = {};          // full path of the last file loaded or saved
  std::uint32_t fromFileAddress = 0;  // load: file address that goes to bufferAddress
  std::uint32_t bufferAddress = 0;    // load: target address; save: first address written
  std::uint32_t count = 0;            // most buffer bytes to fill (load) or write (save)
  std::uint16_t format = 0;           // index into the format table
  std::uint16_t fromFileMode = 0;     // load: split mode applied to the file
  std::uint16_t bufferMode = 0;       // split mode applied to the buffer
  std::uint16_t clearMode = 0;        // ClearChoice before loading

  std::string FileName() const;
  void SetFileName(std::string_view name);  // cut to 1023 characters
};
static_assert(sizeof(FileSettings) == 1044, "the settings record of the project files");

// A split mode takes byte `offset` of every group of `step` bytes.
struct SplitMode {
  std::string_view text;
  int step;
  int offset;
};
inline constexpr std::array<SplitMode, 7> kSplitModes{{
    {"Normal", 1, 0},
    {"Even(1st of 2)", 2, 0},
    {"Odd(2nd of 2)", 2, 1},
    {"1st byte of 4", 4, 0},
    {"2nd byte of 4", 4, 1},
    {"3rd byte of 4", 4, 2},
    {"4th byte of 4", 4, 3},
}};

// An out-of-range index counts as "Normal".
inline const SplitMode& SplitModeAt(int index) {
  return kSplitModes[static_cast<std::size_t>(index >= 0 && index < 7 ? index : 0)];
}

// The format numbers (index of the format table).
enum FileFormat : int {
  kFormatBinary = 0,
  kFormatHp64000 = 1,
  kFormatIntelHex = 2,
  kFormatMos = 3,
  kFormatMotorola = 4,
  kFormatTektronix = 5,
  kFormatStraightHex = 6,
  kFormatCount = 7,
};
