#pragma once
// The program's byte sequences on the programmer's bus, as the driver, the
// kernel, the pin layer, the groups, the module scan and the self test send them:
// what the emulator tests drive the virtual programmer with.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "emulator/Bus.h"

namespace emutest {

struct Host {
  emu::Bus& bus;

  // WriteCmd, WriteCmd1..3 (composed: command byte, then the data bytes).
  bool cmd(std::uint8_t c, std::initializer_list<std::uint8_t> p = {}) {
    if (!bus.writeCommand(c)) return false;
    for (auto b : p)
      if (!bus.writeData(b)) return false;
    return true;
  }
  // XferData: write one byte, read the answer.
  bool xfer(std::uint8_t d, std::uint8_t& out) { return bus.writeData(d) && bus.readData(out); }
  bool cmdXfer(std::uint8_t c, std::initializer_list<std::uint8_t> p, std::uint8_t d, std::uint8_t& out) {
    return cmd(c, p) && xfer(d, out);
  }
  std::uint8_t read() {
    std::uint8_t v = 0;
    bus.readData(v);
    return v;
  }

  // CheckEcho: WriteCmd1Xfer(0x4C, pattern, 0, &echo) for 55, AA, 00, FF.
  bool echoTest() {
    bool pass = true;
    for (std::uint8_t pattern : {0x55, 0xAA, 0x00, 0xFF}) {
      std::uint8_t echo = static_cast<std::uint8_t>(~pattern);
      if (!cmdXfer(0x4C, {pattern}, 0, echo) || echo != pattern) pass = false;
    }
    return pass;
  }
  // CheckId: WriteCmd2Xfer(0x51, AA, 55, 0, &length), then XferData per byte.
  std::string idByXfer() {
    std::uint8_t length = 0;
    if (!cmdXfer(0x51, {0xAA, 0x55}, 0, length)) return {};
    std::string s;
    for (int j = 0; j < length; ++j) {
      std::uint8_t c = 0;
      if (!xfer(0, c)) break;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
  // ShowId: the same request, then one ReadBlock of `length` bytes.
  std::string idByBlock() {
    std::uint8_t length = 0;
    if (!cmdXfer(0x51, {0xAA, 0x55}, 0, length)) return {};
    std::vector<std::uint8_t> b(length);
    if (!bus.readBlock(b)) return {};
    return std::string(b.begin(), b.end());
  }

  // Module logic load (0x38 AA 55 sel, then the 8838-byte block).
  bool loadLogic(std::span<const std::uint8_t> image, std::uint8_t sel = 0x10) {
    return cmd(0x38, {0xAA, 0x55, sel}) && bus.writeBlock(image);
  }
  bool select(std::uint8_t sel) { return cmd(0x38, {0xAA, 0x55, sel}); }
  // writeModuleMemory: 0x39, block {AA 55 addr len}, block of data.
  bool writeMemory(std::uint16_t addr, std::span<const std::uint8_t> data) {
    std::uint8_t hdr[6] = {0xAA, 0x55, std::uint8_t(addr), std::uint8_t(addr >> 8), std::uint8_t(data.size()),
                           std::uint8_t(data.size() >> 8)};
    return bus.writeCommand(0x39) && bus.writeBlock(hdr) && bus.writeBlock(data);
  }
  bool writeVariable(std::uint16_t addr, std::uint8_t v) {
    std::uint8_t b[1] = {v};
    return writeMemory(addr, b);
  }
  // runOnModule: 0x3B, block {AA 55 addr arg}, ReadData of the answer.
  bool run(std::uint16_t addr, std::uint8_t arg, std::uint8_t& answer) {
    std::uint8_t b[5] = {0xAA, 0x55, std::uint8_t(addr), std::uint8_t(addr >> 8), arg};
    return bus.writeCommand(0x3B) && bus.writeBlock(b) && bus.readData(answer);
  }
  bool power(std::uint8_t sel, bool on) { return cmd(0x1F, {sel, std::uint8_t(on ? 0x80 : 0x00)}); }
  bool control(std::uint8_t sel, std::uint8_t code) { return cmd(0x42, {sel, code}); }
  // Module status: kernel message 18595 (two bytes), 0x23 (0x10 + m), read.
  bool status(int m, std::uint8_t& s) {
    std::uint8_t req[2] = {0, 0};
    return writeMemory(18595, req) && cmd(0x23, {std::uint8_t(0x10 + m)}) && bus.readData(s);
  }
  bool pinGroup(int m, int g, std::uint8_t& v) {
    return cmd(0x65, {std::uint8_t(0xE0 | m), std::uint8_t(0xF0 | g)}) && bus.readData(v);
  }
};

}  // namespace emutest
