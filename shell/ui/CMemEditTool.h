#pragma once
// The range tools of the buffer editor: "Buffer Fill" (115), "Buffer Copy"
// (116) and "Word Swap" (117). The three dialogs differ only in their
// fields, so this one class shows any of them; the fields are read and
// checked by MemEditToolModel.
#include <QDialog>
#include <vector>

#include "buffer/MemEditToolModel.h"

class QLineEdit;

class CMemEditTool : public QDialog {
  Q_OBJECT
 public:
  explicit CMemEditTool(MemEditToolModel& model, QWidget* parent = nullptr);
  QLineEdit* Field(std::size_t index) const { return edits_.at(index); }

 public slots:
  void accept() override;

 private:
  MemEditToolModel& model_;
  std::vector<QLineEdit*> edits_;
};
