#include "shell/ui/HelpWindow.h"

#include <QDialog>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "engine/Folders.h"
#include "platform/Messages.h"

namespace {

QPointer<QDialog> g_HelpWindow;

}  // namespace

void OpenHelp(QWidget* parent) {
  const std::filesystem::path index = engine::InProgramFolder("manual/index.html");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(index, ec)) {
    ShowWarning("Unable to start help: the manual %s is missing.", index.string().c_str());
    return;
  }
  if (!g_HelpWindow) {
    auto* window = new QDialog(parent, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Vextor-8GX Help");
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName("helpBrowser");
    browser->setOpenExternalLinks(false);
    browser->setSource(QUrl::fromLocalFile(QString::fromStdString(index.string())));
    layout->addWidget(browser);
    window->resize(760, 600);
    g_HelpWindow = window;
  }
  g_HelpWindow->show();
  g_HelpWindow->raise();
  g_HelpWindow->activateWindow();
}
