/*
 * Builds the programmer's multi-step exchanges from the driver's virtual primitives: a command
 * with parameter bytes, the four-pattern echo test, and reads of the identification string. The
 * identification request is command kCmdIdentify with 0xAA and 0x55, whose final transfer returns
 * the string's length. IdentityTest then compares the string with the decoded model name, and
 * ReadIdText and ShowIdText fetch it with one ReadBlock. Only ComposeWriteCmdXfer sets
 * g_XferFailed here; the others rely on what the driver calls set.
 */
#include "driver/DriverAlgorithms.h"

#include <array>
#include <cstring>

#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "driver/ModelCode.h"
#include "platform/Messages.h"

namespace {

constexpr int kIdRequest1 = 0xAA;
constexpr int kIdRequest2 = 0x55;

// Asks for the identification string; its length comes back.
bool requestId(CDrvBase& drv, std::uint8_t& length) {
  // Cleared first so a driver that does not write the out byte reads as an empty answer.
  length = 0;
  return drv.WriteCmd2Xfer(kCmdIdentify, kIdRequest1, kIdRequest2, 0, &length) != 0;
}

}  // namespace

int ComposeWriteCmd(CDrvBase& drv, int cmd, std::initializer_list<int> params) {
  if (!drv.WriteCmd(cmd)) return 0;
  for (int p : params)
    if (!drv.WriteData(p)) return 0;
  return 1;
}

int ComposeWriteCmdXfer(CDrvBase& drv, int cmd, std::initializer_list<int> params, int d, std::uint8_t* out) {
  // The && short-circuits, so XferData runs only after the command and every parameter byte went
  // out.
  const bool ok = ComposeWriteCmd(drv, cmd, params) && drv.XferData(d, out);
  g_XferFailed = ok ? 0 : 1;
  return ok ? 1 : 0;
}

bool EchoTest(CDrvBase& drv) {
  bool pass = true;
  for (std::uint8_t pattern : {0x55, 0xAA, 0x00, 0xFF}) {
    std::uint8_t echo = static_cast<std::uint8_t>(~pattern);  // a failed transfer never matches
    // Uses the transport's combined WriteCmd1Xfer (command, pattern, then a 0 clocked out while
    // the echo comes back), so the transport's own sequence is what gets tested.
    if (!drv.WriteCmd1Xfer(kCmdEcho, pattern, 0, &echo) || echo != pattern) pass = false;
  }
  return pass;
}

bool IdentityTest(CDrvBase& drv) {
  std::uint8_t length = 0;
  if (!requestId(drv, length)) return false;
  std::array<std::uint8_t, 256> text{};
  // length is a uint8_t, so at most 255 bytes land in the 256-byte array. A failed transfer stops
  // the loop and leaves the rest zero.
  for (int j = 0; j < length; ++j)
    if (!drv.XferData(0, &text[static_cast<std::size_t>(j)])) break;
  const std::string& model = ProgrammerModelName();
  // Only the first model.size() bytes are compared. For example, a 20-byte answer that begins with
  // the 10-byte name passes, and a 9-byte answer fails before memcmp.
  return length >= model.size() && std::memcmp(text.data(), model.data(), model.size()) == 0;
}

std::string ReadIdText(CDrvBase& drv) {
  std::array<char, 257> text{};
  std::uint8_t length = 0;
  // A zero length counts as no text, so the block read is skipped and the result is empty.
  if (!requestId(drv, length) || length == 0 || !drv.ReadBlock(text.data(), length)) return {};
  return std::string(text.data(), length);
}

std::string ShowIdText(CDrvBase& drv) {
  std::array<char, 257> text{};  // one byte more than the longest answer keeps it terminated
  std::uint8_t length = 0;
  if (requestId(drv, length) && length > 0) drv.ReadBlock(text.data(), length);
  const std::string& model = ProgrammerModelName();
  // Takes the text after the first model.size() bytes up to the first NUL, without checking that
  // those bytes are the name. For example, a 16-byte answer with a 10-byte name yields its last 6
  // bytes, and a failed read leaves zeros, so the firmware text is empty.
  const std::string firmware = length > model.size() ? std::string(text.data() + model.size()) : std::string();
  std::string shown = model + firmware;
  LogMessage(1, "%s", shown.c_str());
  return shown;
}
