/*
 * Scripted machine behind an emu::Bus. A command byte clears the parameters and any unread answer;
 * data bytes collect parameters until a known command has enough, and then its answer is queued;
 * reads take queued bytes or a fallback. Every call counts a cycle and fails while dead is set.
 * Blocks and program-blocks record the bytes written, and program-blocks can fail at a chosen
 * block.
 */
#pragma once
// A small stand-in for the programmer behind the bridge: echo (0x4C),
// identification (0x51 0xAA 0x55), blocks and program-blocks with a
// scripted failure. Enough to carry the transport's own checks.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emulator/Bus.h"

namespace usbtest {

class FakeBus : public emu::Bus {
 public:
  std::string id = "Vextor-8GX FW 3.10 (fake)";
  // Answer to 0x53 with AA 55: these seven serial bytes, then the three date bytes.
  std::array<std::uint8_t, 7> serial{'V', 'X', 0x20, 0x26, 0x00, 0x12, 0x01};
  std::array<std::uint8_t, 3> date{0x13, 0x12, 0x26};
  bool dead = false;
  int resets = 0;
  std::vector<std::uint8_t> blockWritten;
  int failAtBlock = -1;  // program-blocks: this block fails
  std::uint8_t failStatus = 0xFE;
  std::uint64_t cycles = 0;

  bool writeCommand(std::uint8_t c) override {
    if (!cycle()) return false;
    cmd_ = c;
    params_.clear();
    out_.clear();
    return true;
  }
  bool writeData(std::uint8_t d) override {
    if (!cycle()) return false;
    params_.push_back(d);
    // Echo: the second parameter sends back the first, so 4C 3C 00 reads 3C.
    if (cmd_ == 0x4C && params_.size() == 2) out_.push_back(params_[0]);
    if (cmd_ == 0x53 && params_.size() == 2 && params_[0] == 0xAA && params_[1] == 0x55) {
      out_.insert(out_.end(), serial.begin(), serial.end());
      out_.insert(out_.end(), date.begin(), date.end());
    }
    // Identification answers with its length byte, then its characters.
    if (cmd_ == 0x51 && params_.size() == 3 && params_[0] == 0xAA && params_[1] == 0x55) {
      out_.push_back(static_cast<std::uint8_t>(id.size()));
      out_.insert(out_.end(), id.begin(), id.end());
    }
    return true;
  }
  bool readData(std::uint8_t& d) override {
    if (!cycle()) return false;
    // 0xFF when nothing is queued.
    d = take(0xFF);
    return true;
  }
  bool writeBlock(std::span<const std::uint8_t> data) override {
    if (!cycle()) return false;
    blockWritten.insert(blockWritten.end(), data.begin(), data.end());
    return true;
  }
  bool readBlock(std::span<std::uint8_t> data) override {
    if (!cycle()) return false;
    // Queued answer bytes come first, then the low byte of the position, so an empty queue yields
    // 00, 01, 02 and so on.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = take(static_cast<std::uint8_t>(i));
    return true;
  }
  bool programBlocks(std::span<const std::uint8_t> data, std::uint16_t, int count, std::uint8_t,
                     ProgramResult& result) override {
    if (!cycle()) return false;
    blockWritten.insert(blockWritten.end(), data.begin(), data.end());
    result = {};
    // blocksLeft counts the blocks after the failing one, so count 5 with failAtBlock 2 leaves 2.
    // A failAtBlock outside 0 to count minus one lets every block pass.
    if (failAtBlock >= 0 && failAtBlock < count) {
      result.failed = true;
      result.blocksLeft = count - failAtBlock - 1;
      result.failByte = failStatus;
    }
    return true;
  }
  bool reset() override {
    if (!cycle()) return false;
    ++resets;
    return true;
  }

 private:
  // Counted even while dead, so cycles shows every attempt.
  bool cycle() {
    ++cycles;
    return !dead;
  }
  std::uint8_t take(std::uint8_t otherwise) {
    if (out_.empty()) return otherwise;
    const std::uint8_t b = out_.front();
    out_.pop_front();
    return b;
  }
  std::uint8_t cmd_ = 0;
  std::vector<std::uint8_t> params_;
  std::deque<std::uint8_t> out_;
};

}  // namespace usbtest
