#include "engine/ParameterSheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/Messages.h"

namespace {

constexpr std::uint32_t kLowTableMax = 1250, kHighTableMax = 2450;  // hundredths of a volt
constexpr std::uint32_t kMicroMax = 999, kTenthsMax = 9999, kConstantMax = 9999;

// A decimal number at the start of `text` (blanks before it, a sign, digits,
// a point and more digits), read without the locale. The characters after
// it go to `rest`; false when no digit was found.
bool readDecimal(std::string_view text, double& value, std::string& rest) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double v = 0;
  int digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    v = v * 10 + (text[i++] - '0');
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    // A point that no digit follows still belongs to the number ("5.V").
    ++i;
    double scale = 0.1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      v += (text[i++] - '0') * scale;
      scale /= 10;
      ++digits;
    }
  }
  if (digits == 0) return false;
  value = negative ? -v : v;
  rest = std::string(text.substr(i));
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
  return true;
}

bool invalid() {
  ShowWarning("Invalid characters found: ");
  return false;
}

std::string shortest(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

std::string labelChar(int n) {
  // 1 … 9, then a, b, c …
  return std::string(1, n < 9 ? static_cast<char>('1' + n) : static_cast<char>('a' + n - 9));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

ParameterSheetModel::ParameterSheetModel(const std::vector<ParameterEntry>& entries,
                                         const std::vector<std::string>& names) {
  int counters[3] = {0, 0, 0};
  for (int kind = 0; kind < 3; ++kind)
    for (const ParameterEntry& e : entries) {
      if (e.guard != 1 || e.kind != kind) continue;
      Field f;
      f.entry = e;
      f.name = e.index >= 0 && static_cast<std::size_t>(e.index) < names.size() ? names[static_cast<std::size_t>(e.index)]
                                                                                 : "P" + std::to_string(e.index);
      f.label = "&" + labelChar(counters[kind]++) + "." + f.name;
      f.text = kind == 0 ? FormatVoltage(e.stored) : kind == 1 ? FormatTime(e.stored, e.timeUnit) : std::to_string(e.stored);
      m_Fields.push_back(std::move(f));
    }
  // Table order within each section; the sections themselves in kind order.
  std::stable_sort(m_Fields.begin(), m_Fields.end(), [](const Field& a, const Field& b) {
    return a.entry.kind != b.entry.kind ? a.entry.kind < b.entry.kind : a.entry.index < b.entry.index;
  });
}

std::vector<const ParameterSheetModel::Field*> ParameterSheetModel::Section(int kind) const {
  std::vector<const Field*> out;
  for (const Field& f : m_Fields)
    if (f.entry.kind == kind) out.push_back(&f);
  return out;
}

std::string_view ParameterSheetModel::SectionTitle(int kind) {
  switch (kind) {
    case 0: return "Voltages";
    case 1: return "Timmings";
    default: return "Constants";
  }
}

ParameterSheetModel::Field* ParameterSheetModel::Find(std::string_view name) {
  for (Field& f : m_Fields)
    if (lower(f.name) == lower(name)) return &f;
  return nullptr;
}

std::string ParameterSheetModel::FormatVoltage(std::uint32_t hundredths) {
  std::string s = shortest(hundredths / 100.0);
  if (s.find('.') == std::string::npos) s += '.';
  return s + "V";
}

std::string ParameterSheetModel::FormatTime(std::uint32_t stored, int unit) {
  if (unit == 0) return shortest(stored) + "us";
  return shortest(stored / 10.0) + (unit == 1 ? "ms" : "s");
}

bool ParameterSheetModel::ReadVoltage(std::string_view text, bool highTable, std::uint32_t& stored) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  double v = 0;
  std::string rest;
  if (!readDecimal(upper, v, rest) || (rest != "V" && rest != ".V")) return invalid();
  const double scaled = std::round(v * 100);
  const std::uint32_t max = highTable ? kHighTableMax : kLowTableMax;
  if (scaled < 0 || scaled > max) {
    ShowWarning("Value must be in the range %2.2f to %2.2f.", 0.0, max / 100.0);
    return false;
  }
  stored = static_cast<std::uint32_t>(scaled);
  return true;
}

bool ParameterSheetModel::ReadTime(std::string_view text, int unit, std::uint32_t& stored) {
  const std::string unitText = unit == 0 ? "us" : unit == 1 ? "ms" : "s";
  double v = 0;
  std::string rest;
  if (!readDecimal(lower(text), v, rest) || rest.size() > 3 || (rest != unitText && rest != "." + unitText))
    return invalid();
  const double scaled = std::round(unit == 0 ? v : v * 10);
  if (unit == 0 && (scaled < 0 || scaled > kMicroMax)) {
    ShowWarning("Value must be in the range %d to %d.", 0, static_cast<int>(kMicroMax));
    return false;
  }
  if (unit != 0 && (scaled < 0 || scaled > kTenthsMax)) {
    ShowWarning("Value must be in the range %4.1f to %4.1f.", 0.0, kTenthsMax / 10.0);
    return false;
  }
  stored = static_cast<std::uint32_t>(scaled);
  return true;
}

bool ParameterSheetModel::ReadConstant(std::string_view text, std::uint32_t& stored) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::uint64_t v = 0;
  const std::size_t start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v <= 0xFFFFFFFFu)
    v = v * 10 + static_cast<std::uint64_t>(text[i++] - '0');
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i != text.size() || i == start) return invalid();
  if (v > kConstantMax) {
    ShowWarning("Value must be in the range %d to %d.", 0, static_cast<int>(kConstantMax));
    return false;
  }
  stored = static_cast<std::uint32_t>(v);
  return true;
}

bool ParameterSheetModel::accept() {
  std::vector<std::uint32_t> values;
  for (const Field& f : m_Fields) {
    std::uint32_t v = 0;
    bool ok = false;
    switch (f.entry.kind) {
      case 0: ok = ReadVoltage(f.text, f.entry.tableSelector != 0, v); break;
      case 1: ok = ReadTime(f.text, f.entry.timeUnit, v); break;
      default: ok = ReadConstant(f.text, v); break;
    }
    if (!ok) {
      m_Focus = Control(f.entry);
      return false;
    }
    values.push_back(v);
  }
  m_Values = std::move(values);
  m_Focus = 0;
  return true;
}

bool ShowParameterSheet(TFamilyRuntime& runtime) {
  ParameterSheetModel sheet(runtime.ParameterEntries(), runtime.VariableNames());
  platform::Ui* ui = platform::currentUi();
  if (!(ui ? ui->runDialog(sheet) : sheet.accept())) return false;
  const auto& fields = sheet.Fields();
  const auto& values = sheet.Values();
  for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i)
    if (values[i] != fields[i].entry.stored) runtime.SetParameterStored(fields[i].entry.index, values[i]);
  if (ui) ui->refreshPanel();
  return true;
}
