#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class InsertionDialog;

// Every message box carries this caption.
inline constexpr std::string_view kCaption = "Vextor-8GX";

enum class MsgIcon { Stop = 0, Exclamation = 1, Information = 2, Question = 3 };

enum class MsgButtons { Ok, YesNo, YesNoCancel, OkCancel, AbortRetryIgnore };

// The button the operator pressed; the values are the classic dialog ids,
// which stored scripts and callers compare against.
enum class MsgResult { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// A message style word: the low two bits choose the icon, the high byte
// the button set (0x03 yes/no, 0x0B yes/no/cancel, 0x0C OK/cancel,
// 0x70 abort/retry/ignore, anything else OK only).
struct MessageStyle {
  MsgIcon icon;
  MsgButtons buttons;
};
MessageStyle decodeStyle(int style);

// Log levels of the message log.
enum LogLevel : int {
  kLogInfo = 1,
  kLogProgress = 2,
  kLogWarning = 3,
  kLogFile = 4,
  kLogError = 5,
};

// The held texts of the system panel, in the panel's order.
enum class PanelText : int {
  Device = 0,
  Adapter,
  Type,
  Pins,
  Size,
  Checksum,
  Vcc,
  Vpp,
  ManufacturerCode,
  DeviceCode,
  ManufacturerLabel,
  DeviceLabel,
  File,
  Note,
  Count  // fourteen
};

enum class Sound { Pass, Fail };

// A modal dialog whose logic (fields, validation, what is stored) lives in a
// plain class of the subsystem that opens it; the Ui only shows and fills
// it. The GUI maps each dialog to its widget by id(), tests and the console
// front end fill the fields directly.
class ModalDialog {
 public:
  virtual ~ModalDialog() = default;
  // The dialog's resource number (107 the load dialog, 111 the save dialog ...).
  virtual int id() const = 0;
  virtual std::string_view caption() const = 0;
  // The operator pressed OK: checks the fields. False keeps the dialog open
  // (the dialog has already told the operator why, through the Ui).
  virtual bool accept() { return true; }
};

// The platform's standard open or save dialog.
struct FileDialogRequest {
  bool save = false;       // save dialog (else open dialog)
  std::string title;       // caller-given title
  std::string filter;      // "Text (*.x)|*.x|…|" pairs of description and pattern
  std::string folder;      // the folder it starts in
  bool fileMustExist = false;
  bool pathMustExist = true;
};

// How the core reaches the operator. The GUI, the console front end and
// the tests each provide one; the core never talks to a window directly.
class Ui {
 public:
  virtual ~Ui() = default;

  virtual MsgResult messageBox(MsgIcon icon, MsgButtons buttons, std::string_view text) = 0;

  // One line for the message log. A front end without a log drops it.
  virtual void logLine(int level, std::string_view text) = 0;

  // Processes one pending operator event (keeps long loops responsive).
  virtual void pump() = 0;

  // The message log starts a new file named after `name` (the machine ID
  // text of the connected programmer, or "Message" when none answered).
  virtual void setLogName(std::string_view /*name*/) {}

  // A new operation group starts: the message log writes the lines it holds
  // to its file and the view starts empty for the new device.
  virtual void flushLog() {}

  // One of the system panel's three information lines (index 0 to 2).
  virtual void setSystemInfoLine(int /*index*/, std::string_view /*text*/) {}

  // A generated tone of `hz` for `ms` milliseconds (the speaker tone that
  // stands in where no wave output exists).
  virtual void beep(int /*hz*/, int /*ms*/) {}

  // "Select Machine": the operator picks one of `machines` (machine ID
  // texts, at least two); returns the chosen row. The dialog cannot be
  // cancelled.
  virtual int chooseMachine(const std::vector<std::string>& /*machines*/) { return 0; }

  // The progress dialog. At most one exists; socketPins 0 opens the simple
  // form, any other value the per-module form. The defaults show nothing
  // and never abort.
  virtual bool openProgress(std::string_view /*title*/, int /*socketPins*/) { return false; }
  virtual void setProgressRange(std::uint32_t /*totalUnits*/, std::uint32_t /*stepUnits*/) {}
  virtual void setProgressPosition(std::uint32_t /*position*/) {}
  virtual void stepProgress() {}
  virtual void advanceProgress(std::uint32_t /*units*/) {}
  // Dispatches at most one pending event for the dialog and returns its
  // abort flag (Esc or Cancel in the per-module form).
  virtual bool pumpProgress() {
    pump();
    return false;
  }
  virtual void closeProgress() {}

  // The system panel: the front end holds the texts and draws them at the
  // next refresh.
  virtual void setPanelText(PanelText /*which*/, std::string_view /*text*/) {}
  virtual void setFileText(std::string_view /*text*/) {}
  virtual void showChecksum(std::uint32_t /*sum*/) {}
  // True when the checksum differs from the one at the last load or save.
  virtual bool checkModified() { return false; }
  virtual void markChecksumSaved() {}
  virtual void setVectorCount(std::uint32_t /*count*/) {}
  // 0 = memory device, 2 = logic device.
  virtual void setDisplayMode(int /*mode*/) {}
  // VCC and VPP in hundredths of a volt; a negative value: no such variable.
  virtual void setPanelVoltages(int /*vcc*/, int /*vpp*/) {}
  virtual void refreshPanel() {}

  // Plays the pass or fail wave file to its end; false when no wave output
  // exists (the caller then sounds the tone with beep()).
  virtual bool playSound(Sound /*sound*/) { return false; }

  // Runs a modal dialog; true when it ended with OK (and accept() agreed).
  // Without a window the dialog is accepted as it was filled in.
  virtual bool runDialog(ModalDialog& dialog) { return dialog.accept(); }

  // The standard open or save dialog: the chosen path, or nothing on Cancel.
  virtual std::optional<std::string> chooseFile(const FileDialogRequest& /*request*/) { return std::nullopt; }

  // The insertion dialog (modeless): shown from open to close while the
  // engine polls it. showInsertion redraws the labels, pictures and timer;
  // pollInsertion reads the keys into the dialog's button flags and
  // dispatches one pending event. Without a window nothing is shown and no
  // button is ever pressed.
  virtual void openInsertion(InsertionDialog& /*dialog*/) {}
  virtual void showInsertion(InsertionDialog& /*dialog*/) {}
  virtual void pollInsertion(InsertionDialog& /*dialog*/) { pump(); }
  virtual void closeInsertion(InsertionDialog& /*dialog*/) {}
  // Mass production asks at every cycle boundary whether the operator
  // wants the run to end there (vx8: Ctrl+C).
  virtual bool productionStopRequested() { return false; }
};

// The Ui the core talks to. Without one installed, messages go nowhere and
// questions are answered with their first button.
Ui* currentUi();
void setUi(Ui* ui);

// Installs a Ui for the lifetime of a scope and restores the previous one.
class ScopedUi {
 public:
  explicit ScopedUi(Ui& ui) : previous_(currentUi()) { setUi(&ui); }
  ~ScopedUi() { setUi(previous_); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  Ui* previous_;
};

}  // namespace platform
