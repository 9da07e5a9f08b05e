#pragma once
// Exchanges written once over the driver's primitives, so that every
// transport that composes them behaves the same on the wire.
#include <cstdint>
#include <initializer_list>
#include <string>

class CDrvBase;

// Programmer commands the interface itself uses.
inline constexpr int kCmdEcho = 0x4C;
inline constexpr int kCmdIdentify = 0x51;

// WriteCmd(cmd), then WriteData for each parameter; stops at the first
// failed step. Returns 1 when every step succeeded.
int ComposeWriteCmd(CDrvBase& drv, int cmd, std::initializer_list<int> params);

// The same steps followed by XferData(d, out); g_XferFailed ends at 1 on
// failure and 0 on success.
int ComposeWriteCmdXfer(CDrvBase& drv, int cmd, std::initializer_list<int> params, int d, std::uint8_t* out);

// Echo test: 0x55, 0xAA, 0x00, 0xFF through command 0x4C; all four rounds
// run, and every echo must match.
bool EchoTest(CDrvBase& drv);

// Identification check: the string must begin with the whole model name.
bool IdentityTest(CDrvBase& drv);

// Reads the identification string with one block read (empty when the
// request failed).
std::string ReadIdText(CDrvBase& drv);

// Reads the identification string with one block read and logs (level 1)
// the model name followed by the firmware text; returns that text.
std::string ShowIdText(CDrvBase& drv);
