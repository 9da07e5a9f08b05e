#pragma once
// A parallel port with a small recording programmer on its cable: every
// bus cycle the programmer sees is logged, reads are answered from a
// queue, echo and identification are answered as the controller does.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "driver/DriverGlobals.h"
#include "driver/lpt/CDrvLPT.h"
#include "driver/lpt/VirtualPortBackend.h"
#include "emulator/Bus.h"
#include "emulator/lpt/VirtualParallelPort.h"
#include "platform/Format.h"
#include "tests/support/ScriptedUi.h"

namespace lpttest {

class RecordingBus : public emu::Bus {
 public:
  std::string id = "Vextor-8GX FW 2.00 (lpt test)";
  std::string log;               // "C4C W55 W00 R>55 Z"
  std::deque<std::uint8_t> answers;
  long failAfter = -1;           // every cycle after this many fails
  long cycles = 0;

  bool writeCommand(std::uint8_t c) override {
    if (!cycle()) return false;
    add(platform::formatMessage("C%02X", c));
    cmd_ = c;
    params_.clear();
    return true;
  }
  bool writeData(std::uint8_t d) override {
    if (!cycle()) return false;
    add(platform::formatMessage("W%02X", d));
    params_.push_back(d);
    if (cmd_ == 0x4C && params_.size() == 1) answers.push_back(d);
    if (cmd_ == 0x51 && params_.size() == 2 && params_[0] == 0xAA && params_[1] == 0x55) {
      answers.push_back(static_cast<std::uint8_t>(id.size()));
      answers.insert(answers.end(), id.begin(), id.end());
    }
    return true;
  }
  bool readData(std::uint8_t& d) override {
    if (!cycle()) return false;
    d = 0xFF;
    if (!answers.empty()) {
      d = answers.front();
      answers.pop_front();
    }
    add(platform::formatMessage("R>%02X", d));
    return true;
  }
  // The port never moves blocks in one piece: the plug-in does byte cycles.
  bool writeBlock(std::span<const std::uint8_t>) override { return false; }
  bool readBlock(std::span<std::uint8_t>) override { return false; }
  bool programBlocks(std::span<const std::uint8_t>, std::uint16_t, int, std::uint8_t, ProgramResult&) override {
    return false;
  }
  bool reset() override {
    if (!cycle()) return false;
    add("Z");
    answers.clear();
    return true;
  }
  void clear() { log.clear(); }

 private:
  bool cycle() {
    if (failAfter >= 0 && cycles >= failAfter) return false;
    ++cycles;
    return true;
  }
  void add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
  std::uint8_t cmd_ = 0;
  std::vector<std::uint8_t> params_;
};

// CDrvLPT over a virtual port at 0x378 with the recording programmer.
class LptFixture : public ::testing::Test {
 protected:
  void Build(emu::PcPortModes modes = {}, bool currentFamily = true) {
    port = std::make_unique<emu::VirtualParallelPort>(modes);
    port->attach(&bus, currentFamily);
    auto b = std::make_unique<lpt::VirtualPortBackend>();
    b->addPort(0x378, *port);
    backend = b.get();
    drv = std::make_unique<CDrvLPT>(std::move(b));
  }
  void SetUp() override {
    Build();
    g_XferTimeout.Arm(2000);
  }
  // Connects and forgets the traffic of the connection.
  void Connected() {
    ASSERT_EQ(drv->Connect(0x378), 6);
    g_XferTimeout.Arm(2000);
    bus.clear();
    backend->transfers.clear();
  }

  testsupport::ScriptedUi ui;
  RecordingBus bus;
  std::unique_ptr<emu::VirtualParallelPort> port;
  lpt::VirtualPortBackend* backend = nullptr;
  std::unique_ptr<CDrvLPT> drv;
};

}  // namespace lpttest
