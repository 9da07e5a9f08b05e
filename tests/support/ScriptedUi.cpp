/*
 * Plays the operator for tests. Each Ui call is appended to a public record, and its answer comes
 * from the front of a first-in, first-out queue that the test filled beforehand. Message boxes,
 * the machine choice, modal dialogs and file dialogs each have a queue of their own, and a call
 * only takes entries from its own queue. An empty queue is handled differently by each call: an
 * OK-only box, the machine choice and an unscripted dialog carry on quietly, while a question box
 * or a file dialog fails the test. The destructor then fails the test for any answer left unused.
 */
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testsupport {

// The ScopedUi member is constructed with this object itself, so it lives and dies together with
// the scripted Ui.
ScriptedUi::ScriptedUi() : installed_(*this) {}

ScriptedUi::~ScriptedUi() {
  // A leftover entry means the code under test asked fewer questions than the test expected. Each
  // queue is checked and reported on its own, with its count.
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " queued answer(s) were never asked for";
  EXPECT_TRUE(dialogScripts_.empty()) << dialogScripts_.size() << " dialog script(s) were never used";
  EXPECT_TRUE(fileAnswers_.empty()) << fileAnswers_.size() << " file dialog answer(s) were never asked for";
  EXPECT_TRUE(machineRows_.empty()) << machineRows_.size() << " queued machine choice(s) were never asked for";
}

platform::MsgResult ScriptedUi::messageBox(platform::MsgIcon icon, platform::MsgButtons buttons,
                                           std::string_view text) {
  // The box is recorded before it is answered, so boxes also lists the unanswered questions that
  // fail the test.
  boxes.push_back({icon, buttons, std::string(text)});
  if (!answers_.empty()) {
    const platform::MsgResult r = answers_.front();
    answers_.pop_front();
    return r;
  }
  // With nothing queued, a question box fails the test but still returns its first button (Yes, Ok
  // or Abort), so the code under test can keep running.
  switch (buttons) {
    case platform::MsgButtons::Ok: return platform::MsgResult::Ok;
    case platform::MsgButtons::YesNo:
    case platform::MsgButtons::YesNoCancel:
      ADD_FAILURE() << "message box asked a question with no answer queued: \"" << text << "\"";
      return platform::MsgResult::Yes;
    case platform::MsgButtons::OkCancel:
      ADD_FAILURE() << "message box asked a question with no answer queued: \"" << text << "\"";
      return platform::MsgResult::Ok;
    case platform::MsgButtons::AbortRetryIgnore:
      ADD_FAILURE() << "message box asked a question with no answer queued: \"" << text << "\"";
      return platform::MsgResult::Abort;
  }
  return platform::MsgResult::Ok;
}

void ScriptedUi::setSystemInfoLine(int index, std::string_view text) {
  // Only indices 0 to 2 exist, one for each of the three systemInfo strings; any other index is
  // reported instead of written.
  if (index >= 0 && index < 3) systemInfo[index] = std::string(text);
  else ADD_FAILURE() << "system information line " << index << " does not exist";
}

int ScriptedUi::chooseMachine(const std::vector<std::string>& machines) {
  machineLists.push_back(machines);
  // An empty queue quietly picks row 0, so tests that do not care about the machine need not queue
  // anything.
  if (machineRows_.empty()) return 0;
  const int row = machineRows_.front();
  machineRows_.pop_front();
  return row;
}

bool ScriptedUi::runDialog(platform::ModalDialog& dialog) {
  dialogs.emplace_back(dialog.caption());
  // Unscripted case: the dialog must accept the contents it was opened with, otherwise the test
  // fails and the call returns false.
  if (dialogScripts_.empty()) {
    if (dialog.accept()) return true;
    ADD_FAILURE() << "dialog \"" << dialog.caption() << "\" refused OK and no further script was queued";
    return false;
  }
  // Example: two scripts are queued. The first leaves a field empty, so accept() refuses; the
  // second fills it and accept() succeeds. The call returns true with both scripts consumed. A
  // script that returns false cancels at once and leaves any later scripts queued.
  while (!dialogScripts_.empty()) {
    DialogScript script = std::move(dialogScripts_.front());
    dialogScripts_.pop_front();
    if (!script(dialog)) return false;
    if (dialog.accept()) return true;
  }
  ADD_FAILURE() << "dialog \"" << dialog.caption() << "\" refused OK and no further script was queued";
  return false;
}

std::optional<std::string> ScriptedUi::chooseFile(const platform::FileDialogRequest& request) {
  fileRequests.push_back(request);
  // A queued nullopt is a deliberate Cancel. An empty queue also returns nullopt, but it fails the
  // test.
  if (fileAnswers_.empty()) {
    ADD_FAILURE() << "file dialog \"" << request.title << "\" with no answer queued";
    return std::nullopt;
  }
  std::optional<std::string> path = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  return path;
}

void ScriptedUi::logLine(int level, std::string_view text) { lines.push_back({level, std::string(text)}); }

std::vector<std::string> ScriptedUi::lineTexts() const {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back(l.text);
  return out;
}

bool ScriptedUi::logged(std::string_view text) const {
  // Compares whole log texts exactly, not substrings.
  return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; });
}

}  // namespace testsupport
