#pragma once
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/InsertionDialog.h"
#include "platform/Ui.h"

namespace testsupport {

// A Ui for tests: the test queues the operator's answers, every call is
// recorded. A box that offers a choice with no answer queued fails the
// test (and is answered with its first button); a box with only an OK
// button needs no answer.
class ScriptedUi : public platform::Ui {
 public:
  struct Box {
    platform::MsgIcon icon;
    platform::MsgButtons buttons;
    std::string text;
  };
  struct Line {
    int level;
    std::string text;
  };

  ScriptedUi();
  ~ScriptedUi() override;

  void answer(platform::MsgResult result) { answers_.push_back(result); }

  platform::MsgResult messageBox(platform::MsgIcon icon, platform::MsgButtons buttons, std::string_view text) override;
  void logLine(int level, std::string_view text) override;
  void pump() override { ++pumps; }

  // Log-file naming, system-panel lines, tones and the machine choice.
  void setLogName(std::string_view name) override { logNames.emplace_back(name); }
  void setSystemInfoLine(int index, std::string_view text) override;
  void beep(int hz, int ms) override { beeps.push_back({hz, ms}); }
  // Answers "Select Machine" with the next queued row (row 0 when none is
  // queued); every list offered is recorded.
  void chooseMachineRow(int row) { machineRows_.push_back(row); }
  int chooseMachine(const std::vector<std::string>& machines) override;

  // Modal dialogs: each queued script fills the dialog (cast it to its
  // model class) and returns true for OK, false for Cancel. A refused OK
  // keeps the dialog open and takes the next script. With no script queued
  // the dialog is accepted as it was filled in.
  using DialogScript = std::function<bool(platform::ModalDialog&)>;
  void onDialog(DialogScript script) { dialogScripts_.push_back(std::move(script)); }
  bool runDialog(platform::ModalDialog& dialog) override;
  // The standard file dialog answers with the next queued path (nothing =
  // Cancel); a file dialog with no answer queued fails the test.
  void chooseFileAnswer(std::optional<std::string> path) { fileAnswers_.push_back(std::move(path)); }
  std::optional<std::string> chooseFile(const platform::FileDialogRequest& request) override;
  std::vector<std::string> dialogs;  // captions, in order shown
  std::vector<platform::FileDialogRequest> fileRequests;

  std::vector<std::string> logNames;
  std::string systemInfo[3];
  struct Tone {
    int hz;
    int ms;
  };
  std::vector<Tone> beeps;
  std::vector<std::vector<std::string>> machineLists;

  // The progress dialog: every title opened is recorded; the pump number
  // `abortAtPump` (1-based, counting pumpProgress calls) and every later
  // one answer "aborted", as Esc in the dialog would.
  bool openProgress(std::string_view title, int socketPins) override {
    progressTitles.emplace_back(title);
    progressPins.push_back(socketPins);
    return true;
  }
  bool pumpProgress() override {
    ++progressPumps;
    return abortAtPump > 0 && progressPumps >= abortAtPump;
  }
  void closeProgress() override { ++progressCloses; }
  bool playSound(platform::Sound sound) override {
    sounds.push_back(sound);
    return soundsPlay;
  }
  std::vector<std::string> progressTitles;
  std::vector<int> progressPins;
  int progressPumps = 0;
  int progressCloses = 0;
  int abortAtPump = 0;
  std::vector<platform::Sound> sounds;
  bool soundsPlay = false;  // false: no wave output, the tone follows

  // The checksums shown on the system panel, and the panel redraws.
  void showChecksum(std::uint32_t sum) override { checksums.push_back(sum); }
  void refreshPanel() override { ++panelRefreshes; }
  std::vector<std::uint32_t> checksums;
  int panelRefreshes = 0;
  // The insertion dialog: each one opened is recorded with the codes it
  // showed first; `onInsertionPoll` sees every poll and may press buttons.
  void openInsertion(platform::InsertionDialog& d) override {
    insertionTitles.push_back(d.title());
    insertionFirstCodes.push_back(d.codes);
  }
  void pollInsertion(platform::InsertionDialog& d) override {
    ++insertionPolls;
    if (onInsertionPoll) onInsertionPoll(d);
  }
  void closeInsertion(platform::InsertionDialog&) override { ++insertionCloses; }
  std::function<void(platform::InsertionDialog&)> onInsertionPoll;
  std::vector<std::string> insertionTitles;
  std::vector<std::array<std::uint8_t, 8>> insertionFirstCodes;
  int insertionPolls = 0;
  int insertionCloses = 0;
  // Mass production asks this at every cycle boundary.
  bool productionStopRequested() override { return stopProduction && stopProduction(); }
  std::function<bool()> stopProduction;

  std::vector<Box> boxes;
  std::vector<Line> lines;
  int pumps = 0;

  // The log lines' texts, for compact assertions.
  std::vector<std::string> lineTexts() const;
  bool logged(std::string_view text) const;

 private:
  std::deque<platform::MsgResult> answers_;
  std::deque<int> machineRows_;
  std::deque<DialogScript> dialogScripts_;
  std::deque<std::optional<std::string>> fileAnswers_;
  platform::ScopedUi installed_;
};

}  // namespace testsupport
