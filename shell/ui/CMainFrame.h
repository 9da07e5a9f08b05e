#pragma once
// The main window: menu rendered from the menu model, toolbar, status bar
// with the command prompts, and a splitter with the message log above and
// the system panel below. Its placement and the log pane's height are kept
// in a settings file in the user folder.
#include <QMainWindow>
#include <functional>
#include <map>

class MenuModel;
class CMsgLog;
class PanelModel;
class CMsgLogView;
class CDevView;
class QSplitter;
class QAction;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  CMainFrame(MenuModel& menu, CMsgLog& log, PanelModel& panel, const QString& settingsFile);
  ~CMainFrame() override;

  CMsgLogView* LogView() const { return m_LogView; }
  CDevView* DevView() const { return m_DevView; }
  QSplitter* Splitter() const { return m_Splitter; }
  QAction* Action(int id) const;

  // Every command goes here; the close request runs `onClose` first, unless
  // `canClose` says no (a command is still running: it closes afterwards).
  std::function<void(int)> onCommand;
  std::function<void()> onClose;
  std::function<bool()> canClose;

  // While a command runs every command, key and toolbar button is disabled,
  // so that none can start inside it (the end sounds keep the window alive).
  void SetBusy(bool busy);
  bool Busy() const { return m_Busy; }

  // Renders the menu model again (after a rebuild or a recent-list change)
  // and refreshes the enabled state of every command and key.
  void RebuildMenu();
  void UpdateCommandStates();

  // First show: placement from the settings (725 × 540 centred by default),
  // the log pane's height.
  void ShowFirstTime();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* action(int id);
  void buildToolBar();
  void savePlacement();

  MenuModel& m_Menu;
  QString m_SettingsFile;
  CMsgLogView* m_LogView;
  CDevView* m_DevView;
  QSplitter* m_Splitter;
  std::map<int, QAction*> m_Actions;
  bool m_PlacementSaved = false;
  bool m_Busy = false;
};
