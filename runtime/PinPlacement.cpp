#include "runtime/PinPlacement.h"

#include <charconv>

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool number(std::string_view s, unsigned& out) {
  s = trim(s);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

std::optional<PinPlacement> PinPlacement::parse(std::string_view text, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<PinPlacement> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  PinPlacement placement;
  const auto parts = split(text, ';');
  unsigned socket = 0;
  if (!number(parts[0], socket) || socket == 0 || socket > 48) return fail("the socket pin count must be 1 to 48");
  placement.socketPins = static_cast<std::uint8_t>(socket);
  placement.packagePins = placement.socketPins;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = trim(parts[i]);
    if (part.empty()) continue;
    if (part[0] == 'g' || part[0] == 'G') {
      const std::size_t eq = part.find('=');
      unsigned g = 0;
      if (eq == std::string_view::npos || !number(part.substr(1, eq - 1), g) || g > 0xFFFF)
        return fail("bad pin group '" + std::string(part) + "'");
      Group group;
      group.index = static_cast<std::uint16_t>(g);
      if (!trim(part.substr(eq + 1)).empty()) {
        for (std::string_view p : split(part.substr(eq + 1), ',')) {
          unsigned pin = 0;
          if (!number(p, pin) || pin > 47) return fail("bad pin in group '" + std::string(part) + "'");
          group.pins.push_back(static_cast<std::uint8_t>(pin));
        }
      }
      placement.groups.push_back(std::move(group));
    } else if (part[0] == 'v' || part[0] == 'V') {
      for (std::string_view a : split(part.substr(1), ',')) {
        const std::size_t eq = a.find('=');
        unsigned v = 0, pin = 0;
        if (eq == std::string_view::npos || !number(a.substr(0, eq), v) || !number(a.substr(eq + 1), pin) ||
            v > 0xFFFF || pin > 47)
          return fail("bad pin assignment '" + std::string(a) + "'");
        placement.assignments.push_back({static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(pin)});
      }
    } else {
      return fail("unknown part '" + std::string(part) + "' (expected gN=… or vN=…)");
    }
  }
  return placement;
}
