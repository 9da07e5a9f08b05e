/*
 * Drives the bridge layer of CDrvUSB against the recording backend of UsbFixture, then checks the
 * vendor writes, command packets, sleeps and alt setting it leaves behind. The layer's steps
 * covered are firmware download, opening for work, release, packet size per bus speed, the generic
 * driver flavour and bridge selection. Tests without the fixture check the serial record's text
 * form, the firmware record parser and the image in the source tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "driver/usb/BridgeFirmware.h"
#include "tests/usb/UsbFixture.h"

using namespace usbtest;

class Bridge : public UsbFixture {};

TEST_F(Bridge, FirmwareDownloadHoldsTheCpuAndStopsAtTheEndRecord) {
  ASSERT_TRUE(drv->SelectBridge());
  ASSERT_TRUE(drv->bridge()->OpenIndexForLoad(0));
  // Cleared after the open, so the record holds only the download's own writes.
  backend->clearRecord();
  ASSERT_TRUE(drv->bridge()->DownloadFirmware(drv->link().firmware));
  std::vector<std::pair<std::uint16_t, std::size_t>> writes;
  for (const auto& w : backend->vendorWrites) writes.emplace_back(w.address, w.bytes.size());
  // The fixture firmware gives three load records of 3, 2 and 16 bytes. They sit between two
  // one-byte writes to 0xE600, and the end record adds no write of its own.
  EXPECT_EQ(writes, (std::vector<std::pair<std::uint16_t, std::size_t>>{
                        {0xE600, 1}, {0x0000, 3}, {0x0010, 2}, {0x0100, 16}, {0xE600, 1}}));
  EXPECT_EQ(backend->vendorWrites.front().bytes[0], 1);
  EXPECT_EQ(backend->vendorWrites.back().bytes[0], 0);
  EXPECT_EQ(backend->sleeps, std::vector<std::uint32_t>{1000});
}

TEST_F(Bridge, BusSpeedChoosesThePacketSize) {
  for (bool high : {false, true}) {
    // Rebuilds the fixture so each speed starts from a fresh backend and driver.
    SetUp();
    OpenMachine(high);
    EXPECT_EQ(drv->link().packetSize, high ? 512 : 64);
    EXPECT_EQ(drv->link().highSpeed, high);
  }
}

TEST_F(Bridge, OpenForWorkSetsTheBridgeUp) {
  backend->devices[0].highSpeed = true;
  ASSERT_TRUE(drv->SelectBridge());
  backend->clearRecord();
  ASSERT_TRUE(drv->bridge()->OpenForWork(0));
  // The packet size goes out as 64 (40 00, low byte first), then size and speed are asked back,
  // and 512 (00 02) is set because the device reports high speed.
  EXPECT_EQ(backend->commandTexts(6), (std::vector<std::string>{"11 AA 55 00 40 00", "11 AA 55 02 40 00",
                                                                "11 AA 55 01 40 00", "11 AA 55 00 00 02",
                                                                "20 34 12 00 00 02", "2A AA 55 02 00 02"}));
  EXPECT_EQ(backend->devices[0].alt, 1);
}

TEST_F(Bridge, ReleaseSendsTheReleaseValueAndLeavesTheBridgeIdle) {
  OpenMachine(true);
  drv->ReleaseBridge();
  EXPECT_EQ(backend->commandTexts(6),
            (std::vector<std::string>{"11 AA 55 00 40 00", "20 FF FF 00 40 00", "2A AA 55 03 40 00"}));
  EXPECT_EQ(backend->devices[0].alt, 0);
  EXPECT_FALSE(backend->isOpen());
  EXPECT_FALSE(drv->link().firmwareLoaded);
}

TEST_F(Bridge, GenericDriverFlavourFindsAndDrivesTheSameMachine) {
  drv->UseBridge(&drv->ezBridge());
  EXPECT_EQ(drv->Connect(0), 6);
  EXPECT_EQ(drv->machineId(), "VX210702015c");
  std::uint8_t echo = 0;
  // Echo command 0x4C: the second parameter byte makes the machine send back the first, so the
  // exchange reads 0x3C.
  EXPECT_EQ(drv->WriteCmd1Xfer(0x4C, 0x3C, 0, &echo), 1);
  EXPECT_EQ(echo, 0x3C);
  std::uint32_t version = 0;
  ASSERT_TRUE(drv->ezBridge().ReadDriverVersion());
  drv->ezBridge().GetDriverVersion(&version);
  EXPECT_EQ(version, 0x01001A00u);
}

TEST_F(Bridge, GenericDriverOpenForWorkOfTheEmptyRowWaitsAndFails) {
  const int opens = backend->opens;
  EXPECT_FALSE(drv->ezBridge().OpenForWork(usb::kNoDevice));
  EXPECT_EQ(backend->sleeps, std::vector<std::uint32_t>{500});
  EXPECT_EQ(backend->opens, opens);
}

TEST_F(Bridge, OtherDevicesAreNotTakenForTheBridge) {
  // With its product ID changed, the only device is not taken for a bridge, so none is chosen.
  backend->devices[0].productId = 0x2004;
  EXPECT_FALSE(drv->SelectBridge());
  EXPECT_EQ(drv->bridge(), nullptr);
}

TEST(SerialRecord, TextFormAndBytes) {
  const std::uint8_t raw[7] = {'A', 'B', 0x01, 0xF2, 0x34, 0x12, 0x09};
  const auto r = usb::SerialRecord::fromBytes(std::span<const std::uint8_t, 7>(raw));
  // w comes from bytes 4 and 5, low byte first. The text is the two leading characters, then bytes
  // 2 to 6 in lower-case hex in byte order.
  EXPECT_EQ(r.w, 0x1234);
  EXPECT_EQ(r.text(), "AB01f2341209");
  const std::uint8_t odd[7] = {'/', 0x01, 0, 0, 0, 0, 0};
  // Characters the ID may not hold, here '/' and 0x01, become underscores; the zero bytes become
  // 00 pairs.
  EXPECT_EQ(usb::SerialRecord::fromBytes(std::span<const std::uint8_t, 7>(odd)).text(), "__0000000000")
      << "the ID names files, so it never holds a path separator or a control character";
}

TEST(BridgeFirmware, BadImagesAreRefusedWithAReason) {
  std::vector<std::uint8_t> image;
  auto add = [&](usb::FirmwareRecord r) {
    const auto b = usb::EncodeFirmwareRecord(r);
    image.insert(image.end(), b.begin(), b.end());
  };
  // A load record alone has no end record, so nothing is returned and the error says why.
  add({2, 0x10, 0, {1, 2}});
  std::string error;
  EXPECT_TRUE(usb::ParseFirmwareRecords(image, error).empty());
  EXPECT_NE(error.find("no end record"), std::string::npos);

  // A length of 17 is refused, and the message names it.
  add({17, 0x20, 0, {}});
  EXPECT_TRUE(usb::ParseFirmwareRecords(image, error).empty());
  EXPECT_NE(error.find("17"), std::string::npos);

  // Cutting back to 22 bytes keeps only the first record. The end record added next makes the
  // image valid, and the error string is left empty.
  image.resize(22);
  add({0, 0, 0, {}});
  add({3, 0, 0, {9, 9, 9}});  // after the end: ignored
  const auto records = usb::ParseFirmwareRecords(image, error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(records.size(), 2u);
}

TEST(BridgeFirmware, TheShippedImageIsComplete) {
  const char* dir = std::getenv("VX8_SOURCE_DIR");
  ASSERT_NE(dir, nullptr);
  std::string error;
  const auto records = usb::LoadFirmwareRecords(std::filesystem::path(dir) / "data" / usb::kBridgeFirmwareFile, error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(records.size(), 311u) << "310 load records and the end record";
  std::size_t bytes = 0;
  int low = 0xFFFF, high = 0;
  std::string text;
  for (const auto& r : records) {
    if (r.length == 0) break;
    bytes += r.length;
    low = std::min<int>(low, r.address);
    // The highest address is the record's last byte: address plus length minus one.
    high = std::max<int>(high, r.address + r.length - 1);
    text.append(r.data.begin(), r.data.begin() + r.length);
  }
  EXPECT_EQ(bytes, 4813u);
  EXPECT_EQ(low, 0x0000);
  EXPECT_EQ(high, 0x14C6);
  EXPECT_NE(text.find("EPP USB2.0 Bridge V1.14"), std::string::npos);
}
