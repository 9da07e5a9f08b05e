#include "library/LibraryKeys.h"

#include <cstdio>

namespace libkeys {

std::string numbered(char letter, std::uint16_t number) {
  auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(number)));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%x", letter, widened);
  return buf;
}

}  // namespace libkeys
