#pragma once
// The window program's spine: every command of the main window turned into
// a call on the current operation group or a shell dialog, the device
// change, the data files and their recent list, and what closing saves.
// The program's main() builds the driver and the window and hands them in;
// how the programmer is reached (USB or the virtual one) stays there.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/StateFiles.h"

class CMainFrame;
class CSTestDlg;
class MenuModel;
class QtUi;

class CWVX8GUXApp {
 public:
  CWVX8GUXApp(QtUi& ui, MenuModel& menu, CMainFrame& frame, bool isVirtual);
  ~CWVX8GUXApp();
  CWVX8GUXApp(const CWVX8GUXApp&) = delete;
  CWVX8GUXApp& operator=(const CWVX8GUXApp&) = delete;

  // Opens the programmer (marking the virtual one in the log); returns the
  // machine ID text of a connected one (empty when none answered). Set by
  // main().
  std::function<std::string()> connect;
  // The parallel-port program's "Parallel Port" command on F6: asks for the
  // port; true when the connection should be made again on the new choice.
  // Unset in the USB program (F6 connects at once).
  std::function<bool()> choosePort;

  // Runs a command of the window; refused while another one runs.
  void OnCommand(int id);
  bool Busy() const { return m_Busy; }
  // The window may close now; while a command runs it asks that command to
  // stop and closes when it has ended.
  bool CanClose();
  // The main window closes: the log's summary; with a device, the state
  // files; then the group goes.
  void OnClose();

  // Get connection: the programmer, the caption and the panel's note.
  void GetConnection();
  // The device "VENDOR DEVICE" of the library, as if chosen in the dialog;
  // a name the library does not hold is logged.
  bool SelectDevice(std::string_view vendorAndDevice);
  // Restores the folders, the project named on the command line (else the
  // last-status file) and the recent lists from the user folder.
  void LoadState(const std::string& commandLineProject = {});
  // The last-status file of the connected programmer (or "laststat.dat").
  std::string LastStatusPath() const;
  const std::string& ProjectPath() const { return m_ProjectPath; }

  const std::string& MachineId() const { return m_Serial; }
  LastFolders& Folders() { return m_Folders; }

 private:
  void setCaption();
  void loadFile();
  void loadRecent(int n);
  void dispatch(int id);
  void deviceCommand(const std::function<void()>& call, bool scanModules = true);
  void about();
  void notAvailable(int id);
  void selfTest();
  void afterProjectLoad(bool loaded);

  QtUi& m_Ui;
  MenuModel& m_Menu;
  CMainFrame& m_Frame;
  bool m_Virtual;
  std::string m_Serial;
  LastFolders m_Folders;
  std::string m_ProjectPath;
  bool m_Busy = false;
  bool m_CloseRequested = false;
  std::unique_ptr<CSTestDlg> m_SelfTestDlg;  // kept, so it comes back where it was
};
