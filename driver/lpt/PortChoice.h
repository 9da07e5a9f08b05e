#pragma once
// Which parallel port the programmer hangs on, and the file that keeps the
// choice between runs ("LptNum.dat" in the user folder: 16-bit 1190, 16-bit
// LPT index, 16-bit fixed-port flag, 32-bit user I/O address, little-endian).
#include <cstdint>
#include <filesystem>

namespace lpt {

inline constexpr const char* kPortChoiceFile = "LptNum.dat";

struct PortChoice {
  int lptIndex = 0;               // 0-2 = LPT1-LPT3, 3 = the user's I/O address
  int fixedPort = 0;              // 0 = search LPT1-3 when the chosen port finds nothing
  std::uint32_t userAddress = 0x378;

  static constexpr int kUserAddress = 3;
  // The base address Connect is given.
  int base() const;
};

// Reads the file; the three values are taken only when all four reads
// succeeded (a short or missing file leaves `choice` as it was).
bool ReadPortChoice(const std::filesystem::path& file, PortChoice& choice);
// Writes it through a temporary file; false when it could not be written.
bool WritePortChoice(const std::filesystem::path& file, const PortChoice& choice);

}  // namespace lpt
