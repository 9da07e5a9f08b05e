/*
 * Implements the ShellUi front end with Qt widgets on the main frame. Message boxes are run
 * modally. Log, panel and progress events are forwarded to the frame's views and to a single
 * CWorkDialog. The insertion dialog, of which only one exists at a time, is polled by pumping
 * events. Sounds, tones, machine choice, dialogs and file choice go to their own widgets. Calls
 * that need the frame do nothing, or get a null parent, when it is not set or is gone.
 */
#include "shell/ui/QtUi.h"

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDialog>
#include <QMediaDevices>
#include <QMessageBox>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "buffer/ui/FileDialogWidgets.h"
#include "driver/ui/CSMachine.h"
#include "driver/ui/ToneGenerator.h"
#include "engine/Folders.h"
#include "shell/ui/CDevView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CMemEditDialog.h"
#include "shell/ui/CMsgLogView.h"
#include "shell/ui/CPoorDlg.h"
#include "shell/ui/CPrjDescribeDlg.h"
#include "shell/ui/CWorkDialog.h"

using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

QtUi::QtUi(const std::filesystem::path& userFolder) : ShellUi(userFolder) {}

// Both dialogs are destroyed here, insertion first, before the ShellUi base is torn down.
QtUi::~QtUi() {
  m_Insertion.reset();
  m_Dialog.reset();
}

void QtUi::openInsertion(platform::InsertionDialog& dialog) {
  // One insertion dialog at a time: a new one replaces the old.
  m_Insertion.reset();
  // The previous dialog is closed above before the new one is made.
  m_Insertion = std::make_unique<CPoorDlg>(dialog, m_Frame.data());
  m_Insertion->show();
}

void QtUi::showInsertion(platform::InsertionDialog&) {
  if (m_Insertion) m_Insertion->Update();
}

void QtUi::pollInsertion(platform::InsertionDialog&) {
  // Events are pumped first so the dialog repaints and its buttons answer, then the thread sleeps
  // 5 ms.
  QApplication::processEvents();
  // The contact test is polled in a loop: leave the cores to others
  // between polls (an operator's hand is slower than this).
  QThread::msleep(5);
}

void QtUi::closeInsertion(platform::InsertionDialog&) { m_Insertion.reset(); }

void QtUi::SetMainFrame(CMainFrame* frame) { m_Frame = frame; }

MsgResult QtUi::messageBox(MsgIcon icon, MsgButtons buttons, std::string_view text) {
  // Parented to the active window so it stays in front of a modal dialog; with neither window the
  // box has no parent.
  QMessageBox box(QApplication::activeWindow() ? QApplication::activeWindow() : m_Frame.data());
  box.setWindowTitle(QString::fromUtf8(platform::kCaption.data(), static_cast<int>(platform::kCaption.size())));
  box.setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  switch (icon) {
    case MsgIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::AbortRetryIgnore: box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore); break;
  }
  // Any result not listed, Ok among them, gives Ok.
  switch (box.exec()) {
    case QMessageBox::Cancel: return MsgResult::Cancel;
    case QMessageBox::Abort: return MsgResult::Abort;
    case QMessageBox::Retry: return MsgResult::Retry;
    case QMessageBox::Ignore: return MsgResult::Ignore;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    default: return MsgResult::Ok;
  }
}

void QtUi::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// The level and text are not used here; the log view is only told that a line was added.
void QtUi::onLogLine(int, std::string_view) {
  if (m_Frame) m_Frame->LogView()->LineAdded();
}

void QtUi::onLogFlushed() {
  if (m_Frame) m_Frame->LogView()->Reset();
}

void QtUi::onRefreshPanel() {
  if (m_Frame) m_Frame->DevView()->Refresh();
}

bool QtUi::onProgressOpened() {
  // The old dialog is destroyed before the new one is made, so at most one exists. Opening always
  // reports success.
  m_Dialog.reset();
  m_Dialog = std::make_unique<CWorkDialog>(*Progress(), m_Frame.data());
  m_Dialog->show();
  return true;
}

void QtUi::onProgressChanged() {
  if (m_Dialog) m_Dialog->Update();
}

void QtUi::onPumpProgress() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtUi::onProgressClosing() { m_Dialog.reset(); }

namespace {

bool haveAudioOutput() { return !QMediaDevices::audioOutputs().isEmpty(); }

// Runs the event loop until `done` or `limitMs` has passed.
template <typename Done>
void waitUntil(Done done, int limitMs) {
  // Each pass processes events for at most 10 ms, so the loop can overrun limitMs by about that
  // much.
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// Returns false with no audio output, no sound file, or a file not ready within 1 s. The effect is
// a local, so the call blocks until it stops playing, up to 3 s, before the effect is destroyed.
bool QtUi::playSound(platform::Sound sound) {
  if (!haveAudioOutput()) return false;
  // Pass plays Ding.wav; any other sound plays Chord.wav.
  const char* name = sound == platform::Sound::Pass ? "Ding.wav" : "Chord.wav";
  const std::filesystem::path file = engine::InProgramFolder(name);
  if (!std::filesystem::exists(file)) return false;
  QSoundEffect effect;
  effect.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  waitUntil([&] { return effect.status() != QSoundEffect::Loading; }, 1000);
  if (effect.status() != QSoundEffect::Ready) return false;
  effect.play();
  waitUntil([&] { return effect.isPlaying(); }, 200);
  waitUntil([&] { return !effect.isPlaying(); }, 3000);
  return true;
}

void QtUi::beep(int hz, int ms) { driverui::PlayTone(hz, ms); }

int QtUi::chooseMachine(const std::vector<std::string>& machines) {
  return CSMachine::choose(machines, m_Frame.data());
}

bool QtUi::runDialog(platform::ModalDialog& dialog) {
  // Each subsystem's dialogs know their own widgets; one without a widget
  // is accepted as filled.
  if (std::optional<bool> done = RunBufferDialog(dialog, m_Frame.data())) return *done;
  if (std::optional<bool> done = RunMemEditDialog(dialog, m_Frame.data())) return *done;
  if (std::optional<bool> done = RunShellDialog(dialog, m_Frame.data())) return *done;
  return dialog.accept();
}

std::optional<std::string> QtUi::chooseFile(const platform::FileDialogRequest& request) {
  return RunFileDialog(request, m_Frame.data());
}
