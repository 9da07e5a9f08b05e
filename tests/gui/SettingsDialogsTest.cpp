// The option, configuration, parameter, statistic and project-description
// dialogs on screen, built for a real device of the library: a screenshot of
// each (build/test-screenshots/), nothing cut off, refusals that keep the
// dialog open; and a project saved through the window, restored by the
// next start from the last-status file and loaded again with Load Project.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <set>
#include <filesystem>
#include <fstream>

#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/OptionSheet.h"
#include "engine/ParameterSheet.h"
#include "engine/StatisticDialog.h"
#include "engine/SystemState.h"
#include "engine/TMemGroup.h"
#include "runtime/ConfigSets.h"
#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/ProjectDescription.h"
#include "shell/ProjectFile.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COptionsDialog.h"
#include "shell/ui/CParaDialog.h"
#include "shell/ui/CPrjDescribeDlg.h"
#include "shell/ui/CSConfig.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/QtUi.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

using guitest::app;
using guitest::saveShot;

// Every label, check box and radio button shows its whole text.
void expectNothingCutOff(QWidget& dialog) {
  // Pending events are processed first, so the shown dialog has finished its layout and its widths
  // are final before they are compared.
  app().processEvents();
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    // Only labels and buttons are measured; other widgets are passed over.
    if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w)) continue;
    // A word-wrapping label can be narrower than its one-line size hint without losing text, so it
    // is skipped.
    if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) continue;
    EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString() << " is cut off";
  }
  EXPECT_GE(dialog.width(), dialog.minimumSizeHint().width());
  // Besides fitting its own contents, the dialog must stay within 900 by 800 pixels.
  EXPECT_LE(dialog.width(), 900) << "the dialog is wider than a screen needs";
  EXPECT_LE(dialog.height(), 800);
}

// Each test starts from a reset system state, takes the program folder from VX8_PROGRAM_DIR,
// registers the built group classes and creates a group for one library device; TearDown destroys
// the group and resets the state again.
class SettingsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ResetSystemState();
    engine::SetProgramFolder(std::getenv("VX8_PROGRAM_DIR"));
    RegisterBuiltGroupClasses();
    const auto device = testsupport::VirtualRig::FindDevice("ST", "M27C256B");
    ASSERT_TRUE(device);
    ASSERT_TRUE(CreateGroup(*device));
    // The device must give a TMemGroup, because the tests use its runtime and its end address.
    group = dynamic_cast<TMemGroup*>(g_CurrentGroup);
    ASSERT_NE(group, nullptr);
  }
  void TearDown() override {
    DestroyCurrentGroup();
    ResetSystemState();
  }
  // The option block is a view of kSize bytes into the group's device parameters, starting 4 bytes
  // in, so the sheet edits the group's own data.
  std::span<std::uint8_t> block() { return group->Runtime().DeviceParams().subspan(4, optblock::kSize); }

  // ScriptedUi records each message box in boxes, so a test reads the refusal text without a real
  // box blocking it.
  testsupport::ScriptedUi ui;  // the dialogs' message boxes
  TMemGroup* group = nullptr;
};

TEST_F(SettingsDialogs, OperationOptionsShowsTheDevicesOptionsAndRefusesARangeBeyondIt) {
  OptionSheetModel sheet("Device Operation Option");
  sheet.Pages().emplace_back(*group->OptionsDescription(), block());
  COptionsDialog dialog(sheet);
  dialog.show();
  saveShot(dialog, "operation-options.png");
  expectNothingCutOff(dialog);
  // Control 101 is the End Address field; for this device its range ends at 7FFF.
  auto* end = qobject_cast<QLineEdit*>(dialog.Page(0)->Control(101));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->text(), "7FFF");
  auto* blank = dialog.findChild<QCheckBox*>();
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->text(), "Insertion Test");
  EXPECT_NE(dialog.findChild<QRadioButton*>("control300_0"), nullptr);  // "Verify Option"

  // "20000" in End Address: the range message, and the sheet stays open.
  end->setText("20000");
  // QLineEdit::setText does not emit textEdited, so the test emits it itself to pass the new text
  // to whatever listens for user edits.
  emit end->textEdited(end->text());
  // 20000 hex is above the 7FFF limit, so accept shows one range box and the dialog stays visible.
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Value must be in the range 0h(0) to 7FFFh(32767).");
  end->setText("FFF");
  emit end->textEdited(end->text());
  dialog.accept();
  // FFF fits, so the sheet is accepted and number option 1 of the page's block holds 0xFFF.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(optblock::NumberValue(sheet.Page(0).Block(), 1), 0xFFFu);
}

// Options a device shows but its group does nothing with are greyed and
// say so, the others stay as they were: a logic device's function-test
// radio groups; a serial EEPROM family's erase and protect options.
TEST_F(SettingsDialogs, OptionsTheGroupDoesNotActOnAreGreyedAndSaySo) {
  // Each case names a device, its screenshot file and the exact set of captions expected to end in
  // " (not available)".
  struct Case {
    const char* vendor;
    const char* device;
    const char* shot;
    std::set<std::string> notAvailable;
  };
  const Case cases[] = {
      {"Lattice", "GAL16V8", "operation-options-not-available.png",
       {"FunTest Option (not available)", "Vector 'X's State (not available)"}},
      {"Atmel", "AT28C256-ID", "operation-options-not-available-memory.png",
       {"Start Erase (not available)", "End Erase (not available)", "Auto Erase/OvrWr. (not available)",
        "MemProt/ProgConfig. (not available)", "Blank Check (not available)"}},
  };
  for (const Case& c : cases) {
    // The fixture has already created a group and each case needs its own, so the current one is
    // destroyed before the next is made.
    DestroyCurrentGroup();
    const auto device = testsupport::VirtualRig::FindDevice(c.vendor, c.device);
    ASSERT_TRUE(device) << c.device;
    ASSERT_TRUE(CreateGroup(*device)) << c.device;
    OptionSheetModel sheet("Device Operation Option");
    sheet.Pages().emplace_back(*g_CurrentGroup->OptionsDescription(),
                               g_CurrentGroup->Runtime().DeviceParams().subspan(4, optblock::kSize));
    // The group's list of options it does not act on is handed to the page, which greys those
    // controls.
    sheet.Page(0).SetUnavailable(g_CurrentGroup->OptionsUnavailable());
    COptionsDialog dialog(sheet);
    dialog.show();
    saveShot(dialog, c.shot);
    expectNothingCutOff(dialog);
    std::set<std::string> greyed;
    int enabled = 0;
    // Labels, check boxes and group-box titles are the captions inspected; each greyed one must be
    // disabled and carry the fixed tooltip, and the enabled others are counted.
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
      QString text;
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      else if (auto* b = qobject_cast<QCheckBox*>(w)) text = b->text();
      else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
      else continue;
      if (text.endsWith(" (not available)")) {
        greyed.insert(text.toStdString());
        EXPECT_FALSE(w->isEnabled()) << c.device << ": " << text.toStdString();
        EXPECT_EQ(w->toolTip().toStdString(), "Not available for this device");
      } else if (w->isEnabled()) {
        ++enabled;
      }
    }
    // Set equality checks both that every expected option is greyed and that no other one is.
    EXPECT_EQ(greyed, c.notAvailable) << c.device;
    EXPECT_GT(enabled, 3) << c.device << ": the other options stay usable";
  }
}

TEST_F(SettingsDialogs, ConfigurationOverTwoPages) {
  // Configuration set 10001 is split by its page list, and each piece becomes one tab of the
  // sheet, built with its page index.
  const TConfigSelection set = selectConfigurationSet(10001);
  ASSERT_TRUE(set.block);
  const OptionDescription* description = ConfigSetDescription(10001);
  ASSERT_NE(description, nullptr);
  const auto pages = SplitPages(ConfigSetPageList(10001), *description, *set.block);
  ASSERT_TRUE(pages);
  OptionSheetModel sheet("Configuration");
  for (std::size_t p = 0; p < pages->size(); ++p)
    sheet.Pages().push_back(MakeSplitPage((*pages)[p], *description, *set.block, static_cast<int>(p)));
  COptionsDialog dialog(sheet);
  dialog.show();
  ASSERT_NE(dialog.Tabs(), nullptr);
  // Two pages give two tabs, the second captioned "Page 2"; each tab is measured after it is made
  // current, since expectNothingCutOff skips hidden controls.
  EXPECT_EQ(dialog.Tabs()->count(), 2);
  EXPECT_EQ(dialog.Tabs()->tabText(1), "Page 2");
  saveShot(dialog, "configuration-page1.png");
  expectNothingCutOff(dialog);
  dialog.Tabs()->setCurrentIndex(1);
  saveShot(dialog, "configuration-page2.png");
  expectNothingCutOff(dialog);
}

TEST_F(SettingsDialogs, ProgrammingParametersInTheirUnits) {
  // The sheet is built from the runtime's parameter entries and variable names; the entry Find
  // returns for "VPP" gives the control id that locates its edit.
  ParameterSheetModel sheet(group->Runtime().ParameterEntries(), group->Runtime().VariableNames());
  CParaDialog dialog(sheet);
  dialog.show();
  saveShot(dialog, "programming-parameters.png");
  expectNothingCutOff(dialog);
  ASSERT_NE(sheet.Find("VPP"), nullptr);
  QLineEdit* vpp = dialog.Edit(ParameterSheetModel::Control(sheet.Find("VPP")->entry));
  ASSERT_NE(vpp, nullptr);
  // Values are shown with their unit, so VPP reads 12.75V.
  EXPECT_EQ(vpp->text(), "12.75V");
  // "5" with no unit is refused with the invalid-characters message, and the dialog stays open.
  vpp->setText("5");
  emit vpp->textEdited(vpp->text());
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Invalid characters found: ");
  // Afterwards focus is back on the field, or no widget has focus at all.
  EXPECT_TRUE(vpp->hasFocus() || !QApplication::focusWidget());
}

TEST_F(SettingsDialogs, StatisticConfigurationResets) {
  // The counts are made non-zero so that Reset has something to clear; only CurrentCount and
  // TargetCount are checked after Apply.
  g_Statistics = {250, 1000, 12, 20, 1};
  StatisticDialogModel model;
  CSConfig dialog(model);
  dialog.show();
  saveShot(dialog, "statistic-configuration.png");
  expectNothingCutOff(dialog);
  // control1034 is the Reset button: it zeroes the current count and failures and checks radio
  // control1025.
  dialog.findChild<QAbstractButton*>("control1034")->click();  // Reset
  EXPECT_EQ(dialog.Edit(StatisticDialogModel::kCurrentCount)->text(), "0");
  EXPECT_EQ(dialog.Edit(StatisticDialogModel::kCurrentFailure)->text(), "0");
  EXPECT_TRUE(dialog.findChild<QRadioButton*>("control1025")->isChecked());
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // Accepting only updates the model; Apply copies it back into g_Statistics, where the target of
  // 1000 survives the reset.
  model.Apply();
  EXPECT_EQ(g_Statistics.CurrentCount, 0);
  EXPECT_EQ(g_Statistics.TargetCount, 1000);
}

TEST_F(SettingsDialogs, ProjectDescriptionKeepsItsLimits) {
  ProjectDescriptionModel model;
  model.fileName = "/home/operator/Documents/Vextor Instruments/Vextor-8GX/lot-2231.PRJ";
  model.description = "Boot loader V2.4, lot 2231";
  model.author = "J. Operator";
  CPrjDescribeDlg dialog(model);
  dialog.show();
  saveShot(dialog, "project-description.png");
  expectNothingCutOff(dialog);
  // Eighty description characters and forty author characters are cut to 69 and 29 on accept.
  dialog.Description()->setPlainText(QString(80, 'd'));
  dialog.Author()->setText(QString(40, 'a'));
  dialog.accept();
  EXPECT_EQ(model.description.size(), 69u);
  EXPECT_EQ(model.author.size(), 29u);
}

// ---------------------------------------------------------------------------
// The window: a project saved, the last status restored, a project loaded.

// The window's front end with the file dialog and message boxes answered by
// the test; the option and description dialogs are the real ones.
class AnsweringUi : public QtUi {
 public:
  using QtUi::QtUi;
  // files answers the file dialogs in order, one path per call; an empty queue answers as if the
  // dialog was cancelled.
  std::deque<std::string> files;
  std::vector<std::string> boxes;
  std::optional<std::string> chooseFile(const platform::FileDialogRequest&) override {
    if (files.empty()) return std::nullopt;
    std::string f = files.front();
    files.pop_front();
    return f;
  }
  // Each message box text is recorded and answered Ok without anything being shown.
  platform::MsgResult messageBox(platform::MsgIcon, platform::MsgButtons, std::string_view text) override {
    boxes.emplace_back(text);
    return platform::MsgResult::Ok;
  }
  bool playSound(platform::Sound) override { return true; }
};

// A rig of eight modules, each holding a 27C256 chip.
constexpr const char* kEightEproms =
    "machine\n"
    "  module 0 chip 27C256\n  module 1 chip 27C256\n  module 2 chip 27C256\n  module 3 chip 27C256\n"
    "  module 4 chip 27C256\n  module 5 chip 27C256\n  module 6 chip 27C256\n  module 7 chip 27C256\n";

class WindowProjects : public ::testing::Test {
 protected:
  // The user folder is the temp dir, so the ini, last-status and folder files land there and go
  // away with it.
  void SetUp() override {
    app();
    ResetSystemState();
    engine::SetUserFolder(dir.path());
    RegisterBuiltGroupClasses();
    rig = std::make_unique<testsupport::VirtualRig>(kEightEproms);
    ASSERT_TRUE(rig->connected()) << rig->error();
    start();
  }
  void TearDown() override {
    stop(false);
    DestroyCurrentGroup();
    rig.reset();
    ResetSystemState();
  }
  // Order matters: the front end is installed before the menu and frame are made, the frame is
  // attached to it before the program is built, and GetConnection runs before the window is first
  // shown.
  void start() {
    ui = std::make_unique<AnsweringUi>(dir.path());
    installed = std::make_unique<platform::ScopedUi>(*ui);
    menu = std::make_unique<MenuModel>();
    menu->RebuildMenu(false, 0, false);
    frame = std::make_unique<CMainFrame>(*menu, ui->Log(), ui->Panel(),
                                         QString::fromStdString((dir / "wvx8gux.ini").string()));
    ui->SetMainFrame(frame.get());
    program = std::make_unique<CWVX8GUXApp>(*ui, *menu, *frame, true);
    // connect is replaced by a function returning an empty string.
    program->connect = [] { return std::string(); };  // "laststat.dat"
    program->GetConnection();
    frame->ShowFirstTime();
  }
  // Closing the window: with `save`, what closing saves.
  void stop(bool save) {
    // A second call does nothing, because program is reset below.
    if (!program) return;
    if (save) program->OnClose();
    // The frame is detached from the front end first; then everything is destroyed in the reverse
    // of the order start built it.
    ui->SetMainFrame(nullptr);
    program.reset();
    frame.reset();
    installed.reset();
    ui.reset();
    menu.reset();
  }
  // Runs `act` on the next modal dialog of type T, then accepts it.
  template <class T>
  void onDialog(std::function<void(T&)> act) {
    // The dialog opens modally inside the command that follows, which does not return until it
    // closes, so a 5 ms timer polls from within that modal loop; with the frame as parent, the
    // timer goes with the frame if no dialog of type T shows.
    auto* timer = new QTimer(frame.get());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
      // The timer stops before act runs, so one dialog is never handled twice; deleteLater removes
      // it once control is back in the event loop.
      if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
        timer->stop();
        act(*d);
        d->accept();
        timer->deleteLater();
      }
    });
    timer->start();
  }
  bool logged(std::string_view text) const {
    // True when any log line contains text as a substring.
    for (const CMsgLine& l : ui->Log().Lines())
      if (l.m_Text.find(text) != std::string::npos) return true;
    return false;
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::VirtualRig> rig;
  std::unique_ptr<AnsweringUi> ui;
  std::unique_ptr<platform::ScopedUi> installed;
  std::unique_ptr<MenuModel> menu;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<CWVX8GUXApp> program;
};

TEST_F(WindowProjects, SaveRestartAndLoadAgain) {
  // SelectDevice creates the group that the commands below act on.
  ASSERT_TRUE(program->SelectDevice("ST M27C256B"));
  // F4 through the real sheet: End Address FFF.
  onDialog<COptionsDialog>([](COptionsDialog& d) { d.Page(0)->Model().NumberText(1) = "FFF"; });
  // act sets the model's text directly, so no textEdited is needed; accepting then applies FFF as
  // End Address.
  program->OnCommand(cmd::Operation);
  auto* group = dynamic_cast<TMemGroup*>(g_CurrentGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->EndAddr(), 0xFFFu);
  // F7: the counters.
  onDialog<CSConfig>([](CSConfig& d) {
    d.Edit(StatisticDialogModel::kTargetCount)->setText("777");
    // Here the edit's text is set instead, so textEdited has to carry it to the dialog model.
    emit d.Edit(StatisticDialogModel::kTargetCount)->textEdited("777");
  });
  program->OnCommand(cmd::Statistic);
  EXPECT_EQ(g_Statistics.TargetCount, 777);
  // Master 3 and mask 0x7E (modules 1 to 6 active, 0 and 7 not), plus three bytes at 0x40 of the
  // main buffer, are further state the last status must bring back.
  g_MasterModule = 3;
  g_ActiveModules = 0x7E;
  const std::uint8_t mark[] = {0xC0, 0xFF, 0xEE};
  g_MainBuffer->CopyIn(mark, 0x40);

  // Alt+F1: the file, the description, the file written.
  const std::string path = (dir / "lot.PRJ").string();
  // The queued path answers the save dialog; the description dialog then takes the description and
  // author.
  ui->files.push_back(path);
  onDialog<CPrjDescribeDlg>([](CPrjDescribeDlg& d) {
    d.Description()->setPlainText("Lot 2231");
    d.Author()->setText("Operator");
  });
  program->OnCommand(cmd::SaveProject);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(logged("Save environment to : " + path + " !"));
  // A saved project becomes entry 1 of the recent list.
  EXPECT_EQ(menu->RecentProjects().Entry(1), path);

  // Closing saves the last status; the next start finds everything again.
  stop(true);
  // stop(true) ran OnClose, which wrote laststat.dat and left no current group.
  EXPECT_EQ(g_CurrentGroup, nullptr);
  ASSERT_TRUE(std::filesystem::exists(dir / "laststat.dat"));
  // The state is reset before the restart, so everything checked next must come from the file.
  ResetSystemState();
  start();
  program->LoadState();
  ASSERT_NE(g_CurrentGroup, nullptr);
  EXPECT_EQ(g_CurrentGroup->Device().device, "M27C256B");
  EXPECT_EQ(dynamic_cast<TMemGroup&>(*g_CurrentGroup).EndAddr(), 0xFFFu);
  EXPECT_EQ(g_Statistics.TargetCount, 777);
  EXPECT_EQ(g_MasterModule, 3);
  EXPECT_EQ(g_ActiveModules, 0x7E);
  // Mask 0x7E leaves module 0 unused, and module 3 is master.
  EXPECT_EQ(g_SystemState.ModuleRole[3], kRoleMaster);
  EXPECT_EQ(g_SystemState.ModuleRole[0], kRoleNotUsed);
  std::uint8_t back[3] = {};
  g_MainBuffer->CopyOut(back, 0x40);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 3), std::vector<std::uint8_t>(mark, mark + 3));
  // Program is on the menu again, so the menu was rebuilt for the restored device.
  EXPECT_TRUE(menu->Has(cmd::Program));
  EXPECT_EQ(menu->RecentProjects().Entry(1), path);
  saveShot(*frame, "window-after-restart.png");

  // Alt+F2 after another device: the project's device comes back.
  ASSERT_TRUE(program->SelectDevice("AMD Am29F010B"));
  // Another device was chosen first, so only Load Project can bring the saved one back.
  ui->files.push_back(path);
  program->OnCommand(cmd::LoadProject);
  ASSERT_NE(g_CurrentGroup, nullptr);
  EXPECT_EQ(g_CurrentGroup->Device().device, "M27C256B");
  EXPECT_TRUE(logged("Description  : Lot 2231"));
  EXPECT_TRUE(logged("Author       : Operator"));
  ASSERT_FALSE(ui->boxes.empty());
  // Loading logs the stored description and author and ends with a box that names the file.
  EXPECT_EQ(ui->boxes.back(), "Load project file : " + path + " !");
}

TEST_F(WindowProjects, ADamagedLastStatusStartsCleanWithAMessage) {
  {
    // The file starts with the header text, followed by 300 bytes of 0x7F that cannot be read as a
    // project body.
    std::ofstream bad(dir / "laststat.dat", std::ios::binary);
    bad << "Project File" << std::string(300, '\x7F');
  }
  // Restoring fails: no group, the format box, a log line, and the stripped menu without Program.
  program->LoadState();
  EXPECT_EQ(g_CurrentGroup, nullptr);
  ASSERT_FALSE(ui->boxes.empty());
  EXPECT_EQ(ui->boxes.back(), "Wrong file format or file is corrupt !");
  EXPECT_TRUE(logged("could not be restored"));
  EXPECT_FALSE(menu->Has(cmd::Program));
}

TEST_F(WindowProjects, AProjectNamedOnTheCommandLineIsFoundInTheLastProjectFolder) {
  ASSERT_TRUE(program->SelectDevice("ST M27C256B"));
  std::filesystem::create_directories(dir / "jobs");
  // SaveEnvironment writes job.prj with a description and author into a jobs subfolder; the group
  // is dropped afterwards.
  ASSERT_TRUE(SaveEnvironment(dir / "jobs" / "job.prj", "the job", "me"));
  DestroyCurrentGroup();
  // The second entry of FileDir.dat names the jobs folder as the last project folder.
  LastFolders folders{"", (dir / "jobs").string()};
  ASSERT_TRUE(WriteFileDir(engine::InUserFolder("FileDir.dat"), folders));
  stop(false);
  ResetSystemState();
  start();
  // From the bare name "job", LoadState finds job.prj in that folder and loads its device.
  program->LoadState("job");
  ASSERT_NE(g_CurrentGroup, nullptr);
  EXPECT_EQ(g_CurrentGroup->Device().device, "M27C256B");
  EXPECT_TRUE(logged("Description  : the job"));
}

}  // namespace
