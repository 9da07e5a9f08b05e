#pragma once
// "Set Parallel Port": the port choice as the dialog edits it. Five radio
// buttons (Auto Search, LPT1, LPT2, LPT3, and one for the I/O address in
// the edit field, hexadecimal). OK checks the address (0 to FFFFFFh) and
// writes the choice back.
#include <string>
#include <string_view>

#include "driver/lpt/PortChoice.h"
#include "platform/Ui.h"

namespace lpt {

class SetIOPortModel : public platform::ModalDialog {
 public:
  static constexpr int kDialogId = 109;
  static constexpr int kAutoSearch = 0, kUserAddressRadio = 4;

  explicit SetIOPortModel(const PortChoice& choice);

  int id() const override { return kDialogId; }
  std::string_view caption() const override { return "Set Parallel Port"; }
  // Checks the address; on success the choice() holds the new choice.
  bool accept() override;

  int radio = 0;            // 0 Auto Search, 1-3 LPT1-LPT3, 4 the address
  std::string addressText;  // hexadecimal
  const PortChoice& choice() const { return choice_; }

 private:
  PortChoice choice_;
};

}  // namespace lpt
