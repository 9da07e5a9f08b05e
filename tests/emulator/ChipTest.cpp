// The chip models in their sockets, driven at pin level through the bus:
// the acceptance cases of the virtual programmer.
#include <gtest/gtest.h>

#include "emulator/Scenario.h"
#include "tests/emulator/SocketRig.h"

using emutest::Dip28;
using emutest::Dip32;
using emutest::SocketRig;

namespace {

// Parses the scenario text and builds the machine from its first entry. A parse failure is only an
// EXPECT, so the test goes on, and `at(0)` throws std::out_of_range if no machine was parsed. For
// example, "module 0 chip 29F040\n" yields one machine with a 29F040 in module 0.
std::unique_ptr<emu::VirtualProgrammer> machine(const std::string& text) {
  emu::Scenario s;
  std::string err;
  EXPECT_TRUE(emu::parseScenario(text, s, err)) << err;
  return emu::buildMachine(s.machines.at(0));
}

// ---- 29F040 flash ----

struct Flash {
  SocketRig r;
  // Drives the CE, OE and WE pins high right after power-up, so the chip sees no cycle until write
  // or read pulls them low.
  explicit Flash(emu::VirtualProgrammer& vp, int m = 0) : r{vp, m, 32} {
    EXPECT_TRUE(r.powerUp(Dip32::VCC, Dip32::GND));
    r.set(Dip32::CE, true);
    r.set(Dip32::OE, true);
    r.set(Dip32::WE, true);
  }
  // The pins on Dip32::A and Dip32::D are set before any strobe, so both values are already stable
  // at the two WE edges the comments below name. Each call is one complete bus cycle and leaves CE
  // and WE high again.
  void write(std::uint32_t a, std::uint8_t d) {
    r.bus(Dip32::A, a);
    r.bus(Dip32::D, d);
    r.set(Dip32::CE, false);
    r.set(Dip32::WE, false);  // address latched
    r.set(Dip32::WE, true);   // data latched
    r.set(Dip32::CE, true);
  }
  // Dip32::D is released first. Otherwise the rig would still be driving the lines it wrote when
  // the chip's outputs turn on, which the bus-fight test shows ends in contention and
  // over-current. The value read is cut to its low 8 bits.
  std::uint8_t read(std::uint32_t a) {
    r.release(Dip32::D);
    r.bus(Dip32::A, a);
    r.set(Dip32::CE, false);
    r.set(Dip32::OE, false);
    auto v = static_cast<std::uint8_t>(r.read(Dip32::D));
    r.set(Dip32::OE, true);
    r.set(Dip32::CE, true);
    return v;
  }
  // The two-cycle prefix that every 29F040 command in these tests follows: 90h for autoselect, 80h
  // for erase setup and A0h for program.
  void unlock() {
    write(0x555, 0xAA);
    write(0x2AA, 0x55);
  }
  // Four bus cycles; the embedded program then runs inside the model. The caller has to poll or
  // wait with delayUs before trusting a read of the cell.
  void program(std::uint32_t a, std::uint8_t d) {
    unlock();
    write(0x555, 0xA0);
    write(a, d);
  }
  // DQ7 data polling until the byte shows its own bit 7, or DQ5.
  bool poll(std::uint32_t a, std::uint8_t d) {
    // Polls at most 100 reads. A match of bit 7 with d's bit 7 means the operation is done. Once
    // DQ5 is seen, a single re-read decides. For example, a failed erase towards FFh reads bit 7
    // as 0 with DQ5 high; the re-read still shows 0, so the result is false.
    for (int i = 0; i < 100; ++i) {
      std::uint8_t v = read(a);
      if ((v & 0x80) == (d & 0x80)) return true;
      if (v & 0x20) return (read(a) & 0x80) == (d & 0x80);
    }
    return false;
  }
};

}  // namespace

TEST(EmuChips, FlashRefusesToProgramWithoutTheUnlockCycles) {
  auto vp = machine("module 0 chip 29F040\n");
  Flash f(*vp);
  EXPECT_EQ(f.read(0x100), 0xFF);
  f.write(0x100, 0x12);             // a bare data write
  f.write(0x555, 0xA0);             // the program command without AA/55
  f.write(0x101, 0x34);
  // Neither the bare write nor the A0h command without AA/55 reached the array, so both cells
  // still hold the erased FFh.
  EXPECT_EQ(f.read(0x100), 0xFF);
  EXPECT_EQ(f.read(0x101), 0xFF);
  // Checks the model's cell array directly, so a read path that merely hid a stored byte could not
  // pass.
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x101], 0xFF);
  f.program(0x100, 0x12);           // with the unlock cycles
  EXPECT_TRUE(f.poll(0x100, 0x12));
  EXPECT_EQ(f.read(0x100), 0x12);
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x100], 0x12);
}

TEST(EmuChips, FlashCannotProgramAOneOverAZeroAndSaysSoWithDq5) {
  // Cell 200h starts at 0Fh. Programming can only clear bits, so F0h cannot raise bits 4 to 7, and
  // the stored value becomes 0Fh AND F0h = 00h, which the read after reset expects.
  auto vp = machine("module 0 chip 29F040\n  data 200 0F\n");
  Flash f(*vp);
  f.program(0x200, 0xF0);
  // Waits 1 ms, well past the program time. delayUs returns whether the rig could run the wait.
  EXPECT_TRUE(f.r.delayUs(1000));
  std::uint8_t s = f.read(0x200);
  EXPECT_TRUE(s & 0x20) << "DQ5: the embedded program failed";
  // The F0h reset leaves the failed state, so the next read returns the array, not status.
  f.write(0, 0xF0);  // reset
  EXPECT_EQ(f.read(0x200), 0x00);
}

TEST(EmuChips, FlashAutoselectAndSectorErase) {
  // Fills the chip with 00h and protects sector 7. These tests treat sectors as 64 KB: the erase
  // at 10000h clears up to 1FFFFh but leaves 20000h.
  auto vp = machine("module 0 chip 29F040\n  fill 00\n  protect 7\n");
  Flash f(*vp);
  f.unlock();
  f.write(0x555, 0x90);
  // In autoselect, offsets 0 and 1 give the two identification bytes the model reports, 01h and
  // A4h.
  EXPECT_EQ(f.read(0x000), 0x01);
  EXPECT_EQ(f.read(0x001), 0xA4);
  // Offset 2 inside a sector reports that sector's protection: 70002h lies in sector 7 (7 ×
  // 10000h) and reads 1, while 10002h in sector 1 reads 0.
  EXPECT_EQ(f.read(0x70002), 0x01) << "sector 7 is protected";
  EXPECT_EQ(f.read(0x10002), 0x00);
  // The reset returns to array reads, so 10000h shows the filled 00h again.
  f.write(0, 0xF0);
  EXPECT_EQ(f.read(0x10000), 0x00);
  f.unlock();
  f.write(0x555, 0x80);
  f.unlock();
  // Sector erase takes six cycles: unlock, 80h, unlock, then 30h at any address inside the sector.
  f.write(0x10000, 0x30);
  EXPECT_EQ(f.read(0x10000) & 0x80, 0) << "DQ7 is 0 while erasing";
  // 1.2 s covers the sector erase in the model; after it both ends of sector 1 read FFh.
  EXPECT_TRUE(f.r.delayUs(1'200'000));
  EXPECT_EQ(f.read(0x10000), 0xFF);
  EXPECT_EQ(f.read(0x1FFFF), 0xFF);
  EXPECT_EQ(f.read(0x20000), 0x00) << "other sectors keep their data";
  // Chip erase leaves the protected sector alone.
  f.unlock();
  f.write(0x555, 0x80);
  f.unlock();
  // Chip erase ends with 10h at 555h instead of 30h at a sector address.
  f.write(0x555, 0x10);
  // 8 s for the whole chip. Sector 3 comes back erased, while protected sector 7 keeps its fill.
  EXPECT_TRUE(f.r.delayUs(8'000'000));
  EXPECT_EQ(f.read(0x30000), 0xFF);
  EXPECT_EQ(f.read(0x70000), 0x00);
}

TEST(EmuChips, ModuleWithoutPowerReadsNothing) {
  auto vp = machine("module 2 chip 29F040\n  data 0 5A A5\n");
  // The rig is bound to module 2, matching the scenario's "module 2".
  Flash f(*vp, 2);
  EXPECT_EQ(f.read(0), 0x5A);
  // After this power call with false, every read of the module returns 00h whatever the cells
  // hold.
  ASSERT_TRUE(f.r.h.power(0x32, false));
  EXPECT_EQ(f.read(0), 0x00);
  EXPECT_EQ(f.read(1), 0x00);
  std::uint8_t s = 0;
  // Reads module 2's status byte. Bit 10h is expected clear once the power is off.
  ASSERT_TRUE(f.r.h.status(2, s));
  EXPECT_EQ(s & 0x10, 0) << "status shows the power off";
}

TEST(EmuChips, PoorlySeatedDataPinReadsFloating) {
  // The scenario marks pin 13 as poorly seated. The cell holds 00h and the line reads low, as the
  // comment on the check below says.
  auto vp = machine("module 0 chip 29F040\n  data 0 00\n  fault poor-pins 13\n");
  Flash f(*vp);
  EXPECT_EQ(f.read(0), 0x00) << "DQ0 floats and reads low";
  auto vp2 = machine("module 0 chip 29F040\n  data 0 00\n  fault poor-pins 32\n");
  Flash g(*vp2);
  g.r.bus(Dip32::A, 0);
  g.r.set(Dip32::CE, false);
  g.r.set(Dip32::OE, false);
  // Every Dip32::D pin gets pin(p, 1). With the chip driving nothing, all eight lines read 1,
  // giving FFh although cell 0 holds 00h.
  for (int p : Dip32::D) g.r.pin(p, 1);  // pull-ups on the data lines
  EXPECT_EQ(g.r.read(Dip32::D), 0xFFu) << "no VCC contact: the chip drives nothing";
}

TEST(EmuChips, WrongIdAndStuckBitsFromTheScenario) {
  // wrong-id replaces the two autoselect bytes with 1Fh and 13h. stuck-bit 40 0 0 holds bit 0 of
  // cell 40h at 0, so the erased FFh reads FEh.
  auto vp = machine("module 0 chip 29F040\n  fault wrong-id 1F 13\n  fault stuck-bit 40 0 0\n");
  Flash f(*vp);
  f.unlock();
  f.write(0x555, 0x90);
  EXPECT_EQ(f.read(0), 0x1F);
  EXPECT_EQ(f.read(1), 0x13);
  f.write(0, 0xF0);
  EXPECT_EQ(f.read(0x40), 0xFE);
}

TEST(EmuChips, ProgramFailureAfterNWrites) {
  // With program-fail-after 1, the first program completes and the second ends in DQ5.
  auto vp = machine("module 0 chip 29F040\n  fault program-fail-after 1\n");
  Flash f(*vp);
  f.program(0x10, 0x00);
  EXPECT_TRUE(f.poll(0x10, 0x00));
  EXPECT_EQ(f.read(0x10), 0x00);
  f.program(0x11, 0x00);
  EXPECT_TRUE(f.r.delayUs(1000));
  EXPECT_TRUE(f.read(0x11) & 0x20);
  f.write(0, 0xF0);
  // After the reset, the failed byte still reads its erased FFh.
  EXPECT_EQ(f.read(0x11), 0xFF);
}

// ---- 27C256 EPROM ----

namespace {

struct Eprom {
  SocketRig r;
  // The rig is 28 pins wide on module 0; the Eprom helper has no module argument.
  explicit Eprom(emu::VirtualProgrammer& vp) : r{vp, 0, 28} {
    EXPECT_TRUE(r.powerUp(Dip28::VCC, Dip28::GND));
    r.set(Dip28::CE, true);
    r.set(Dip28::OE, true);
    r.set(1, true);  // VPP pin at logic level
  }
  // Same read sequence as Flash::read, on the 28-pin pin lists.
  std::uint8_t read(std::uint32_t a) {
    r.release(Dip28::D);
    r.bus(Dip28::A, a);
    r.set(Dip28::CE, false);
    r.set(Dip28::OE, false);
    auto v = static_cast<std::uint8_t>(r.read(Dip28::D));
    r.set(Dip28::OE, true);
    r.set(Dip28::CE, true);
    return v;
  }
  // Program mode: VCC 6.25 V, VPP 12.75 V on pin 1, /OE high, a 100 us /CE pulse.
  void program(std::uint32_t a, std::uint8_t d, bool withVpp = true) {
    // The third argument of volts is in units of 10 mV (625 = 6.25 V). VCC rises before VPP and
    // VPP is removed before VCC goes back to 5 V; the AbsoluteMaximum cases show that VPP without
    // VCC damages the chip.
    r.volts(Dip28::VCC, 0, 625);
    if (withVpp) r.volts(1, 2, 1275);
    r.bus(Dip28::A, a);
    r.bus(Dip28::D, d);
    r.set(Dip28::OE, true);
    // A 100 µs low pulse on CE with OE high is the programming pulse; its width is checked against
    // the part's window (see EpromProgramWindow).
    r.pulseLow(Dip28::CE, 100);
    if (withVpp) r.unvolt(1, 2);
    // The supply returns to 5.00 V so that read runs at the normal level.
    r.volts(Dip28::VCC, 0, 500);
  }
};

}  // namespace

TEST(EmuChips, EpromCannotTurnAZeroBackIntoAOne) {
  auto vp = machine("module 0 chip 27C256\n");
  Eprom e(*vp);
  EXPECT_EQ(e.read(5), 0xFF);
  e.program(5, 0x3C);
  EXPECT_EQ(e.read(5), 0x3C);
  // Programming FFh over 3Ch changes nothing, because a pulse only clears bits.
  e.program(5, 0xFF);
  EXPECT_EQ(e.read(5), 0x3C) << "a pulse cannot set bits";
  // 3Ch AND F0h = 30h: bits 2 and 3 stay set, bits 0 and 1 were already clear.
  e.program(5, 0xF0);
  EXPECT_EQ(e.read(5), 0x30);
  // Without VPP the pulse reaches the pin but the cell stays erased.
  e.program(6, 0x00, false);
  EXPECT_EQ(e.read(6), 0xFF) << "no VPP, no programming";
}

TEST(EmuChips, EpromSignatureReadsOnlyWithA9At12V) {
  auto vp = machine("module 0 chip 27C256\n  data 0 11 22\n  data 200 33 44\n");
  Eprom e(*vp);
  EXPECT_EQ(e.read(0), 0x11);
  EXPECT_EQ(e.read(1), 0x22);
  // While a voltage is applied with volts, it overrides the level bus puts on pin 24. Here 5 V
  // makes read(0) fetch 200h (33h), so pin 24 carries address bit 9.
  ASSERT_TRUE(e.r.volts(24, 3, 500));  // A9 at 5 V through the DAC: plain address bit
  EXPECT_EQ(e.read(0), 0x33);
  ASSERT_TRUE(e.r.volts(24, 3, 1200));  // A9 at 12 V
  // At 12 V, offsets 0 and 1 return the signature bytes 20h and 8Dh instead of the array.
  EXPECT_EQ(e.read(0), 0x20);
  EXPECT_EQ(e.read(1), 0x8D);
  // unvolt hands pin 24 back to the logic drive, so read(0) gives cell 0 again.
  ASSERT_TRUE(e.r.unvolt(24, 3));
  EXPECT_EQ(e.read(0), 0x11);
}

TEST(EmuChips, EpromA9OverVoltageDestroysTheChip) {
  auto vp = machine("module 0 chip 27C512\n");
  Eprom e(*vp);
  // 15.00 V on pin 24 marks the chip damaged at once; no read is needed.
  ASSERT_TRUE(e.r.volts(24, 3, 1500));
  EXPECT_TRUE(vp->module(0)->chip()->damaged());
}

// ---- 28C256 EEPROM ----

namespace {

// The pin carrying each address bit: element i takes bit i through bus. Bit 9 goes to pin 24, and
// bits 13 and 14 go to pins 26 and 1, which the 28C64 test shows it ignores.
const std::vector<int> kEeA = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 1};
// The load window closes 150 us after the last load, then the write cycle
// takes at most 10 ms.
constexpr long kWriteCycleUs = 10'200;
// Pin 27, driven as the write strobe by the Eeprom and Sram helpers.
constexpr int kEeWE = 27;

struct Eeprom {
  SocketRig r;
  explicit Eeprom(emu::VirtualProgrammer& vp) : r{vp, 0, 28} {
    EXPECT_TRUE(r.powerUp(Dip28::VCC, Dip28::GND));
    r.set(Dip28::CE, true);
    r.set(Dip28::OE, true);
    r.set(kEeWE, true);
    // Without this wait the first write would fall inside the power-on delay.
    EXPECT_TRUE(r.delayUs(5000));  // the power-on delay before the first write
  }
  // Loads one byte. Consecutive calls within the load window join one page, and the write cycle
  // starts only once the window closes.
  void write(std::uint32_t a, std::uint8_t d) {
    r.bus(kEeA, a);
    r.bus(Dip28::D, d);
    r.set(Dip28::CE, false);
    r.set(kEeWE, false);
    r.set(kEeWE, true);
    r.set(Dip28::CE, true);
  }
  std::uint8_t read(std::uint32_t a) {
    r.release(Dip28::D);
    r.bus(kEeA, a);
    r.set(Dip28::CE, false);
    r.set(Dip28::OE, false);
    auto v = static_cast<std::uint8_t>(r.read(Dip28::D));
    r.set(Dip28::OE, true);
    r.set(Dip28::CE, true);
    return v;
  }
};

}  // namespace

TEST(EmuChips, EepromPageWriteLandsAfterTwc) {
  auto vp = machine("module 0 chip 28C256\n  data 40 00 00 00 00\n");
  Eeprom e(*vp);
  const std::uint8_t page[4] = {0x12, 0xA5, 0xFF, 0x80};
  for (int i = 0; i < 4; ++i) e.write(0x40 + i, page[i]);
  // Reads the last address loaded while the page is still being written, so the read returns
  // status rather than data.
  std::uint8_t during = e.read(0x43);
  // The last byte is 80h, whose bit 7 is 1, so DATA polling shows bit 7 as 0.
  EXPECT_EQ(during & 0x80, 0x00) << "DATA polling: DQ7 is the complement of the last byte written";
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x40], 0x00) << "not yet written";
  std::uint8_t again = e.read(0x43);
  EXPECT_NE(during & 0x40, again & 0x40) << "DQ6 toggles";
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));  // tBLC + tWC (max 10 ms)
  // After tBLC + tWC all four bytes have landed, including FFh, which matches the erased state.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.read(0x40 + i), page[i]) << i;
  EXPECT_EQ(e.read(0x44), 0xFF) << "rest of the page untouched";
}

TEST(EmuChips, EepromSoftwareDataProtection) {
  auto vp = machine("module 0 chip 28C256\n");
  Eeprom e(*vp);
  // Enable protection with a protected write of 0x55 at 0x100.
  e.write(0x5555, 0xAA);
  e.write(0x2AAA, 0x55);
  e.write(0x5555, 0xA0);
  // This first write after AA/55/A0 is taken, and it also enables the protection.
  e.write(0x100, 0x55);
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x100), 0x55);
  // An unprotected write is now ignored.
  e.write(0x100, 0x66);
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x100), 0x55);
  // Disable, then a plain write goes through.
  for (auto [a, d] : {std::pair{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55},
                      {0x5555, 0x20}})
    e.write(static_cast<std::uint32_t>(a), static_cast<std::uint8_t>(d));
  e.write(0x100, 0x66);
  // This write is accepted, unlike the identical one made while protection was on.
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x100), 0x66);
}

TEST(EmuChips, EepromProtectionSequenceAloneOpensNoWriteWindow) {
  auto vp = machine("module 0 chip 28C256\n");
  Eeprom e(*vp);
  e.write(0x5555, 0xAA);
  e.write(0x2AAA, 0x55);
  e.write(0x5555, 0xA0);
  // The write cycle started by the sequence alone runs out here with no page loaded, yet
  // protection stays on.
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));  // tWC, no page loaded
  e.write(0x100, 0x66);
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x100), 0xFF) << "protected: the later write is not taken";
}

// Runs the same clear sequence on both EEPROM sizes. The 28C64 case includes 1F00h, which lies
// inside its 2000h cells.
TEST(EmuChips, EepromChipClearNeedsOeAt12VAndATenMillisecondWePulse) {
  for (const char* model : {"28C64", "28C256"}) {
    SCOPED_TRACE(model);
    auto vp = machine(std::string("module 0 chip ") + model + "\n  data 0 00 11 22\n  data 1F00 33\n");
    Eeprom e(*vp);
    e.r.bus(kEeA, 0);
    e.r.bus(Dip28::D, 0x00);  // what a write cycle would load
    // CE stays low throughout, and OE goes to 12.00 V while it is low; both are part of the clear
    // condition.
    e.r.set(Dip28::CE, false);
    ASSERT_TRUE(e.r.volts(Dip28::OE, 1, 1200));
    // A 2 ms WE pulse does not clear: cell 1 still holds 11h.
    ASSERT_TRUE(e.r.pulseLow(kEeWE, 2000));  // 2 ms: too short
    EXPECT_EQ(vp->module(0)->chip()->cells()[1], 0x11);
    ASSERT_TRUE(e.r.pulseLow(kEeWE, 10'000));
    ASSERT_TRUE(e.r.unvolt(Dip28::OE, 1));
    e.r.set(Dip28::CE, true);
    // After the 10 ms pulse the pins go back to logic levels and the write cycle is allowed to end
    // before reading.
    ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
    EXPECT_EQ(e.read(0), 0xFF) << "the clear pulse's /WE edge loads no byte";
    for (std::uint32_t a : {1u, 2u, 0x1F00u}) EXPECT_EQ(e.read(a), 0xFF) << a;
  }
}

TEST(EmuChips, Eeprom28C64DecodesThirteenAddressBits) {
  auto vp = machine("module 0 chip 28C64\n");
  Eeprom e(*vp);
  // The protection sequence on A0-A12: 5555h and 2AAAh arrive as 1555h and 0AAAh.
  e.write(0x1555, 0xAA);
  e.write(0x0AAA, 0x55);
  e.write(0x1555, 0xA0);
  // The byte written right after the sequence is the protected write, and it lands as 42h.
  e.write(0x0123, 0x42);
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  e.write(0x0123, 0x24);  // protected now: not taken
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x0123), 0x42);
  // 2000h cells, which is 2 to the 13th.
  EXPECT_EQ(vp->module(0)->chip()->cells().size(), 0x2000u);
  // 4123h differs from 0123h only in bit 14 (pin 1), so it reads the same cell.
  EXPECT_EQ(e.read(0x4123), 0x42) << "pins 26 and 1 are not connected";
}

namespace {

// 27C64 / 27C128: /PGM on pin 27 programs while /CE is low; the outputs need it high.
constexpr int kPgm = 27;

// Unlike Eprom, this helper programs with kPgm pulses; CE only decides whether a pulse counts.
struct PgmEprom {
  SocketRig r;
  // The first addressBits pins of Dip28::A, so Dip28::A must have at least that many entries: 13
  // for the 27C64 and 14 for the 27C128.
  std::vector<int> a;
  PgmEprom(emu::VirtualProgrammer& vp, int addressBits)
      : r{vp, 0, 28}, a(Dip28::A.begin(), Dip28::A.begin() + addressBits) {
    EXPECT_TRUE(r.powerUp(Dip28::VCC, Dip28::GND));
    r.set(Dip28::CE, true);
    r.set(Dip28::OE, true);
    // kPgm and pin 1 start high. With kPgm low the outputs stay off (see the 27C64 test), so read
    // needs it high.
    r.set(kPgm, true);
    r.set(1, true);
  }
  std::uint8_t read(std::uint32_t address) {
    r.release(Dip28::D);
    r.bus(a, address);
    r.set(Dip28::CE, false);
    r.set(Dip28::OE, false);
    auto v = static_cast<std::uint8_t>(r.read(Dip28::D));
    r.set(Dip28::OE, true);
    r.set(Dip28::CE, true);
    return v;
  }
  // ceLow sets CE's level during the kPgm pulse and CE goes high afterwards. The supply order
  // matches Eprom::program: VCC up, then VPP, VPP off before VCC drops back.
  void program(std::uint32_t address, std::uint8_t d, bool ceLow) {
    r.volts(Dip28::VCC, 0, 625);
    r.volts(1, 2, 1275);
    r.bus(a, address);
    r.bus(Dip28::D, d);
    r.set(Dip28::CE, !ceLow);
    r.pulseLow(kPgm, 100);
    r.set(Dip28::CE, true);
    r.unvolt(1, 2);
    r.volts(Dip28::VCC, 0, 500);
  }
};

}  // namespace

TEST(EmuChips, Eprom27C64ProgramsWithPgmPulsesWhileCeIsLow) {
  auto vp = machine("module 0 chip 27C64\n");
  PgmEprom e(*vp, 13);
  e.program(0x1234, 0x5A, false);
  EXPECT_EQ(e.read(0x1234), 0xFF) << "/CE high: the /PGM pulse does nothing";
  e.program(0x1234, 0x5A, true);
  EXPECT_EQ(e.read(0x1234), 0x5A);
  e.r.set(kPgm, false);
  // CE and OE are low in read, but kPgm low keeps the outputs off, so 5Ah does not appear.
  EXPECT_EQ(e.read(0x1234), 0x00) << "/PGM low: outputs off, the pins read low";
  e.r.set(kPgm, true);
  // 12 V on pin 24 selects the signature, 20h and 08h for this part.
  ASSERT_TRUE(e.r.volts(24, 3, 1200));
  EXPECT_EQ(e.read(0), 0x20);
  EXPECT_EQ(e.read(1), 0x08);
}

TEST(EmuChips, Eprom27C128HasFourteenAddressBitsAndItsSignature) {
  auto vp = machine("module 0 chip 27C128\n  data 3FFF 77\n");
  PgmEprom e(*vp, 14);
  // 4000h cells (2 to the 14th), so 3FFFh needs the fourteenth address pin in the list.
  EXPECT_EQ(vp->module(0)->chip()->cells().size(), 0x4000u);
  EXPECT_EQ(e.read(0x3FFF), 0x77);
  ASSERT_TRUE(e.r.volts(24, 3, 1200));
  EXPECT_EQ(e.read(1), 0x0A);
}

// ---- 39SF010A / 39SF020A / 39SF040 flash ----

namespace {

// The SST command set: software data protection cycles at 5555h/2AAAh.
struct SstFlash : Flash {
  using Flash::Flash;
  // Three-cycle command at 5555h and 2AAAh. Both addresses need A14, so a rig that drove only A0
  // to A10 would not unlock this chip.
  void command(std::uint8_t c) {
    write(0x5555, 0xAA);
    write(0x2AAA, 0x55);
    write(0x5555, c);
  }
  // Hides Flash::program; Flash::program stays reachable through the explicit qualification used
  // in the test.
  void program(std::uint32_t a, std::uint8_t d) {
    command(0xA0);
    write(a, d);
  }
};

}  // namespace

TEST(EmuChips, SstFlashProgramsOnlyBehindItsOwnUnlockAddresses) {
  auto vp = machine("module 0 chip 39SF040\n  data 300 0F\n");
  SstFlash f(*vp);
  auto cells = vp->module(0)->chip()->cells();
  // 555h and 2AAh are not 5555h and 2AAAh, so the chip sees no unlock and 100h stays FFh.
  f.Flash::program(0x100, 0x12);  // the AMD unlock addresses: A14-A0 differ
  EXPECT_EQ(f.read(0x100), 0xFF);
  f.program(0x100, 0x12);
  // 20 µs is enough for a byte program on this model; the test does not poll here.
  EXPECT_TRUE(f.r.delayUs(20));
  EXPECT_EQ(f.read(0x100), 0x12);
  EXPECT_EQ(cells[0x100], 0x12);
  // 0Fh AND F0h = 00h; the read gives the result, not a status bit.
  f.program(0x300, 0xF0);  // a 1 over a 0 stays 0; no time-out bit on this chip
  EXPECT_TRUE(f.r.delayUs(20));
  EXPECT_EQ(f.read(0x300), 0x00);
  // 7FFFFh is the last of 512 KB and sets every address bit up to A18.
  f.program(0x7FFFF, 0x5A);  // the top address (A18 on pin 1)
  EXPECT_TRUE(f.r.delayUs(20));
  EXPECT_EQ(cells[0x7FFFF], 0x5A);
}

TEST(EmuChips, SstFlashSoftwareIdAndFourKilobyteSectorAndChipErase) {
  auto vp = machine("module 0 chip 39SF010A\n  fill 00\n  protect 0\n");
  SstFlash f(*vp);
  f.command(0x90);
  // Software ID gives BFh at 0 and B5h at 1.
  EXPECT_EQ(f.read(0), 0xBF);
  EXPECT_EQ(f.read(1), 0xB5);
  // A single F0h cycle at any address ends software ID here;
  // SstFlashRefusesProgramInSoftwareIdMode uses the three-cycle form instead.
  f.write(0x1234, 0xF0);  // software ID exit at any address
  EXPECT_EQ(f.read(0), 0x00);
  f.command(0x80);
  f.write(0x5555, 0xAA);
  f.write(0x2AAA, 0x55);
  // Sectors here are 4 KB: 1234h AND F000h = 1000h, so 1000h to 1FFFh is erased and its neighbours
  // 0FFFh and 2000h keep 00h.
  f.write(0x1234, 0x30);  // the sector of 1234h: 1000h-1FFFh
  EXPECT_EQ(f.read(0x1234) & 0x80, 0) << "DQ7 is 0 while erasing";
  EXPECT_TRUE(f.r.delayUs(25'000));
  EXPECT_EQ(f.read(0x1000), 0xFF);
  EXPECT_EQ(f.read(0x1FFF), 0xFF);
  EXPECT_EQ(f.read(0x0FFF), 0x00);
  EXPECT_EQ(f.read(0x2000), 0x00);
  f.command(0x80);
  // The scenario's "protect 0" leaves no trace: the chip erase clears sector 0 as well.
  f.command(0x10);  // chip erase; the chip has no sector protection
  EXPECT_TRUE(f.r.delayUs(100'000));
  EXPECT_EQ(f.read(0x1FFFF), 0xFF);
  auto cells = vp->module(0)->chip()->cells();
  // 20000h bytes equal FFh, which is all 128 KB.
  EXPECT_EQ(std::count(cells.begin(), cells.end(), 0xFF), 0x20000);
}

// ---- strictness: what real chips refuse, each a negative case ----

namespace {

// The level of bit `bit` over n reads: 1 = always high, 0 = always low, -1 = both.
template <class Read>
int steady(Read read, int bit, int n = 16) {
  // Counts the reads with the bit set. With n = 16, 16 ones give 1, no ones give 0, and anything
  // between gives -1. For n = 0 the first comparison holds, so it returns 1.
  int ones = 0;
  for (int i = 0; i < n; ++i) ones += (read() >> bit) & 1;
  return ones == n ? 1 : ones == 0 ? 0 : -1;
}

}  // namespace

TEST(EmuStrict, ModuleDrivingTheDataLinesIntoEnabledOutputsIsABusFight) {
  auto vp = machine("module 0 chip 29F040\n  data 0 5A\n");
  Flash f(*vp);
  EXPECT_EQ(f.read(0), 0x5A);
  f.r.bus(Dip32::A, 0);
  // With the outputs enabled and both sides at 5Ah, the read sees 5Ah and no over-current is
  // recorded.
  f.r.bus(Dip32::D, 0x5A);  // the same level as the outputs: no current flows
  f.r.set(Dip32::CE, false);
  f.r.set(Dip32::OE, false);
  EXPECT_EQ(f.r.read(Dip32::D), 0x5Au);
  EXPECT_FALSE(vp->module(0)->overCurrent());
  f.r.bus(Dip32::D, 0xA5);  // a verify that forgot to release the bus
  f.r.read(Dip32::D);
  emu::Module* m = vp->module(0);
  // Both the contention flag and the over-current trip are recorded on the module.
  EXPECT_TRUE(m->contention());
  EXPECT_TRUE(m->overCurrent()) << "the fight trips the module's protection";
  std::uint8_t s = 0;
  ASSERT_TRUE(f.r.h.status(0, s));
  // Status bit 20h clear is what the caller of h.status sees after the trip.
  EXPECT_EQ(s & 0x20, 0) << "power-good clear: the family sees it";
}

TEST(EmuStrict, AnAddressLineNobodyDrivesReadsUndefined) {
  auto vp = machine("module 0 chip 29F040\n  data 0 11\n  data 10000 22\n");
  Flash f(*vp);
  auto readWithA16Floating = [&] {
    f.r.bus(Dip32::A, 0);
    // The pin is set with pin(…, 0) after bus, so during the read A16 is not held at the level bus
    // gave it.
    f.r.pin(2, 0);  // A16 (pin 2) high impedance
    f.r.set(Dip32::CE, false);
    f.r.set(Dip32::OE, false);
    auto v = static_cast<std::uint8_t>(f.r.read(Dip32::D));
    f.r.set(Dip32::OE, true);
    f.r.set(Dip32::CE, true);
    return v;
  };
  // Over 32 reads, both 11h (cell 0) and 22h (cell 10000h) must turn up. A line held steady high
  // or steady low would never show both.
  bool low = false, high = false;
  for (int i = 0; i < 32; ++i) {
    std::uint8_t v = readWithA16Floating();
    low |= v == 0x11;
    high |= v == 0x22;
  }
  EXPECT_TRUE(low && high) << "a floating A16 must not read as a clean high";
}

namespace {

struct EpromProgramCase {
  const char* model;
  // Voltages are in 10 mV units, the pulse is in µs, and programs is the expected outcome for cell
  // 5.
  int vcc10mV, vpp10mV, pulseUs;
  bool programs;
  const char* why;
};

class EpromProgramWindow : public ::testing::TestWithParam<EpromProgramCase> {};

}  // namespace

TEST_P(EpromProgramWindow, OnlyThePartsOwnVoltagesAndPulseWidthProgram) {
  const auto& c = GetParam();
  // pulses-needed 1 removes the part's spread (see EpromCellsNeedTheirPulsesAndMostNeedOne), so
  // one pulse inside the window is enough and the outcome depends only on the window.
  auto vp = machine(std::string("module 0 chip ") + c.model + "\n  fault pulses-needed 1\n");
  Eprom e(*vp);
  // On the 27C128 the programming pulse goes on pin 27 while CE is low; on the other parts it is a
  // CE pulse.
  if (std::string(c.model) == "27C128") e.r.set(27, true);  // /PGM high; /CE pulses do nothing there
  e.r.volts(Dip28::VCC, 0, c.vcc10mV);
  e.r.volts(1, 2, c.vpp10mV);
  e.r.bus(Dip28::A, 5);
  e.r.bus(Dip28::D, 0x3C);
  if (std::string(c.model) == "27C128") {
    e.r.set(Dip28::CE, false);
    e.r.pulseLow(27, c.pulseUs);
    e.r.set(Dip28::CE, true);
  } else {
    e.r.pulseLow(Dip28::CE, c.pulseUs);
  }
  // The supply comes down in the reverse order it went up, and the test then checks for no damage,
  // so a refused window must not harm the part.
  e.r.unvolt(1, 2);
  e.r.volts(Dip28::VCC, 0, 500);
  EXPECT_FALSE(vp->module(0)->chip()->damaged());
  // 3Ch when the window programs, otherwise the erased FFh.
  EXPECT_EQ(vp->module(0)->chip()->cells()[5], c.programs ? 0x3C : 0xFF) << c.why;
}

// Each part is given one accepted window and neighbours just outside it. For example, a 27C256 at
// VCC 680 (6.80 V) is refused, while the 27C128 needs 1000 µs where 100 µs is too short. The tests
// are named Case0 to Case9 by index.
INSTANTIATE_TEST_SUITE_P(
    Parts, EpromProgramWindow,
    ::testing::Values(EpromProgramCase{"27C256", 625, 1275, 100, true, "the data sheet's conditions"},
                      EpromProgramCase{"27C256", 500, 1275, 100, false, "VCC at 5 V"},
                      EpromProgramCase{"27C256", 680, 1275, 100, false, "VCC above 6.5 V"},
                      EpromProgramCase{"27C256", 625, 1200, 100, false, "VPP below 12.5 V"},
                      EpromProgramCase{"27C256", 625, 1320, 100, false, "VPP above 13.0 V"},
                      EpromProgramCase{"27C256", 625, 1275, 60, false, "a pulse shorter than 95 us"},
                      EpromProgramCase{"27C128", 600, 1250, 1000, true, "1 ms at 6.0 V and 12.5 V"},
                      EpromProgramCase{"27C128", 600, 1250, 100, false, "100 us: too short for this part"},
                      EpromProgramCase{"AT27C256R", 650, 1300, 100, true, "6.5 V and 13.0 V"},
                      EpromProgramCase{"AT27C256R", 625, 1275, 100, false, "the ST levels are too low"}),
    [](const auto& info) { return std::string("Case") + std::to_string(info.index); });

namespace {

struct DamageCase {
  const char* model;
  int pins;
  // devicePin, channel and v10mV go straight to volts, with the voltage in 10 mV.
  int devicePin, channel, v10mV;
  // When false, VCC is removed before the stress voltage is applied.
  bool withVcc;
  bool damaged;
  const char* why;
};

class AbsoluteMaximum : public ::testing::TestWithParam<DamageCase> {};

}  // namespace

TEST_P(AbsoluteMaximum, AVoltageBeyondTheRatingOrOutOfOrderDestroysTheChip) {
  const auto& c = GetParam();
  auto vp = machine(std::string("module 0 chip ") + c.model + "\n");
  SocketRig r{*vp, 0, c.pins};
  // Any pin count other than 32 picks the 28-pin layout.
  const int vcc = c.pins == 32 ? Dip32::VCC : Dip28::VCC;
  const int gnd = c.pins == 32 ? Dip32::GND : Dip28::GND;
  ASSERT_TRUE(r.powerUp(vcc, gnd));
  if (!c.withVcc) {
    ASSERT_TRUE(r.unvolt(vcc, 0));
  }
  ASSERT_TRUE(r.volts(c.devicePin, c.channel, c.v10mV));
  // On a mismatch, damage() is printed so the model's reason shows next to why.
  EXPECT_EQ(vp->module(0)->chip()->damaged(), c.damaged) << c.why << ": " << vp->module(0)->chip()->damage();
}

INSTANTIATE_TEST_SUITE_P(
    Parts, AbsoluteMaximum,
    ::testing::Values(DamageCase{"27C256", 28, 1, 2, 1275, true, false, "VPP after VCC"},
                      DamageCase{"27C256", 28, 1, 2, 1275, false, true, "VPP before VCC"},
                      DamageCase{"27C256", 28, 24, 3, 1200, true, false, "A9 at 12 V for the signature"},
                      DamageCase{"27C256", 28, 24, 3, 1400, true, true, "A9 above 13.5 V"},
                      DamageCase{"28C256", 28, 28, 0, 650, true, true, "VCC above 6.25 V"},
                      DamageCase{"28C256", 28, 24, 3, 1200, true, false, "A9 at 12 V for the ID row"},
                      DamageCase{"29F040", 32, 32, 0, 650, true, false, "VCC 6.5 V: within the rating"},
                      DamageCase{"29F040", 32, 32, 0, 750, true, true, "VCC above 7 V"},
                      DamageCase{"29F040", 32, 26, 3, 1300, true, true, "A9 above 12.5 V"},
                      DamageCase{"39SF040", 32, 26, 3, 1300, true, false, "A9 13 V: within 13.2 V"}),
    [](const auto& info) { return std::string("Case") + std::to_string(info.index); });

namespace {

// /CE driven to the 5 V logic level while VCC is off or low.
struct UnpoweredInputCase {
  const char* name;
  const char* model;
  int pins;
  // Otherwise the supply in 10 mV, for example 400 = 4.00 V.
  int vcc10mV;  // 0: VCC disconnected
  // The stress text the model should record; an empty string means the part's rating allows the
  // condition.
  const char* stress;
};

class UnpoweredInput : public ::testing::TestWithParam<UnpoweredInputCase> {};

}  // namespace

TEST_P(UnpoweredInput, AnInputAboveVccBeyondThePartsRatingIsRecorded) {
  const auto& c = GetParam();
  auto vp = machine(std::string("module 0 chip ") + c.model + "\n");
  SocketRig r{*vp, 0, c.pins};
  const int vcc = c.pins == 32 ? Dip32::VCC : Dip28::VCC;
  const int ce = c.pins == 32 ? Dip32::CE : Dip28::CE;
  ASSERT_TRUE(r.powerUp(vcc, c.pins == 32 ? Dip32::GND : Dip28::GND));
  // Either sets VCC to the case's level or disconnects it; powerUp has already run, so both start
  // from a powered chip.
  ASSERT_TRUE(c.vcc10mV ? r.volts(vcc, 0, c.vcc10mV) : r.unvolt(vcc, 0));
  // Driving CE to the logic level while VCC is off or low is the stimulus under test.
  ASSERT_TRUE(r.set(ce, true));
  const emu::Chip& chip = *vp->module(0)->chip();
  EXPECT_EQ(chip.stress(), c.stress);
  // The condition is recorded as stress but does not mark the chip damaged.
  EXPECT_FALSE(chip.damaged());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, UnpoweredInput,
    ::testing::Values(
        UnpoweredInputCase{"AmdWithoutVcc", "29F040", 32, 0, "pin 22 driven at 5.00 V while VCC is 0.00 V"},
        UnpoweredInputCase{"AmdHalfAVoltOverVcc", "29F040", 32, 400, "pin 22 driven at 5.00 V while VCC is 4.00 V"},
        UnpoweredInputCase{"SstWithoutVcc", "39SF010A", 32, 0, "pin 22 driven at 5.00 V while VCC is 0.00 V"},
        // Winbond allows VDD + 1.0 V.
        UnpoweredInputCase{"WinbondOneVoltOverVcc", "W29C020", 32, 400, ""},
        UnpoweredInputCase{"WinbondWithoutVcc", "W29C020", 32, 0, "pin 22 driven at 5.00 V while VCC is 0.00 V"},
        // Atmel rates its inputs against ground only (-0.6 V to +6.25 V).
        UnpoweredInputCase{"AtmelWithoutVcc", "28C256", 28, 0, ""},
        UnpoweredInputCase{"AtmelFlashWithoutVcc", "29C010A", 32, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// pulses-needed 3: the first pulse leaves the whole byte at FFh, and only after the third does 3Ch
// appear.
TEST(EmuStrict, EpromCellsNeedTheirPulsesAndMostNeedOne) {
  {
    auto vp = machine("module 0 chip 27C256\n  fault pulses-needed 3\n");
    Eprom e(*vp);
    e.program(5, 0x3C);
    EXPECT_EQ(e.read(5), 0xFF) << "one pulse of three";
    e.program(5, 0x3C);
    e.program(5, 0x3C);
    EXPECT_EQ(e.read(5), 0x3C);
  }
  // The part's own spread: one pulse per byte leaves some bytes unwritten,
  // a retry loop gets them all.
  auto vp = machine("module 0 chip 27C256\n");
  Eprom e(*vp);
  int missed = 0;
  // With no pulses-needed setting, one pulse per byte over 64 bytes must miss between 1 and 15 of
  // them.
  for (std::uint32_t a = 0; a < 64; ++a) {
    e.program(a, 0x00);
    if (e.read(a) != 0x00) ++missed;
  }
  EXPECT_GT(missed, 0);
  EXPECT_LT(missed, 16);
  for (std::uint32_t a = 0; a < 64; ++a)
    for (int pulses = 1; pulses < 25 && e.read(a) != 0x00; ++pulses) e.program(a, 0x00);
  for (std::uint32_t a = 0; a < 64; ++a) EXPECT_EQ(e.read(a), 0x00) << a;
}

TEST(EmuStrict, EepromWriteCycleLastsTheDataSheetMaximum) {
  auto vp = machine("module 0 chip 28C256\n");
  Eeprom e(*vp);
  e.write(0x40, 0x12);
  // 6 ms later the byte is still being written: 12h has bit 7 at 0, so DATA polling shows 1 (80h).
  ASSERT_TRUE(e.r.delayUs(6000));  // long past a 5 ms write cycle
  EXPECT_EQ(e.read(0x40) & 0x80, 0x80) << "still writing: DQ7 shows the complement";
  // Only after a further 10.2 ms has the byte landed.
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x40), 0x12);
}

TEST(EmuStrict, EepromStatusOnlyAtTheLastByteWritten) {
  auto vp = machine("module 0 chip 28C256\n");
  Eeprom e(*vp);
  for (int i = 0; i < 4; ++i) e.write(0x40 + i, 0x80);
  // Polled at the last byte loaded, bit 7 stays at 0, the complement of 80h's bit 7, on every
  // read.
  EXPECT_EQ(steady([&] { return e.read(0x43); }, 7), 0) << "DATA polling: complement of bit 7";
  // At another page address the bit changes between reads, so status is only meaningful at the
  // last byte loaded.
  EXPECT_EQ(steady([&] { return e.read(0x41); }, 7), -1) << "another address: nothing defined";
}

TEST(EmuStrict, EepromProtectionSequencesStartAWriteCycle) {
  auto vp = machine("module 0 chip 28C256\n");
  Eeprom e(*vp);
  for (auto [a, d] : {std::pair{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55},
                      {0x5555, 0x20}})
    e.write(static_cast<std::uint32_t>(a), static_cast<std::uint8_t>(d));
  // 1000 µs is beyond the 150 µs load window, so the write cycle started by the sequence is
  // running.
  ASSERT_TRUE(e.r.delayUs(1000));  // the load window is over, the write cycle runs
  e.write(0x100, 0x66);
  ASSERT_TRUE(e.r.delayUs(2 * kWriteCycleUs));
  // 2 × kWriteCycleUs lets any cycle finish before checking that 100h never took 66h.
  EXPECT_EQ(e.read(0x100), 0xFF) << "a write during the sequence's write cycle is ignored";
  e.write(0x100, 0x66);
  // Once the sequence's cycle is over, protection is off and a plain write lands.
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x100), 0x66);
}

TEST(EmuStrict, EepromIdentificationRowUnderA9At12V) {
  auto vp = machine("module 0 chip 28C256\n");
  Eeprom e(*vp);
  ASSERT_TRUE(e.r.volts(24, 3, 1200));
  // With 12 V on pin 24 the write goes to the identification row, not the array.
  e.write(0x7FC5, 0x3C);
  ASSERT_TRUE(e.r.delayUs(kWriteCycleUs));
  EXPECT_EQ(e.read(0x7FC5), 0x3C);
  ASSERT_TRUE(e.r.unvolt(24, 3));
  // Back at logic levels the same address reads the array, where 7FC5h is still erased.
  EXPECT_EQ(e.read(0x7FC5), 0xFF) << "the array is not the ID row";
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x7FC5], 0xFF);
}

TEST(EmuStrict, XicorLoadWindowRunsFromFallingEdgeToFallingEdge) {
  // About 130 us between the loads: inside Atmel's 150 us after the rising edge,
  // beyond Xicor's 100 us between falling edges.
  for (auto [model, joins] : {std::pair{"28C256", true}, {"X28C256", false}}) {
    SCOPED_TRACE(model);
    auto vp = machine(std::string("module 0 chip ") + model + "\n");
    Eeprom e(*vp);
    e.write(0x40, 0x11);
    // The explicit 80 µs plus the helper's own bus steps give the gap of about 130 µs the comment
    // above gives.
    ASSERT_TRUE(e.r.delayUs(80));
    e.write(0x41, 0x22);
    ASSERT_TRUE(e.r.delayUs(2 * kWriteCycleUs));
    EXPECT_EQ(e.read(0x40), 0x11);
    // joins true means both loads formed one page. Otherwise the second load came too late and
    // only 40h landed.
    EXPECT_EQ(e.read(0x41), joins ? 0x22 : 0xFF);
  }
}

TEST(EmuStrict, FlashStatusOnlyAtTheProgrammedAddress) {
  auto vp = machine("module 0 chip 29F040\n  data 200 0F\n");
  Flash f(*vp);
  f.program(0x200, 0xF0);  // a 1 over a 0: DQ5 stays until reset
  ASSERT_TRUE(f.r.delayUs(1000));
  // After a failed program DQ5 reads high on every one of 16 reads at 200h, but is undefined at
  // 300h.
  EXPECT_EQ(steady([&] { return f.read(0x200); }, 5), 1) << "DQ5 at the programmed address";
  EXPECT_EQ(steady([&] { return f.read(0x300); }, 5), -1) << "elsewhere: nothing defined";
  f.write(0, 0xF0);
}

TEST(EmuStrict, FlashEraseStatusOnlyInTheErasingSector) {
  auto vp = machine("module 0 chip 29F040\n  fill 00\n");
  Flash f(*vp);
  f.unlock();
  f.write(0x555, 0x80);
  f.unlock();
  f.write(0x10000, 0x30);
  ASSERT_TRUE(f.r.delayUs(100));
  // 100 µs into a sector erase, DQ3 is steadily high in the erasing sector.
  EXPECT_EQ(steady([&] { return f.read(0x10010); }, 3), 1) << "DQ3: the erase has started";
  EXPECT_EQ(steady([&] { return f.read(0x10010); }, 2), -1) << "DQ2 toggles in the erasing sector";
  // At 20010h, in another sector, bit 7 varies from read to read.
  EXPECT_EQ(steady([&] { return f.read(0x20010); }, 7), -1) << "another sector: nothing defined";
}

TEST(EmuStrict, FlashAutoselectRefusesProgramUntilReset) {
  auto vp = machine("module 0 chip 29F040\n");
  Flash f(*vp);
  f.unlock();
  f.write(0x555, 0x90);
  // Autoselect is still active, so the program sequence does not reach the cell.
  f.program(0x100, 0x12);
  ASSERT_TRUE(f.r.delayUs(100));
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x100], 0xFF) << "still in autoselect";
  // Only after the F0h reset is the same sequence taken.
  f.write(0, 0xF0);
  f.program(0x100, 0x12);
  EXPECT_TRUE(f.poll(0x100, 0x12));
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x100], 0x12);
}

TEST(EmuStrict, FlashHighVoltageAutoselectWantsA6Low) {
  auto vp = machine("module 0 chip 29F040\n");
  Flash f(*vp);
  // 12 V on pin 26 (A9 in the 32-pin socket) gives the same codes as the command autoselect.
  ASSERT_TRUE(f.r.volts(26, 3, 1200));  // A9 at 12 V
  EXPECT_EQ(f.read(0x00), 0x01);
  EXPECT_EQ(f.read(0x01), 0xA4);
  // Address 40h sets A6, and bit 0 then varies instead of giving a code.
  EXPECT_EQ(steady([&] { return f.read(0x40); }, 0), -1) << "A6 high: no codes";
}

TEST(EmuStrict, SstFlashRefusesProgramInSoftwareIdMode) {
  auto vp = machine("module 0 chip 39SF040\n");
  SstFlash f(*vp);
  // In software ID mode the program command is refused; the three-cycle F0h exit allows it.
  f.command(0x90);
  f.program(0x100, 0x12);
  ASSERT_TRUE(f.r.delayUs(100));
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x100], 0xFF);
  f.command(0xF0);
  f.program(0x100, 0x12);
  ASSERT_TRUE(f.r.delayUs(100));
  EXPECT_EQ(vp->module(0)->chip()->cells()[0x100], 0x12);
}

// ---- static RAMs ----

namespace {

struct Sram {
  SocketRig r;
  // The default 500 is 5.00 V. Each Sram is powered up, and by default waits the full 125 ms
  // recovery, before the test touches it.
  explicit Sram(emu::VirtualProgrammer& vp, int vcc10mV = 500) : r{vp, 0, 28} { up(vcc10mV); }
  // Power, the controls high, and (`recover`) the battery-backed parts'
  // 125 ms recovery before the first access.
  void up(int vcc10mV = 500, bool recover = true) {
    // The third argument sets the supply level, in 10 mV like volts.
    EXPECT_TRUE(r.powerUp(Dip28::VCC, Dip28::GND, vcc10mV));
    r.set(Dip28::CE, true);
    r.set(Dip28::OE, true);
    r.set(kEeWE, true);
    if (recover) {
      EXPECT_TRUE(r.delayUs(125'000));
    }
  }
  // Same write cycle as Eeprom::write; on a static RAM the byte takes effect without a write cycle
  // to wait for.
  void write(std::uint32_t a, std::uint8_t d) {
    r.bus(kEeA, a);
    r.bus(Dip28::D, d);
    r.set(Dip28::CE, false);
    r.set(kEeWE, false);
    r.set(kEeWE, true);
    r.set(Dip28::CE, true);
  }
  std::uint8_t read(std::uint32_t a) {
    r.release(Dip28::D);
    r.bus(kEeA, a);
    r.set(Dip28::CE, false);
    r.set(Dip28::OE, false);
    auto v = static_cast<std::uint8_t>(r.read(Dip28::D));
    r.set(Dip28::OE, true);
    r.set(Dip28::CE, true);
    return v;
  }
  // Counts, over addresses 0 to 63, the reads that differ from address XOR seed. For example, with
  // seed A5h address 3 must read A6h. The result lies between 0 and 64.
  int mismatches(std::uint8_t seed) {
    int n = 0;
    for (std::uint32_t a = 0; a < 64; ++a) n += read(a) != static_cast<std::uint8_t>(a ^ seed);
    return n;
  }
};

}  // namespace

TEST(EmuChips, SramHoldsWhatIsWrittenAndLosesItWithThePowerUnlessBatteryBacked) {
  for (const auto& [model, keeps] : {std::pair{"62256", false}, std::pair{"DS1230Y", true}}) {
    SCOPED_TRACE(model);
    auto vp = machine(std::string("module 0 chip ") + model + "\n");
    Sram s(*vp);
    for (std::uint32_t a = 0; a < 64; ++a) s.write(a, static_cast<std::uint8_t>(a ^ 0xA5));
    EXPECT_EQ(s.mismatches(0xA5), 0);
    // Power is removed and restored through up(), which waits the recovery time before reading.
    ASSERT_TRUE(s.r.unvolt(Dip28::VCC, 0));
    s.up();
    if (keeps) EXPECT_EQ(s.mismatches(0xA5), 0);
    else EXPECT_GT(s.mismatches(0xA5), 32) << "the cells hold power-up noise";
  }
}

// After power-up a battery-backed part takes no access for tREC (2 ms
// minimum, 125 ms maximum; the model holds the maximum): a write 3 ms after
// VCC, which a family waiting the minimum would make, is lost and a read
// returns no data; at 125 ms both work. A plain static RAM has no such wait.
TEST(EmuChips, BatteryBackedRamTakesNoAccessUntilItsRecoveryTimeAfterPowerUp) {
  for (const auto& [model, recovers] : {std::pair{"DS1230Y", true}, std::pair{"62256", false}}) {
    SCOPED_TRACE(model);
    auto vp = machine(std::string("module 0 chip ") + model + "\n  fill 5A\n");
    Sram s(*vp, 500);
    ASSERT_TRUE(s.r.unvolt(Dip28::VCC, 0));
    // Powered up again without the recovery wait, then only 3 ms pass before the writes.
    s.up(500, false);
    ASSERT_TRUE(s.r.delayUs(3'000));
    for (std::uint32_t a = 0; a < 64; ++a) s.write(a, static_cast<std::uint8_t>(a ^ 0xC3));
    if (recovers) {
      int held = 0;
      for (std::uint32_t a = 0; a < 64; ++a) held += s.read(a) == 0x5A;
      EXPECT_LT(held, 32) << "no data on the outputs yet";
      // 3 ms plus 122 ms reaches the 125 ms recovery; the cells must still hold the filled 5Ah.
      ASSERT_TRUE(s.r.delayUs(122'000));
      for (std::uint32_t a = 0; a < 64; ++a) EXPECT_EQ(s.read(a), 0x5A) << "the early writes were not taken: " << a;
      // Written again after recovery so that both models end with the C3h pattern checked below.
      for (std::uint32_t a = 0; a < 64; ++a) s.write(a, static_cast<std::uint8_t>(a ^ 0xC3));
    }
    EXPECT_EQ(s.mismatches(0xC3), 0);
  }
}

// The battery-backed parts protect themselves below their grade's VTP: the
// 5 % (AB) parts are fully functional above 4.75 V and protected by 4.5 V,
// the 10 % (Y, AD) parts fully functional above 4.5 V and protected by
// 4.25 V. Each part is written at the supply of the case, then read back at
// 5 V: what it held before (5Ah) survives a refused write.
namespace {

struct WriteProtectCase {
  const char* model;
  int vcc10mV;
  bool writes;
  const char* why;
};

class NvSramWriteProtect : public ::testing::TestWithParam<WriteProtectCase> {};

}  // namespace

TEST_P(NvSramWriteProtect, BelowItsThresholdThePartIgnoresWritesAndKeepsItsData) {
  const auto& c = GetParam();
  auto vp = machine(std::string("module 0 chip ") + c.model + "\n  fill 5A\n");
  // The constructor powers up at the case's supply and waits the 125 ms recovery, so the writes
  // below happen at that supply.
  Sram s(*vp, c.vcc10mV);
  for (std::uint32_t a = 0; a < 64; ++a) s.write(a, static_cast<std::uint8_t>(a ^ 0xC3));
  ASSERT_TRUE(s.r.unvolt(Dip28::VCC, 0));
  // Reads are always done at 5.00 V, so only the write supply varies between cases.
  s.up(500);
  if (c.writes) {
    EXPECT_EQ(s.mismatches(0xC3), 0) << c.why;
  } else {
    // ASSERT stops at the first changed byte, so the report names the first address that took a
    // write it should have refused.
    for (std::uint32_t a = 0; a < 64; ++a) ASSERT_EQ(s.read(a), 0x5A) << c.why << ", address " << a;
  }
  EXPECT_FALSE(vp->module(0)->chip()->damaged());
}

INSTANTIATE_TEST_SUITE_P(
    Grades, NvSramWriteProtect,
    ::testing::Values(WriteProtectCase{"DS1230AB", 500, true, "5.0 V: inside the 5 % window"},
                      WriteProtectCase{"DS1230Y", 500, true, "5.0 V: inside the 10 % window"},
                      WriteProtectCase{"DS1225AB", 480, true, "4.8 V: above 4.75 V, fully functional"},
                      WriteProtectCase{"DS1225AD", 455, true, "4.55 V: above 4.5 V, fully functional"},
                      WriteProtectCase{"DS1230Y", 455, true, "4.55 V: above 4.5 V, fully functional"},
                      WriteProtectCase{"DS1225AB", 455, false, "4.55 V: below the 5 % part's threshold"},
                      WriteProtectCase{"DS1230AB", 455, false, "4.55 V: below the 5 % part's threshold"},
                      WriteProtectCase{"DS1230AB", 450, false, "4.5 V: the 5 % part is protected by then"},
                      WriteProtectCase{"DS1230Y", 425, false, "4.25 V: the 10 % part is protected by then"},
                      WriteProtectCase{"DS1225AD", 425, false, "4.25 V: the 10 % part is protected by then"}),
    [](const auto& info) {
      // For example, DS1230AB at 455 that refuses becomes "DS1230ABAt455Refuses".
      return std::string(info.param.model) + "At" + std::to_string(info.param.vcc10mV) +
             (info.param.writes ? "Writes" : "Refuses");
    });

TEST(EmuStrict, SramReadBeforeAnyWriteIsPowerUpNoise) {
  // A test that reads what it never wrote (expecting, say, zeros) fails.
  auto vp = machine("module 0 chip 62256\n  fill 00\n");
  Sram s(*vp);
  // The fill 00 does not survive the power-up in the constructor: more than 32 of the 64 bytes
  // differ from 00h.
  EXPECT_GT(s.mismatches(0x00), 32);
}

TEST(EmuChips, SramAddressLineFaultAliasesCells) {
  auto vp = machine("module 0 chip 62256\n  fault address-line 12 0\n");
  Sram s(*vp);
  s.write(0x0010, 0x11);
  s.write(0x1010, 0x22);
  EXPECT_EQ(s.read(0x0010), 0x22) << "A12 does not reach the array";
  // 2010h differs in A13, which still reaches the array, so 0010h keeps 22h.
  s.write(0x2010, 0x33);
  EXPECT_EQ(s.read(0x0010), 0x22) << "other lines still do";
}

// ---- worn-out sectors (fault erase-fail) ----

TEST(EmuStrict, AFlashSectorThatNoLongerErasesEndsWithDq5AndKeepsItsData) {
  // erase-fail 4010 makes the sector holding 4010h fail to erase: 4000h to 7FFFh on this part.
  auto vp = machine("module 0 chip 29F010\n  fill 00\n  fault erase-fail 4010\n");
  Flash f(*vp);
  f.unlock();
  f.write(0x555, 0x80);
  f.unlock();
  f.write(0x4000, 0x30);  // sector 1: 4000h-7FFFh
  ASSERT_TRUE(f.r.delayUs(1'200'000));
  // Past the erase time: DQ7 still 0, DQ5 high on every read (the data
  // sheets' "exceeded timing limits"); the chip holds there until reset.
  EXPECT_EQ(steady([&] { return f.read(0x4000); }, 7), 0);
  // DQ5 is high on each of 16 reads, and it stays that way until a reset.
  EXPECT_EQ(steady([&] { return f.read(0x4000); }, 5), 1);
  // poll sees bit 7 at 0 where FFh has 1, then DQ5, and the re-read still shows bit 7 at 0, so it
  // returns false.
  EXPECT_FALSE(f.poll(0x4000, 0xFF)) << "the flow chart's second read of DQ7 fails it";
  f.write(0, 0xF0);
  // After the reset the failed sector still holds its 00h at both ends.
  EXPECT_EQ(f.read(0x4000), 0x00);
  EXPECT_EQ(f.read(0x7FFF), 0x00);
  // A good sector erases as before.
  f.unlock();
  f.write(0x555, 0x80);
  f.unlock();
  f.write(0x8000, 0x30);
  ASSERT_TRUE(f.r.delayUs(1'200'000));
  EXPECT_EQ(f.read(0x8000), 0xFF);
  // In a good sector the erase ends at FFh and poll matches bit 7 on the first read.
  EXPECT_TRUE(f.poll(0x8000, 0xFF));
}

TEST(EmuStrict, AnSstSectorThatNoLongerErasesReportsDoneAndKeepsItsData) {
  auto vp = machine("module 0 chip 39SF010A\n  fill 00\n  fault erase-fail 1234\n");
  SstFlash f(*vp);
  f.command(0x80);
  f.write(0x5555, 0xAA);
  f.write(0x2AAA, 0x55);
  // 1000h is in the same 4 KB sector as the failing address 1234h.
  f.write(0x1000, 0x30);
  EXPECT_EQ(f.read(0x1000) & 0x80, 0) << "DQ7 is 0 while erasing";
  ASSERT_TRUE(f.r.delayUs(25'000));
  // Not busy any more: the reads are the cells, which kept their 00h.
  EXPECT_EQ(f.read(0x1000), 0x00);
  EXPECT_EQ(f.read(0x1FFF), 0x00);
  // A chip erase clears every other sector.
  f.command(0x80);
  f.command(0x10);
  ASSERT_TRUE(f.r.delayUs(100'000));
  EXPECT_EQ(f.read(0x0FFF), 0xFF);
  EXPECT_EQ(f.read(0x2000), 0xFF);
  // 1800h lies in the failing sector, so even the chip erase leaves its 00h.
  EXPECT_EQ(f.read(0x1800), 0x00);
}
