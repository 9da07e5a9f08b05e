#pragma once
// The part of a front end that both the window and the console share: the
// message log with its file, the system panel's held state and the progress
// dialog's model. A front end draws them in its hooks.
#include <filesystem>
#include <memory>

#include "platform/Ui.h"
#include "shell/CMsgLog.h"
#include "shell/PanelModel.h"
#include "shell/ProgressModel.h"

class ShellUi : public platform::Ui {
 public:
  explicit ShellUi(const std::filesystem::path& userFolder);
  ~ShellUi() override;

  CMsgLog& Log() { return m_Log; }
  PanelModel& Panel() { return m_Panel; }
  const ProgressModel* Progress() const { return m_Progress.get(); }
  ProgressModel* Progress() { return m_Progress.get(); }

  void logLine(int level, std::string_view text) override;
  void setLogName(std::string_view name) override;
  void flushLog() override;

  bool openProgress(std::string_view title, int socketPins) override;
  void setProgressRange(std::uint32_t totalUnits, std::uint32_t stepUnits) override;
  void setProgressPosition(std::uint32_t position) override;
  void stepProgress() override;
  void advanceProgress(std::uint32_t units) override;
  bool pumpProgress() override;
  void closeProgress() override;

  void setPanelText(platform::PanelText which, std::string_view text) override { m_Panel.SetText(which, text); }
  void setFileText(std::string_view text) override { m_Panel.SetFileText(text); }
  void showChecksum(std::uint32_t sum) override { m_Panel.ShowChecksum(sum); }
  bool checkModified() override { return m_Panel.CheckModified(); }
  void markChecksumSaved() override { m_Panel.MarkChecksumSaved(); }
  void setVectorCount(std::uint32_t count) override { m_Panel.SetVectorCount(count); }
  void setDisplayMode(int mode) override { m_Panel.SetDisplayMode(mode); }
  void setPanelVoltages(int vcc, int vpp) override { m_Panel.SetVoltages(vcc, vpp); }
  void refreshPanel() override { onRefreshPanel(); }
  void setSystemInfoLine(int index, std::string_view text) override;
  const std::string& SystemInfoLine(int index) const { return m_Info[static_cast<std::size_t>(index) % 3]; }

 protected:
  virtual void onLogLine(int /*level*/, std::string_view /*text*/) {}
  virtual void onLogFlushed() {}
  // The dialog window for the new model; false when it cannot be created.
  virtual bool onProgressOpened() { return true; }
  virtual void onProgressChanged() {}
  // Dispatches one pending event for the dialog.
  virtual void onPumpProgress() { pump(); }
  virtual void onProgressClosing() {}
  virtual void onRefreshPanel() {}

 private:
  void changed(bool visible);

  CMsgLog m_Log;
  PanelModel m_Panel;
  std::unique_ptr<ProgressModel> m_Progress;
  std::array<std::string, 3> m_Info;
};
