#pragma once
// The options sheets without their windows: "Device Operation Option" and
// "Configuration" on one page, and "Configuration" split over up to ten
// pages. A page is built from an option description and edits its own copy
// of a 456-byte option block; only OK writes the copies back. The Qt sheet
// (shell/ui/COptionsDialog) shows these models; tests and vx8 fill them
// through platform::Ui::runDialog.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ui.h"
#include "runtime/OptionDescription.h"

inline constexpr std::string_view kInvalidCharactersText = "Invalid characters found: ";

// Which items of the whole block a page of a multi-page sheet holds: the
// first item and the count of each kind, counted among the shown items.
struct PageSplit {
  std::uint16_t firstNumber = 0, numberCount = 0;
  std::uint16_t firstCheck = 0, checkCount = 0;
  std::uint16_t firstRadio = 0, radioCount = 0;
  // The block positions (field or group index) the page's items came from.
  std::vector<int> numbers, checks, radios;
};

inline constexpr std::string_view kNotAvailableText = "not available for this device";

class OptionPageModel {
 public:
  // `pageIndex` numbers the controls (edit 100 + p + k, check boxes from
  // 200 + p, radio group 300 + p + j).
  OptionPageModel(OptionDescription description, std::span<const std::uint8_t> block, int pageIndex = 0);

  const OptionDescription& Description() const { return m_Description; }
  std::span<const std::uint8_t> Block() const { return m_Block; }
  int PageIndex() const { return m_Page; }
  std::string Caption() const { return "Page " + std::to_string(m_Page + 1); }

  // What the page shows, in the order it lays it out.
  std::vector<int> ShownNumbers() const;
  std::vector<int> ShownCheckGroups() const;
  std::vector<int> ShownItems(int checkGroup) const;
  std::vector<int> ShownRadioGroups() const;

  // What the group acts on; a shown item that is not is greyed.
  void SetUnavailable(const UnavailableOptions& unavailable) { m_Unavailable = unavailable; }
  bool NumberAvailable(int field) const { return field < 0 || field >= 32 || !((m_Unavailable.numbers >> field) & 1); }
  bool RadioAvailable(int group) const { return group < 0 || group >= 32 || !((m_Unavailable.radios >> group) & 1); }
  bool ItemAvailable(int group, int item) const {
    return group < 0 || group >= optblock::kGroups || item < 0 || item >= 32 ||
           !((m_Unavailable.items[static_cast<std::size_t>(group)] >> item) & 1);
  }

  // The edit state. Number texts start in the field's radix, upper case,
  // without prefix.
  std::string& NumberText(int field) { return m_Texts.at(static_cast<std::size_t>(field)); }
  const std::string& NumberText(int field) const { return m_Texts.at(static_cast<std::size_t>(field)); }
  bool Checked(int group, int item) const;
  void SetChecked(int group, int item, bool on);
  int Selected(int radioGroup) const;
  void Select(int radioGroup, int item);

  // Finds a shown control by its label and sets it from text: a number
  // field by name ("End Address=7FF"), a check item by "Group/Item"
  // (on/off, 1/0, yes/no), a radio group by name and item text or index
  // ("Verify Option=Once"). False with `error` set when nothing fits.
  bool SetByName(std::string_view name, std::string_view value, std::string& error);

  // OK on the page: reads every shown number field; a malformed number or
  // one outside its limits is shown to the operator and keeps the page open
  // (Focus() names the field). True when the page's block holds the values.
  bool Store();
  int Focus() const { return m_Focus; }

  // The controls' numbers.
  int NumberControl(int field) const { return 100 + m_Page + field; }
  int RadioControl(int group) const { return 300 + m_Page + group; }
  int FirstCheckControl() const { return 200 + m_Page; }

  // The text of a number value in a field's radix.
  static std::string FormatNumber(std::uint32_t value, int radix);
  // Reads a number in the radix (unsigned, at most 31 characters, blanks
  // around it allowed); false when characters follow it.
  static bool ParseNumber(std::string_view text, int radix, std::uint32_t& value);

 private:
  OptionDescription m_Description;
  std::array<std::uint8_t, optblock::kSize> m_Block{};
  std::array<std::string, optblock::kGroups> m_Texts;
  int m_Page;
  int m_Focus = 0;
  UnavailableOptions m_Unavailable;
};

class OptionSheetModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 120;
  explicit OptionSheetModel(std::string title) : m_Title(std::move(title)) {}
  int id() const override { return kId; }
  std::string_view caption() const override { return m_Title; }
  // Every page stores its values; the first page that refuses keeps the
  // sheet open (CurrentPage() turns to it).
  bool accept() override;

  std::vector<OptionPageModel>& Pages() { return m_Pages; }
  const std::vector<OptionPageModel>& Pages() const { return m_Pages; }
  OptionPageModel& Page(int i) { return m_Pages.at(static_cast<std::size_t>(i)); }
  int CurrentPage() const { return m_Current; }
  void SetCurrentPage(int p) { m_Current = p; }
  // SetByName over every page.
  bool SetByName(std::string_view name, std::string_view value, std::string& error);

 private:
  std::string m_Title;
  std::vector<OptionPageModel> m_Pages;
  int m_Current = 0;
};

// The items of a page list: n (at most 10) pages over the shown items of
// `block` numbered number fields first, then check groups with items, then
// radio groups. Nothing when the list is malformed (n is 0 or above 10,
// the boundaries are missing or go backwards, or reach past the items).
std::optional<std::vector<PageSplit>> SplitPages(std::span<const std::uint16_t> pageList,
                                                 const OptionDescription& description,
                                                 std::span<const std::uint8_t> block);
// The page's own description and block for one split.
OptionPageModel MakeSplitPage(const PageSplit& split, const OptionDescription& description,
                              std::span<const std::uint8_t> block, int pageIndex);
// Writes a page's number, check and radio values back into the block at
// the positions they came from (masks stay).
void WriteBackSplitPage(const PageSplit& split, const OptionPageModel& page, std::span<std::uint8_t> block);

// The options sheet on one page over `block`, titled `title`; on OK the
// page's values replace the block's, on Cancel it stays. True for OK.
// `unavailable` names the shown items the group does nothing with.
bool ShowOptionSheet(const OptionDescription& description, std::span<std::uint8_t> block, std::string_view title,
                     const UnavailableOptions& unavailable = {});
// The options sheet again and again until `accept` takes what the operator
// filled in (it says itself what is wrong). Cancel, or `rounds` refusals (a
// front end without an operator accepts the sheet as filled and would show
// it for ever), put the block back as it was. True when accepted.
bool ShowOptionSheetUntil(const OptionDescription& description, std::span<std::uint8_t> block, std::string_view title,
                          const std::function<bool()>& accept, int rounds = 20,
                          const UnavailableOptions& unavailable = {});
// The "Configuration" sheet over several pages.
bool ShowConfigurationSheet(std::span<const std::uint16_t> pageList, const OptionDescription& description,
                            std::span<std::uint8_t> block);
