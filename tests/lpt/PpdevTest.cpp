// The ppdev backend where no parallel port hardware is needed: finding the
// device node, and the messages that name the fix.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "driver/lpt/PpdevBackend.h"
#include "tests/support/TempDir.h"

// Device and proc directories both point at an empty temporary directory, so no parport node
// exists at all.
TEST(Ppdev, NoDeviceNodesSaysToLoadTheDriver) {
  testsupport::TempDir dir;
  lpt::PpdevBackend port(dir.path().string(), dir.path().string());
  EXPECT_FALSE(port.driverAvailable());
  EXPECT_EQ(port.lastError(), lpt::PortError::NoDriver);
  EXPECT_NE(port.lastErrorText().find("modprobe ppdev"), std::string::npos) << port.lastErrorText();
  // Claiming 0x378 looks for parport0, and the error text names that node as missing.
  EXPECT_FALSE(port.claim(0x378));
  EXPECT_NE(port.lastErrorText().find("parport0 does not exist"), std::string::npos) << port.lastErrorText();
}

TEST(Ppdev, AFileThatIsNoPortIsRefusedByTheClaim) {
  testsupport::TempDir dir;
  // A regular file named parport0 is enough for the driver to count as available, but the claim
  // must refuse it as no port device.
  std::ofstream(dir.path() / "parport0") << "x";
  lpt::PpdevBackend port(dir.path().string(), dir.path().string());
  EXPECT_TRUE(port.driverAvailable());
  EXPECT_FALSE(port.claim(0x378));
  EXPECT_EQ(port.lastError(), lpt::PortError::NotAPort);
  EXPECT_NE(port.lastErrorText().find("is not a parallel port device"), std::string::npos) << port.lastErrorText();
  EXPECT_FALSE(port.claimed());
  std::uint8_t v = 0;
  // Register reads fail while no port is claimed.
  EXPECT_FALSE(port.read(lpt::kRegStatus, v));
}

// Each errno from opening a node maps to a text that tells the user what to do and names the
// node's path.
TEST(Ppdev, FailuresNameTheirFix) {
  const struct {
    int err;
    const char* says;
  } cases[] = {{EACCES, "add your user to the lp group"},
               {EPERM, "lp group"},
               {EBUSY, "is busy"},
               {ENOENT, "modprobe ppdev"},
               {ENOTTY, "not a parallel port device"}};
  for (const auto& c : cases) {
    const std::string text = lpt::PpdevBackend::DescribeFailure(c.err, "/dev/parport1");
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("/dev/parport1"), std::string::npos) << text;
  }
}

// A base found in a proc base-addr file maps to that node; otherwise 0x378 maps to parport0 and
// 0x278 to parport2, and an unknown base gives an empty string.
TEST(Ppdev, BaseAddressesFindTheirPortThroughProcElseByLptNumber) {
  testsupport::TempDir dev, proc;
  std::filesystem::create_directories(proc.path() / "parport1");
  std::ofstream(proc.path() / "parport1" / "base-addr") << "53264\t53256\n";  // 0xD010
  lpt::PpdevBackend port(dev.path().string(), proc.path().string());
  EXPECT_EQ(port.nodeForBase(0xD010), dev.path().string() + "/parport1");
  EXPECT_EQ(port.nodeForBase(0x378), dev.path().string() + "/parport0");
  EXPECT_EQ(port.nodeForBase(0x278), dev.path().string() + "/parport2");
  EXPECT_EQ(port.nodeForBase(0x1234), "");
}
