#include "library/TStreamableTypes.h"

#include <map>

namespace {

// Created on first use so that registrations made during static
// initialisation of any translation unit find it.
std::map<std::string, TStreamableBuilder, std::less<>>& registry() {
  static std::map<std::string, TStreamableBuilder, std::less<>> types;
  return types;
}

}  // namespace

TStreamRegistration::TStreamRegistration(const char* n, TStreamableBuilder b) : name(n), builder(b) {
  TStreamableTypes::registerType(n, b);
}

bool TStreamableTypes::registerType(const char* name, TStreamableBuilder builder) {
  return registry().emplace(name, builder).second;
}

TStreamableBuilder TStreamableTypes::lookup(std::string_view name) {
  auto& types = registry();
  auto it = types.find(name);
  return it == types.end() ? nullptr : it->second;
}

std::vector<std::string> TStreamableTypes::names() {
  std::vector<std::string> out;
  for (const auto& [name, builder] : registry()) out.push_back(name);
  return out;
}
