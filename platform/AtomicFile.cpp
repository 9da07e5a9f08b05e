#include "platform/AtomicFile.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>

namespace platform {

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  // The process id keeps two programs writing the same file apart.
  std::filesystem::path temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

}  // namespace platform
