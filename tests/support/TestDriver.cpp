/*
 * Implements a recording driver. Each primitive cycle goes through record(), which appends it to
 * cycles and decides from the failCycle indices whether it succeeds. Reads take bytes from the
 * queued script first, then from responder or idleByte. Multi-byte commands are built by the
 * shared composition helpers on top of this driver's own primitives, so they appear in cycles as
 * the primitives those helpers issue. trace() turns cycles into the compact text that tests
 * compare against.
 */
#include "tests/support/TestDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/DriverAlgorithms.h"
#include "driver/DriverGlobals.h"

namespace testsupport {

void TestDriver::queueReads(std::initializer_list<std::uint8_t> bytes) { reads_.insert(reads_.end(), bytes); }

void TestDriver::queueReads(std::span<const std::uint8_t> bytes) { reads_.insert(reads_.end(), bytes.begin(), bytes.end()); }

// Script bytes come first. Only when the script is empty is responder used (it receives the
// driver, so it can look at cycles), or idleByte if no responder is set; each such read is
// counted.
std::uint8_t TestDriver::nextRead() {
  if (!reads_.empty()) {
    const std::uint8_t b = reads_.front();
    reads_.pop_front();
    return b;
  }
  ++unscriptedReads;
  return responder ? responder(*this) : idleByte;
}

// index is the cycle's 0-based position before it is appended, so failCycle(2) makes the third
// recorded cycle return 0. g_XferFailed is rewritten on every cycle, so it reflects only the
// latest one.
int TestDriver::record(Cycle c) {
  const std::size_t index = cycles.size();
  cycles.push_back(std::move(c));
  const bool fail = std::find(failAt_.begin(), failAt_.end(), index) != failAt_.end();
  g_XferFailed = fail ? 1 : 0;
  return fail ? 0 : 1;
}

std::string TestDriver::trace() const {
  std::string out;
  char buf[48];
  for (const Cycle& c : cycles) {
    switch (c.op) {
      case Op::Cmd: std::snprintf(buf, sizeof buf, "C%02X", c.byte); break;
      case Op::Write: std::snprintf(buf, sizeof buf, "W%02X", c.byte); break;
      case Op::Read: std::snprintf(buf, sizeof buf, "R>%02X", c.byte); break;
      // Shows the byte written and then the byte answered, for example X00>55. An Xfer with no
      // data prints 00.
      case Op::Xfer: std::snprintf(buf, sizeof buf, "X%02X>%02X", c.data.empty() ? 0 : c.data[0], c.byte); break;
      case Op::BlockWrite: std::snprintf(buf, sizeof buf, "BW:%zu", c.data.size()); break;
      case Op::BlockRead: std::snprintf(buf, sizeof buf, "BR:%zu", c.data.size()); break;
      case Op::ProgramBlocks:
        std::snprintf(buf, sizeof buf, "PB:%dx%u/%02X", c.blockCount, c.blockSize, c.option);
        break;
      case Op::WaitReady: std::snprintf(buf, sizeof buf, "Y"); break;
      case Op::Reset: std::snprintf(buf, sizeof buf, "Z"); break;
      case Op::Flush: std::snprintf(buf, sizeof buf, "F"); break;
    }
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

int TestDriver::WriteCmd(int cmd) { return record(Cycle(Op::Cmd, static_cast<std::uint8_t>(cmd))); }
int TestDriver::WriteData(int d) { return record(Cycle(Op::Write, static_cast<std::uint8_t>(d))); }

int TestDriver::ReadData(std::uint8_t* out) {
  // The script byte is taken before the cycle is recorded, so a failed read still consumes it; out
  // is written only when the cycle succeeds.
  const std::uint8_t b = nextRead();
  const int ok = record(Cycle(Op::Read, b));
  if (ok && out) *out = b;
  return ok;
}

int TestDriver::XferData(int d, std::uint8_t* out) {
  const std::uint8_t b = nextRead();
  Cycle c(Op::Xfer, b);
  c.data = {static_cast<std::uint8_t>(d)};
  const int ok = record(std::move(c));
  if (ok && out) *out = b;
  return ok;
}

// These calls are delegated to the shared composition helpers, which send the command and
// parameter bytes through this driver's primitives, so each byte shows up as its own recorded
// cycle.
int TestDriver::WriteCmd1(int cmd, int p1) { return ComposeWriteCmd(*this, cmd, {p1}); }
int TestDriver::WriteCmd2(int cmd, int p1, int p2) { return ComposeWriteCmd(*this, cmd, {p1, p2}); }
int TestDriver::WriteCmd3(int cmd, int p1, int p2, int p3) { return ComposeWriteCmd(*this, cmd, {p1, p2, p3}); }
// Short-circuits: if the command cycle fails, no read is recorded and no script byte is used up.
int TestDriver::WriteCmdRead(int cmd, std::uint8_t* out) { return WriteCmd(cmd) && ReadData(out) ? 1 : 0; }
int TestDriver::WriteCmdXfer(int cmd, int d, std::uint8_t* out) { return ComposeWriteCmdXfer(*this, cmd, {}, d, out); }
int TestDriver::WriteCmd1Xfer(int cmd, int p1, int d, std::uint8_t* out) {
  return ComposeWriteCmdXfer(*this, cmd, {p1}, d, out);
}
int TestDriver::WriteCmd2Xfer(int cmd, int p1, int p2, int d, std::uint8_t* out) {
  return ComposeWriteCmdXfer(*this, cmd, {p1, p2}, d, out);
}

int TestDriver::WaitReady() { return record(Cycle(Op::WaitReady)); }

int TestDriver::WriteBlock(const void* buf, int len) {
  Cycle c(Op::BlockWrite);
  // A zero or negative len records an empty block and never reads buf.
  if (len > 0) c.data.assign(static_cast<const std::uint8_t*>(buf), static_cast<const std::uint8_t*>(buf) + len);
  return record(std::move(c));
}

int TestDriver::ReadBlock(void* buf, int len) {
  Cycle c(Op::BlockRead);
  // Each byte is drawn from the read script in order, so a 16-byte block consumes 16 queued bytes
  // before the cycle is recorded.
  for (int i = 0; i < len; ++i) c.data.push_back(nextRead());
  const int ok = record(c);
  if (ok && len > 0) std::memcpy(buf, c.data.data(), static_cast<std::size_t>(len));
  return ok;
}

int TestDriver::ProgramBlocks(const void* buf, std::uint16_t blockSize, int* count, int* failed,
                              std::uint8_t* failByte, std::uint8_t option) {
  Cycle c(Op::ProgramBlocks);
  c.blockSize = blockSize;
  c.blockCount = *count;
  c.option = option;
  // A negative count copies nothing. Otherwise count × blockSize bytes are recorded; for example,
  // 4 blocks of 1 byte record 4 bytes.
  const std::size_t bytes = static_cast<std::size_t>(std::max(*count, 0)) * blockSize;
  c.data.assign(static_cast<const std::uint8_t*>(buf), static_cast<const std::uint8_t*>(buf) + bytes);
  const int total = *count;
  const int ok = record(std::move(c));
  *failed = 0;
  // A queued result is consumed even when the block it names is out of range. Example: count 4
  // with failingBlock 1 gives failed 1 and count 4 − 1 − 1 = 2, the blocks after the failing one.
  // failingBlock 4 or −1 leaves every block accepted.
  if (!programResults_.empty()) {
    const ProgramResult r = programResults_.front();
    programResults_.pop_front();
    if (r.failingBlock >= 0 && r.failingBlock < total) {
      *failed = 1;
      *count = total - r.failingBlock - 1;
      *failByte = r.failByte;
    }
  }
  return ok;
}

void TestDriver::ResetHardware() {
  // Records two cycles, Z followed by Y, and ignores whether either one fails.
  record(Cycle(Op::Reset));
  WaitReady();
}

bool TestDriver::CheckEcho() { return EchoTest(*this); }
bool TestDriver::CheckId() { return IdentityTest(*this); }
// The port argument is ignored; the result is whatever the test set in connectModel.
int TestDriver::Connect(int) { return connectModel; }

int TestDriver::ShowId() {
  // Keeps the text built by the shared helper so tests can inspect it, and always reports success.
  lastShownId = ShowIdText(*this);
  return 1;
}

int TestDriver::Flush() { return record(Cycle(Op::Flush)); }

}  // namespace testsupport
