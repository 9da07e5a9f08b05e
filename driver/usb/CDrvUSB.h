#pragma once
// The programmer's command interface over USB: the bridge firmware turns
// request packets into EPP-style cycles on the programmer's bus. Byte
// traffic is sent one exchange per byte (direct mode) or queued and sent in
// one packet (batched mode, while a family function runs on the PC).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "driver/CDrvBase.h"
#include "driver/usb/CUsb8GXCY.h"
#include "driver/usb/CUsb8GXEz.h"
#include "driver/usb/ConnectionLock.h"
#include "driver/usb/UsbBackend.h"
#include "driver/usb/UsbLink.h"

class CDrvUSB : public CDrvBase {
 public:
  explicit CDrvUSB(std::unique_ptr<usb::UsbBackend> backend);
  ~CDrvUSB() override;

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
  int WriteBlock(const void* buf, int len) override;
  int ProgramBlocks(const void* buf, std::uint16_t blockSize, int* count, int* failed, std::uint8_t* failByte,
                    std::uint8_t option) override;
  int ReadBlock(void* buf, int len) override;
  void ResetHardware() override;
  bool CheckEcho() override;
  bool CheckId() override;
  int Connect(int portBase) override;
  int ShowId() override;
  int Flush() override;
  virtual void SendBridgeSync(int flag);

  // Chooses the bridge controller: the first flavour that finds the
  // programmer's bridge at some device index. False when none does.
  bool SelectBridge();
  // The bridge still answers; a machine that went away is looked for by its
  // serial record and re-opened.
  bool EnsureOpen() override;
  // Before operations: EnsureOpen, then the echo and identification checks.
  bool CheckConnection();
  // At exit: the bridge released (its release packets, alternate setting 0).
  void ReleaseBridge();
  void Release() override { ReleaseBridge(); }

  // Where the connection lock file lies; set at start-up from the user
  // folder (SetUserFolder names it VX8GX.tkn there).
  void SetLockFilePath(std::filesystem::path path) { lockPath_ = std::move(path); }
  void SetUserFolder(const std::filesystem::path& folder) { lockPath_ = folder / "VX8GX.tkn"; }
  // The folder that holds the bridge firmware records.
  void SetProgramFolder(const std::filesystem::path& folder);

  usb::CUsb8GX* bridge() const { return bridge_; }
  usb::UsbBackend& backend() { return *backend_; }
  usb::UsbLink& link() { return link_; }
  bool machineSelected() const { return machineSelected_; }
  const std::string& machineId() const { return machineId_; }
  std::string MachineText() const override { return machineId_; }
  // Test hook: use this controller without the search.
  void UseBridge(usb::CUsb8GX* bridge) { bridge_ = bridge; }
  usb::CUsb8GXCY& cyBridge() { return cy_; }
  usb::CUsb8GXEz& ezBridge() { return ez_; }

 private:
  // One exchange on the selected bridge; sets g_XferFailed.
  int Exchange(std::initializer_list<std::uint8_t> bytes);
  int Queue(std::uint8_t op, std::uint8_t value);
  int Direct(std::initializer_list<std::uint8_t> bytes);
  // Flush before an exchange of its own; false when the queued bytes failed.
  bool FlushFirst();
  int Block(std::uint8_t code, bool toProgrammer, void* buf, int len);
  int SetLines(std::uint8_t lines);
  int Fail();

  std::unique_ptr<usb::UsbBackend> backend_;
  usb::UsbLink link_;
  usb::CUsb8GXCY cy_;
  usb::CUsb8GXEz ez_;
  usb::CUsb8GX* bridge_ = nullptr;

  std::array<std::uint8_t, usb::kMaxPacket> queue_{};
  int fill_ = 0;
  bool idle_ = true;
  std::uint8_t readBack_ = 0;
  std::uint8_t lines_ = 0xF0;

  bool machineSelected_ = false;
  std::string machineId_;
  std::filesystem::path lockPath_;
  usb::ConnectionLock lock_;
};
