/*
 * Holds the Set Parallel Port choice as the dialog edits it. The constructor turns a PortChoice
 * into a radio index and hexadecimal text, and accept() checks the text and writes the radio and
 * address back into its own copy, which choice() exposes.
 */
#include "driver/lpt/SetIOPortModel.h"

#include <cstdlib>

#include "platform/Format.h"
#include "platform/Messages.h"

namespace lpt {

namespace {
constexpr unsigned long kMaxAddress = 0xFFFFFF;
}

SetIOPortModel::SetIOPortModel(const PortChoice& choice) : choice_(choice) {
  // A fixedPort of 0 means Auto Search; otherwise the radio is lptIndex + 1, so lptIndex 2 shows
  // radio 3.
  radio = choice.fixedPort == 0 ? kAutoSearch : choice.lptIndex + 1;
  addressText = platform::formatMessage("%X", static_cast<unsigned>(choice.userAddress));
}

bool SetIOPortModel::accept() {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(addressText.c_str(), &end, 16);
  // strtoull accepts a leading minus and wraps it, so '-' is rejected explicitly. end must reach
  // the terminator, so "3BCx" fails.
  const bool valid = !addressText.empty() && end && *end == '\0' && addressText.find('-') == std::string::npos &&
                     value <= kMaxAddress;
  if (!valid) {
    ShowWarning("Value must be in the range %lXh(%ld) to %lXh(%ld).", 0ul, 0l, kMaxAddress,
                static_cast<long>(kMaxAddress));
    return false;
  }
  if (radio == kAutoSearch) {
    choice_.fixedPort = 0;
    choice_.lptIndex = 0;
  } else {
    choice_.fixedPort = 1;
    choice_.lptIndex = radio - 1;
  }
  choice_.userAddress = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace lpt
