#pragma once
// Help: the HTML manual of the program folder (the docs rendered at build
// time) in a browser window of its own, kept open beside the main window.
// F1 in a dialog opens the manual at that dialog's page.
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

// Opens the manual at `page` ("device-selection.html#the-change-device-dialog";
// empty: the contents), or brings its window to the front there. A missing
// manual is said in a message box; nothing else changes.
void OpenHelp(QWidget* parent, const QString& page = {});

// The manual page of a window: the topic of its dialog (by class, or by
// title for a dialog without a class of its own), else empty (the contents).
QString HelpPageFor(const QWidget* window);

// Every manual page a dialog points at, for checking that it exists.
QStringList HelpTopicPages();

// F1 in any dialog of the program opens the manual at the dialog's page
// (the main window's F1 is its Help command).
void InstallHelpKey(QApplication& app);
