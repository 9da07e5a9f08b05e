#pragma once
// The two faces of vx8 while it works on a device: the console's log lines
// and progress (as the window's message log shows them), or one JSON object
// per line for each event, for programs that drive vx8. Both answer the
// dialogs an operation opens from the command line and turn Ctrl+C into
// the progress dialog's Cancel.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ConsoleUi.h"
#include "shell/ShellUi.h"

namespace vx8cli {

// Fills a dialog the way the command line asked (e.g. the load dialog's
// format); the dialog is then accepted as filled.
using DialogFiller = std::function<void(platform::ModalDialog&)>;
// Sees every log line as it is written.
using LineObserver = std::function<void(int level, std::string_view text)>;

// Ctrl+C or SIGTERM asks the running block loop to stop (as Esc does in the
// window); a second one ends the program.
void InstallAbortHandler();
bool AbortRequested();

// vx8 produce: Ctrl+C ends the run at the next cycle boundary (the block
// loops run on); in the insertion dialog it is Abort, and the dialog
// continues by itself once the device's insertion time has passed without
// a change, as its auto start does (nobody can press Continue here).
struct ProductionControl {
  bool active = false;
  int cycleLimit = 0;  // --count: stop once this many cycles ran (0: no limit)
  bool stopRequested() const;
  void poll(platform::InsertionDialog& dialog) const;
};

class TextUi : public ConsoleUi {
 public:
  TextUi(const std::filesystem::path& userFolder, std::ostream& out, bool terminal, DialogFiller filler)
      : ConsoleUi(userFolder, out, terminal), m_Filler(std::move(filler)) {}
  bool runDialog(platform::ModalDialog& dialog) override;
  bool pumpProgress() override;
  bool productionStopRequested() override { return production.stopRequested(); }
  void pollInsertion(platform::InsertionDialog& dialog) override { production.poll(dialog); }
  ProductionControl production;
  std::optional<std::string> chooseFile(const platform::FileDialogRequest& request) override;

  LineObserver observer;
  // The open dialog's answer (empty: Cancel).
  std::string openFile;

 protected:
  void onLogLine(int level, std::string_view text) override;

 private:
  DialogFiller m_Filler;
};

class JsonUi : public ShellUi {
 public:
  JsonUi(const std::filesystem::path& userFolder, std::ostream& out, DialogFiller filler)
      : ShellUi(userFolder), m_Out(out), m_Filler(std::move(filler)) {}
  platform::MsgResult messageBox(platform::MsgIcon icon, platform::MsgButtons buttons, std::string_view text) override;
  void pump() override {}
  bool runDialog(platform::ModalDialog& dialog) override;
  bool pumpProgress() override;
  std::optional<std::string> chooseFile(const platform::FileDialogRequest& request) override;
  bool productionStopRequested() override { return production.stopRequested(); }
  void pollInsertion(platform::InsertionDialog& dialog) override { production.poll(dialog); }
  ProductionControl production;

  LineObserver observer;
  // The open dialog's answer (empty: Cancel).
  std::string openFile;

 protected:
  void onLogLine(int level, std::string_view text) override;
  bool onProgressOpened() override;
  void onProgressChanged() override;

 private:
  std::ostream& m_Out;
  DialogFiller m_Filler;
  int m_LastPercent = -1;
};

}  // namespace vx8cli
