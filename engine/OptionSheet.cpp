#include "engine/OptionSheet.h"

#include <algorithm>
#include <bit>
#include <cctype>

#include "platform/Format.h"
#include "platform/Messages.h"

using namespace optblock;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool sameLabel(std::string_view a, std::string_view b) { return lower(trimmed(a)) == lower(trimmed(b)); }

std::optional<bool> parseSwitch(std::string_view v) {
  const std::string s = lower(trimmed(v));
  if (s == "1" || s == "on" || s == "yes" || s == "true") return true;
  if (s == "0" || s == "off" || s == "no" || s == "false") return false;
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------
// One page

OptionPageModel::OptionPageModel(OptionDescription description, std::span<const std::uint8_t> block, int pageIndex)
    : m_Description(std::move(description)), m_Page(pageIndex) {
  std::copy_n(block.begin(), std::min(block.size(), m_Block.size()), m_Block.begin());
  for (int k = 0; k < kGroups && k < static_cast<int>(m_Description.numbers.size()); ++k)
    m_Texts[static_cast<std::size_t>(k)] =
        FormatNumber(NumberValue(m_Block, k), m_Description.numbers[static_cast<std::size_t>(k)].radix);
}

std::vector<int> OptionPageModel::ShownNumbers() const {
  std::vector<int> out;
  const std::uint32_t mask = NumberMask(m_Block);
  for (int k = 0; k < kGroups && k < static_cast<int>(m_Description.numbers.size()); ++k)
    if (((mask >> k) & 1) && !m_Description.numbers[static_cast<std::size_t>(k)].name.empty()) out.push_back(k);
  return out;
}

std::vector<int> OptionPageModel::ShownCheckGroups() const {
  std::vector<int> out;
  for (int j = 0; j < kGroups && j < static_cast<int>(m_Description.checks.size()); ++j)
    if (!ShownItems(j).empty()) out.push_back(j);
  return out;
}

std::vector<int> OptionPageModel::ShownItems(int j) const {
  std::vector<int> out;
  if (j < 0 || j >= kGroups || j >= static_cast<int>(m_Description.checks.size())) return out;
  const std::uint32_t mask = CheckMask(m_Block, j);
  const std::vector<std::string>& items = m_Description.checks[static_cast<std::size_t>(j)].items;
  const int n = std::min<int>(32, static_cast<int>(items.size()));
  for (int i = 0; i < n; ++i)
    if (((mask >> i) & 1) && !items[static_cast<std::size_t>(i)].empty()) out.push_back(i);
  return out;
}

std::vector<int> OptionPageModel::ShownRadioGroups() const {
  std::vector<int> out;
  const std::uint32_t mask = RadioMask(m_Block);
  for (int j = 0; j < kGroups && j < static_cast<int>(m_Description.radios.size()); ++j)
    if (((mask >> j) & 1) && !m_Description.radios[static_cast<std::size_t>(j)].items.empty()) out.push_back(j);
  return out;
}

bool OptionPageModel::Checked(int j, int i) const {
  return j >= 0 && j < kGroups && i >= 0 && i < 32 && ((CheckValue(m_Block, j) >> i) & 1);
}

void OptionPageModel::SetChecked(int j, int i, bool on) {
  if (j < 0 || j >= kGroups || i < 0 || i >= 32) return;
  std::uint32_t v = CheckValue(m_Block, j);
  v = on ? v | (1u << i) : v & ~(1u << i);
  SetCheckValue(m_Block, j, v);
}

int OptionPageModel::Selected(int j) const { return j >= 0 && j < kGroups ? RadioValue(m_Block, j) : 0; }

void OptionPageModel::Select(int j, int i) {
  if (j >= 0 && j < kGroups && i >= 0) SetRadioValue(m_Block, j, static_cast<std::uint16_t>(i));
}

std::string OptionPageModel::FormatNumber(std::uint32_t value, int radix) {
  return radix == 10 ? std::to_string(value) : platform::formatMessage("%X", value);
}

bool OptionPageModel::ParseNumber(std::string_view text, int radix, std::uint32_t& value) {
  if (text.size() > 31) text = text.substr(0, 31);
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    // An unsigned long read saturates; the range check refuses it then.
    v = std::min<std::uint64_t>(v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d), 0xFFFFFFFFu);
  }
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i != text.size()) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool OptionPageModel::Store() {
  std::array<std::uint32_t, kGroups> values{};
  for (int k : ShownNumbers()) {
    const NumberFieldDesc& d = m_Description.numbers[static_cast<std::size_t>(k)];
    std::uint32_t v = 0;
    if (!ParseNumber(NumberText(k), d.radix, v)) {
      m_Focus = NumberControl(k);
      ShowWarning("%s", std::string(kInvalidCharactersText).c_str());
      return false;
    }
    const std::int32_t s = static_cast<std::int32_t>(v);
    // A value of 2 GB and more reads as negative, as the signed limits compare it.
    if (s < d.minimum || s > d.maximum || v > 0x7FFFFFFFu) {
      m_Focus = NumberControl(k);
      ShowWarning("Value must be in the range %lXh(%ld) to %lXh(%ld).", static_cast<unsigned long>(static_cast<std::uint32_t>(d.minimum)),
                  static_cast<long>(d.minimum), static_cast<unsigned long>(static_cast<std::uint32_t>(d.maximum)),
                  static_cast<long>(d.maximum));
      return false;
    }
    values[static_cast<std::size_t>(k)] = v;
  }
  for (int k : ShownNumbers()) SetNumberValue(m_Block, k, values[static_cast<std::size_t>(k)]);
  m_Focus = 0;
  return true;
}

bool OptionPageModel::SetByName(std::string_view name, std::string_view value, std::string& error) {
  for (int k : ShownNumbers())
    if (sameLabel(m_Description.numbers[static_cast<std::size_t>(k)].name, name)) {
      if (m_Description.numbers[static_cast<std::size_t>(k)].readOnly) {
        error = std::string(name) + " is read-only";
        return false;
      }
      NumberText(k) = trimmed(value);
      return true;
    }
  if (const std::size_t slash = name.find('/'); slash != std::string_view::npos) {
    const std::string_view group = name.substr(0, slash), item = name.substr(slash + 1);
    for (int j : ShownCheckGroups()) {
      const CheckGroupDesc& g = m_Description.checks[static_cast<std::size_t>(j)];
      if (!sameLabel(g.name, group)) continue;
      for (int i : ShownItems(j)) {
        if (!sameLabel(g.items[static_cast<std::size_t>(i)], item)) continue;
        const std::optional<bool> on = parseSwitch(value);
        if (!on) {
          error = "\"" + std::string(value) + "\" is not on or off";
          return false;
        }
        SetChecked(j, i, *on);
        return true;
      }
    }
  }
  for (int j : ShownRadioGroups()) {
    const RadioGroupDesc& g = m_Description.radios[static_cast<std::size_t>(j)];
    if (!sameLabel(g.name, name)) continue;
    for (std::size_t i = 0; i < g.items.size(); ++i)
      if (sameLabel(g.items[i], value) || trimmed(value) == std::to_string(i)) {
        Select(j, static_cast<int>(i));
        return true;
      }
    error = "\"" + std::string(value) + "\" is not an item of " + g.name;
    return false;
  }
  error = "no option \"" + std::string(name) + "\" is shown for this device";
  return false;
}

// ---------------------------------------------------------------------------
// The sheet

bool OptionSheetModel::accept() {
  for (std::size_t p = 0; p < m_Pages.size(); ++p)
    if (!m_Pages[p].Store()) {
      m_Current = static_cast<int>(p);
      return false;
    }
  return true;
}

bool OptionSheetModel::SetByName(std::string_view name, std::string_view value, std::string& error) {
  std::string firstError;
  for (OptionPageModel& page : m_Pages) {
    std::string e;
    if (page.SetByName(name, value, e)) return true;
    // An item found but refused says more than "not shown".
    if (firstError.empty() || firstError.rfind("no option", 0) == 0) firstError = e;
  }
  error = firstError.empty() ? "no option \"" + std::string(name) + "\"" : firstError;
  return false;
}

// ---------------------------------------------------------------------------
// Multi-page configuration

std::optional<std::vector<PageSplit>> SplitPages(std::span<const std::uint16_t> list, const OptionDescription& d,
                                                 std::span<const std::uint8_t> block) {
  if (list.empty()) return std::nullopt;
  const int n = list[0];
  if (n < 1 || n > 10 || list.size() < static_cast<std::size_t>(n) + 2) return std::nullopt;
  const OptionPageModel whole(d, block);
  const std::vector<int> numbers = whole.ShownNumbers();
  const std::vector<int> checks = whole.ShownCheckGroups();
  const std::vector<int> radios = whole.ShownRadioGroups();
  const int a = static_cast<int>(numbers.size()), b = static_cast<int>(checks.size()),
            c = static_cast<int>(radios.size());
  std::vector<PageSplit> pages;
  for (int i = 0; i < n; ++i) {
    const int from = list[static_cast<std::size_t>(i) + 1], to = list[static_cast<std::size_t>(i) + 2];
    if (to < from || to > a + b + c) return std::nullopt;
    PageSplit s;
    for (int q = from; q < to; ++q) {
      if (q < a) s.numbers.push_back(numbers[static_cast<std::size_t>(q)]);
      else if (q < a + b) s.checks.push_back(checks[static_cast<std::size_t>(q - a)]);
      else s.radios.push_back(radios[static_cast<std::size_t>(q - a - b)]);
    }
    s.firstNumber = static_cast<std::uint16_t>(std::min(from, a));
    s.numberCount = static_cast<std::uint16_t>(s.numbers.size());
    s.firstCheck = static_cast<std::uint16_t>(std::clamp(from - a, 0, b));
    s.checkCount = static_cast<std::uint16_t>(s.checks.size());
    s.firstRadio = static_cast<std::uint16_t>(std::clamp(from - a - b, 0, c));
    s.radioCount = static_cast<std::uint16_t>(s.radios.size());
    pages.push_back(std::move(s));
  }
  return pages;
}

OptionPageModel MakeSplitPage(const PageSplit& s, const OptionDescription& d, std::span<const std::uint8_t> block,
                              int pageIndex) {
  OptionDescription own;
  std::array<std::uint8_t, kSize> b{};
  std::uint32_t numberMask = 0, radioMask = 0;
  for (std::size_t q = 0; q < s.numbers.size(); ++q) {
    own.numbers.push_back(d.numbers[static_cast<std::size_t>(s.numbers[q])]);
    SetNumberValue(b, static_cast<int>(q), NumberValue(block, s.numbers[q]));
    numberMask |= 1u << q;
  }
  for (std::size_t q = 0; q < s.checks.size(); ++q) {
    own.checks.push_back(d.checks[static_cast<std::size_t>(s.checks[q])]);
    SetWord(b, kCheckMasks + 4 * q, CheckMask(block, s.checks[q]));
    SetCheckValue(b, static_cast<int>(q), CheckValue(block, s.checks[q]));
  }
  for (std::size_t q = 0; q < s.radios.size(); ++q) {
    own.radios.push_back(d.radios[static_cast<std::size_t>(s.radios[q])]);
    SetRadioValue(b, static_cast<int>(q), RadioValue(block, s.radios[q]));
    radioMask |= 1u << q;
  }
  SetWord(b, kNumberMask, numberMask);
  SetWord(b, kRadioMask, radioMask);
  return OptionPageModel(std::move(own), b, pageIndex);
}

void WriteBackSplitPage(const PageSplit& s, const OptionPageModel& page, std::span<std::uint8_t> block) {
  const std::span<const std::uint8_t> b = page.Block();
  for (std::size_t q = 0; q < s.numbers.size(); ++q) SetNumberValue(block, s.numbers[q], NumberValue(b, static_cast<int>(q)));
  for (std::size_t q = 0; q < s.checks.size(); ++q) SetCheckValue(block, s.checks[q], CheckValue(b, static_cast<int>(q)));
  for (std::size_t q = 0; q < s.radios.size(); ++q) SetRadioValue(block, s.radios[q], RadioValue(b, static_cast<int>(q)));
}

namespace {

bool run(OptionSheetModel& sheet) {
  platform::Ui* ui = platform::currentUi();
  return ui ? ui->runDialog(sheet) : sheet.accept();
}

}  // namespace

bool ShowOptionSheet(const OptionDescription& description, std::span<std::uint8_t> block, std::string_view title) {
  if (block.size() < kSize) return false;
  OptionSheetModel sheet{std::string(title)};
  sheet.Pages().emplace_back(description, block, 0);
  if (!run(sheet)) return false;
  const std::span<const std::uint8_t> edited = sheet.Page(0).Block();
  std::copy(edited.begin(), edited.end(), block.begin());
  return true;
}

bool ShowOptionSheetUntil(const OptionDescription& description, std::span<std::uint8_t> block, std::string_view title,
                          const std::function<bool()>& accept, int rounds) {
  if (block.size() < kSize) return false;
  std::array<std::uint8_t, kSize> before{};
  std::copy_n(block.begin(), kSize, before.begin());
  for (int round = 0; round < rounds; ++round) {
    if (!ShowOptionSheet(description, block, title)) break;
    if (accept()) return true;
  }
  std::copy(before.begin(), before.end(), block.begin());
  return false;
}

bool ShowConfigurationSheet(std::span<const std::uint16_t> pageList, const OptionDescription& description,
                            std::span<std::uint8_t> block) {
  if (block.size() < kSize) return false;
  const std::optional<std::vector<PageSplit>> splits = SplitPages(pageList, description, block);
  if (!splits) {
    LogMessage(5, "The configuration page list is damaged !");
    return false;
  }
  OptionSheetModel sheet{"Configuration"};
  for (std::size_t p = 0; p < splits->size(); ++p)
    sheet.Pages().push_back(MakeSplitPage((*splits)[p], description, block, static_cast<int>(p)));
  if (!run(sheet)) return false;
  for (std::size_t p = 0; p < splits->size(); ++p) WriteBackSplitPage((*splits)[p], sheet.Pages()[p], block);
  return true;
}
