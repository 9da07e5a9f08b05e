/*
 * Exercises CDrvUSB over the recording backend: the batched queue, direct per-byte exchanges,
 * block transfers, program-blocks, the reset sequence, and finding and re-finding a machine under
 * the lock file. Most tests call OpenMachine to reach a working link, set g_XferMode, then compare
 * the command packets sent on endpoint 0x02 (cut to a few bytes by commandTexts) and g_XferFailed.
 * Table-driven tests call SetUp again per case so each starts from a fresh fixture.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <functional>
#include <unistd.h>

#include "driver/usb/ConnectionLock.h"
#include "tests/usb/UsbFixture.h"

using namespace usbtest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds the batched packet a run of data writes should produce: 0x2C, a pair (2, byte) per write,
// then the 0 end mark. For example, queuedWrites(30, 1) is 2C 02 1E 00.
Bytes queuedWrites(int first, int count) {
  Bytes b{0x2C};
  for (int i = first; i < first + count; ++i) {
    b.push_back(2);
    b.push_back(static_cast<std::uint8_t>(i));
  }
  b.push_back(0);
  return b;
}

}  // namespace

class Transport : public UsbFixture {};

TEST_F(Transport, BatchedWritesWaitForAFullPacketThenGoAsOne) {
  OpenMachine();
  g_XferMode = kXferBatched;
  // Each queued write takes two bytes, so thirty make 1 + 60 + 1 = 62 bytes with header and end
  // mark.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(drv->WriteData(i), 1);
  EXPECT_TRUE(backend->commands().empty()) << "thirty queued bytes must not leave yet";

  // The thirty-first write sends the first thirty as one packet and stays queued itself.
  ASSERT_EQ(drv->WriteData(30), 1);
  ASSERT_EQ(backend->commands(62).size(), 1u);
  EXPECT_EQ(backend->commands(62)[0], queuedWrites(0, 30));  // 60 queued bytes and the end mark

  ASSERT_EQ(drv->Flush(), 1);
  EXPECT_EQ(backend->commands(4).back(), queuedWrites(30, 1));
  EXPECT_EQ(drv->Flush(), 1);
  EXPECT_EQ(backend->commands().size(), 2u) << "an idle queue sends nothing";
}

TEST_F(Transport, BatchedReadTravelsInTheSamePacketAsTheQueuedWrites) {
  OpenMachine();
  backend->answer = [](const Bytes& rq, Bytes& rs) {
    rs[0] = 1;
    // Only the batched packet carries the read's byte, at response offset 2.
    if (rq[0] == 0x2C) rs[2] = 0x77;
    return true;
  };
  g_XferMode = kXferBatched;
  std::uint8_t out = 0;
  ASSERT_EQ(drv->WriteCmd(0x4C), 1);
  ASSERT_EQ(drv->WriteData(0x5A), 1);
  ASSERT_EQ(drv->ReadData(&out), 1);
  // The read is queued as the pair (3, 00) and sends the packet at once, so the one exchange
  // carries all three.
  EXPECT_EQ(backend->commandTexts(8), (std::vector<std::string>{"2C 01 4C 02 5A 03 00 00"}));
  EXPECT_EQ(out, 0x77);
}

TEST_F(Transport, HighSpeedQueueHoldsAPacketOf512) {
  OpenMachine(true);
  ASSERT_EQ(drv->link().packetSize, 512);
  g_XferMode = kXferBatched;
  // 254 writes fill 1 + 508 bytes. The 255th sends them as a full 512-byte packet and stays queued
  // itself.
  for (int i = 0; i < 254; ++i) ASSERT_EQ(drv->WriteData(i), 1);
  EXPECT_TRUE(backend->commands().empty());
  ASSERT_EQ(drv->WriteData(0), 1);
  ASSERT_EQ(backend->commands().size(), 1u);
  EXPECT_EQ(backend->packets[0].bytes.size(), 512u);
  EXPECT_EQ(backend->packets[0].bytes[509], 0x00);  // 508 queued bytes, then the end mark
}

TEST_F(Transport, FailedFlushReportsATransportFailure) {
  OpenMachine();
  backend->answer = [](const Bytes&, Bytes&) { return true; };  // status word 0
  g_XferMode = kXferBatched;
  ASSERT_EQ(drv->WriteCmd(0x10), 1);
  // The response buffer starts zeroed, so an untouched response reads as a failed status.
  EXPECT_EQ(drv->Flush(), 0);
  EXPECT_EQ(g_XferFailed, 1);
}

// Bytes queued in batched mode that fail to go out are the failure of the
// next exchange of its own, however well that exchange would go.
TEST_F(Transport, AFailedFlushBeforeAnExchangeIsReportedNotForgotten) {
  // Each case pairs a name with a driver call that must return 0 because the queued bytes failed
  // before it.
  struct Case {
    const char* name;
    std::function<int(CDrvUSB&)> call;
  };
  std::uint8_t out = 0;
  std::vector<std::uint8_t> block(8, 0x11);
  int count = 1, failed = 0;
  std::uint8_t failByte = 0;
  // The direct cases switch mode inside the call, so the queued write has to go out before their
  // own exchange.
  const Case cases[] = {
      {"WaitReady", [](CDrvUSB& d) { return d.WaitReady(); }},
      {"direct WriteData", [](CDrvUSB& d) { g_XferMode = kXferDirect; return d.WriteData(1); }},
      {"direct ReadData", [&](CDrvUSB& d) { g_XferMode = kXferDirect; return d.ReadData(&out); }},
      {"XferData", [&](CDrvUSB& d) { return d.XferData(1, &out); }},
      {"WriteCmdRead", [&](CDrvUSB& d) { return d.WriteCmdRead(1, &out); }},
      {"WriteBlock", [&](CDrvUSB& d) { return d.WriteBlock(block.data(), 8); }},
      {"ReadBlock", [&](CDrvUSB& d) { return d.ReadBlock(block.data(), 8); }},
      {"ProgramBlocks",
       [&](CDrvUSB& d) { return d.ProgramBlocks(block.data(), 8, &count, &failed, &failByte, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    OpenMachine();
    // The queued packet fails (status 0); every other exchange succeeds.
    backend->answer = [](const Bytes& rq, Bytes& rs) {
      rs[0] = rq[0] == 0x2C ? 0 : 1;
      return true;
    };
    g_XferMode = kXferBatched;
    ASSERT_EQ(drv->WriteCmd(0x10), 1);
    // Returns 0 although the call's own exchange would be answered with status 1.
    EXPECT_EQ(c.call(*drv), 0);
    EXPECT_EQ(g_XferFailed, 1);
    EXPECT_EQ(backend->commands().size(), 1u) << "nothing follows the failed packet";
    // The failure was reported once: the queue is empty and the next
    // exchange goes through.
    g_XferMode = kXferDirect;
    EXPECT_EQ(drv->WaitReady(), 1);
    EXPECT_EQ(g_XferFailed, 0);
  }
}

TEST_F(Transport, DirectModeSendsOneExchangePerByte) {
  OpenMachine();
  backend->answer = [](const Bytes& rq, Bytes& rs) {
    rs[0] = 1;
    if (rq[0] == 0x02) rs[2] = 0x42;
    if (rq[0] == 0x06 || rq[0] == 0x0E) rs[0] = 0x99;  // these answer with the byte alone
    return true;
  };
  std::uint8_t read = 0, xfer = 0, cmdRead = 0;
  // In direct mode a command goes as 00 cmd and each data byte as 01 byte, one packet each.
  EXPECT_EQ(drv->WriteCmd2(0x38, 0xAA, 0x55), 1);
  EXPECT_EQ(drv->ReadData(&read), 1);
  // XferData first hands the byte to the bridge in a 29 packet, then 06 writes it and reads the
  // answer in the same exchange.
  EXPECT_EQ(drv->XferData(0x12, &xfer), 1);
  // WriteCmdRead does the same with 0E, which sends the byte as a command and reads the answer.
  EXPECT_EQ(drv->WriteCmdRead(0x51, &cmdRead), 1);
  EXPECT_EQ(drv->WaitReady(), 1);
  EXPECT_EQ(backend->commandTexts(5),
            (std::vector<std::string>{"00 38 55 02 40", "01 AA 55 02 40", "01 55 55 02 40", "02 55 55 02 40",
                                      "29 AA 55 00 12", "06 01 00 00 12", "29 AA 55 00 51", "0E 01 00 00 51",
                                      "03 01 00 00 51"}))
      << "bytes after a command's own length keep what the previous one left";
  EXPECT_EQ(read, 0x42);
  EXPECT_EQ(xfer, 0x99);
  EXPECT_EQ(cmdRead, 0x99);
}

TEST_F(Transport, BlocksSendQuotientAndRemainderOfThePacketSize) {
  struct Case {
    bool highSpeed;
    bool write;
    int len;
    const char* header;
  };
  // A header is 43 (read) or 44 (write), then the number of full packets and the remainder, both
  // low byte first. For example, 100 bytes at 64 give 1 and 36 (24 00), and 1300 at 512 give 2 and
  // 276 (14 01).
  const Case cases[] = {
      {false, true, 64, "44 01 00 00 00"},   {false, true, 100, "44 01 00 24 00"},
      {false, true, 1, "44 00 00 01 00"},    {false, false, 64, "43 01 00 00 00 00"},
      {true, true, 512, "44 01 00 00 00"},   {true, false, 1300, "43 02 00 14 01 00"},
  };
  for (const Case& c : cases) {
    SetUp();
    OpenMachine(c.highSpeed);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(c.len), 0x3C);
    const int r = c.write ? drv->WriteBlock(buf.data(), c.len) : drv->ReadBlock(buf.data(), c.len);
    EXPECT_EQ(r, 1) << c.header;
    EXPECT_EQ(backend->commandTexts(c.write ? 5 : 6), std::vector<std::string>{c.header});
    ASSERT_EQ(backend->packets.size(), 2u) << c.header << ": the request, then the data, no response";
    // Data goes out on endpoint 0x04 or comes in on 0x88 as one transfer of the whole length.
    EXPECT_EQ(backend->packets[1].endpoint, c.write ? 0x04 : 0x88);
    EXPECT_EQ(backend->packets[1].bytes.size(), static_cast<std::size_t>(c.len));
  }
}

TEST_F(Transport, BlockOnADroppedLinkFailsAtOnce) {
  OpenMachine();
  backend->transfersUntilDrop = 1;  // the request goes, the data does not
  std::uint8_t buf[10] = {};
  // The backend refuses the data transfer and every later one, since transfersUntilDrop stays at
  // 0.
  EXPECT_EQ(drv->ReadBlock(buf, 10), 0);
  EXPECT_EQ(g_XferFailed, 1);
  EXPECT_EQ(drv->WriteData(1), 0) << "later exchanges fail too, without waiting";
}

TEST_F(Transport, ProgramBlocksReportsTheBlocksAfterTheFailingOne) {
  // Each case scripts the 0x49 response (status, down counter and fail byte at offsets 0, 2 and
  // 6), plus byte 16 of the status record read after a failure.
  struct Case {
    const char* name;
    std::uint16_t status;
    int downCounter;
    std::uint8_t linkFailure;  // the status record's tested byte
    int result, failed, countAfter;
    std::uint16_t xferFailed;
  };
  // With status 0, the blocks left after the failing one are the down counter minus one: 3 leaves
  // 2 and 1 leaves 0. When all are accepted, count stays at 5.
  const Case cases[] = {
      {"all accepted", 1, 0, 0, 1, 0, 5, 0},
      {"last block failed", 0, 1, 0, 1, 1, 0, 0},
      {"third of five failed", 0, 3, 0, 1, 1, 2, 0},
      {"bridge lost the link", 0, 3, 1, 0, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    OpenMachine();
    backend->answer = [&](const Bytes& rq, Bytes& rs) {
      rs[0] = 1;
      if (rq[0] == 0x49) {
        rs[0] = static_cast<std::uint8_t>(c.status);
        rs[2] = static_cast<std::uint8_t>(c.downCounter);
        rs[6] = 0xFE;
      }
      // The 29 packet with FF in byte 3 fetches the status record. A nonzero byte 16 makes the
      // call return 0 and set g_XferFailed, while failed and count are still filled in.
      if (rq[0] == 0x29 && rq[3] == 0xFF) rs[16] = c.linkFailure;
      return true;
    };
    const std::vector<std::uint8_t> data(5 * 4, 0xA5);
    int count = 5, failed = -1;
    std::uint8_t failByte = 0;
    EXPECT_EQ(drv->ProgramBlocks(data.data(), 4, &count, &failed, &failByte, 0xF0), c.result) << c.name;
    EXPECT_EQ(failed, c.failed) << c.name;
    EXPECT_EQ(count, c.countAfter) << c.name;
    EXPECT_EQ(g_XferFailed, c.xferFailed) << c.name;
    // The request carries block count 5, the last argument 0xF0, then block length 4, counts low
    // byte first.
    EXPECT_EQ(backend->commandTexts(6)[0], "49 05 00 F0 04 00") << c.name;
    if (c.failed) {
      EXPECT_EQ(failByte, 0xFE) << c.name;
      EXPECT_EQ(backend->commandTexts(4).back(), "29 AA 55 FF") << c.name;
    }
  }
}

TEST_F(Transport, ResetDrivesTheControlLinesInOrder) {
  OpenMachine();
  drv->ResetHardware();
  // Six line settings with 01 in byte 3 follow one with 02, and a 03 packet closes the sequence.
  // The six waits are checked in order.
  EXPECT_EQ(backend->commandTexts(5),
            (std::vector<std::string>{"2A AA 55 02 40", "2A AA 55 01 70", "2A AA 55 01 50", "2A AA 55 01 10",
                                      "2A AA 55 01 50", "2A AA 55 01 70", "2A AA 55 01 F0", "03 AA 55 01 F0"}));
  EXPECT_EQ(backend->sleeps, (std::vector<std::uint32_t>{10, 10, 300, 10, 10, 1010}));
}

// ---- finding the machine ----

class Connecting : public UsbFixture {};

TEST_F(Connecting, OneMachineNeedsNoDialog) {
  ASSERT_TRUE(drv->SelectBridge());
  // In these tests Connect gives 6 for a connected machine and 0 when none is found.
  EXPECT_EQ(drv->Connect(0), 6);
  EXPECT_TRUE(ui.machineLists.empty());
  EXPECT_TRUE(drv->machineSelected());
  EXPECT_EQ(drv->machineId(), "VX21070201" "5c");
  EXPECT_FALSE(std::filesystem::exists(dir / "VX8GX.tkn")) << "the lock file lives only while probing";
  EXPECT_EQ(drv->bridge()->machineTable()[1].deviceIndex, usb::kNoDevice);
}

TEST_F(Connecting, TwoMachinesAskTheOperatorAndUseTheChosenSerial) {
  backend->devices.push_back({});
  // serialOf stores w = 0x0A0B low byte first, so the ID shows it as 0b0a.
  backend->devices[1].serial = serialOf('Q', 'R', 0x0A0B);
  ui.chooseMachineRow(1);
  ASSERT_TRUE(drv->SelectBridge());
  EXPECT_EQ(drv->Connect(0), 6);
  ASSERT_EQ(ui.machineLists.size(), 1u);
  // The operator sees each machine's ID in device order and picks row 1.
  EXPECT_EQ(ui.machineLists[0], (std::vector<std::string>{"VX210702015c", "QR21070b0a5c"}));
  EXPECT_EQ(drv->machineId(), "QR21070b0a5c");
  EXPECT_EQ(drv->bridge()->selectedMachine().deviceIndex, 1);
}

TEST_F(Connecting, AMachineInUseByAnotherCopyIsSkipped) {
  backend->devices.insert(backend->devices.begin(), FakeDevice{});
  // The first device fails to open as busy, so probing skips it. The one machine left needs no
  // dialog.
  backend->devices[0].heldElsewhere = true;
  ASSERT_TRUE(drv->SelectBridge());
  EXPECT_EQ(drv->Connect(0), 6);
  EXPECT_TRUE(ui.machineLists.empty());
  EXPECT_EQ(drv->bridge()->selectedMachine().deviceIndex, 1);
}

TEST_F(Connecting, NoMachineOpensTheEmptyRowWhichFails) {
  backend->devices.clear();
  EXPECT_FALSE(drv->SelectBridge());
  // Forcing a bridge with no devices makes Connect open the empty row, which fails.
  drv->UseBridge(&drv->cyBridge());
  EXPECT_EQ(drv->Connect(0), 0);
  EXPECT_FALSE(drv->machineSelected());
  EXPECT_TRUE(ui.machineLists.empty());
}

TEST_F(Connecting, AHeldLockFileMakesConnectReturnNothingFound) {
  // The file is held, so Connect gives up before opening any device.
  usb::ConnectionLock other;
  ASSERT_TRUE(other.acquire(dir / "VX8GX.tkn"));
  ASSERT_TRUE(drv->SelectBridge());
  const int opensBefore = backend->opens;
  EXPECT_EQ(drv->Connect(0), 0);
  EXPECT_EQ(backend->opens, opensBefore) << "no device may be probed without the lock";
}

TEST_F(Connecting, WrongIdentificationIsNotConnected) {
  // An identification the driver does not accept makes Connect return 0.
  backend->identification = "Vextor-1G v1";
  ASSERT_TRUE(drv->SelectBridge());
  EXPECT_EQ(drv->Connect(0), 0);
}

TEST_F(Connecting, RecheckReopensTheMachineBySerialAfterItCameBack) {
  backend->devices.push_back({});
  backend->devices[1].serial = serialOf('Q', 'R', 0x0A0B);
  ui.chooseMachineRow(1);
  ASSERT_TRUE(drv->SelectBridge());
  ASSERT_EQ(drv->Connect(0), 6);
  ASSERT_TRUE(drv->CheckConnection());

  // The machine goes away; the other one takes its place in the list.
  backend->transfersUntilDrop = 0;
  std::uint8_t b = 0;
  EXPECT_EQ(drv->ReadData(&b), 0);
  const FakeDevice gone = backend->devices[1];
  backend->devices.erase(backend->devices.begin() + 1);
  backend->transfersUntilDrop = -1;
  // The chosen serial is gone. The device now at index 0 has another serial and is not taken in
  // its place.
  EXPECT_FALSE(drv->CheckConnection());

  // It comes back at another index.
  backend->devices.insert(backend->devices.begin(), gone);
  EXPECT_TRUE(drv->CheckConnection());
  EXPECT_EQ(drv->bridge()->selectedMachine().deviceIndex, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "VX8GX.tkn")) << "the re-check keeps its lock file";
}

TEST(ConnectionLock, IsExclusiveBetweenProcesses) {
  testsupport::TempDir dir;
  const auto file = dir / "VX8GX.tkn";
  usb::ConnectionLock mine;
  ASSERT_TRUE(mine.acquire(file));

  auto otherProcessTakes = [&] {
    // The child leaves through _exit, so it runs none of the parent's exit handlers or gtest
    // teardown; exit code 0 means it got the lock.
    const pid_t pid = fork();
    if (pid == 0) {
      usb::ConnectionLock theirs;
      _exit(theirs.acquire(file) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(otherProcessTakes());
  // release(true) also deletes the file, as the next check shows.
  mine.release(true);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(otherProcessTakes());
}
