#pragma once
// Prints an object tree as indented "name: value" lines for `vx8lib dump`.
// Objects are numbered in the order first printed, as the stream numbers
// them within a section, so a repeated pointer is shown as a
// back-reference "-> #n".
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

class TStreamable;

class TFieldPrinter {
 public:
  explicit TFieldPrinter(std::ostream& out, int indent = 0) : out_(out), indent_(indent) {}

  // Starts a new section: numbering restarts at 0.
  void newSection() { seen_.clear(); }

  void field(std::string_view name, std::string_view value);
  void u8(std::string_view name, std::uint32_t v) { number(name, v); }
  void u16(std::string_view name, std::uint32_t v) { number(name, v); }
  void u32(std::string_view name, std::uint32_t v) { number(name, v); }
  void i16(std::string_view name, std::int32_t v) { signedNumber(name, v); }
  void i32(std::string_view name, std::int32_t v) { signedNumber(name, v); }
  void hex(std::string_view name, std::uint32_t v);
  void text(std::string_view name, std::string_view s);  // quoted
  void nullText(std::string_view name);
  void bytes(std::string_view name, std::span<const std::uint8_t> data);
  void object(std::string_view name, const TStreamable* o);
  void note(std::string_view text);

  // A nested group of fields (a table row, a list).
  void begin(std::string_view name);
  void end();

  static std::string quote(std::string_view s);

 private:
  void number(std::string_view name, std::uint32_t v);
  void signedNumber(std::string_view name, std::int32_t v);
  void line(std::string_view text);

  std::ostream& out_;
  int indent_;
  std::unordered_map<const void*, int> seen_;
};
