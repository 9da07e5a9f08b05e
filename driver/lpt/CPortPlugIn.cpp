/*
 * Carries out each plug-in message as register transfers on the claimed port. Call turns a message
 * into a list of command, data and read steps for Run, or hands the block messages to Block. Each
 * step goes through Command, Data or ReadByte: in the E flavour that is an EPP cycle; in the B
 * flavour it polls the ready line, then strobes the control register. A failed step becomes busy
 * when nothing was done, or else a status counting what is left, so the transport can resume.
 * Block keeps its progress in blockDone_ and inBlock_ between a block message and its "More"
 * resumes.
 */
#include "driver/lpt/CPortPlugIn.h"

namespace lpt {

namespace {
constexpr std::uint8_t kCtlOut = 0xC4;      // nInit and nSelectIn idle, data lines out
constexpr std::uint8_t kCtlIn = 0xE4;       // the same with the data lines turned around
constexpr std::uint8_t kCtlCommand = 0xCD;  // strobe with nSelectIn: a command byte
constexpr std::uint8_t kCtlData = 0xC7;     // strobe with nAutoFd: a data byte
constexpr std::uint8_t kCtlRead = 0xE6;     // nAutoFd with the lines turned around: the programmer drives
}  // namespace

CPortPlugIn::CPortPlugIn(PlugInFlavour flavour, PortBackend& port, const OpenData& open)
    : flavour_(flavour), port_(port), name_(NameFor(flavour, open.portBase)), param_(open.transferParam) {}

std::string CPortPlugIn::NameFor(PlugInFlavour flavour, int portBase) {
  const char* kind = flavour == PlugInFlavour::Epp ? "VXKPE" : "VXKPB";
  // Only 0x378 and 0x278 get their own digits; every other base, 0x3BC or a user address, gets 2,
  // so 0x278 in the B flavour gives "VXKPB3".
  const int n = portBase == 0x378 ? 1 : portBase == 0x278 ? 3 : 2;
  return std::string(kind) + std::to_string(n);
}

bool CPortPlugIn::Ready() {
  // A transfer parameter of 0 still reads the status once instead of never.
  const std::uint32_t polls = param_ ? param_ : 1;
  for (std::uint32_t i = 0; i < polls; ++i) {
    std::uint8_t s = 0;
    if (!port_.read(kRegStatus, s)) return false;
    if (s & kLineAck) return true;
  }
  return false;
}

bool CPortPlugIn::SetDirection(bool in) {
  // The control register is written only when the direction changes, so a run of EPP cycles in one
  // direction costs no extra control writes.
  if (direction_ == (in ? 1 : 0)) return true;
  if (!port_.write(kRegControl, in ? kCtlIn : kCtlOut)) return false;
  direction_ = in ? 1 : 0;
  return true;
}

bool CPortPlugIn::Epp(std::uint16_t reg, bool write, std::uint8_t& b) {
  // The port chip does the hand-shake: a cycle the programmer does not
  // answer in time ends as an EPP time-out and is tried again, at most
  // `transfer parameter` times.
  if (!SetDirection(!write)) return false;
  const std::uint32_t attempts = param_ ? param_ : 1;
  for (std::uint32_t i = 0; i < attempts; ++i) {
    if (write ? port_.write(reg, b) : port_.read(reg, b)) return true;
    // Writing the time-out bit back clears the latched EPP time-out, so the next attempt is not
    // refused by the old one.
    port_.write(kRegStatus, kLineEppTimeout);  // clears the time-out
  }
  return false;
}

bool CPortPlugIn::Command(std::uint8_t b) {
  if (flavour_ == PlugInFlavour::Epp) return Epp(kRegEppAddress, true, b);
  if (!Ready()) return false;
  direction_ = -1;
  // Four writes make one byte: idle control, the byte on the data lines, the strobe that marks it
  // as a command, and idle again. The && chain stops at the first refused write.
  return port_.write(kRegControl, kCtlOut) && port_.write(kRegData, b) && port_.write(kRegControl, kCtlCommand) &&
         port_.write(kRegControl, kCtlOut);
}

bool CPortPlugIn::Data(std::uint8_t b) {
  if (flavour_ == PlugInFlavour::Epp) return Epp(kRegEppData, true, b);
  if (!Ready()) return false;
  direction_ = -1;
  return port_.write(kRegControl, kCtlOut) && port_.write(kRegData, b) && port_.write(kRegControl, kCtlData) &&
         port_.write(kRegControl, kCtlOut);
}

bool CPortPlugIn::ReadByte(std::uint8_t& b) {
  if (flavour_ == PlugInFlavour::Epp) return Epp(kRegEppData, false, b);
  if (!Ready()) return false;
  direction_ = -1;
  // The lines are turned around before nAutoFd asks the programmer to drive them; the data
  // register is read only after that.
  return port_.write(kRegControl, kCtlIn) && port_.write(kRegControl, kCtlRead) && port_.read(kRegData, b) &&
         port_.write(kRegControl, kCtlIn);
}

int CPortPlugIn::LeftStatus(int writesLeft, bool readLeft) {
  // For example, two writes left and no read give 4, one write and a read give 7, and a lone read
  // gives 6.
  return readLeft ? 6 + writesLeft : 2 + writesLeft;
}

int CPortPlugIn::Run(const std::vector<std::pair<Step, std::uint8_t>>& steps, PlugInParams& params) {
  const bool endsWithRead = !steps.empty() && steps.back().first == Step::Read;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto [step, byte] = steps[i];
    bool ok = false;
    switch (step) {
      case Step::Cmd: ok = Command(byte); break;
      case Step::Data: ok = Data(byte); break;
      case Step::Read: ok = ReadByte(params.result); break;
    }
    if (ok) continue;
    // A failure at the first step means nothing reached the programmer, so the whole message can
    // simply be sent again.
    if (i == 0) return kStatusBusy;
    // What is left: data writes, and the read that ends the message.
    const int writesLeft = static_cast<int>(steps.size() - i) - (endsWithRead ? 1 : 0);
    return LeftStatus(writesLeft, endsWithRead);
  }
  return kStatusDone;
}

int CPortPlugIn::Block(Msg message, PlugInParams& p, bool resume) {
  if (!resume) {
    blockDone_ = 0;
    inBlock_ = 0;
  }
  // The answer is busy only while no byte or block has been finished since the fresh start; after
  // any progress it is the resume status.
  const auto busy = [&](int more) { return blockDone_ == 0 && inBlock_ == 0 ? kStatusBusy : more; };
  switch (message) {
    case Msg::WriteBlock:
    case Msg::WriteBlockMore:
      // The loop starts from blockDone_, so a resume continues at the byte that failed, not at the
      // start.
      for (; blockDone_ < p.length; ++blockDone_)
        if (!Data(p.buffer[blockDone_])) return busy(kStatusBlockWriteMore);
      return kStatusDone;
    case Msg::ReadBlock:
    case Msg::ReadBlockMore:
      for (; blockDone_ < p.length; ++blockDone_)
        if (!ReadByte(p.buffer[blockDone_])) return busy(kStatusBlockReadMore);
      return kStatusDone;
    default: break;
  }
  // Program blocks: each block's bytes, then the status byte the modules
  // answer; the run stops at the first block where (status OR option) is
  // not 0xFF.
  if (!resume) p.failed = 0;
  const std::int32_t count = p.length;
  while (blockDone_ < count) {
    // The buffer must hold count × blockSize bytes, one block after another.
    const std::uint8_t* block = p.buffer + static_cast<std::size_t>(blockDone_) * p.blockSize;
    for (; inBlock_ < p.blockSize; ++inBlock_)
      if (!Data(block[inBlock_])) return busy(kStatusProgramMore);
    std::uint8_t status = 0;
    // A failed status read leaves inBlock_ at blockSize, so the resume skips the byte loop and
    // only reads the status again.
    if (!ReadByte(status)) return busy(kStatusProgramMore);
    inBlock_ = 0;
    ++blockDone_;
    // Option bits set to 1 mask status bits: with option 0xF0, status 0x0F gives 0xFF and passes.
    // On a failure at the third of 10 blocks, blockDone_ is 3 and length comes back as 7.
    if ((status | p.option) != 0xFF) {
      p.failed = 1;
      p.failByte = status;
      p.length = count - blockDone_;
      return kStatusDone;
    }
  }
  return kStatusDone;
}

int CPortPlugIn::Call(Msg m, PlugInParams& p) {
  using S = Step;
  switch (m) {
    case Msg::WriteCmd: return Run({{S::Cmd, p.cmd}}, p);
    case Msg::WriteCmd1: return Run({{S::Cmd, p.cmd}, {S::Data, p.d1}}, p);
    case Msg::WriteCmd2: return Run({{S::Cmd, p.cmd}, {S::Data, p.d1}, {S::Data, p.d2}}, p);
    case Msg::WriteCmd3: return Run({{S::Cmd, p.cmd}, {S::Data, p.d1}, {S::Data, p.d2}, {S::Data, p.d3}}, p);
    case Msg::WriteCmdRead: return Run({{S::Cmd, p.cmd}, {S::Read, 0}}, p);
    case Msg::WriteCmdXfer: return Run({{S::Cmd, p.cmd}, {S::Data, p.d1}, {S::Read, 0}}, p);
    case Msg::WriteCmd1Xfer: return Run({{S::Cmd, p.cmd}, {S::Data, p.d1}, {S::Data, p.d2}, {S::Read, 0}}, p);
    case Msg::WriteCmd2Xfer:
      return Run({{S::Cmd, p.cmd}, {S::Data, p.d1}, {S::Data, p.d2}, {S::Data, p.d3}, {S::Read, 0}}, p);
    case Msg::WriteData: return Run({{S::Data, p.d1}}, p);
    case Msg::WriteData2: return Run({{S::Data, p.d1}, {S::Data, p.d2}}, p);
    case Msg::WriteData3: return Run({{S::Data, p.d1}, {S::Data, p.d2}, {S::Data, p.d3}}, p);
    case Msg::XferData: return Run({{S::Data, p.d1}, {S::Read, 0}}, p);
    case Msg::WriteDataXfer: return Run({{S::Data, p.d1}, {S::Data, p.d2}, {S::Read, 0}}, p);
    case Msg::WriteData2Xfer: return Run({{S::Data, p.d1}, {S::Data, p.d2}, {S::Data, p.d3}, {S::Read, 0}}, p);
    case Msg::ReadData: return Run({{S::Read, 0}}, p);
    case Msg::WaitReady: return Ready() ? kStatusDone : kStatusBusy;
    // The new value sets the poll count in Ready and the attempt count in Epp, with 0 treated as
    // 1.
    case Msg::SetXferParam: param_ = p.value; return kStatusDone;
    case Msg::Version:
      if (p.version) {
        p.version->version = kVersion;
        p.version->text = name_ + " 1.63 for Linux, in the program's process (" + port_.portName() + ")";
      }
      return kStatusDone;
    case Msg::WriteBlock:
    case Msg::ProgramBlocks:
    // These three start fresh; the "More" messages below continue from the saved progress.
    case Msg::ReadBlock: return Block(m, p, false);
    case Msg::WriteBlockMore:
    case Msg::ProgramBlocksMore:
    case Msg::ReadBlockMore: return Block(m, p, true);
  }
  // A message value outside the switch is answered as done without any transfer.
  return kStatusDone;
}

}  // namespace lpt
