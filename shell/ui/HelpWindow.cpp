#include "shell/ui/HelpWindow.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "engine/Folders.h"
#include "platform/Messages.h"

namespace {

QPointer<QDialog> g_HelpWindow;

// The one table of dialog help topics: a dialog with a page in the manual
// gets a row (its class name, or its title when it has no class of its own).
struct HelpTopic {
  const char* dialog;
  const char* page;
};
constexpr HelpTopic kHelpTopics[] = {
    {"CSelDevDialog", "device-selection.html#the-change-device-dialog"},
    {"CLoadFileDialog", "data-files.html#load-and-save"},
    {"CSaveBufDialog", "data-files.html#load-and-save"},
    {"Select Machine", "usb.html#finding-and-opening-the-machine"},
    {"CModuleDlg", "user-interface.html#module-options"},
    {"CWorkDialog", "user-interface.html#the-progress-dialog"},
};

class HelpKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1 ||
        static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* window = widget ? widget->window() : nullptr;
    // Only dialogs of the program (the help window itself excepted): the
    // main window's F1 is its menu command.
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog || dialog == g_HelpWindow) return false;
    OpenHelp(dialog, HelpPageFor(dialog));
    return true;
  }
};

}  // namespace

QString HelpPageFor(const QWidget* window) {
  if (!window) return {};
  const QString cls = QString::fromLatin1(window->metaObject()->className());
  for (const HelpTopic& t : kHelpTopics)
    if (cls == QLatin1String(t.dialog) || window->windowTitle() == QLatin1String(t.dialog))
      return QString::fromLatin1(t.page);
  return {};
}

QStringList HelpTopicPages() {
  QStringList pages;
  for (const HelpTopic& t : kHelpTopics) pages << QString::fromLatin1(t.page);
  return pages;
}

void InstallHelpKey(QApplication& app) { app.installEventFilter(new HelpKeyFilter(&app)); }

void OpenHelp(QWidget* parent, const QString& page) {
  const std::filesystem::path index = engine::InProgramFolder("manual/index.html");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(index, ec)) {
    ShowWarning("Unable to start help: the manual %s is missing.", index.string().c_str());
    return;
  }
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(index.string()));
  if (!page.isEmpty()) {
    const QUrl target = url.resolved(QUrl(page));
    // A page that is not there (yet) falls back to the contents.
    if (std::filesystem::is_regular_file(target.toLocalFile().toStdString(), ec)) url = target;
  }
  // A window opened while a dialog is modal must belong to that dialog, or
  // the dialog's modality blocks it: a help window of another owner goes.
  if (g_HelpWindow && g_HelpWindow->parentWidget() != parent) {
    g_HelpWindow->hide();
    g_HelpWindow->deleteLater();
    g_HelpWindow = nullptr;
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
    layout->addWidget(browser);
    window->resize(760, 600);
    g_HelpWindow = window;
  }
  if (auto* browser = g_HelpWindow->findChild<QTextBrowser*>("helpBrowser")) browser->setSource(url);
  g_HelpWindow->show();
  g_HelpWindow->raise();
  g_HelpWindow->activateWindow();
}
