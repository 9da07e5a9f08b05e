#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

// Formatted message texts are cut to this many characters.
inline constexpr std::size_t kMaxMessageLength = 255;

// printf-style formatting, cut to `limit` characters (never overflows,
// whatever the arguments produce).
std::string vformatLimited(std::size_t limit, const char* fmt, std::va_list args);

[[gnu::format(printf, 1, 2)]] std::string formatMessage(const char* fmt, ...);

}  // namespace platform
