#pragma once
// The registry of stream names: maps the name written before an object's
// fields to the code that builds an empty object of that class.
#include <string>
#include <string_view>
#include <vector>

class TStreamable;

using TStreamableBuilder = TStreamable* (*)();

// One per persistent class. Creating it registers the class; a second
// registration under a name already present has no effect.
class TStreamRegistration {
 public:
  TStreamRegistration(const char* name, TStreamableBuilder builder);
  const char* const name;
  const TStreamableBuilder builder;
};

class TStreamableTypes {
 public:
  // Registers (duplicates ignored); returns whether the name was new.
  static bool registerType(const char* name, TStreamableBuilder builder);
  // The builder for `name` (byte-wise comparison), or null.
  static TStreamableBuilder lookup(std::string_view name);
  static bool isRegistered(std::string_view name) { return lookup(name) != nullptr; }
  // Every registered name, in byte order.
  static std::vector<std::string> names();
};

// Registers a class by type: registerStreamable<TDev>("TDev").
template <class T>
bool registerStreamable(const char* name) {
  return TStreamableTypes::registerType(name, []() -> TStreamable* { return new T; });
}

// Registration functions of the library's classes. Static libraries drop
// object files nobody references, so registration is explicit: programs and
// tests call these once at start (repeated calls are harmless).
void registerLibraryStreams();
