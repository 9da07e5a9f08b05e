#pragma once
// "Select Machine": shown when two or more programmers answer on USB. One
// row per machine (its machine ID text), the first selected; OK or a double
// click takes the selected row. There is no way to cancel: a machine must
// be chosen.
#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

class CSMachine : public QDialog {
  Q_OBJECT
 public:
  CSMachine(const std::vector<std::string>& machines, QWidget* parent = nullptr);

  // The chosen row (after exec()).
  int chosenRow() const { return chosen_; }
  QListWidget* list() const { return list_; }
  QPushButton* okButton() const { return ok_; }

  // Shows the dialog modally and returns the chosen row.
  static int choose(const std::vector<std::string>& machines, QWidget* parent = nullptr);

 public slots:
  void reject() override {}  // Escape and the close button do nothing

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void take();

  QListWidget* list_;
  QPushButton* ok_;
  int chosen_ = 0;
};
