#include "buffer/MemEditSearchModel.h"

#include <algorithm>

#include "buffer/HexDump.h"

namespace {

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void MemEditSearchModel::Settle() {
  const int size = static_cast<int>(request.pattern.size());
  request.editCursor = std::clamp(request.editCursor, 0, std::min(size, CMemEditData::kPatternRoom - 1));
  if (request.editCursor < request.editScroll) request.editScroll = request.editCursor;
  if (request.editCursor >= request.editScroll + kShownBytes) request.editScroll = request.editCursor - kShownBytes + 1;
  request.editScroll = std::clamp(request.editScroll, 0, std::max(size + 1 - kShownBytes, 0));
}

bool MemEditSearchModel::TypeText(unsigned char c) {
  if (c < 32) return false;
  auto& p = request.pattern;
  const auto at = static_cast<std::size_t>(request.editCursor);
  if (at < p.size()) {
    p[at] = c;
  } else if (static_cast<int>(p.size()) < CMemEditData::kPatternRoom) {
    p.push_back(c);
  } else {
    return false;
  }
  lowNibble_ = false;
  ++request.editCursor;
  Settle();
  return true;
}

bool MemEditSearchModel::TypeHex(unsigned char c) {
  const int d = HexValue(c);
  if (d < 0) return false;
  auto& p = request.pattern;
  const auto at = static_cast<std::size_t>(request.editCursor);
  if (at == p.size()) {
    if (static_cast<int>(p.size()) >= CMemEditData::kPatternRoom) return false;
    p.push_back(0);
    lowNibble_ = false;
  }
  std::uint8_t& b = p[at];
  if (lowNibble_) {
    b = static_cast<std::uint8_t>((b & 0xF0) | d);
    lowNibble_ = false;
    ++request.editCursor;
  } else {
    b = static_cast<std::uint8_t>((b & 0x0F) | d << 4);
    lowNibble_ = true;
  }
  Settle();
  return true;
}

void MemEditSearchModel::Delete() {
  auto& p = request.pattern;
  if (static_cast<std::size_t>(request.editCursor) < p.size()) p.erase(p.begin() + request.editCursor);
  lowNibble_ = false;
  Settle();
}

void MemEditSearchModel::Backspace() {
  auto& p = request.pattern;
  if (request.editCursor > 0 && static_cast<std::size_t>(request.editCursor) <= p.size()) {
    p.erase(p.begin() + request.editCursor - 1);
    --request.editCursor;
  }
  lowNibble_ = false;
  Settle();
}

void MemEditSearchModel::Home() { Place(0); }
void MemEditSearchModel::End() { Place(static_cast<int>(request.pattern.size())); }
void MemEditSearchModel::Left() { Place(request.editCursor - 1); }
void MemEditSearchModel::Right() { Place(request.editCursor + 1); }

void MemEditSearchModel::Place(int index) {
  request.editCursor = std::max(index, 0);
  lowNibble_ = false;
  Settle();
}

std::string MemEditSearchModel::TextGrid() const {
  std::string out;
  const auto& p = request.pattern;
  for (int i = request.editScroll; i < static_cast<int>(p.size()) && i < request.editScroll + kShownBytes; ++i) {
    out += hexdump::ShownChar(p[static_cast<std::size_t>(i)]);
    out += ' ';
  }
  return out;
}

std::string MemEditSearchModel::HexGrid() const {
  std::string out;
  const auto& p = request.pattern;
  for (int i = request.editScroll; i < static_cast<int>(p.size()) && i < request.editScroll + kShownBytes; ++i)
    out += hexdump::FormatNumber(p[static_cast<std::size_t>(i)], 16, 2);
  return out;
}
