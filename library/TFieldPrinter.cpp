#include "library/TFieldPrinter.h"

#include <cstdio>

#include "library/TObject.h"

void TFieldPrinter::line(std::string_view text) {
  out_ << std::string(static_cast<std::size_t>(indent_) * 2, ' ') << text << '\n';
}

void TFieldPrinter::field(std::string_view name, std::string_view value) {
  std::string s(name);
  s += ": ";
  s += value;
  line(s);
}

void TFieldPrinter::number(std::string_view name, std::uint32_t v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%u (0x%X)", v, v);
  field(name, buf);
}

void TFieldPrinter::signedNumber(std::string_view name, std::int32_t v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d", v);
  field(name, buf);
}

void TFieldPrinter::hex(std::string_view name, std::uint32_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  field(name, buf);
}

std::string TFieldPrinter::quote(std::string_view s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return q + "\"";
}

void TFieldPrinter::text(std::string_view name, std::string_view s) { field(name, quote(s)); }

void TFieldPrinter::nullText(std::string_view name) { field(name, "(null string)"); }

void TFieldPrinter::bytes(std::string_view name, std::span<const std::uint8_t> data) {
  field(name, std::to_string(data.size()) + " bytes");
  ++indent_;
  for (std::size_t i = 0; i < data.size(); i += 16) {
    char buf[80];
    int n = std::snprintf(buf, sizeof buf, "%04zx:", i);
    std::string row(buf, static_cast<std::size_t>(n));
    for (std::size_t j = i; j < data.size() && j < i + 16; ++j) {
      std::snprintf(buf, sizeof buf, " %02x", data[j]);
      row += buf;
    }
    line(row);
  }
  --indent_;
}

void TFieldPrinter::object(std::string_view name, const TStreamable* o) {
  if (o == nullptr) {
    field(name, "null");
    return;
  }
  auto it = seen_.find(o);
  if (it != seen_.end()) {
    field(name, "-> #" + std::to_string(it->second) + " (back-reference to " + o->streamName() + ")");
    return;
  }
  int number = static_cast<int>(seen_.size());
  seen_.emplace(o, number);
  field(name, std::string(o->streamName()) + " #" + std::to_string(number));
  ++indent_;
  o->describe(*this);
  --indent_;
}

void TFieldPrinter::note(std::string_view text) { line(text); }

void TFieldPrinter::begin(std::string_view name) {
  line(std::string(name) + ":");
  ++indent_;
}

void TFieldPrinter::end() { --indent_; }
