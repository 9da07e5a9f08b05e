#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/CDrvBase.h"

namespace testsupport {

// A driver for tests: every cycle is recorded, reads are answered from a
// script, and any cycle can be made to fail. It composes the multi-byte
// commands from its primitives the way the USB transport does.
class TestDriver : public CDrvBase {
 public:
  enum class Op { Cmd, Write, Read, Xfer, BlockWrite, BlockRead, ProgramBlocks, WaitReady, Reset, Flush };
  struct Cycle {
    explicit Cycle(Op o, std::uint8_t b = 0) : op(o), byte(b) {}
    Op op;
    std::uint8_t byte = 0;            // command or data byte written, or byte answered
    std::vector<std::uint8_t> data;   // block contents
    std::uint16_t blockSize = 0;      // ProgramBlocks
    int blockCount = 0;               // ProgramBlocks
    std::uint8_t option = 0;          // ProgramBlocks
  };
  struct ProgramResult {
    int failingBlock;        // index of the block that fails
    std::uint8_t failByte;
  };

  // Bytes answered, in order, by reads (ReadData, XferData, WriteCmdRead,
  // ReadBlock). When the script runs dry, `responder` answers if set,
  // otherwise `idleByte`, and `unscriptedReads` counts it.
  void queueReads(std::initializer_list<std::uint8_t> bytes);
  void queueReads(std::span<const std::uint8_t> bytes);
  std::function<std::uint8_t(const TestDriver&)> responder;
  std::uint8_t idleByte = 0xFF;
  int unscriptedReads = 0;

  // The next ProgramBlocks call fails at this block; calls without a queued
  // result accept every block.
  void queueProgramResult(ProgramResult r) { programResults_.push_back(r); }

  // Cycle number `index` (0-based, counting every recorded cycle) fails.
  void failCycle(std::size_t index) { failAt_.push_back(index); }

  int connectModel = 6;

  std::vector<Cycle> cycles;
  // A compact text of the recorded cycles: "C4C W55 X00>55 R>12 BW:3 BR:16
  // PB:4x1/FF W R F" (C command, W write, X transfer, R read, BW/BR block
  // with its length, PB blocks × size / option, Y WaitReady, Z reset, F flush).
  std::string trace() const;
  // Forgets the recorded cycles and the scripted failures.
  void clear() {
    cycles.clear();
    failAt_.clear();
  }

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

  std::string lastShownId;

 private:
  std::uint8_t nextRead();
  // Records a cycle; returns 1 or 0 (scripted failure) and sets g_XferFailed.
  int record(Cycle c);

  std::deque<std::uint8_t> reads_;
  std::deque<ProgramResult> programResults_;
  std::vector<std::size_t> failAt_;
};

}  // namespace testsupport
