#include "platform/Format.h"

#include <cstdio>
#include <vector>

namespace platform {

std::string vformatLimited(std::size_t limit, const char* fmt, std::va_list args) {
  std::vector<char> text(limit + 1);
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(text.data(), text.size(), fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  return std::string(text.data(), std::min<std::size_t>(static_cast<std::size_t>(n), limit));
}

std::string formatMessage(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::string s = vformatLimited(kMaxMessageLength, fmt, args);
  va_end(args);
  return s;
}

}  // namespace platform
