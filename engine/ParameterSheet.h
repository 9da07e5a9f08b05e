#pragma once
// "Programming Parameters" without its window: the family's voltages, times
// and constants from the kernel's parameter table, each shown and read in
// its own unit, checked against the family's limits (12.50 V or, on the
// high-voltage table, 24.50 V; 999 us or 999.9 ms / s; 9999). Only OK
// writes the values into the table, where the kernel computes what it sends
// (a voltage's DAC code) from them.
#include <string>
#include <string_view>
#include <vector>

#include "engine/TFamilyRuntime.h"
#include "platform/Ui.h"

class ParameterSheetModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 119;
  struct Field {
    ParameterEntry entry;
    std::string label;  // "&1.VPP"
    std::string name;   // the variable name
    std::string text;   // the edit box
  };

  // The entries whose guard is 1, labelled from `names` by index.
  ParameterSheetModel(const std::vector<ParameterEntry>& entries, const std::vector<std::string>& names);

  int id() const override { return kId; }
  std::string_view caption() const override { return "Programming Parameters"; }
  // Reads every field; a malformed or out-of-range one is shown to the
  // operator and keeps the sheet open (Focus() names its control).
  bool accept() override;

  std::vector<Field>& Fields() { return m_Fields; }
  const std::vector<Field>& Fields() const { return m_Fields; }
  // The fields of one kind (0 voltages, 1 times, 2 constants), in table order.
  std::vector<const Field*> Section(int kind) const;
  static std::string_view SectionTitle(int kind);  // "Voltages", "Timmings", "Constants"
  // The edit's control number: 100 + j, 200 + j or 300 + j.
  static int Control(const ParameterEntry& e) { return 100 * (e.kind + 1) + e.index; }
  int Focus() const { return m_Focus; }
  // The field of a variable name (case-insensitive), or null.
  Field* Find(std::string_view name);
  // The stored values read at OK, by field.
  const std::vector<std::uint32_t>& Values() const { return m_Values; }

  static std::string FormatVoltage(std::uint32_t hundredths);
  static std::string FormatTime(std::uint32_t stored, int unit);
  // Reads a field's text into a stored value; false after telling the
  // operator why.
  static bool ReadVoltage(std::string_view text, bool highTable, std::uint32_t& stored);
  static bool ReadTime(std::string_view text, int unit, std::uint32_t& stored);
  static bool ReadConstant(std::string_view text, std::uint32_t& stored);

 private:
  std::vector<Field> m_Fields;
  std::vector<std::uint32_t> m_Values;
  int m_Focus = 0;
};

// The sheet over the runtime's parameter table; on OK the values go into
// the table and the system panel is redrawn. True for OK.
bool ShowParameterSheet(TFamilyRuntime& runtime);
