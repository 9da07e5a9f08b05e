// The window's commands tell the truth: one command at a time (the end
// sounds keep the window alive, and nothing may start inside a running
// operation), commands not built yet say so, Help opens the manual, About
// carries the year, the data folder is remembered, and a device change
// starts the log pane afresh.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMessageBox>
#include <QTextBrowser>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "buffer/FileDialogs.h"
#include "buffer/TBuffer.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TEncMCUMemGroup.h"
#include "platform/Messages.h"
#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/StateFiles.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CMemEditDialog.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/DeviceChange.h"
#include "shell/ui/QtUi.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/StubRuntime.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

using guitest::app;
using guitest::saveShot;

constexpr const char* kEightFlashes =
    "machine\n"
    "  module 0 chip 39SF010A\n  module 1 chip 39SF010A\n  module 2 chip 39SF010A\n  module 3 chip 39SF010A\n"
    "  module 4 chip 39SF010A\n  module 5 chip 39SF010A\n  module 6 chip 39SF010A\n  module 7 chip 39SF010A\n";

// A front end whose end sounds play for a while, keeping the window's
// events flowing as a real sound does; `duringSound` runs inside.
class SoundingUi : public QtUi {
 public:
  using QtUi::QtUi;
  std::function<void()> duringSound;
  int sounds = 0;
  bool playSound(platform::Sound) override {
    ++sounds;
    if (duringSound) QTimer::singleShot(0, duringSound);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
  }
};

class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ResetSystemState();
    g_MasterModule = 0;
    g_ActiveModules = 0xFF;
    engine::SetUserFolder(dir.path());
    RegisterBuiltGroupClasses();
    rig = std::make_unique<testsupport::VirtualRig>(kEightFlashes);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ui = std::make_unique<SoundingUi>(dir.path());
    installed = std::make_unique<platform::ScopedUi>(*ui);
    menu.RebuildMenu(false, 0, false);
    frame = std::make_unique<CMainFrame>(menu, ui->Log(), ui->Panel(),
                                         QString::fromStdString((dir / "wvx8gux.ini").string()));
    ui->SetMainFrame(frame.get());
    program = std::make_unique<CWVX8GUXApp>(*ui, menu, *frame, true);
    program->connect = [this] {
      g_SystemState.ConnectionState = 6;
      return rig->driver().machineId();
    };
    program->GetConnection();
    frame->ShowFirstTime();
  }
  void TearDown() override {
    if (frame) frame->close();
    if (ui) ui->SetMainFrame(nullptr);
    program.reset();
    frame.reset();
    installed.reset();
    ui.reset();
    DestroyCurrentGroup();
    rig.reset();
    ResetSystemState();
  }
  // Selects the demo's device, answering its note box.
  void selectDevice() {
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    timer.start();
    ASSERT_TRUE(program->SelectDevice("SST SST39SF010A"));
  }
  bool logged(std::string_view text) const {
    for (const CMsgLine& l : ui->Log().Lines())
      if (l.m_Text.find(text) != std::string::npos) return true;
    return false;
  }
  int linesWith(std::string_view text) const {
    int n = 0;
    for (const CMsgLine& l : ui->Log().Lines()) n += l.m_Text.find(text) != std::string::npos;
    return n;
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::VirtualRig> rig;
  std::unique_ptr<SoundingUi> ui;
  std::unique_ptr<platform::ScopedUi> installed;
  MenuModel menu;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<CWVX8GUXApp> program;
};

TEST_F(WindowCommands, NothingStartsInsideARunningOperation) {
  selectDevice();
  TProgramableDevGroup* const group = g_CurrentGroup;
  bool keyEnabled = true;
  // During Program's end sound the operator presses Alt+R, picks Read from
  // the menu and asks for another device.
  ui->duringSound = [&] {
    keyEnabled = frame->Action(cmd::Read)->isEnabled();
    frame->Action(cmd::Read)->trigger();
    program->OnCommand(cmd::Read);
    program->OnCommand(cmd::ChangeDevice);
  };
  frame->Action(cmd::Program)->trigger();
  ui->duringSound = nullptr;
  QApplication::processEvents();

  EXPECT_EQ(ui->sounds, 1) << "one operation ran";
  EXPECT_FALSE(keyEnabled) << "the commands are disabled while one runs";
  EXPECT_FALSE(logged("Reading")) << "no read inside the program operation";
  EXPECT_EQ(g_CurrentGroup, group) << "the group in use was not replaced";
  EXPECT_EQ(g_Statistics.CurrentCount, 8) << "eight modules counted once";
  EXPECT_TRUE(frame->Action(cmd::Read)->isEnabled()) << "enabled again afterwards";

  // After it has ended the next command runs as usual.
  program->OnCommand(cmd::Read);
  EXPECT_TRUE(logged("Reading"));
  EXPECT_EQ(g_Statistics.CurrentCount, 9) << "a read counts the master only";
}

TEST_F(WindowCommands, ClosingDuringAnOperationStopsItAndClosesAfterwards) {
  selectDevice();
  bool closedInside = false;
  ui->duringSound = [&] {
    frame->close();
    closedInside = !frame->isVisible();
  };
  program->OnCommand(cmd::Program);
  ui->duringSound = nullptr;
  EXPECT_FALSE(closedInside) << "the window stays while the command runs";
  EXPECT_FALSE(frame->isVisible()) << "and closes once it has ended";
  EXPECT_EQ(g_CurrentGroup, nullptr) << "closing saved the state and let the group go";
}

TEST_F(WindowCommands, CommandsNotBuiltYetSayIt) {
  selectDevice();
  struct Case {
    int id;
    const char* line;
  };
  const Case cases[] = {
      {cmd::EditExtra, "Edit Extra Buffer is not available in this version"},
  };
  for (const Case& c : cases) {
    ui->Log().FlushAll();
    program->OnCommand(c.id);
    EXPECT_TRUE(logged(c.line)) << c.line;
  }
  // The two toolbar buttons without a handler stay disabled and their tips
  // say that they are not available (the "Cmp" button's said "Compare").
  const std::pair<int, const char*> buttons[] = {
      {cmd::NoHandler32775, "This command is not available in this version"},
      {cmd::NoHandler32781, "Compare is not available in this version"}};
  for (const auto& [id, tip] : buttons) {
    QAction* a = frame->Action(id);
    ASSERT_NE(a, nullptr) << id;
    EXPECT_FALSE(a->isEnabled()) << id;
    EXPECT_EQ(a->toolTip().toStdString(), tip);
    EXPECT_EQ(a->statusTip().toStdString(), tip);
  }
}

TEST_F(WindowCommands, HelpOpensTheManual) {
  // Without the built manual Help shows a warning box nobody answers here.
  ASSERT_TRUE(std::filesystem::exists(engine::InProgramFolder("manual/index.html")))
      << "the manual was not built (target vx8_manual)";
  program->OnCommand(cmd::Help);
  QTextBrowser* browser = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = w->findChild<QTextBrowser*>("helpBrowser"); b && w->isVisible()) browser = b;
  ASSERT_NE(browser, nullptr) << "no help window";
  EXPECT_TRUE(browser->toPlainText().contains("Vextor-8GX manual"));
  // A page of the manual opens from the contents.
  browser->setSource(QUrl(browser->source()).resolved(QUrl("vx8.html")));
  EXPECT_TRUE(browser->toPlainText().contains("vx8: the command line"));
  saveShot(*browser->window(), "help-window.png");
  browser->window()->close();
}

TEST_F(WindowCommands, AboutCarriesTheCurrentYear) {
  QString text;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      text = box->text();
      box->accept();
    }
  });
  timer.start();
  program->OnCommand(cmd::About);
  EXPECT_TRUE(text.contains(QString::number(QDate::currentDate().year()))) << text.toStdString();
}

TEST_F(WindowCommands, TheDataFolderIsRememberedAcrossRuns) {
  const std::filesystem::path data = dir / "images";
  std::filesystem::create_directories(data);
  ASSERT_TRUE(WriteFileDir(engine::InUserFolder("FileDir.dat"), {data.string(), ""}));
  program->LoadState();
  EXPECT_EQ(DataFileRequest(false).folder, data.string()) << "the dialogs start in the last data folder";

  selectDevice();
  const std::filesystem::path other = dir / "other";
  std::filesystem::create_directories(other);
  RememberDataFolder((other / "x.hex").string());
  program->OnClose();
  const auto stored = ReadFileDir(engine::InUserFolder("FileDir.dat"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, other.string());
}

TEST_F(WindowCommands, AChosenDeviceStartsTheLogPaneAfresh) {
  LogMessage(1, "a line from before");
  selectDevice();
  EXPECT_FALSE(logged("a line from before")) << "written to the log file, gone from the pane";
  EXPECT_TRUE(logged("SST39SF010A"));
}

TEST_F(WindowCommands, ThePanelShowsThePackagePinCount) {
  // A PLCC-32 part placed as a 32-pin device, and a 28-pin package that
  // sits in the socket as 32 pins (an adapter's case): the panel names the
  // package.
  struct Runtime : testsupport::StubRuntime {
    MemoryDeviceInfo info;
    bool IsBound(std::string_view) const override { return false; }
    bool CallFunction(std::string_view, int, std::optional<std::uint8_t>*) override { return true; }
    MemoryDeviceInfo Memory() const override { return info; }
  };
  auto runtime = std::make_unique<Runtime>();
  runtime->info.pins = 32;
  runtime->info.packagePins = 28;
  DeviceSelection device;
  device.vendor = "Test";
  device.device = "Part";
  TProgramableDevGroup group(device, std::move(runtime));
  g_CurrentGroup = &group;
  ShowDeviceInfo(device, true);
  g_CurrentGroup = nullptr;
  EXPECT_EQ(ui->Panel().Text(platform::PanelText::Pins), "28");
}

}  // namespace

// Edit opens "Buffer Edit" on the main buffer: an edit survives Esc, the
// panel's checksum follows it, and the editor reopens where it was left.
TEST_F(WindowCommands, EditOpensTheBufferEditorWhereItWasLeft) {
  selectDevice();
  ASSERT_TRUE(frame->Action(cmd::Edit)->isEnabled());
  const std::string sumBefore = ui->Panel().Text(platform::PanelText::Checksum);
  int opened = 0;
  std::vector<int> tops;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CMemEditDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    ++opened;
    auto* model = dialog->findChild<QWidget*>("control1201");
    tops.push_back(dialog->ScrollBar()->value());
    if (opened == 1) {
      for (const char* c : {"1", "2"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(c));
        QApplication::sendEvent(model, &press);
      }
      QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(model, &down);
    }
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(model, &esc);
  });
  timer.start();
  program->OnCommand(cmd::Edit);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(g_MainBuffer->ByteAt(0), 0x12) << "Esc writes the page back: edits are never rolled back";
  EXPECT_NE(ui->Panel().Text(platform::PanelText::Checksum), sumBefore);
  EXPECT_FALSE(logged("is not available"));
  program->OnCommand(cmd::Edit);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(tops, (std::vector<int>{0, 0x100})) << "reopened at the page left";
}

namespace {

// "Edit Encryption Array" edits the array of a device that has one, not
// the main buffer, and leaves the panel's checksum alone; for a device
// without one it says that it is not available.
TEST_F(WindowCommands, EditEncryptionArrayEditsTheArrayOfADeviceThatHasOne) {
  selectDevice();
  ui->Log().FlushAll();
  program->OnCommand(cmd::EditEncryption);
  EXPECT_TRUE(logged("Edit Encryption Array is not available in this version"));

  ASSERT_TRUE(program->SelectDevice("Intel 87C51"));
  auto* enc = dynamic_cast<TEncMCUMemGroup*>(g_CurrentGroup);
  ASSERT_NE(enc, nullptr);
  ASSERT_TRUE(frame->Action(cmd::EditEncryption)->isEnabled());
  const std::string sumBefore = ui->Panel().Text(platform::PanelText::Checksum);
  const std::uint8_t mainBefore = g_MainBuffer->ByteAt(0);
  int opened = 0;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CMemEditDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    ++opened;
    auto* model = dialog->findChild<QWidget*>("control1201");
    for (const char* c : {"1", "2"}) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(c));
      QApplication::sendEvent(model, &press);
    }
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(model, &esc);
  });
  timer.start();
  ui->Log().FlushAll();
  program->OnCommand(cmd::EditEncryption);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(enc->KeyBuffer()->ByteAt(0), 0x12);
  EXPECT_EQ(enc->KeyBuffer()->ByteAt(1), 0xFF);
  EXPECT_EQ(g_MainBuffer->ByteAt(0), mainBefore);
  EXPECT_EQ(ui->Panel().Text(platform::PanelText::Checksum), sumBefore);
  EXPECT_FALSE(logged("is not available"));
}

}  // namespace
