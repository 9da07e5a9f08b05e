#pragma once
// "Statistic Configuration" without its window: copies of the five
// statistics, the Reset button, the checks at OK; only OK writes them back
// into g_Statistics.
#include <string>
#include <string_view>

#include "platform/Ui.h"

class StatisticDialogModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 108;
  // The edit boxes (control numbers) in their order on the dialog.
  enum Field { kCurrentCount = 1033, kTargetCount = 1035, kCurrentFailure = 1037, kMaxFailure = 1038 };
  static constexpr int kMaximum = 500000;     // what OK accepts
  static constexpr int kSpinMaximum = 16959;  // where the spin buttons stop

  // Takes g_Statistics.
  StatisticDialogModel();
  int id() const override { return kId; }
  std::string_view caption() const override { return "Statistic Configuration"; }
  bool accept() override;

  std::string& Text(Field f);
  bool alarm = false;  // "Enable" ticked
  // "Reset": the current count and current failure become 0.
  void Reset();
  // A spin button: the field's number moved by `delta`, kept in 0 … 16959.
  void Spin(Field f, int delta);
  int Focus() const { return m_Focus; }
  // Writes the values read at OK into g_Statistics.
  void Apply() const;

  static constexpr Field kFields[] = {kCurrentCount, kTargetCount, kCurrentFailure, kMaxFailure};
  static std::string_view Label(Field f);  // "Current Count " …

 private:
  std::string m_Current, m_Target, m_Failure, m_MaxFailure;
  int m_Values[4] = {};
  int m_Focus = 0;
};

// Runs the dialog; on OK the statistics take its values. True for OK.
bool ShowStatisticDialog();
