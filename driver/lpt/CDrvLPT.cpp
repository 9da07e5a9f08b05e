/*
 * Carries the driver interface over a parallel port in two layers. The command operations fill the
 * shared parameter record params_ and call the current plug-in through Send. Transact then follows
 * a row of status-driven resume messages, while BlockTransact loops on a "more" status, and read
 * bytes come back in params_.result. The port layer claims the port through the backend, saves and
 * restores the control and extended-control registers, and drives single EPP, byte-mode or
 * standard-mode cycles on the registers for mode detection and identification. Startup claims a
 * port and opens both plug-ins; Connect then detects the mode, identifies the model and picks the
 * EPP or byte plug-in.
 */
#include "driver/lpt/CDrvLPT.h"

#include <cstring>
#include <string_view>

#include "driver/DriverAlgorithms.h"
#include "driver/DriverGlobals.h"
#include "driver/ModelCode.h"
#include "driver/lpt/CPortPlugIn.h"
#include "platform/Messages.h"

using namespace lpt;

namespace {
// Keeps only the low 8 bits, since byte arguments arrive as int.
std::uint8_t lo(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Extended-control-register values that choose the port mode.
constexpr std::uint8_t kEcrEpp = 0x94;
constexpr std::uint8_t kEcrByte = 0x35;
constexpr std::uint8_t kEcrStandard = 0x14;
constexpr std::uint8_t kCtlIdle = 0xC4;
constexpr int kStatusWaitMs = 10;
constexpr std::uint32_t kMinPlugInVersion = 163;

bool startsWith(std::string_view text, std::string_view name) { return text.substr(0, name.size()) == name; }
}  // namespace

CDrvLPT::CDrvLPT(std::unique_ptr<PortBackend> backend) : backend_(std::move(backend)) {
  // The default factory makes one CPortPlugIn per flavour. OpenPlugIns calls it once with epp true
  // and once with false, and keeps both.
  factory_ = [](bool epp, PortBackend& port, const OpenData& open) -> std::unique_ptr<PlugIn> {
    return std::make_unique<CPortPlugIn>(epp ? PlugInFlavour::Epp : PlugInFlavour::Byte, port, open);
  };
}

CDrvLPT::~CDrvLPT() {
  // Same order as Shutdown: the plug-ins go first, then the saved registers are written back and
  // the port is released.
  ClosePlugIns();
  UnregisterPort();
}

int CDrvLPT::Fail() {
  // Lets transport methods end with return Fail(), leaving the failure in g_XferFailed.
  g_XferFailed = 1;
  return 0;
}

// ---- the plug-in call protocol ----

int CDrvLPT::Send(Msg message) {
  // Without a current plug-in there is no exchange, and -1 means failure. A busy status repeats
  // the same message until the answer changes or the caller's watchdog expires. Expired stays true
  // until the next Arm, so a watchdog that already ran out ends the first busy loop at once.
  if (!current_) return -1;
  for (;;) {
    const int status = current_->Call(message, params_);
    if (status != kStatusBusy) return status;
    if (g_XferTimeout.Expired()) return -1;
  }
}

int CDrvLPT::Transact(Msg message, std::initializer_list<Resume> resumes) {
  int status = Send(message);
  if (status < 0) return Fail();
  // Each resume of the row is checked once, highest status first, so the
  // chain only goes down.
  for (const Resume& r : resumes) {
    // Worked example for WriteCmd2: an answer of 4 sends WriteData2 with d1 and d2 as set. If that
    // answers 3, the change moves p2 into d1 and WriteData follows. A first answer of 3 skips the
    // first row.
    if (status != r.status) continue;
    if (r.change) r.change(params_);
    status = Send(r.next);
    if (status < 0) return Fail();
  }
  // Any non-negative final status counts as success, including statuses that no row names.
  g_XferFailed = 0;
  return 1;
}

int CDrvLPT::BlockTransact(Msg message, int moreStatus, Msg more) {
  int status = Send(message);
  // The continuation is sent while the plug-in answers moreStatus. The watchdog is checked between
  // rounds, so a transfer that never finishes fails once the caller's limit passes.
  while (status == moreStatus) {
    if (g_XferTimeout.Expired()) return Fail();
    status = Send(more);
  }
  if (status < 0) return Fail();
  g_XferFailed = 0;
  return 1;
}

int CDrvLPT::WriteCmd(int cmd) {
  // Only the command byte is set here; d1 to d3 keep whatever an earlier call left in params_.
  params_.cmd = lo(cmd);
  return Transact(Msg::WriteCmd, {});
}

int CDrvLPT::WriteCmd1(int cmd, int p1) {
  params_.cmd = lo(cmd);
  params_.d1 = lo(p1);
  // Status 3 asks for the parameter to follow as a separate WriteData; d1 already holds it.
  return Transact(Msg::WriteCmd1, {{3, Msg::WriteData, nullptr}});
}

int CDrvLPT::WriteCmd2(int cmd, int p1, int p2) {
  params_.cmd = lo(cmd);
  params_.d1 = lo(p1);
  params_.d2 = lo(p2);
  return Transact(Msg::WriteCmd2, {{4, Msg::WriteData2, nullptr}, {3, Msg::WriteData, [&](PlugInParams& p) { p.d1 = lo(p2); }}});
}

int CDrvLPT::WriteCmd3(int cmd, int p1, int p2, int p3) {
  params_.cmd = lo(cmd);
  params_.d1 = lo(p1);
  params_.d2 = lo(p2);
  params_.d3 = lo(p3);
  // The statuses fall row by row. 5 sends all three parameters, 4 the last two (shifted into d1
  // and d2), and 3 only p3 in d1. The lambdas capture the arguments by reference, which is valid
  // because Transact runs them before this call returns.
  return Transact(Msg::WriteCmd3, {{5, Msg::WriteData3, nullptr},
                                   {4, Msg::WriteData2,
                                    [&](PlugInParams& p) {
                                      p.d1 = lo(p2);
                                      p.d2 = lo(p3);
                                    }},
                                   {3, Msg::WriteData, [&](PlugInParams& p) { p.d1 = lo(p3); }}});
}

int CDrvLPT::WriteCmdRead(int cmd, std::uint8_t* out) {
  params_.cmd = lo(cmd);
  // Status 6 asks for a separate ReadData. The byte is taken from params_.result only on success,
  // so *out is untouched on failure.
  if (!Transact(Msg::WriteCmdRead, {{6, Msg::ReadData, nullptr}})) return 0;
  *out = params_.result;
  return 1;
}

int CDrvLPT::WriteCmdXfer(int cmd, int d, std::uint8_t* out) {
  params_.cmd = lo(cmd);
  params_.d1 = lo(d);
  if (!Transact(Msg::WriteCmdXfer, {{7, Msg::XferData, nullptr}, {6, Msg::ReadData, nullptr}})) return 0;
  *out = params_.result;
  return 1;
}

int CDrvLPT::WriteCmd1Xfer(int cmd, int p1, int d, std::uint8_t* out) {
  params_.cmd = lo(cmd);
  params_.d1 = lo(p1);
  params_.d2 = lo(d);
  // Row 8 sends the parameter and the transfer byte together, row 7 the transfer byte alone after
  // moving d into d1, and row 6 a plain read.
  if (!Transact(Msg::WriteCmd1Xfer, {{8, Msg::WriteDataXfer, nullptr},
                                     {7, Msg::XferData, [&](PlugInParams& p) { p.d1 = lo(d); }},
                                     {6, Msg::ReadData, nullptr}}))
    return 0;
  *out = params_.result;
  return 1;
}

int CDrvLPT::WriteCmd2Xfer(int cmd, int p1, int p2, int d, std::uint8_t* out) {
  params_.cmd = lo(cmd);
  params_.d1 = lo(p1);
  params_.d2 = lo(p2);
  params_.d3 = lo(d);
  // The same falling chain one parameter longer. 9 sends both parameters with the transfer byte, 8
  // shifts p2 and d down, and 7 and 6 continue as in WriteCmd1Xfer.
  if (!Transact(Msg::WriteCmd2Xfer, {{9, Msg::WriteData2Xfer, nullptr},
                                     {8, Msg::WriteDataXfer,
                                      [&](PlugInParams& p) {
                                        p.d1 = lo(p2);
                                        p.d2 = lo(d);
                                      }},
                                     {7, Msg::XferData, [&](PlugInParams& p) { p.d1 = lo(d); }},
                                     {6, Msg::ReadData, nullptr}}))
    return 0;
  *out = params_.result;
  return 1;
}

int CDrvLPT::WriteData(int d) {
  params_.d1 = lo(d);
  return Transact(Msg::WriteData, {});
}

int CDrvLPT::XferData(int d, std::uint8_t* out) {
  params_.d1 = lo(d);
  if (!Transact(Msg::XferData, {{6, Msg::ReadData, nullptr}})) return 0;
  *out = params_.result;
  return 1;
}

int CDrvLPT::WaitReady() { return Transact(Msg::WaitReady, {}); }

int CDrvLPT::ReadData(std::uint8_t* out) {
  if (!Transact(Msg::ReadData, {})) return 0;
  *out = params_.result;
  return 1;
}

// The value is also kept in open_, so plug-ins made by a later OpenPort receive it. The plug-in's
// status is returned as is, with no busy retry and no change to g_XferFailed.
int CDrvLPT::SetXferParam(int value) {
  params_.value = static_cast<std::uint32_t>(value);
  open_.transferParam = static_cast<std::uint32_t>(value);
  if (!current_) return 0;
  return current_->Call(Msg::SetXferParam, params_);
}

int CDrvLPT::WriteBlock(const void* buf, int len) {
  // A zero or negative length succeeds without calling the plug-in.
  if (len <= 0) {
    g_XferFailed = 0;
    return 1;
  }
  params_.buffer = static_cast<std::uint8_t*>(const_cast<void*>(buf));  // the plug-in only reads it here
  params_.length = len;
  return BlockTransact(Msg::WriteBlock, kStatusBlockWriteMore, Msg::WriteBlockMore);
}

int CDrvLPT::ProgramBlocks(const void* buf, std::uint16_t blockSize, int* count, int* failed, std::uint8_t* failByte,
                           std::uint8_t option) {
  params_.buffer = static_cast<std::uint8_t*>(const_cast<void*>(buf));
  params_.blockSize = blockSize;
  params_.length = *count;
  params_.option = option;
  // Cleared first so that a plug-in that reports no failure leaves *failed at 0.
  params_.failed = 0;
  const int ok = BlockTransact(Msg::ProgramBlocks, kStatusProgramMore, Msg::ProgramBlocksMore);
  if (!ok) return 0;
  *failed = params_.failed;
  // On a failed block the plug-in's remaining count and failure byte are copied back; otherwise
  // *count and *failByte keep the caller's values. When the transfer itself fails, none of the
  // three is written.
  if (params_.failed) {
    *count = params_.length;
    *failByte = params_.failByte;
  }
  return 1;
}

int CDrvLPT::ReadBlock(void* buf, int len) {
  if (len <= 0) {
    g_XferFailed = 0;
    return 1;
  }
  params_.buffer = static_cast<std::uint8_t*>(buf);
  params_.length = len;
  return BlockTransact(Msg::ReadBlock, kStatusBlockReadMore, Msg::ReadBlockMore);
}

// ---- port and plug-ins ----

int CDrvLPT::OpenDriver() {
  // Answers only 0 or 2, never the "too old" 1. The backend's error text is kept in problem_ for
  // Startup's message.
  driverOpen_ = backend_->driverAvailable();
  if (!driverOpen_) problem_ = backend_->lastErrorText();
  return driverOpen_ ? 2 : 0;
}

int CDrvLPT::InitPortResource(PortResource* resource, int portBase) {
  if (!resource) return 0;
  *resource = PortResource{};
  resource->itemCount = 1;
  resource->kind = 3;
  resource->notSharable = 1;
  resource->address = portBase;
  resource->length = 3;
  return 1;
}

int CDrvLPT::RegisterPort() {
  InitPortResource(&resource_, open_.portBase);
  // The registers are read only after the claim succeeded, because Get answers 0xFF on an
  // unclaimed port. UnregisterPort writes these saved values back.
  if (!backend_->claim(open_.portBase)) {
    savedState_ = false;
    registered_ = false;
    problem_ = backend_->lastErrorText();
    return 0;
  }
  registered_ = true;
  resource_.handle = 1;
  savedControl_ = Get(kRegControl);
  savedEcr_ = Get(kRegEcr);
  savedBase_ = open_.portBase;
  savedState_ = true;
  problem_.clear();
  return resource_.handle;
}

void CDrvLPT::UnregisterPort() {
  if (!registered_) return;
  // Registers are restored only when they were saved, and the backend is released only when the
  // port is held.
  if (savedState_) {
    Put(kRegControl, savedControl_);
    Put(kRegEcr, savedEcr_);
    savedState_ = false;
  }
  backend_->release();
  registered_ = false;
  resource_.handle = 0;
}

void CDrvLPT::ClosePlugIns() {
  // current_ points at one of the owned plug-ins, so it is cleared before they are destroyed and
  // never left pointing at a freed one.
  current_ = nullptr;
  plugE_.reset();
  plugB_.reset();
}

int CDrvLPT::OpenPlugIns(int portBase, int param) {
  open_.portBase = portBase;
  open_.transferParam = static_cast<std::uint32_t>(param);
  ClosePlugIns();
  // Plug-ins are made only over a claimed port, with open_ carrying the new base and parameter. If
  // either one cannot be made, neither is kept.
  if (!registered_) return 0;
  plugE_ = factory_(true, *backend_, open_);
  plugB_ = factory_(false, *backend_, open_);
  if (!plugE_ || !plugB_) {
    ClosePlugIns();
    return 0;
  }
  // The version is ignored here, but the call fills info_ and leaves current_ on the byte-mode
  // plug-in.
  GetPlugInVersion();
  return 1;
}

int CDrvLPT::GetPlugInVersion() {
  if (!plugE_ || !plugB_) return 0;
  auto ask = [&](PlugIn& plugIn, std::string& line) {
    VersionRecord record;
    params_.version = &record;
    plugIn.Call(Msg::Version, params_);
    params_.version = nullptr;
    // The text up to the character before the first "for".
    const auto at = record.text.find("for");
    // For example, a version text "EPP driver 2.1 for LPT" has "for" at 15, giving "EPP driver
    // 2.1". No "for", or one at the start, gives an empty line.
    line = at == std::string::npos || at == 0 ? std::string() : record.text.substr(0, at - 1);
    return record.version;
  };
  const std::uint32_t e = ask(*plugE_, info_[0]);
  const std::uint32_t b = ask(*plugB_, info_[1]);
  current_ = plugB_.get();  // the call record holds the plug-in asked last
  // Differing versions give 0, which Startup's minimum-version check rejects.
  return e == b ? static_cast<int>(e) : 0;
}

int CDrvLPT::OpenPort(int portBase) {
  ClosePlugIns();
  // Everything is closed first, so reopening on another base starts from an unclaimed port. The
  // transfer parameter last set is reused for the new plug-ins.
  UnregisterPort();
  open_.portBase = portBase;
  params_.value = static_cast<std::uint32_t>(portBase);
  if (!RegisterPort()) return 0;
  return OpenPlugIns(portBase, static_cast<int>(open_.transferParam)) != 0 ? 1 : 0;
}

void CDrvLPT::Startup() {
  if (OpenDriver() != 2) {
    ShowError("%s", problem_.c_str());
    return;
  }
  std::string first;
  // Stops at the first base that can be claimed, whether or not its plug-ins turn out usable.
  // plugInsReady_ is set only when both plug-ins opened and their common version is at least
  // kMinPlugInVersion.
  for (int base : kLptBases) {
    open_.portBase = base;
    if (RegisterPort()) {
      if (OpenPlugIns(base, 20000) && GetPlugInVersion() >= static_cast<int>(kMinPlugInVersion))
        plugInsReady_ = true;
      first.clear();
      break;
    }
    if (first.empty()) first = problem_;
  }
  // After a successful claim problem_ ends empty; when no base could be claimed it holds the first
  // base's error.
  problem_ = first;
}

void CDrvLPT::Shutdown() {
  ClosePlugIns();
  UnregisterPort();
  driverOpen_ = false;
}

// ---- register transfers, waits, resets ----

bool CDrvLPT::Put(std::uint16_t offset, std::uint8_t value) { return registered_ && backend_->write(offset, value); }

std::uint8_t CDrvLPT::Get(std::uint16_t offset) {
  std::uint8_t v = 0xFF;
  // An unclaimed port reads as 0xFF, just as Put writes nothing there and answers false.
  if (registered_) backend_->read(offset, v);
  return v;
}

bool CDrvLPT::Wait(std::uint8_t bit, int ms) {
  // The limit is cut to 16 bits, and arming re-arms the shared watchdog, so a status wait inside a
  // longer exchange replaces the caller's limit. The line is tested before the clock, so a line
  // already set returns at once.
  g_XferTimeout.Arm(static_cast<std::uint16_t>(ms));
  for (;;) {
    if (Get(kRegStatus) & bit) return true;
    if (g_XferTimeout.Expired()) return false;
  }
}

bool CDrvLPT::WaitStatusAck(int ms) { return Wait(kLineAck, ms); }
bool CDrvLPT::WaitStatusBusy(int ms) { return Wait(kLineBusy, ms); }

void CDrvLPT::ControlSequence(std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> steps) {
  // Each step writes the control register, then sleeps its milliseconds; a 0 delay skips the
  // sleep.
  for (const auto& [value, ms] : steps) {
    Put(kRegControl, value);
    if (ms) backend_->sleepMs(ms);
  }
}

void CDrvLPT::ResetHardware() {
  // 700 ms of control steps, a status-register write and one more second. Then the programmer must
  // answer WaitReady through the current plug-in.
  ControlSequence({{0xE4, 100}, {0xEE, 100}, {0xEA, 300}, {0xEE, 100}, {0xE4, 100}});
  Put(kRegStatus, 0x01);
  backend_->sleepMs(1000);
  WaitReady();
}

void CDrvLPT::ResetHardwareByte() {
  // The same pulses as ResetHardware but ending on a 1000 ms step with no status write, for 1.6 s
  // in all.
  ControlSequence({{0xE4, 100}, {0xEE, 100}, {0xEA, 300}, {0xEE, 100}, {0xE4, 1000}});
  WaitReady();
}

void CDrvLPT::ResetHardwareSpp() {
  // Standard mode uses other control values, for 1.3 s in all.
  ControlSequence({{0x00, 200}, {0x02, 200}, {0x00, 900}});
  WaitReady();
}

// ---- one cycle in a given port mode ----

int CDrvLPT::EppWriteCmd(int b) {
  // Each EPP cycle first waits up to kStatusWaitMs for the ACK line. A command then goes to the
  // EPP address register and data to the EPP data register.
  if (!WaitStatusAck(kStatusWaitMs)) return 0;
  return Put(kRegControl, kCtlIdle) && Put(kRegEppAddress, lo(b)) ? 1 : 0;
}

int CDrvLPT::EppWriteData(int b) {
  if (!WaitStatusAck(kStatusWaitMs)) return 0;
  return Put(kRegControl, kCtlIdle) && Put(kRegEppData, lo(b)) ? 1 : 0;
}

int CDrvLPT::EppReadData(std::uint8_t* out) {
  // Unlike the writes, the control register is set before the ACK wait. *out is written even when
  // the read fails.
  Put(kRegControl, 0xE4);
  if (!WaitStatusAck(kStatusWaitMs)) return 0;
  std::uint8_t v = 0xFF;
  const bool ok = registered_ && backend_->read(kRegEppData, v);
  *out = v;
  return ok ? 1 : 0;
}

int CDrvLPT::BytWriteCmd(int b) {
  if (!WaitStatusAck(kStatusWaitMs)) return 0;
  // Byte mode strobes by hand: the byte goes on the data register, then the control register
  // pulses from 0xC4 to 0xCD for a command, or 0xC7 for data, and back.
  return Put(kRegControl, 0xC4) && Put(kRegData, lo(b)) && Put(kRegControl, 0xCD) && Put(kRegControl, 0xC4) ? 1 : 0;
}

int CDrvLPT::BytWriteData(int b) {
  if (!WaitStatusAck(kStatusWaitMs)) return 0;
  return Put(kRegControl, 0xC4) && Put(kRegData, lo(b)) && Put(kRegControl, 0xC7) && Put(kRegControl, 0xC4) ? 1 : 0;
}

int CDrvLPT::BytReadData(std::uint8_t* out) {
  if (!WaitStatusAck(kStatusWaitMs)) return 0;
  // Returns 1 once the ACK wait passed; the results of the register writes and of the read are not
  // checked.
  Put(kRegControl, 0xE4);
  Put(kRegControl, 0xE6);
  *out = Get(kRegData);
  Put(kRegControl, 0xE4);
  return 1;
}

int CDrvLPT::SppWriteCmd(int b) {
  // Standard mode waits on the BUSY line instead of ACK. Commands pulse the control register from
  // 0x00 to 0x01, and data from 0x04 to 0x05.
  if (!WaitStatusBusy(kStatusWaitMs)) return 0;
  return Put(kRegControl, 0x00) && Put(kRegData, lo(b)) && Put(kRegControl, 0x01) && Put(kRegControl, 0x00) ? 1 : 0;
}

int CDrvLPT::SppWriteData(int b) {
  if (!WaitStatusBusy(kStatusWaitMs)) return 0;
  return Put(kRegControl, 0x04) && Put(kRegData, lo(b)) && Put(kRegControl, 0x05) && Put(kRegControl, 0x04) ? 1 : 0;
}

int CDrvLPT::SppReadData(std::uint8_t* out) {
  if (!WaitStatusBusy(kStatusWaitMs)) return 0;
  Put(kRegControl, 0x0C);
  const std::uint8_t s1 = Get(kRegStatus);
  Put(kRegControl, 0x04);
  const std::uint8_t s2 = Get(kRegStatus);
  *out = static_cast<std::uint8_t>(((s1 >> 3) << 4) | ((s2 >> 3) & 0x0F));
  return 1;
}

int CDrvLPT::WriteCmdIn(PortMode mode, int b) {
  switch (mode) {
    case PortMode::Epp: return EppWriteCmd(b);
    case PortMode::Byte: return BytWriteCmd(b);
    case PortMode::Standard: return SppWriteCmd(b);
  }
  // A mode value outside the three sends nothing and fails, as do the two dispatchers below.
  return 0;
}

int CDrvLPT::WriteDataIn(PortMode mode, int b) {
  switch (mode) {
    case PortMode::Epp: return EppWriteData(b);
    case PortMode::Byte: return BytWriteData(b);
    case PortMode::Standard: return SppWriteData(b);
  }
  return 0;
}

int CDrvLPT::ReadDataIn(PortMode mode, std::uint8_t* out) {
  switch (mode) {
    case PortMode::Epp: return EppReadData(out);
    case PortMode::Byte: return BytReadData(out);
    case PortMode::Standard: return SppReadData(out);
  }
  return 0;
}

// ---- mode detection, identification, connection ----

bool CDrvLPT::EchoRounds(PortMode mode, bool stopAtMismatch) {
  // Unlike EchoTest, each round is four raw cycles in one port mode, and the write results are
  // ignored; only the read and the compare decide.
  bool all = true;
  for (std::uint8_t pattern : {0x55, 0xAA, 0x00, 0xFF}) {
    std::uint8_t echo = static_cast<std::uint8_t>(~pattern);
    WriteCmdIn(mode, kCmdEcho);
    WriteDataIn(mode, pattern);
    WriteDataIn(mode, 0);
    const bool ok = ReadDataIn(mode, &echo) && echo == pattern;
    if (!ok) {
      all = false;
      if (stopAtMismatch) return false;
    }
  }
  return all;
}

int CDrvLPT::DetectPortMode(int* mode) {
  // Each try selects the mode in the extended control register, resets the programmer the matching
  // way and runs echo rounds, and the first mode that echoes correctly wins. The EPP and byte
  // tries stop at their first bad round, while the standard try runs all four. *mode is written
  // only on success.
  Put(kRegEcr, kEcrEpp);
  ResetHardware();
  Put(kRegControl, kCtlIdle);
  if (EchoRounds(PortMode::Epp, true)) {
    *mode = static_cast<int>(PortMode::Epp);
    return 1;
  }
  Put(kRegEcr, kEcrByte);
  ResetHardwareByte();
  Put(kRegControl, kCtlIdle);
  if (EchoRounds(PortMode::Byte, true)) {
    *mode = static_cast<int>(PortMode::Byte);
    return 1;
  }
  Put(kRegEcr, kEcrStandard);
  ResetHardwareSpp();
  if (EchoRounds(PortMode::Standard, false)) {
    *mode = static_cast<int>(PortMode::Standard);
    return 1;
  }
  return 0;
}

int CDrvLPT::IdentifyModel(int mode) {
  // Any mode value other than Byte or Standard is treated as EPP.
  PortMode m = PortMode::Epp;
  if (mode == static_cast<int>(PortMode::Byte)) {
    m = PortMode::Byte;
    Put(kRegEcr, kEcrByte);
    Put(kRegControl, kCtlIdle);
  } else if (mode == static_cast<int>(PortMode::Standard)) {
    m = PortMode::Standard;
    Put(kRegEcr, kEcrStandard);
  } else {
    Put(kRegEcr, kEcrEpp);
    Put(kRegControl, kCtlIdle);
  }
  std::uint8_t length = 0;
  // The same request as requestId but as raw cycles: command, 0xAA, 0x55, then a 0 clocked out
  // before the length is read.
  const bool asked = WriteCmdIn(m, kCmdIdentify) && WriteDataIn(m, 0xAA) && WriteDataIn(m, 0x55) &&
                     WriteDataIn(m, 0x00) && ReadDataIn(m, &length);
  if (!asked) return static_cast<int>(ModelCode::None);
  // The loop stops by 255 bytes, so the 257-byte buffer stays NUL-terminated for the string_view.
  // A failed cycle ends the text early, and a NUL in the answer cuts the id short.
  char text[257] = {};
  for (int i = 0; i < length; ++i) {
    std::uint8_t b = 0;
    if (!WriteDataIn(m, 0) || !ReadDataIn(m, &b)) break;
    text[i] = static_cast<char>(b);
  }
  const std::string_view id(text);
  // The standard-mode models, or the current family (longer name first, so
  // "Vextor-1GU" is not taken for "Vextor-1G").
  static constexpr std::array<ModelCode, 3> kStandard{ModelCode::Vextor1S, ModelCode::Vextor8S, ModelCode::Vextor1C};
  static constexpr std::array<ModelCode, 3> kCurrent{ModelCode::Vextor1GU, ModelCode::Vextor1G, ModelCode::Vextor8GX};
  // Standard mode can match only the older models, and EPP or byte mode only the current family;
  // the first prefix match wins.
  for (ModelCode code : m == PortMode::Standard ? kStandard : kCurrent)
    if (startsWith(id, ModelName(code))) return static_cast<int>(code);
  return static_cast<int>(ModelCode::None);
}

int CDrvLPT::Connect(int portBase) {
  // Arms 2000 ms for the exchanges that follow. The status waits during detection re-arm the same
  // watchdog with their own 10 ms.
  g_XferTimeout.Arm(2000);
  // mode_ is -1 while connecting and stays -1 when the port cannot be opened or no mode echoes.
  mode_ = -1;
  int mode = 0;
  if (OpenPort(portBase) != 1 || !DetectPortMode(&mode)) return 0;
  const int code = IdentifyModel(mode);
  // Only codes 4 to 6 switch the plug-in, which standard mode never yields. EPP mode takes the EPP
  // plug-in and byte mode the byte one, while older models keep the current plug-in.
  if (code >= static_cast<int>(ModelCode::Vextor1G) && code <= static_cast<int>(ModelCode::Vextor8GX))
    current_ = mode == static_cast<int>(PortMode::Epp) ? plugE_.get() : plugB_.get();
  // The model code is returned even when it is None, with mode_ recording the mode that was
  // detected.
  mode_ = mode;
  return code;
}

// These run the shared algorithms over the plug-in path, not the raw register cycles used during
// detection.
bool CDrvLPT::CheckEcho() { return EchoTest(*this); }
bool CDrvLPT::CheckId() { return IdentityTest(*this); }

int CDrvLPT::ShowId() {
  // Always reports success; the identification text is only logged.
  ShowIdText(*this);
  return 1;
}
