/*
 * Drives the programmer through a USB bridge. SelectBridge finds which of the two bridge flavours
 * answers, Connect lists the machines and picks one, and EnsureOpen reopens the chosen machine by
 * serial when it is not attached. Outside the direct transfer mode, register traffic is batched as
 * op/value pairs in queue_ and sent by Flush; in direct mode it goes out at once as a bridge
 * exchange. Every direct, block or write-then-read operation flushes the batch first, so the
 * programmer sees bytes in call order. Results come back as 1 or 0 and are mirrored in
 * g_XferFailed.
 */
#include "driver/usb/CDrvUSB.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "driver/DriverAlgorithms.h"
#include "driver/DriverGlobals.h"
#include "platform/Ui.h"

using namespace usb;

namespace {
constexpr std::uint8_t kOpCommand = 1;
constexpr std::uint8_t kOpData = 2;
constexpr std::uint8_t kOpRead = 3;
constexpr std::uint8_t kOpReadAlt = 4;
// Response offset of the status record's byte that marks a failed link.
constexpr std::size_t kLinkFailureByte = 16;

std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t hi(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

// The program folder comes from /proc/self/exe; if that link cannot be read, the current directory
// is used.
std::filesystem::path executableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : exe.parent_path();
}
}  // namespace

CDrvUSB::CDrvUSB(std::unique_ptr<UsbBackend> backend)
    : backend_(std::move(backend)), cy_(*backend_, link_), ez_(*backend_, link_) {
  link_.firmwarePath = executableFolder() / kBridgeFirmwareFile;
}

CDrvUSB::~CDrvUSB() = default;

void CDrvUSB::SetProgramFolder(const std::filesystem::path& folder) {
  link_.firmwarePath = folder / kBridgeFirmwareFile;
  // The cached firmware is dropped along with the old path.
  link_.firmware.clear();
}

int CDrvUSB::Fail() {
  // Every failing path returns 0 and sets g_XferFailed to 1, and the successful paths set it back
  // to 0.
  g_XferFailed = 1;
  return 0;
}

int CDrvUSB::Exchange(std::initializer_list<std::uint8_t> bytes) {
  if (!bridge_ || !bridge_->Exchange(bytes)) return Fail();
  g_XferFailed = 0;
  return 1;
}

// ---- batching ----

int CDrvUSB::Queue(std::uint8_t op, std::uint8_t value) {
  // The batch is flushed once fewer than four bytes remain, because a pair plus the terminator
  // Flush writes at queue_[fill_] must still fit. With a packet size of 64, a pair that would
  // start at 60 triggers a flush first.
  if (fill_ >= link_.packetSize - 4 && !Flush()) return 0;
  queue_[static_cast<std::size_t>(fill_)] = op;
  queue_[static_cast<std::size_t>(fill_) + 1] = value;
  fill_ += 2;
  // Clearing idle_ marks the batch as unsent, so Flush has something to send.
  idle_ = false;
  g_XferFailed = 0;
  return 1;
}

int CDrvUSB::Flush() {
  // The terminator is written even when idle, so queue_ always ends at fill_.
  queue_[static_cast<std::size_t>(fill_)] = 0x00;
  if (idle_) return 1;
  const int queued = fill_;
  // Only the last queued op decides whether the reply carries a read-back byte.
  const std::uint8_t lastOp = queued >= 2 ? queue_[static_cast<std::size_t>(queued) - 2] : 0;
  link_.request[0] = 0x2C;
  // queued + 1 copies the zero terminator too, behind the leading command byte.
  std::copy_n(queue_.begin(), queued + 1, link_.request.begin() + 1);
  const bool sent = bridge_ && bridge_->SendCommand() && bridge_->ReceiveResponse();
  // The batch is discarded whether or not the send worked; a failed batch is not resent.
  fill_ = 0;
  idle_ = true;
  if (!sent || link_.status() == 0) return Fail();
  g_XferFailed = 0;
  // ReadData flushes right after queuing a read, so a read op is always the last one in its batch
  // and response[2] belongs to it.
  if (lastOp == kOpRead || lastOp == kOpReadAlt) readBack_ = link_.response[2];
  return 1;
}

// Queued bytes that did not reach the programmer make whatever follows
// them meaningless: the failure is the caller's answer, and the exchange
// that was to follow is not sent.
bool CDrvUSB::FlushFirst() { return Flush() != 0; }

int CDrvUSB::Direct(std::initializer_list<std::uint8_t> bytes) {
  if (!FlushFirst()) return Fail();
  return Exchange(bytes);
}

int CDrvUSB::WriteCmd(int cmd) {
  // Outside direct mode the command is only queued, so success here means queued, not delivered.
  if (!XferModeIsDirect(g_XferMode)) return Queue(kOpCommand, lo(cmd));
  return Direct({0x00, lo(cmd)});
}

int CDrvUSB::WriteData(int d) {
  if (!XferModeIsDirect(g_XferMode)) return Queue(kOpData, lo(d));
  return Direct({0x01, lo(d)});
}

int CDrvUSB::ReadData(std::uint8_t* out) {
  if (!XferModeIsDirect(g_XferMode)) {
    // The read op is queued and flushed at once, because its value is needed now.
    if (!Queue(kOpRead, 0)) return 0;
    if (!Flush()) return 0;
    *out = readBack_;
    return 1;
  }
  if (!Direct({0x02})) return 0;
  *out = link_.response[2];
  return 1;
}

int CDrvUSB::WaitReady() { return Direct({0x03}); }

int CDrvUSB::WriteCmd1(int cmd, int p1) { return ComposeWriteCmd(*this, cmd, {p1}); }
int CDrvUSB::WriteCmd2(int cmd, int p1, int p2) { return ComposeWriteCmd(*this, cmd, {p1, p2}); }
int CDrvUSB::WriteCmd3(int cmd, int p1, int p2, int p3) { return ComposeWriteCmd(*this, cmd, {p1, p2, p3}); }
int CDrvUSB::WriteCmdXfer(int cmd, int d, std::uint8_t* out) { return ComposeWriteCmdXfer(*this, cmd, {}, d, out); }
int CDrvUSB::WriteCmd1Xfer(int cmd, int p1, int d, std::uint8_t* out) {
  return ComposeWriteCmdXfer(*this, cmd, {p1}, d, out);
}
int CDrvUSB::WriteCmd2Xfer(int cmd, int p1, int p2, int d, std::uint8_t* out) {
  return ComposeWriteCmdXfer(*this, cmd, {p1, p2}, d, out);
}

// ---- write-then-read ----

namespace {
int writeThenRead(CUsb8GX* bridge, UsbLink& link, std::uint8_t value, std::uint8_t readCode, std::uint8_t* out) {
  if (!bridge) return 0;
  bridge->Exchange({0x29, 0xAA, 0x55, 0x00, value});  // its answer is not checked
  // The read request goes out even if the write exchange failed; only the read's own send and
  // receive decide the result.
  link.setRequest({readCode, 0x01, 0x00});
  if (!bridge->SendCommand() || !bridge->ReceiveResponse()) return 0;
  *out = link.response[0];
  return 1;
}
}  // namespace

int CDrvUSB::XferData(int d, std::uint8_t* out) {
  if (!FlushFirst()) return Fail();
  if (!writeThenRead(bridge_, link_, lo(d), 0x06, out)) return Fail();
  g_XferFailed = 0;
  return 1;
}

int CDrvUSB::WriteCmdRead(int cmd, std::uint8_t* out) {
  if (!FlushFirst()) return Fail();
  if (!writeThenRead(bridge_, link_, lo(cmd), 0x0E, out)) return Fail();
  g_XferFailed = 0;
  return 1;
}

// ---- blocks ----

int CDrvUSB::Block(std::uint8_t code, bool toProgrammer, void* buf, int len) {
  if (!FlushFirst()) return Fail();
  // A zero or negative length succeeds without contacting the bridge, but only after the batch has
  // been flushed.
  if (len <= 0) {
    g_XferFailed = 0;
    return 1;
  }
  if (!bridge_) return Fail();
  // The length is sent as whole packets plus a remainder: 150 bytes with 64-byte packets give q =
  // 2 and r = 22.
  const int q = len / link_.packetSize;
  const int r = len % link_.packetSize;
  if (toProgrammer)
    link_.setRequest({code, lo(q), hi(q), lo(r), hi(r)});
  else
    link_.setRequest({code, lo(q), hi(q), lo(r), hi(r), 0x00});
  // The bridge sends no answer; a transfer that fails is still reported at
  // once, so a dropped link never passes for moved data.
  const bool ok = bridge_->SendCommand() && (toProgrammer ? bridge_->BulkWrite(buf, len) : bridge_->BulkRead(buf, len));
  if (!ok) return Fail();
  g_XferFailed = 0;
  return 1;
}

int CDrvUSB::WriteBlock(const void* buf, int len) { return Block(0x44, true, const_cast<void*>(buf), len); }

int CDrvUSB::ReadBlock(void* buf, int len) { return Block(0x43, false, buf, len); }

int CDrvUSB::ProgramBlocks(const void* buf, std::uint16_t blockSize, int* count, int* failed, std::uint8_t* failByte,
                           std::uint8_t option) {
  if (!FlushFirst()) return Fail();
  if (!bridge_) return Fail();
  // The block count is clamped to what the 16-bit field can carry, and buf must hold blockSize
  // times that many bytes.
  const int n = std::clamp(*count, 0, 0xFFFF);
  link_.setRequest({0x49, lo(n), hi(n), option, lo(blockSize), hi(blockSize)});
  const bool moved = bridge_->SendCommand() && bridge_->BulkWrite(buf, static_cast<int>(blockSize) * n) &&
                     bridge_->ReceiveResponse();
  // A nonzero status after the full transfer means every block was programmed.
  if (moved && link_.status() != 0) {
    *failed = 0;
    g_XferFailed = 0;
    return 1;
  }
  if (!moved) return Fail();
  *failed = 1;
  *failByte = link_.response[6];
  // On a device failure the bridge reports the failing byte and a down counter. count becomes that
  // counter less one, never below zero, so a counter of 5 gives 4.
  const int downCounter = link_.response[2] | (link_.response[3] << 8);
  *count = std::max(0, downCounter - 1);
  // The bridge status record tells a device failure from a broken link.
  if (!bridge_->Exchange({0x29, 0xAA, 0x55, 0xFF}) || link_.response[kLinkFailureByte] == 1) return Fail();
  g_XferFailed = 0;
  return 1;
}

// ---- reset and checks ----

int CDrvUSB::SetLines(std::uint8_t lines) {
  // lines_ is stored before the exchange, so it holds the requested value even if sending fails.
  lines_ = lines;
  return Exchange({0x2A, 0xAA, 0x55, 0x01, lines});
}

void CDrvUSB::ResetHardware() {
  // Pending batched bytes go out before the reset sequence.
  Flush();
  if (bridge_) {
    link_.setRequest({0x2A, 0xAA, 0x55, 0x02});
    if (bridge_->SendCommand()) bridge_->ReceiveResponse();
  }
  struct Step {
    std::uint8_t lines;
    std::uint32_t waitMs;
  };
  // Each step sets the lines and then waits through backend_->sleepMs rather than sleeping
  // directly; the sequence waits 1350 ms in all.
  const Step steps[] = {{0x70, 10}, {0x50, 10}, {0x10, 300}, {0x50, 10}, {0x70, 10}, {0xF0, 10 + 1000}};
  for (const Step& s : steps) {
    SetLines(s.lines);
    backend_->sleepMs(s.waitMs);
  }
  WaitReady();
}

bool CDrvUSB::CheckEcho() { return EchoTest(*this); }

bool CDrvUSB::CheckId() { return IdentityTest(*this); }

int CDrvUSB::ShowId() {
  const std::string text = ShowIdText(*this);
  if (platform::Ui* ui = platform::currentUi()) ui->setSystemInfoLine(2, text);
  return 1;
}

void CDrvUSB::SendBridgeSync(int flag) {
  // A zero flag sends nothing and leaves g_XferFailed as it was.
  if (flag) Exchange({0x2A, 0xAA, 0x55, 0x02});
}

// ---- finding the machine ----

bool CDrvUSB::SelectBridge() {
  // cy_ is tried before ez_, and the first device that identifies as the programmer's bridge wins.
  // The device is closed again either way, and only bridge_ remembers the flavour.
  for (CUsb8GX* flavour : {static_cast<CUsb8GX*>(&cy_), static_cast<CUsb8GX*>(&ez_)}) {
    for (int index = 0; index <= kMachineSlots; ++index) {
      if (!flavour->OpenIndex(index)) {
        // The loop runs through kMachineSlots inclusive. A failed open at or past the backend's
        // device count ends this flavour's scan; below that count the slot is just skipped.
        if (index >= backend_->deviceCount()) break;  // no devices beyond the list
        continue;
      }
      const bool found = flavour->IsProgrammerBridge();
      flavour->CloseDevice();
      if (found) {
        bridge_ = flavour;
        return true;
      }
    }
  }
  return false;
}

int CDrvUSB::Connect(int) {
  machineSelected_ = false;
  if (!bridge_) return 0;
  // The previous machine is let go and the table cleared before probing, so no stale entry
  // survives.
  bridge_->ReleaseBridge();
  auto& table = bridge_->machineTable();
  for (MachineEntry& e : table) e = MachineEntry{};
  // The lock covers probing and opening, and it is released before the echo and identity checks.
  if (!lock_.acquire(lockPath_)) return 0;

  int count = 0;
  for (int index = 0; index < kMachineSlots && count < kMachineSlots; ++index) {
    // Found devices are packed at the front, because count advances only on success: a miss at
    // index 1 lets index 2 fill slot 1, and a miss clears that slot's serial.
    if (bridge_->ProbeDevice(index, &table[static_cast<std::size_t>(count)].serial))
      table[static_cast<std::size_t>(count++)].deviceIndex = static_cast<std::uint8_t>(index);
    else
      table[static_cast<std::size_t>(count)].serial = SerialRecord{};
  }
  int row = 0;
  // The user is asked only when two or more machines answered; otherwise row 0 is used.
  if (count >= 2) {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) rows.push_back(table[static_cast<std::size_t>(i)].serial.text());
    // The answer is clamped, so a row out of range still picks a listed machine. Without a UI, row
    // 0 stays.
    if (platform::Ui* ui = platform::currentUi()) row = std::clamp(ui->chooseMachine(rows), 0, count - 1);
  }
  MachineEntry& selected = bridge_->selectedMachine();
  selected = table[static_cast<std::size_t>(row)];
  if (bridge_->OpenForWork(selected.deviceIndex)) {
    machineSelected_ = true;
    machineId_ = selected.serial.text();
  }
  lock_.release(true);
  // The result is 6 only when the open, the echo check and the identity check all pass; otherwise
  // it is 0.
  return machineSelected_ && CheckEcho() && CheckId() ? 6 : 0;
}

bool CDrvUSB::CheckConnection() { return EnsureOpen() && CheckEcho() && CheckId(); }

bool CDrvUSB::EnsureOpen() {
  // g_XferFailed is reset on entry, so an earlier failure does not carry into this check.
  g_XferFailed = 0;
  if (!bridge_) return false;
  if (!bridge_->IsAttached()) {
    if (!lock_.acquire(lockPath_)) return false;
    MachineEntry& selected = bridge_->selectedMachine();
    const SerialRecord wanted = selected.serial;
    const int found = bridge_->FindBySerial(&wanted);
    bool opened = false;
    // FindBySerial packs its result: bit 0 means found and the bits from 8 up give the device
    // index, so 0x0301 means device 3.
    if (found & 1) {
      selected.deviceIndex = static_cast<std::uint8_t>(found >> 8);
      selected.serial = wanted;
      opened = bridge_->OpenForWork(selected.deviceIndex);
    }
    lock_.release(false);
    // An attached bridge skips the lock and the lookup entirely.
    if (!opened) return false;
  }
  return true;
}

void CDrvUSB::ReleaseBridge() {
  if (bridge_) bridge_->ReleaseBridge();
}
