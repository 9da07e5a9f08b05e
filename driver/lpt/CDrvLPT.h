#pragma once
// The programmer's command interface over a PC parallel port. The byte,
// block and hand-shake operations are plug-in messages (PlugIn.h) with the
// busy/resume protocol, polled against g_XferTimeout; the port-mode
// detection, the model identification and the resets are done here with
// single register transfers. Everything reaches the port through a
// PortBackend (Linux ppdev, or the virtual port).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "driver/CDrvBase.h"
#include "driver/lpt/PlugIn.h"
#include "driver/lpt/PortBackend.h"

// The port-range registration: one I/O range of three registers at the
// port base, claimed for this program alone.
struct PortResource {
  int itemCount = 0;
  int kind = 0;         // 3: an I/O range
  int notSharable = 0;
  int address = 0;
  int length = 0;
  int checkOnly = 0;
  int handle = 0;       // non-zero once registered
  int options = 0;
};

// Port modes DetectPortMode finds.
enum class PortMode : int { Standard = 0, Epp = 1, Byte = 2 };

class CDrvLPT : public CDrvBase {
 public:
  using PlugInFactory =
      std::function<std::unique_ptr<lpt::PlugIn>(bool epp, lpt::PortBackend& port, const lpt::OpenData& open)>;

  explicit CDrvLPT(std::unique_ptr<lpt::PortBackend> backend);
  ~CDrvLPT() override;

  int WriteCmd(int cmd) override;
  int WriteCmd1(int cmd, int p1) override;
  int WriteCmd2(int cmd, int p1, int p2) override;
  int WriteCmd3(int cmd, int p1, int p2, int p3) override;
  int WriteCmdRead(int cmd, std::uint8_t* out) override;
  int WriteCmdXfer(int cmd, int d, std::uint8_t* out) override;
  int WriteCmd1Xfer(int cmd, int p1, int d, std::uint8_t* out) override;
  int WriteCmd2Xfer(int cmd, int p1, int p2, int d, std::uint8_t* out) override;
  int WriteData(int d) override;
  int XferData(int d, std::uint8_t* out) override;
  int WaitReady() override;
  int ReadData(std::uint8_t* out) override;
  int SetXferParam(int value) override;
  int WriteBlock(const void* buf, int len) override;
  int ProgramBlocks(const void* buf, std::uint16_t blockSize, int* count, int* failed, std::uint8_t* failByte,
                    std::uint8_t option) override;
  int ReadBlock(void* buf, int len) override;
  int OpenPort(int portBase) override;
  int OpenDriver() override;
  int OpenPlugIns(int portBase, int param) override;
  int InitPortResource(PortResource* resource, int portBase) override;
  int RegisterPort() override;
  void Startup() override;
  void Shutdown() override;
  void ResetHardware() override;
  void ResetHardwareByte() override;
  void ResetHardwareSpp() override;
  bool CheckEcho() override;
  int DetectPortMode(int* mode) override;
  bool CheckId() override;
  int IdentifyModel(int mode) override;
  int Connect(int portBase) override;
  bool WaitStatusAck(int ms) override;
  bool WaitStatusBusy(int ms) override;
  int EppWriteCmd(int b) override;
  int EppWriteData(int b) override;
  int EppReadData(std::uint8_t* out) override;
  int BytWriteCmd(int b) override;
  int BytWriteData(int b) override;
  int BytReadData(std::uint8_t* out) override;
  int SppWriteCmd(int b) override;
  int SppWriteData(int b) override;
  int SppReadData(std::uint8_t* out) override;
  int ShowId() override;
  // Asks both plug-ins for their versions and keeps their texts as the
  // panel's first two information lines; the E version when both agree,
  // else 0.
  virtual int GetPlugInVersion();

  bool EnsureOpen() override { return registered_; }
  void Release() override { Shutdown(); }

  lpt::PortBackend& backend() { return *backend_; }
  bool plugInsReady() const { return plugInsReady_; }
  int portBase() const { return open_.portBase; }
  std::uint32_t transferParam() const { return open_.transferParam; }
  const std::string& infoLine(int i) const { return info_[static_cast<std::size_t>(i & 1)]; }
  // The plug-in that carries the calls ("" before any is open).
  std::string currentPlugIn() const { return current_ ? current_->name() : std::string(); }
  // The port mode Connect found (-1 before).
  int portMode() const { return mode_; }
  // Why the port could not be used, in words for the operator ("" when
  // nothing went wrong).
  const std::string& portProblem() const { return problem_; }
  // Test hook: the plug-ins the port opens (default: the in-process ones).
  void SetPlugInFactory(PlugInFactory factory) { factory_ = std::move(factory); }

 private:
  // One message under the busy protocol: repeated while it answers busy,
  // until g_XferTimeout runs out (then -1).
  int Send(lpt::Msg message);
  struct Resume {
    int status;
    lpt::Msg next;
    std::function<void(lpt::PlugInParams&)> change;
  };
  int Transact(lpt::Msg message, std::initializer_list<Resume> resumes);
  int BlockTransact(lpt::Msg message, int moreStatus, lpt::Msg more);
  int Fail();
  void ClosePlugIns();
  void UnregisterPort();
  bool Put(std::uint16_t offset, std::uint8_t value);
  std::uint8_t Get(std::uint16_t offset);
  bool Wait(std::uint8_t bit, int ms);
  void ControlSequence(std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> steps);
  bool EchoRounds(PortMode mode, bool stopAtMismatch);
  int WriteCmdIn(PortMode mode, int b);
  int WriteDataIn(PortMode mode, int b);
  int ReadDataIn(PortMode mode, std::uint8_t* out);

  std::unique_ptr<lpt::PortBackend> backend_;
  PlugInFactory factory_;
  std::unique_ptr<lpt::PlugIn> plugE_, plugB_;
  lpt::PlugIn* current_ = nullptr;
  lpt::PlugInParams params_;
  lpt::OpenData open_{0x378, 20000};
  PortResource resource_;
  bool driverOpen_ = false;
  bool registered_ = false;
  bool savedState_ = false;
  int savedBase_ = 0;
  std::uint8_t savedControl_ = 0, savedEcr_ = 0;
  bool plugInsReady_ = false;
  int mode_ = -1;
  std::array<std::string, 2> info_{"LPT Driver VXKP1 Not Initialed", "LPT Driver VXKP2 Not Initialed"};
  std::string problem_;
};
