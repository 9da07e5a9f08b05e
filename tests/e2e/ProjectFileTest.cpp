// Project files through the whole program: the environment of a real
// library device saved and loaded again byte for byte, the older layouts,
// and damaged files of every kind (each single byte changed, each length
// cut short), none of which may crash or half-apply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "buffer/TBuffer.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/OptionSheet.h"
#include "engine/SystemState.h"
#include "engine/TEncMCUMemGroup.h"
#include "engine/TMemGroup.h"
#include "runtime/RuntimeStreams.h"
#include "shell/ProjectFile.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty vector, not an
// error.
Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates before writing, so a shorter damaged copy fully replaces a longer saved file instead
// of leaving its old tail behind.
void writeFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class ProjectFiles : public ::testing::Test {
 protected:
  // The program folder must come from the VX8_PROGRAM_DIR environment variable; the ASSERT ends
  // the test before any group is registered or created if it is unset. Streams and group classes
  // are registered before the state is reset, so every test starts with no device selected.
  void SetUp() override {
    const char* program = std::getenv("VX8_PROGRAM_DIR");
    ASSERT_NE(program, nullptr);
    engine::SetProgramFolder(program);
    registerRuntimeStreams();
    RegisterBuiltGroupClasses();
    ResetSystemState();
  }
  // Destroys whatever group the test left current, so a failed load that built a device cannot
  // leak into the next test.
  void TearDown() override {
    DestroyCurrentGroup();
    ResetSystemState();
  }

  // The device with its defaults, as the device selection builds it.
  TMemGroup& select(const char* vendor, const char* name) {
    // The lookup goes through the rig's device list, so a device missing there shows as an EXPECT
    // failure.
    const auto device = testsupport::VirtualRig::FindDevice(vendor, name);
    EXPECT_TRUE(device);
    EXPECT_TRUE(CreateGroup(*device));
    // The dynamic_cast to a reference throws std::bad_cast if the created group is not a
    // TMemGroup.
    return dynamic_cast<TMemGroup&>(*g_CurrentGroup);
  }

  // Non-default everything: options through the sheet, a parameter, the
  // modules, the statistics, a range and a buffer pattern.
  void changeEverything(TMemGroup& group) {
    // The handler is installed before OperationOptions opens the modal sheet; it sets three
    // options by their display names and returns true to accept the sheet.
    ui.onDialog([](platform::ModalDialog& d) {
      auto& sheet = static_cast<OptionSheetModel&>(d);
      std::string error;
      EXPECT_TRUE(sheet.SetByName("End Address", "FFF", error)) << error;
      EXPECT_TRUE(sheet.SetByName("Program Option/Blank Check", "off", error)) << error;
      EXPECT_TRUE(sheet.SetByName("Verify Option", "Once", error)) << error;
      return true;
    });
    group.OperationOptions();
    // Only parameters whose guard is 1 are changed, each stored value raised by one, so the loaded
    // file differs from the defaults and the load logs that warning.
    for (const ParameterEntry& e : group.Runtime().ParameterEntries())
      if (e.guard == 1) group.Runtime().SetParameterStored(e.index, e.stored + 1);
    g_MasterModule = 2;
    g_ActiveModules = 0x3C;
    g_Statistics = {123, 4000, 7, 9, 1};
    group.SetBufferRange({0x10, 0x7FF, 1});
    // Writes one byte every 97 cells; the value is i*31+5 cut to a byte, e.g. i=97 gives 3012,
    // which is 196 after the cut.
    for (int i = 0; i < g_MainBuffer->Size(); i += 97) {
      const std::uint8_t v = static_cast<std::uint8_t>(i * 31 + 5);
      g_MainBuffer->CopyIn(std::span<const std::uint8_t>(&v, 1), i);
    }
  }

  testsupport::ScriptedUi ui;
  testsupport::TempDir dir;
};

TEST_F(ProjectFiles, EnvironmentSurvivesARoundTripByteForByte) {
  TMemGroup& group = select("ST", "M27C64A");
  changeEverything(group);
  const std::filesystem::path file = dir / "job.prj";
  // The description fills the 70-byte field less its terminator and the author the 30-byte one, so
  // both sit at their length limits.
  ASSERT_TRUE(SaveEnvironment(file, "A description of sixty-nine characters, exactly as long as it may be..", "Author of 29 characters long."));
  const Bytes saved = readFile(file);
  // The settings and the whole buffer are captured before the group is destroyed, to compare
  // against what the load rebuilds.
  ProjectSettings before;
  group.GetProjectSettings(before);
  Bytes buffer(static_cast<std::size_t>(g_MainBuffer->Size()));
  g_MainBuffer->CopyOut(buffer, 0);

  // A fresh start: another device, the state reset.
  DestroyCurrentGroup();
  ResetSystemState();
  std::string description, author;
  // Loading must rebuild the device from the file alone, since no group exists at this point.
  ASSERT_TRUE(LoadEnvironment(file, &description, &author));
  EXPECT_EQ(description.size(), 69u);
  EXPECT_EQ(author, "Author of 29 characters long.");
  ASSERT_NE(g_CurrentGroup, nullptr);
  EXPECT_EQ(g_CurrentGroup->Device().device, "M27C64A");
  auto& loaded = dynamic_cast<TMemGroup&>(*g_CurrentGroup);
  EXPECT_EQ(loaded.EndAddr(), 0xFFFu);
  EXPECT_EQ(g_MasterModule, 2);
  EXPECT_EQ(g_ActiveModules, 0x3C);
  EXPECT_EQ(g_Statistics.CurrentCount, 123);
  EXPECT_EQ(g_Statistics.TargetCount, 4000);
  EXPECT_EQ(g_Statistics.StatisticAlarm, 1);
  BufferRangeSel range;
  loaded.GetBufferRange(range);
  EXPECT_EQ(range.start, 0x10u);
  EXPECT_EQ(range.flags, 1u);
  ProjectSettings after;
  loaded.GetProjectSettings(after);
  EXPECT_EQ(after.params, before.params);
  EXPECT_EQ(after.variables, before.variables);  // the changed parameters came back
  Bytes back(buffer.size());
  g_MainBuffer->CopyOut(back, 0);
  EXPECT_EQ(back, buffer);
  // Changed parameters are pointed out.
  EXPECT_TRUE(ui.logged("The Algorithm Parameters load from project file are different with default setting."));

  // Saved again, the file is the same to the byte.
  const std::filesystem::path again = dir / "again.prj";
  // Saving the loaded description and author again must reproduce the first file exactly, which
  // checks that no field is lost or reformatted on load.
  ASSERT_TRUE(SaveEnvironment(again, description, author));
  EXPECT_EQ(readFile(again), saved);
}

TEST_F(ProjectFiles, TheFieldsSitWhereTheLayoutPutsThem) {
  TMemGroup& group = select("ST", "M27C64A");
  changeEverything(group);
  const std::filesystem::path file = dir / "layout.prj";
  ASSERT_TRUE(SaveEnvironment(file, "d", "a"));
  const Bytes b = readFile(file);
  // Little-endian readers; u32 combines two u16 values, low half first.
  auto u16 = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
  // The fixed header runs signature 20 bytes at 0, description 70 at 20, author 30 at 90, the
  // version at 120, vendor 23 at 122 and device 29 at 145, so the blocks start at 174.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "Project File");
  EXPECT_EQ(b[19], 0);
  EXPECT_EQ(b[20], 'd');
  EXPECT_EQ(b[90], 'a');
  EXPECT_EQ(u16(120), 1190);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 122)), "ST");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 145)), "M27C64A");
  EXPECT_EQ(u32(174 + 268), 0xFFFu);  // end address: record offset 272 = block 268
  // Two option blocks of 456 bytes and the 1044-byte settings block follow the header, so the
  // parameter record count sits at 174+456+456+1044 = 2130.
  const std::size_t vars = 174 + 456 + 456 + 1044;
  const std::size_t n = u16(vars);
  EXPECT_EQ(n, group.Runtime().ParameterRecords().size());
  // Each parameter record takes 20 bytes after the 2-byte count.
  const std::size_t after = vars + 2 + 20 * n;
  EXPECT_EQ(u16(after), 2);          // master
  EXPECT_EQ(u16(after + 2), 0x3C);   // active modules
  EXPECT_EQ(u32(after + 4), 4000u);  // target
  EXPECT_EQ(u32(after + 8), 9u);     // max failure
  EXPECT_EQ(u16(after + 12), 1);     // alarm
  EXPECT_EQ(u32(after + 14), 123u);  // current count
  EXPECT_EQ(u32(after + 18), 7u);    // current failure
  EXPECT_EQ(u32(after + 22), 0x10u); // range start
  // The trailing fields take 34 bytes: 2+2+4+4+2+4+4 for the modules and statistics, then three
  // u32 values of the range; the payload of BufferCount bytes ends the file.
  EXPECT_EQ(b.size(), after + 34 + static_cast<std::size_t>(group.BufferCount()));
}

// A file of an old layout around the blocks and payload of a saved one.
Bytes oldLayout(const project::ProjectImage& img, std::uint16_t version, const char* vendor) {
  Bytes b;
  // Writes s into a field of n bytes, cut to n-1 characters and zero-padded, so every field keeps
  // a terminator.
  auto text = [&](std::string_view s, std::size_t n) {
    std::string f(s.substr(0, n - 1));
    f.resize(n, '\0');
    b.insert(b.end(), f.begin(), f.end());
  };
  auto u16 = [&](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  text("Project File", 20);
  text("old", 70);
  text("someone", 30);
  u16(version);
  text(vendor, 23);
  text(img.device, 29);
  // Layouts before 391 carry 9 words, or 10 from 273 on, each word 0x1111 times its position, plus
  // one more word from 132 on.
  if (version < 391) {
    const int n = version < 273 ? 9 : 10;
    for (int i = 0; i < n; ++i) u16(0x1111 * static_cast<std::uint32_t>(i + 1));
    if (version >= 132) u16(0xDEAD);
  }
  b.insert(b.end(), img.settings.params.begin(), img.settings.params.end());
  b.insert(b.end(), img.settings.params2.begin(), img.settings.params2.end());
  // Before 222 the settings block is 100 bytes with the file name, a count at 88 (little-endian)
  // and a format at 92; from 222 on it is the 1044-byte block.
  if (version < 222) {
    Bytes old(100, 0);
    std::memcpy(old.data(), "old.hex", 7);
    old[92] = 2;  // Intel HEX
    old[88] = 0x00;
    old[89] = 0x10;  // count 1000h
    b.insert(b.end(), old.begin(), old.end());
  } else {
    Bytes s(1044, 0);
    std::memcpy(s.data(), "new.bin", 7);
    b.insert(b.end(), s.begin(), s.end());
  }
  // The fields after the count repeat the order checked in the layout test: master 1, modules
  // 0x0F, target 500, max failure 3, alarm 0, current count 42, current failure 2.
  u16(0);  // no parameter records
  u16(1);
  u16(0x0F);
  u32(500);
  u32(3);
  u16(0);
  u32(42);
  u32(2);
  // Only layouts above 520 carry the range start, end and flags.
  if (version > 520) {
    u32(0x20);
    u32(0x3F);
    u32(1);
  }
  b.insert(b.end(), img.payload.begin(), img.payload.end());
  return b;
}

// One expected reading of a layout: hasRange for versions above 520, oldSettings below 222, and
// upgraded where the two option words are expected rewritten.
struct Layout {
  std::uint16_t version;
  bool hasRange;
  bool oldSettings;
  bool upgraded;
};

class OlderLayouts : public ProjectFiles, public ::testing::WithParamInterface<Layout> {};

TEST_P(OlderLayouts, LoadAsTheirVersionSays) {
  select("ST", "M27C64A");
  // Capture with empty description and author gives the blocks and payload of the current device
  // for oldLayout to wrap.
  const auto img = project::Capture("", "");
  ASSERT_TRUE(img);
  const Layout l = GetParam();
  const Bytes b = oldLayout(*img, l.version, "ST");
  project::ProjectImage decoded;
  std::string error;
  ASSERT_TRUE(project::Decode(b, decoded, error)) << error;
  EXPECT_EQ(decoded.version, l.version);
  EXPECT_EQ(decoded.range.has_value(), l.hasRange);
  EXPECT_EQ(decoded.settings.settings.FileName(), l.oldSettings ? "old.hex" : "new.bin");
  if (l.oldSettings) {
    EXPECT_EQ(decoded.settings.settings.format, 2);
    EXPECT_EQ(decoded.settings.settings.count, 0x1000u);
  }
  if (l.version < 391) {
    // The first extra word is 0x1111; the test expects the fifth (0x5555) as the ID table only
    // from 273 on, and 0 before.
    EXPECT_EQ(decoded.oldFields.groupCode, 0x1111);
    EXPECT_EQ(decoded.oldFields.idTable, l.version < 273 ? 0 : 0x5555);
  }
  const std::uint32_t programItems = optblock::Word(img->settings.params, 12);
  const std::uint32_t programFlags = optblock::Word(img->settings.params, 140);
  // For an upgraded block the word at 12 and at 140 is expected to have bit 1 set and then be
  // shifted left by one; otherwise it is taken unchanged.
  EXPECT_EQ(optblock::Word(decoded.settings.params, 12), l.upgraded ? (programItems | 2) << 1 : programItems);
  EXPECT_EQ(optblock::Word(decoded.settings.params, 140), l.upgraded ? (programFlags | 2) << 1 : programFlags);
  EXPECT_EQ(decoded.payload, img->payload);

  // And through the whole loader: the device comes back with the file's
  // modules and counters (an upgraded block is of other parameters).
  const std::filesystem::path file = dir / "old.prj";
  writeFile(file, b);
  // The full loader must accept every listed layout and apply the file's modules and counters, not
  // the captured device's.
  ASSERT_TRUE(LoadEnvironment(file));
  EXPECT_EQ(g_CurrentGroup->Device().device, "M27C64A");
  EXPECT_EQ(g_ActiveModules, 0x0F);
  EXPECT_EQ(g_Statistics.CurrentCount, 42);
  // Only version 100 logs the incompatibility line; every other version must load silently.
  EXPECT_EQ(ui.logged("The project file (Ver.1.00) is incompatible with the current version."), l.version == 100);
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderLayouts,
                         ::testing::Values(Layout{100, false, true, true}, Layout{131, false, true, true},
                                           Layout{132, false, true, true}, Layout{133, false, true, true}, Layout{134, false, true, false}, Layout{221, false, true, false},
                                           Layout{222, false, false, false}, Layout{272, false, false, false},
                                           Layout{273, false, false, false}, Layout{390, false, false, false},
                                           Layout{391, false, false, false}, Layout{520, false, false, false},
                                           Layout{521, true, false, false}, Layout{1190, true, false, false}),
                         [](const auto& info) { return "Version" + std::to_string(info.param.version); });

TEST(ProjectNames, VendorsAndCommandLine) {
  EXPECT_EQ(project::MapVendorName("Motorola Inc."), "Freescale");
  EXPECT_EQ(project::MapVendorName("PMC"), "PMC (Chingis)");
  EXPECT_EQ(project::MapVendorName("Seiko Epson"), "Seiko");
  EXPECT_EQ(project::MapVendorName("AMD"), "AMD");
  // The last extension is replaced, so "a.long.name" keeps "a.long"; a name that starts with its
  // only dot gets ".prj" appended.
  EXPECT_EQ(project::ForcePrjExtension("job"), "job.prj");
  EXPECT_EQ(project::ForcePrjExtension("job.bin"), "job.prj");
  EXPECT_EQ(project::ForcePrjExtension(".hidden"), ".hidden.prj");
  EXPECT_EQ(project::ForcePrjExtension("a.long.name"), "a.long.prj");
  EXPECT_EQ(project::LastStatusFileName(""), "laststat.dat");
  // A slash in the name becomes an underscore; an empty name gives the fixed name.
  EXPECT_EQ(project::LastStatusFileName("VX8-00/12"), "VX8-00_12.dat");

  testsupport::TempDir program, last;
  std::ofstream(last / "job.prj") << "x";
  // With the file only in the last folder, that folder is used; once the program folder has it
  // too, the program folder wins.
  EXPECT_EQ(project::ResolveCommandLineProject("job", program.path(), last.path()), last / "job.prj");
  std::ofstream(program / "job.prj") << "x";
  EXPECT_EQ(project::ResolveCommandLineProject("job", program.path(), last.path()), program / "job.prj");
  const auto given = last / "other.prj";
  std::ofstream(given) << "x";
  // A path given in full that exists is returned as given.
  EXPECT_EQ(project::ResolveCommandLineProject(given.string(), program.path(), last.path()), given);
}

TEST_F(ProjectFiles, AnOldVendorNameFindsTheCurrentOne) {
  select("ST", "M27C64A");
  const auto img = project::Capture("", "");
  const std::filesystem::path file = dir / "moto.prj";
  // The vendor name "Motorola" is mapped to Freescale before the lookup, and the device is not
  // listed under that vendor.
  writeFile(file, oldLayout(*img, 1190, "Motorola"));
  TProgramableDevGroup* before = g_CurrentGroup;
  EXPECT_FALSE(LoadEnvironment(file));
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, "The device : Freescale M27C64A is not found !");
  // A failed lookup leaves the current group object in place.
  EXPECT_EQ(g_CurrentGroup, before);  // the device stays
}

// One way to spoil a saved file: the single message box it must show and a fragment of the log
// line, empty when no log line is checked.
struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
  const char* box;
  const char* logged;  // part of the log line ("" for none)
};

class DamagedProject : public ProjectFiles, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedProject, IsRefusedWithItsMessageAndChangesNothing) {
  TMemGroup& group = select("ST", "M27C64A");
  changeEverything(group);
  const std::filesystem::path file = dir / "bad.prj";
  ASSERT_TRUE(SaveEnvironment(file, "d", "a"));
  Bytes b = readFile(file);
  // The file is saved with the changed state, then altered in memory and written back, so the load
  // meets a real file with one defect.
  GetParam().apply(b);
  writeFile(file, b);
  TProgramableDevGroup* before = g_CurrentGroup;
  const Statistics stats = g_Statistics;
  Bytes buffer(static_cast<std::size_t>(g_MainBuffer->Size()));
  g_MainBuffer->CopyOut(buffer, 0);
  ui.boxes.clear();
  EXPECT_FALSE(LoadEnvironment(file));
  // Exactly one box is allowed, so a second message for the same failure fails the test.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, GetParam().box);
  if (*GetParam().logged) {
    bool found = false;
    for (const std::string& line : ui.lineTexts()) found = found || line.find(GetParam().logged) != std::string::npos;
    EXPECT_TRUE(found) << GetParam().logged;
  }
  // After the failure the group object, the count, the master module and the buffer must all be
  // what they were before the load.
  EXPECT_EQ(g_CurrentGroup, before);
  EXPECT_EQ(g_Statistics.CurrentCount, stats.CurrentCount);
  EXPECT_EQ(g_MasterModule, 2);
  Bytes now(buffer.size());
  g_MainBuffer->CopyOut(now, 0);
  EXPECT_EQ(now, buffer);
}

// The offset of the parameter record count, the same sum as in the layout test.
constexpr std::size_t kVarCount = 174 + 456 + 456 + 1044;

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedProject,
    ::testing::Values(
        Damage{"WrongSignature", [](Bytes& b) { b[0] = 'p'; }, "Wrong file format or file is corrupt !", "signature"},
        Damage{"Truncated", [](Bytes& b) { b.resize(1000); }, "Wrong file format or file is corrupt !", "ends in its"},
        Damage{"FutureVersion", [](Bytes& b) { b[120] = 0xA7; b[121] = 0x04; }, "Wrong file format or file is corrupt !",
               "newer version (Ver.11.91)"},
        Damage{"UnknownDevice", [](Bytes& b) { std::memcpy(b.data() + 145, "NOSUCH", 7); },
               "The device : ST NOSUCH is not found !", ""},
        Damage{"DescriptionWithoutEnd", [](Bytes& b) { std::memset(b.data() + 20, 'x', 70); },
               "Wrong file format or file is corrupt !", "description runs past"},
        Damage{"DeviceNameWithoutEnd", [](Bytes& b) { std::memset(b.data() + 145, 'x', 29); },
               "Wrong file format or file is corrupt !", "device name runs past"},
        Damage{"CountOverrunsTheFile", [](Bytes& b) { b[kVarCount] = 0xFF; b[kVarCount + 1] = 0xFF; },
               "Wrong file format or file is corrupt !", "run past the end"}),
    [](const auto& info) { return std::string(info.param.name); });

// Groups whose project data is more than the main buffer (the encryption
// array of an 8051 OTP, the rows of a memory test) or other than it (the
// test buffer of a static RAM): what they save, the last status included,
// loads back.
struct SideDataDevice {
  // The vendor and device select the device; the name only labels the test instance.
  const char* vendor;
  const char* device;
  const char* name;
};

class ProjectWithSideData : public ProjectFiles, public ::testing::WithParamInterface<SideDataDevice> {};

TEST_P(ProjectWithSideData, LoadsBackWhatItSaved) {
  const auto device = testsupport::VirtualRig::FindDevice(GetParam().vendor, GetParam().device);
  ASSERT_TRUE(device);
  ASSERT_TRUE(CreateGroup(*device));
  if (auto* enc = dynamic_cast<TEncMCUMemGroup*>(g_CurrentGroup)) {
    ASSERT_NE(enc->KeyBuffer(), nullptr);
    const std::uint8_t key[] = {0x12, 0x34, 0x56};
    // Writes the three key bytes from offset 5 of the key buffer, so the saved array differs from
    // its default.
    enc->KeyBuffer()->CopyIn(key, 5);
  }
  // Some groups have no main buffer, so the write is skipped for them.
  if (g_MainBuffer) {
    // A cleared cell: a value of every kind of buffer (a fuse is 0 or 1).
    const std::uint8_t v = 0x00;
    g_MainBuffer->CopyIn(std::span<const std::uint8_t>(&v, 1), 3);
  }
  const std::optional<project::ProjectImage> saved = project::Capture("", "");
  ASSERT_TRUE(saved);
  const std::filesystem::path file = dir / "side.prj";
  ASSERT_TRUE(SaveEnvironment(file, "d", "a"));

  DestroyCurrentGroup();
  ResetSystemState();
  ui.boxes.clear();
  ASSERT_TRUE(LoadEnvironment(file)) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
  ASSERT_NE(g_CurrentGroup, nullptr);
  EXPECT_EQ(g_CurrentGroup->Device().device, GetParam().device);
  const std::optional<project::ProjectImage> loaded = project::Capture("", "");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->payload.size(), saved->payload.size());
  // The mismatch position is reported so a failure points at the first differing byte of the
  // payload.
  const auto differ = std::mismatch(saved->payload.begin(), saved->payload.end(), loaded->payload.begin());
  EXPECT_TRUE(differ.first == saved->payload.end())
      << "the data differ from byte " << (differ.first - saved->payload.begin());
}

INSTANTIATE_TEST_SUITE_P(Groups, ProjectWithSideData,
                         ::testing::Values(SideDataDevice{"Intel", "87C51", "EncryptionArray"},
                                           SideDataDevice{"SST", "SST39SF010A Test", "MemoryTestRows"},
                                           SideDataDevice{"Alliance", "AS6C6264", "StaticRamTest"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A payload one byte larger than the device's data is refused without
// touching the buffer. The file's device is built by then (its group tells
// what its data holds), so the previous device is gone.
TEST_F(ProjectFiles, APayloadLargerThanTheDevicesDataIsRefused) {
  select("ST", "M27C64A");
  const std::filesystem::path file = dir / "big.prj";
  ASSERT_TRUE(SaveEnvironment(file, "d", "a"));
  Bytes b = readFile(file);
  // The extra byte is 0xEE so any trace of it in the buffer after the refusal can be found.
  b.resize(b.size() + 1, 0xEE);
  writeFile(file, b);
  // The old group is destroyed first because the loader builds the file's device before it can
  // refuse the payload.
  DestroyCurrentGroup();
  ui.boxes.clear();
  EXPECT_FALSE(LoadEnvironment(file));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Wrong file format or file is corrupt !");
  const std::vector<std::string> lines = ui.lineTexts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("larger than the device's buffer") != std::string::npos; }));
  ASSERT_NE(g_MainBuffer, nullptr);
  Bytes now(static_cast<std::size_t>(g_MainBuffer->Size()));
  g_MainBuffer->CopyOut(now, 0);
  // No 0xEE byte may remain, which shows the refused payload was not copied in at all.
  EXPECT_EQ(std::count(now.begin(), now.end(), std::uint8_t{0xEE}), 0);
}

TEST_F(ProjectFiles, EveryByteChangedOrCutIsReadSafely) {
  TMemGroup& group = select("ST", "M27C64A");
  changeEverything(group);
  const std::filesystem::path file = dir / "fuzz.prj";
  ASSERT_TRUE(SaveEnvironment(file, "fuzz", "me"));
  const Bytes good = readFile(file);
  // The header is everything before the payload, whose length is the group's buffer count.
  const std::size_t header = good.size() - static_cast<std::size_t>(group.BufferCount());

  // The decoder sees every single-byte change and every length.
  int accepted = 0;
  for (std::size_t at = 0; at < good.size(); ++at) {
    Bytes b = good;
    // XOR with 0xA5 changes every bit pattern, so each byte is surely different from the saved
    // one.
    b[at] ^= 0xA5;
    project::ProjectImage img;
    std::string error;
    accepted += project::Decode(b, img, error) ? 1 : 0;
    // A changed payload byte must never be refused, since any value is valid buffer data.
    if (at >= header) {
      EXPECT_TRUE(project::Decode(b, img, error));  // the payload is data
    }
  }
  EXPECT_GT(accepted, 0);
  for (std::size_t n = 0; n < good.size(); ++n) {
    project::ProjectImage img;
    std::string error;
    const bool ok = project::Decode(std::span<const std::uint8_t>(good.data(), n), img, error);
    // A cut shorter than the header must fail with an error text, and a cut at or past it must
    // decode, a shorter payload included.
    EXPECT_EQ(ok, n >= header) << n;
    if (!ok) {
      EXPECT_FALSE(error.empty());
    }
  }

  // The whole loader over every change of the header and cuts through the
  // header and the payload: it ends either with a loaded device or with
  // the old one untouched, never half way.
  ui.boxes.clear();
  // A load either fails with the old group in place and its count kept, or replaces the group; a
  // lost group is recreated so the next case starts from a device.
  auto load = [&](const Bytes& b) {
    writeFile(file, b);
    TProgramableDevGroup* before = g_CurrentGroup;
    const std::int32_t count = g_Statistics.CurrentCount;
    if (!LoadEnvironment(file) && g_CurrentGroup == before) {
      EXPECT_EQ(g_Statistics.CurrentCount, count);
    }
    if (!g_CurrentGroup) {
      ASSERT_TRUE(CreateGroup(*testsupport::VirtualRig::FindDevice("ST", "M27C64A")));
    }
  };
  for (std::size_t at = 0; at < header; ++at) {
    Bytes b = good;
    b[at] ^= 0xA5;
    load(b);
  }
  // Cuts go one byte at a time through the header and then every 509 bytes through the payload, to
  // keep the loop short.
  for (std::size_t n = 0; n < good.size(); n += n < header ? 1 : 509) load(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
}

}  // namespace
