#pragma once
// The window front end: message boxes, the log pane, the system panel, the
// progress dialog and the sounds, all on the GUI thread.
#include <QPointer>
#include <memory>

#include "shell/ShellUi.h"

class CMainFrame;
class CPoorDlg;
class CWorkDialog;
class QWidget;

class QtUi : public ShellUi {
 public:
  explicit QtUi(const std::filesystem::path& userFolder);
  ~QtUi() override;

  // The window whose panes show the log and the panel (null before it
  // exists and after it is gone).
  void SetMainFrame(CMainFrame* frame);
  CWorkDialog* WorkDialog() const { return m_Dialog.get(); }

  platform::MsgResult messageBox(platform::MsgIcon icon, platform::MsgButtons buttons, std::string_view text) override;
  void pump() override;
  bool playSound(platform::Sound sound) override;
  void beep(int hz, int ms) override;
  int chooseMachine(const std::vector<std::string>& machines) override;
  bool runDialog(platform::ModalDialog& dialog) override;
  std::optional<std::string> chooseFile(const platform::FileDialogRequest& request) override;
  void openInsertion(platform::InsertionDialog& dialog) override;
  void showInsertion(platform::InsertionDialog& dialog) override;
  void pollInsertion(platform::InsertionDialog& dialog) override;
  void closeInsertion(platform::InsertionDialog& dialog) override;
  CPoorDlg* InsertionDialog() const { return m_Insertion.get(); }

 protected:
  void onLogLine(int level, std::string_view text) override;
  void onLogFlushed() override;
  bool onProgressOpened() override;
  void onProgressChanged() override;
  void onPumpProgress() override;
  void onProgressClosing() override;
  void onRefreshPanel() override;

 private:
  QPointer<CMainFrame> m_Frame;
  std::unique_ptr<CWorkDialog> m_Dialog;
  std::unique_ptr<CPoorDlg> m_Insertion;
};
