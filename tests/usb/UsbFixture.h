#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "driver/DriverGlobals.h"
#include "driver/usb/CDrvUSB.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/usb/RecordingBackend.h"

namespace usbtest {

inline usb::SerialRecord serialOf(char a, char b, std::uint16_t n) {
  return {static_cast<std::uint32_t>(a | (b << 8) | (0x21 << 16) | (0x07 << 24)), n, 0x5C};
}

// Three load records, then the end record, then one record that must never
// be sent.
inline std::vector<usb::FirmwareRecord> tinyFirmware() {
  std::vector<usb::FirmwareRecord> r(5);
  r[0] = {3, 0x0000, 0, {0x02, 0x00, 0x10}};
  r[1] = {2, 0x0010, 0, {0x80, 0xFE}};
  r[2] = {16, 0x0100, 0, {'E', 'P', 'P'}};
  r[3] = {0, 0, 0, {}};
  r[4] = {4, 0x0200, 0, {1, 2, 3, 4}};
  return r;
}

class UsbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = std::make_unique<RecordingBackend>();
    backend = b.get();
    backend->devices.push_back({});
    backend->devices[0].serial = serialOf('V', 'X', 0x0102);
    drv = std::make_unique<CDrvUSB>(std::move(b));
    drv->link().firmware = tinyFirmware();
    drv->SetUserFolder(dir.path());
    g_XferMode = kXferDirect;
  }
  void TearDown() override { g_XferMode = kXferDirect; }

  // Opens device 0 for work and forgets the set-up traffic.
  void OpenMachine(bool highSpeed = false) {
    backend->devices[0].highSpeed = highSpeed;
    ASSERT_TRUE(drv->SelectBridge());
    drv->bridge()->selectedMachine().deviceIndex = 0;
    ASSERT_TRUE(drv->bridge()->OpenForWork(0));
    backend->clearRecord();
  }

  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  RecordingBackend* backend = nullptr;
  std::unique_ptr<CDrvUSB> drv;
};

}  // namespace usbtest
