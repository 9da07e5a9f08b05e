/*
 * Reads and writes the saved port choice as a ten-byte little-endian record. readLe and putLe
 * convert its 2- and 4-byte fields.
 */
#include "driver/lpt/PortChoice.h"

#include <fstream>
#include <string>

#include "driver/lpt/PortBackend.h"
#include "platform/AtomicFile.h"

namespace lpt {

namespace {
constexpr std::uint16_t kSignature = 1190;

bool readLe(std::istream& in, std::uint32_t& v, int bytes) {
  unsigned char b[4] = {};
  if (!in.read(reinterpret_cast<char*>(b), bytes)) return false;
  v = 0;
  // The bytes 0x78 0x03 build up as 0x03, then 0x0378.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
  return true;
}

void putLe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

int PortChoice::base() const {
  // Index 3, or any index outside 0-2, uses the user's address.
  if (lptIndex >= 0 && lptIndex < 3) return kLptBases[lptIndex];
  return static_cast<int>(userAddress);
}

bool ReadPortChoice(const std::filesystem::path& file, PortChoice& choice) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::uint32_t signature = 0, index = 0, fixed = 0, address = 0;
  if (!readLe(in, signature, 2) || !readLe(in, index, 2) || !readLe(in, fixed, 2) || !readLe(in, address, 4))
    return false;
  // An index outside the dialog's choices would name no port.
  choice.lptIndex = index <= 3 ? static_cast<int>(index) : 0;
  // Any non-zero flag is stored as 1.
  choice.fixedPort = fixed != 0 ? 1 : 0;
  choice.userAddress = address;
  return true;
}

bool WritePortChoice(const std::filesystem::path& file, const PortChoice& choice) {
  std::string bytes;
  putLe(bytes, kSignature, 2);
  // Only the low 16 bits of the index and of the flag are written.
  putLe(bytes, static_cast<std::uint32_t>(choice.lptIndex), 2);
  putLe(bytes, static_cast<std::uint32_t>(choice.fixedPort), 2);
  putLe(bytes, choice.userAddress, 4);
  return platform::WriteFileAtomically(file, bytes);
}

}  // namespace lpt
