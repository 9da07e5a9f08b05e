#pragma once
// "Buffer Edit" (dialog 114): the address column, hex and character panes,
// the current address and the scroll bar over the editor's page; the radix,
// range tools, search, undo and the range checksum. Keyboard first: Tab
// moves between the panes and on to the buttons, every button has its
// mnemonic, Esc closes. All logic is in MemEditDialogModel.
#include <QDialog>
#include <QLineEdit>
#include <optional>

#include "buffer/MemEditDialogModel.h"

class CMemEditAddress;
class CMemEditCurAddr;
class CMemEditHexData;
class CMemEditText;
class QCheckBox;
class QGroupBox;
class QLabel;
class QScrollBar;

// The "From Address" and "To Address" boxes (controls 1205, 1206): leaving
// one recomputes the checksum of the range.
class CFocusEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
  std::function<void()> left;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

class CMemEditDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CMemEditDialog(MemEditDialogModel& model, QWidget* parent = nullptr);
  ~CMemEditDialog() override;

  CMemEditHexData* HexPane() const { return hex_; }
  CMemEditText* TextPane() const { return text_; }
  CMemEditAddress* AddressPane() const { return address_; }
  QScrollBar* ScrollBar() const { return scroll_; }

  // Redraws every pane and label from the model.
  void Refresh();

 public slots:
  void accept() override;

 private:
  // Runs a button's action with the boxes' texts handed to the model first.
  void Press(const std::function<void()>& action);
  void BoxLeft();
  void TakeBoxes();
  void FocusRefusedBox();
  void ScrollAction(int action);

  MemEditDialogModel& model_;
  CMemEditAddress* address_;
  CMemEditHexData* hex_;
  CMemEditText* text_;
  CMemEditCurAddr* curAddr_;
  QLabel* addressLabel_;
  QLabel* curAddrLabel_;
  QScrollBar* scroll_;
  QGroupBox* checksum_;
  CFocusEdit* from_;
  CFocusEdit* to_;
  QCheckBox* sync_;
  bool checking_ = false;
};

// Runs the dialog of an editor model (114 "Buffer Edit", 115-117 the range
// tools, 118 "Buffer Search"): the result (true for OK), or nothing when
// the dialog is not the editor's. For the GUI's platform::Ui::runDialog.
std::optional<bool> RunMemEditDialog(platform::ModalDialog& dialog, QWidget* parent);
