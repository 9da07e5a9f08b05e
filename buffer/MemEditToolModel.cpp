#include "buffer/MemEditToolModel.h"

#include <algorithm>

#include "buffer/CMemEditData.h"
#include "buffer/HexDump.h"
#include "platform/Messages.h"

bool ParseEditorNumber(std::string_view text, int radix, long& value) {
  if (text.size() > 31) text = text.substr(0, 31);
  std::size_t i = 0;
  auto blank = [&] { return i < text.size() && (text[i] == ' ' || text[i] == '\t'); };
  while (blank()) ++i;
  unsigned long long v = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0 || d >= radix) break;
    v = std::min<unsigned long long>(v * static_cast<unsigned>(radix) + static_cast<unsigned>(d), 1ull << 40);
    any = true;
  }
  while (blank()) ++i;
  if (i != text.size() || !any) return false;
  value = static_cast<long>(v);
  return true;
}

bool ReadEditorNumber(std::string_view text, int radix, long max, long& value) {
  long v = 0;
  if (!ParseEditorNumber(text, radix, v)) {
    ShowWarning("Invalid characters found: ");
    return false;
  }
  if (v > max) {
    ShowWarning("Value must be in the range %lXh(%ld) to %lXh(%ld).", 0L, 0L, max, max);
    return false;
  }
  value = v;
  return true;
}

void MemEditToolModel::Add(std::string label, long value, long max) {
  fields.push_back({std::move(label), hexdump::FormatNumber(static_cast<std::uint32_t>(std::max(value, 0L)), radix),
                    max});
}

MemEditToolModel MemEditToolModel::Fill(const CMemEditData& data) {
  MemEditToolModel m(kFillId, "Buffer Fill", data.Radix());
  const long top = std::max(data.Limit() - 1, 0);
  m.Add("From Adderss", data.FillRequest().first, top);
  m.Add("To Address", data.FillRequest().last, top);
  m.Add("Code", data.FillRequest().value, 255);
  return m;
}

MemEditToolModel MemEditToolModel::Copy(const CMemEditData& data) {
  MemEditToolModel m(kCopyId, "Buffer Copy", data.Radix());
  const long top = std::max(data.Limit() - 1, 0);
  m.Add("From Address", data.CopyRequest().first, top);
  m.Add("To Address", data.CopyRequest().last, top);
  m.Add("Destination Address", data.CopyRequest().destination, top);
  return m;
}

MemEditToolModel MemEditToolModel::Swap(const CMemEditData& data) {
  MemEditToolModel m(kSwapId, "Word Swap", data.Radix());
  const long top = std::max(data.Limit() - 1, 0);
  m.Add("Word &Width", data.SwapRequest().group, 1024);
  m.Add("&From Address", data.SwapRequest().first, top);
  m.Add("&To Address", data.SwapRequest().last, top);
  return m;
}

bool MemEditToolModel::accept() {
  std::vector<long> values;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    long v = 0;
    if (!ReadEditorNumber(fields[i].text, radix, fields[i].max, v)) {
      focus = static_cast<int>(i);
      return false;
    }
    values.push_back(v);
  }
  values_ = std::move(values);
  focus = -1;
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i].text = hexdump::FormatNumber(static_cast<std::uint32_t>(values_[i]), radix);
  return true;
}
