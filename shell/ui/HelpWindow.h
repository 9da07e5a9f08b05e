#pragma once
// Help: the HTML manual of the program folder (the docs rendered at build
// time) in a browser window of its own, kept open beside the main window.
class QWidget;

// Opens the manual at its contents page, or brings its window to the front.
// A missing manual is said in a message box; nothing else changes.
void OpenHelp(QWidget* parent);
