/*
 * Keeps the four edit texts of the Statistic Configuration dialog, copied from g_Statistics at
 * construction, plus the alarm tick box. accept checks all four fields and copies them into
 * m_Values only when every one is valid. Apply writes m_Values and the alarm into g_Statistics, so
 * it must follow a successful accept. ShowStatisticDialog runs the dialog through the current UI,
 * or without a UI accepts the initial values directly.
 */
#include "engine/StatisticDialog.h"

#include <algorithm>
#include <cctype>

#include "engine/SystemState.h"
#include "platform/Messages.h"

namespace {

// Index of the field in m_Values; any other Field value maps to 3.
int slot(StatisticDialogModel::Field f) {
  switch (f) {
    case StatisticDialogModel::kCurrentCount: return 0;
    case StatisticDialogModel::kTargetCount: return 1;
    case StatisticDialogModel::kCurrentFailure: return 2;
    default: return 3;
  }
}

// An unsigned decimal number filling the text (blanks around it allowed).
bool readDecimal(std::string_view text, long long& v) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const std::size_t start = i;
  v = 0;
  // Stops taking digits once the value reaches 1e9. A number of up to ten digits is read whole,
  // and a longer one leaves a digit unread, so the end check rejects it. Blank, empty or signed
  // text also fails.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 1000000000LL)
    v = v * 10 + (text[i++] - '0');
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i == text.size() && i != start;
}

}  // namespace

StatisticDialogModel::StatisticDialogModel()
    : alarm(g_Statistics.StatisticAlarm == 1),
      m_Current(std::to_string(g_Statistics.CurrentCount)),
      m_Target(std::to_string(g_Statistics.TargetCount)),
      m_Failure(std::to_string(g_Statistics.CurrentFailure)),
      m_MaxFailure(std::to_string(g_Statistics.MaxFailure)) {}

std::string& StatisticDialogModel::Text(Field f) {
  switch (f) {
    case kCurrentCount: return m_Current;
    case kTargetCount: return m_Target;
    case kCurrentFailure: return m_Failure;
    default: return m_MaxFailure;
  }
}

std::string_view StatisticDialogModel::Label(Field f) {
  switch (f) {
    case kCurrentCount: return "Current Count ";
    case kTargetCount: return "Target Count ";
    case kCurrentFailure: return "Current Failure ";
    default: return "Max. Failure ";
  }
}

void StatisticDialogModel::Reset() {
  m_Current = "0";
  m_Failure = "0";
}

void StatisticDialogModel::Spin(Field f, int delta) {
  long long v = 0;
  // An unreadable text spins from 0, and the result is clamped: "17000" plus 1 gives "16959".
  if (!readDecimal(Text(f), v)) v = 0;
  Text(f) = std::to_string(std::clamp<long long>(v + delta, 0, kSpinMaximum));
}

bool StatisticDialogModel::accept() {
  int values[4] = {};
  for (Field f : kFields) {
    long long v = 0;
    if (!readDecimal(Text(f), v)) {
      // Focus goes to the first invalid field, and m_Values is left unchanged.
      m_Focus = f;
      ShowWarning("Invalid characters found: ");
      return false;
    }
    // No lower check is needed, since readDecimal accepts digits only.
    if (v > kMaximum) {
      m_Focus = f;
      ShowWarning("Value must be in the range %d to %d.", 0, kMaximum);
      return false;
    }
    values[slot(f)] = static_cast<int>(v);
  }
  std::copy(std::begin(values), std::end(values), m_Values);
  // A focus of 0 marks a successful OK.
  m_Focus = 0;
  return true;
}

void StatisticDialogModel::Apply() const {
  g_Statistics.CurrentCount = m_Values[0];
  g_Statistics.TargetCount = m_Values[1];
  g_Statistics.CurrentFailure = m_Values[2];
  g_Statistics.MaxFailure = m_Values[3];
  g_Statistics.StatisticAlarm = alarm ? 1 : 0;
}

bool ShowStatisticDialog() {
  StatisticDialogModel dialog;
  platform::Ui* ui = platform::currentUi();
  // Without a UI, accept checks the values taken from g_Statistics.
  if (!(ui ? ui->runDialog(dialog) : dialog.accept())) return false;
  dialog.Apply();
  return true;
}
