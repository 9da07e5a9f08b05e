#pragma once
#include <cstdint>
#include <string>

struct PortResource;  // the parallel-port range description; defined by that transport

// The programmer's command interface: a byte protocol modelled on EPP
// (command bytes, data bytes, blocks). One object of a derived class is the
// program's driver (g_Driver). All operations return 1 for success and 0 for
// failure unless noted, set g_XferFailed, and never show messages (except
// ShowId's log line). Byte arguments travel as int; only the low 8 bits count.
//
// The base versions do nothing and succeed, except those the interface
// defines otherwise (the echo and identification checks fail, ReservedD
// answers 0). The order of the operations is the interface's own.
class CDrvBase {
 public:
  virtual ~CDrvBase() = default;

  virtual int WriteCmd(int cmd);
  virtual int WriteCmd1(int cmd, int p1);
  virtual int WriteCmd2(int cmd, int p1, int p2);
  virtual int WriteCmd3(int cmd, int p1, int p2, int p3);
  virtual int WriteCmdRead(int cmd, std::uint8_t* out);
  virtual int WriteCmdXfer(int cmd, int d, std::uint8_t* out);
  virtual int WriteCmd1Xfer(int cmd, int p1, int d, std::uint8_t* out);
  virtual int WriteCmd2Xfer(int cmd, int p1, int p2, int d, std::uint8_t* out);
  virtual int WriteData(int d);
  virtual int XferData(int d, std::uint8_t* out);
  virtual int WaitReady();
  virtual int ReadData(std::uint8_t* out);
  virtual int SetXferParam(int value);
  virtual int WriteBlock(const void* buf, int len);
  // Sends *count blocks of blockSize bytes to be programmed. On return
  // *failed is 0 when every block was accepted; otherwise 1, with *count the
  // number of blocks that follow the failing one and *failByte the
  // programmer's failure byte.
  virtual int ProgramBlocks(const void* buf, std::uint16_t blockSize, int* count, int* failed,
                            std::uint8_t* failByte, std::uint8_t option);
  virtual int ReadBlock(void* buf, int len);
  virtual int OpenPort(int portBase);
  virtual void ReservedA();
  virtual int OpenDriver();  // 0 cannot open, 1 version too old, 2 ready
  virtual int OpenPlugIns(int portBase, int param);
  virtual int InitPortResource(PortResource* resource, int portBase);
  virtual int RegisterPort();
  virtual int ReservedB();
  virtual void Startup();
  virtual void Shutdown();
  virtual void ReservedC();
  virtual void ResetHardware();
  virtual void ResetHardwareByte();
  virtual void ResetHardwareSpp();
  virtual bool CheckEcho();
  virtual int DetectPortMode(int* mode);
  virtual bool CheckId();
  virtual int IdentifyModel(int mode);  // model code
  virtual int ReservedD(int x);
  virtual int Connect(int portBase);  // model code
  virtual bool WaitStatusAck(int ms);
  virtual bool WaitStatusBusy(int ms);
  virtual int EppWriteCmd(int b);
  virtual int EppWriteData(int b);
  virtual int EppReadData(std::uint8_t* out);
  virtual int BytWriteCmd(int b);
  virtual int BytWriteData(int b);
  virtual int BytReadData(std::uint8_t* out);
  virtual int SppWriteCmd(int b);
  virtual int SppWriteData(int b);
  virtual int SppReadData(std::uint8_t* out);
  virtual int ShowId();
  virtual int Flush();

  // Not one of the command interface's operations: the transport makes sure
  // its device is still open before the echo and identity checks, opening
  // it again when it went away (USB: the machine found again by its serial
  // record). A transport that cannot lose its device has nothing to do.
  virtual bool EnsureOpen() { return true; }
  // At exit: hand the programmer back in an orderly way.
  virtual void Release() {}
  // The connected machine's ID text (its serial record), for the records
  // that name the station; empty when the transport does not know it.
  virtual std::string MachineText() const { return {}; }
};
