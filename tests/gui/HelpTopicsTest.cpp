// F1 in a dialog opens the manual at that dialog's section; every section a
// dialog points at exists in the built manual.
#include <QDialog>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <fstream>
#include <sstream>

#include "engine/Folders.h"
#include "shell/Startup.h"
#include "shell/ui/CModuleDlg.h"
#include "shell/ui/HelpWindow.h"
#include "tests/gui/GuiTest.h"

namespace {

class HelpTopics : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::app();
    engine::SetProgramFolder(std::getenv("VX8_PROGRAM_DIR"));
    static bool installed = false;
    if (!installed) InstallHelpKey(guitest::app());
    installed = true;
  }

  // Presses F1 in `dialog` and returns the help window's browser.
  QTextBrowser* PressF1(QWidget& dialog) {
    dialog.show();
    guitest::app().processEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    guitest::app().processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = w->findChild<QTextBrowser*>("helpBrowser"); b && w->isVisible()) return b;
    for (QWidget* w : dialog.findChildren<QWidget*>())
      if (auto* b = w->findChild<QTextBrowser*>("helpBrowser"); b && w->isVisible()) return b;
    return nullptr;
  }
};

std::string ReadManual(const std::string& file) {
  std::ifstream in(engine::InProgramFolder("manual/" + file));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(HelpTopics, EveryDialogSectionExistsInTheManual) {
  ASSERT_FALSE(HelpTopicPages().isEmpty());
  for (const QString& page : HelpTopicPages()) {
    const QStringList parts = page.split('#');
    const std::string html = ReadManual(parts[0].toStdString());
    ASSERT_FALSE(html.empty()) << "no manual page " << parts[0].toStdString();
    if (parts.size() > 1) {
      EXPECT_NE(html.find("name=\"" + parts[1].toStdString() + "\""), std::string::npos)
          << page.toStdString() << ": no such section (was the heading renamed?)";
    }
  }
}

TEST_F(HelpTopics, F1InADialogOpensItsSection) {
  CModuleDlg options;
  QTextBrowser* browser = PressF1(options);
  ASSERT_NE(browser, nullptr) << "F1 opened no help window";
  EXPECT_TRUE(browser->source().toString().endsWith("user-interface.html#module-options"))
      << browser->source().toString().toStdString();
  EXPECT_TRUE(browser->toPlainText().contains("Module Options"));
  // The help window belongs to the dialog, or the dialog's modality would block it.
  EXPECT_EQ(browser->window()->parentWidget(), &options);
  guitest::saveShot(*browser->window(), "help-module-options.png");
  browser->window()->close();
}

TEST_F(HelpTopics, ADialogWithoutAClassOfItsOwnIsFoundByItsTitle) {
  QDialog machine;
  machine.setWindowTitle("Select Machine");
  QTextBrowser* browser = PressF1(machine);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->source().toString().endsWith("usb.html#finding-and-opening-the-machine"))
      << browser->source().toString().toStdString();
  browser->window()->close();
}

TEST_F(HelpTopics, ADialogWithoutASectionOpensTheContents) {
  QDialog other;
  other.setWindowTitle("Something else");
  EXPECT_TRUE(HelpPageFor(&other).isEmpty());
  QTextBrowser* browser = PressF1(other);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->source().toString().endsWith("manual/index.html")) << browser->source().toString().toStdString();
  browser->window()->close();
}

}  // namespace
