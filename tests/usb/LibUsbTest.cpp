// The real backend on this machine: with no programmer attached (and
// possibly no USB at all, or no permission to it), nothing is found, the
// program says so, and nothing crashes or waits.
#include <gtest/gtest.h>

#include "driver/usb/CDrvUSB.h"
#include "driver/usb/LibUsbBackend.h"
#include "driver/usb/UsbStartup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

TEST(LibUsb, WithoutAProgrammerTheStartupSaysNothingWasFound) {
  testsupport::ScriptedUi ui;
  testsupport::TempDir dir;
  auto backend = std::make_unique<usb::LibUsbBackend>();
  usb::LibUsbBackend* real = backend.get();
  CDrvUSB drv(std::move(backend));
  drv.SetUserFolder(dir.path());

  EXPECT_EQ(real->deviceCount(), 0) << "this test expects no programmer on the test machine";
  EXPECT_EQ(UsbStartupConnection(drv), 0);
  EXPECT_EQ(drv.bridge(), nullptr);
  EXPECT_EQ(ui.logNames, std::vector<std::string>{"Message"});
  EXPECT_TRUE(ui.logged("Vextor-8GX not found !"));
  const std::string why = real->available() ? "No Vextor-8GX is attached to USB; connect it and switch it on"
                                            : real->describeNoMachine();
  EXPECT_TRUE(ui.logged(why)) << why;
  EXPECT_NE(why.find(real->available() ? "attached" : "USB is not available"), std::string::npos);
  for (const std::string& line : ui.systemInfo) EXPECT_EQ(line, "");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(LibUsb, OperationsWithoutADeviceFailCleanly) {
  usb::LibUsbBackend backend;
  std::uint8_t buf[4] = {};
  EXPECT_FALSE(backend.open(0));
  EXPECT_FALSE(backend.bulkIn(0x88, buf, 10));
  EXPECT_FALSE(backend.vendorRequest(0xA0, 0xE600, 0, buf));
  EXPECT_EQ(backend.altSetting(), -1);
  EXPECT_NE(backend.driverVersion(), 0u) << "libusb's own version is known without a device";
}
