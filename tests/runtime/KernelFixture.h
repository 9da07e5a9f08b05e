/*
 * Fixture that gives each test a TKernel with small tables bound to its own KernelContext. It
 * swaps the global g_Driver for a recording TestDriver and puts the previous driver back on
 * destruction. It also wraps installing and calling instruction words and setting parameters.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/DriverGlobals.h"
#include "runtime/TKernel.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestDriver.h"

// A kernel with small tables, its own context, the recording driver and a
// scripted Ui.
class KernelFixture : public ::testing::Test {
 public:
  KernelFixture() : kernel(8, 16, 4, 8, 8) {
    previous_ = g_Driver;
    g_Driver = &driver;
    kernel.setContext(&ctx);
    g_XferTimeout.Clear();
  }
  ~KernelFixture() override {
    g_Driver = previous_;
    g_XferTimeout.Clear();
  }

  // Installs the words as function 0 (count added) and calls it.
  int run(std::vector<std::uint16_t> words, int number = 0) {
    // Installed functions start with their word count, which is taken before the insert: {124,
    // 0x138} goes in as {2, 124, 0x138}.
    words.insert(words.begin(), static_cast<std::uint16_t>(words.size()));
    EXPECT_TRUE(kernel.installWords(number, words));
    return kernel.callFunction(static_cast<std::uint16_t>(number));
  }

  void setParam(std::uint16_t slot, std::int32_t kind, std::uint32_t a, std::uint16_t channel = 0) {
    TParamDesc d;
    d.kind = kind;
    d.slot = slot;
    // Kind 0 is a voltage on a channel, kind 1 a time value, and any other kind a count.
    if (kind == 0) {
      d.voltage = static_cast<std::int16_t>(a);
      d.channel = channel;
    } else if (kind == 1) {
      d.timeValue = a;
    } else {
      d.count = a;
    }
    ASSERT_TRUE(kernel.setParameter(d));
  }

  testsupport::ScriptedUi ui;
  testsupport::TestDriver driver;
  KernelContext ctx;
  TKernel kernel;

 private:
  CDrvBase* previous_ = nullptr;
};
