// The load and save paths around the readers: file dialogs, the settings
// dialogs, the private temporary files, clearing and the overwrite question.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

// The private folder is not the program folder, and its name contains the process id. For each
// case, successful or not, and for a cancelled dialog, neither the load copy nor the working image
// may remain.
TEST(FileIOLoad, TemporaryFilesLiveInAPrivateFolderAndAreRemovedInEveryCase) {
  const fs::path folder = PrivateTempFolder();
  EXPECT_NE(folder, ProgramFolder());
  EXPECT_NE(folder.filename().string().find(std::to_string(getpid())), std::string::npos);
  EXPECT_EQ(FileIO::LoadCopyPath().filename(), "VxLoad.tmp");
  EXPECT_EQ(FileIO::WorkingImagePath().filename(), "VxFileIO.tmp");
  EXPECT_EQ(FileIO::WorkingImagePath().parent_path(), folder);
  struct Case {
    std::string text;
    int format;
    bool ok;
  };
  // The cases cover a good Intel HEX file, a checksum error, a bad first Motorola record, a file
  // with no records at all, and a raw binary load.
  const std::vector<Case> cases = {
      {":0100000042BD\r\n:00000001FF", kFormatIntelHex, true},
      {":0100000042BE\r\n", kFormatIntelHex, false},
      {"S1050000AAAAA5\r\n", kFormatMotorola, false},  // invalid first record
      {"no records", kFormatMotorola, false},
      {"raw", kFormatBinary, true},
  };
  for (const Case& c : cases) {
    Ui ui;
    testsupport::TempDir dir;
    writeFile(dir / "f", c.text);
    TBuffer buffer(0x10, 1);
    FileSettings s = loadSettings(0, 0, 0x10);
    // The load's result must match the case's expectation, and neither temporary file may exist
    // afterwards.
    EXPECT_EQ(load(ui, dir / "f", s, buffer, c.format), c.ok);
    EXPECT_FALSE(fs::exists(FileIO::LoadCopyPath()));
    EXPECT_FALSE(fs::exists(FileIO::WorkingImagePath()));
  }
  // Cancelled in the load dialog.
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f", "raw");
  TBuffer buffer(0x10, 1);
  FileSettings s = loadSettings();
  // Cancelling the load dialog makes the load fail with no box and leaves no copy behind.
  ui.onDialog([](platform::ModalDialog&) { return false; });
  RecentFileIn io((dir / "f").string(), s, buffer, true, 8);
  EXPECT_FALSE(io.Load(true));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(fs::exists(FileIO::LoadCopyPath()));
}

// A missing input produces exactly one error-level log line, whose text is pinned exactly.
TEST(FileIOLoad, AMissingFileCannotBeCopied) {
  Ui ui;
  TBuffer buffer(0x10, 1);
  FileSettings s = loadSettings();
  RecentFileIn io("/nonexistent/file.hex", s, buffer, true, 8);
  EXPECT_FALSE(io.Load(false));
  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(ui.lines[0].level, platform::kLogError);
  EXPECT_EQ(ui.lines[0].text, "Cannot not open file : /nonexistent/file.hex !");
}

// The remembered folder does not exist, so the file dialog starts in the program folder. After a
// successful load, the chosen file's folder becomes the remembered one.
TEST(FileIOLoad, TheFileDialogThenTheLoadDialogOnTheDetectedFormat) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.hex", ":0100000042BD\r\n:00000001FF");
  LastDataFolder() = "/nonexistent-folder";
  ui.chooseFileAnswer((dir / "f.hex").string());
  int shownFormat = -1;
  std::string shownName;
  ui.onDialog([&](platform::ModalDialog& d) {
    auto& m = static_cast<LoadFileDialogModel&>(d);
    shownFormat = m.format;
    shownName = m.fileName;
    // Loading at buffer address 2 places the record's byte 0x42 at address 2, which is checked
    // below.
    m.bufferAddress = "2";
    return true;
  });
  TBuffer buffer(4, 1);
  FileSettings s = loadSettings(0, 0, 4);
  FileIO io(s, buffer, true, 8);
  ASSERT_TRUE(io.Load(true));
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  const platform::FileDialogRequest& r = ui.fileRequests[0];
  EXPECT_EQ(r.title, "Load a file to buffer");
  EXPECT_FALSE(r.save);
  EXPECT_TRUE(r.fileMustExist);
  // The filter is stored as description and pattern pairs separated by "|", with a trailing "|".
  EXPECT_EQ(r.filter, "All Files (*.*)|*.*|HEX Files (*.hex)|*.hex|Motorola S (*.s)|*.s|Binary (*.bin)|*.bin|"
                      "ROM (*.rom)|*.rom|Object (*.obj)|*.obj|");
  EXPECT_EQ(r.folder, ProgramFolder().string());
  EXPECT_EQ(ui.dialogs, std::vector<std::string>{"Load A File To Buffer"});
  EXPECT_EQ(shownFormat, kFormatIntelHex);
  EXPECT_EQ(shownName, (dir / "f.hex").string());
  EXPECT_EQ(s.FileName(), (dir / "f.hex").string());
  EXPECT_EQ(s.bufferAddress, 2u);
  EXPECT_EQ(buffer.ByteAt(2), 0x42);
  EXPECT_EQ(LastDataFolder(), dir.path().string());
  // The next dialog starts in the remembered folder; Cancel fails silently.
  ui.chooseFileAnswer(std::nullopt);
  EXPECT_FALSE(io.Load(true));
  EXPECT_EQ(ui.fileRequests[1].folder, dir.path().string());
}

// The buffer starts filled with 0x11, the count is 3 and the record writes 0x42 at address 0. Mode
// 0 clears nothing. Mode 1 fills the count with the blank state, which is 00 here. Mode 2 fills
// with 00 and mode 3 with FF, whatever the blank state. In every mode, byte 3, outside the count,
// keeps 0x11.
TEST(FileIOLoad, ClearModesFillTheCountBeforeLoading) {
  struct Case {
    int clearMode;
    bool blankIsOnes;
    Bytes expect;
  };
  const std::vector<Case> cases = {
      {0, true, {0x42, 0x11, 0x11, 0x11}},
      {1, false, {0x42, 0x00, 0x00, 0x11}},
      {2, true, {0x42, 0x00, 0x00, 0x11}},
      {3, false, {0x42, 0xFF, 0xFF, 0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clearMode);
    Ui ui;
    testsupport::TempDir dir;
    writeFile(dir / "f.hex", ":0100000042BD\r\n:00000001FF");
    TBuffer buffer(4, 1);
    buffer.CopyIn(Bytes(4, 0x11), 0);
    FileSettings s = loadSettings(0, 0, 3);
    s.clearMode = static_cast<std::uint16_t>(c.clearMode);
    ASSERT_TRUE(load(ui, dir / "f.hex", s, buffer, -1, c.blankIsOnes));
    EXPECT_EQ(bufferBytes(buffer, 0, 4), c.expect);
  }
}

// The file stays "old" after Cancel on the overwrite question, and again after OK there followed
// by a cancelled save dialog. Only OK followed by an accepted dialog writes the four blank 0xFF
// bytes.
TEST(FileIOSave, OverwriteQuestionAndCancelKeepTheFile) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "o.bin", "old");
  TBuffer buffer(4, 1);
  FileSettings s = loadSettings(0, 0, 4);
  ui.answer(platform::MsgResult::Cancel);
  EXPECT_FALSE(save(dir / "o.bin", s, buffer));
  EXPECT_EQ(ui.boxes.back().text, "File already exists, overwrite OK ?");
  EXPECT_EQ(readText(dir / "o.bin"), "old");
  ui.answer(platform::MsgResult::Ok);
  ui.onDialog([](platform::ModalDialog&) { return false; });
  EXPECT_FALSE(save(dir / "o.bin", s, buffer));
  EXPECT_EQ(readText(dir / "o.bin"), "old");
  ui.answer(platform::MsgResult::Ok);
  EXPECT_TRUE(save(dir / "o.bin", s, buffer));
  EXPECT_EQ(readBytes(dir / "o.bin"), Bytes(4, 0xFF));
}

// The save dialog shows the count 4. Choosing Motorola with size 2 writes two 0xFF bytes, and the
// new count is stored in the settings.
TEST(FileIOSave, TheSaveDialogSetsTheFormatAndTheFileDialogItsTitle) {
  Ui ui;
  testsupport::TempDir dir;
  ui.chooseFileAnswer((dir / "o.s").string());
  ui.onDialog([](platform::ModalDialog& d) {
    auto& m = static_cast<SaveBufDialogModel&>(d);
    EXPECT_EQ(m.bufferSize, "4");
    m.format = kFormatMotorola;
    m.bufferSize = "2";
    return true;
  });
  TBuffer buffer(4, 1);
  FileSettings s = loadSettings(0, 0, 4);
  FileIO io(s, buffer, true, 8);
  ASSERT_TRUE(io.Save(true));
  EXPECT_EQ(ui.fileRequests[0].title, "Save buffer to a file");
  EXPECT_TRUE(ui.fileRequests[0].save);
  EXPECT_FALSE(ui.fileRequests[0].fileMustExist);
  EXPECT_EQ(ui.dialogs, std::vector<std::string>{"Save Buffer To A File"});
  EXPECT_EQ(readText(dir / "o.s"), "S1050000FFFFFC\r\nS9030000FC\r\n");
  EXPECT_EQ(s.count, 2u);
}

// Formats from 1 upward, skipping binary, with the address beyond the four-byte buffer, give a
// count of 0. The save still succeeds and creates an empty file.
TEST(FileIOSave, NothingToWriteWritesNothing) {
  for (int format = 1; format < kFormatCount; ++format) {
    Ui ui;
    testsupport::TempDir dir;
    TBuffer buffer(4, 1);
    FileSettings s = loadSettings(0, 8, 4);  // beyond the buffer: count 0
    s.format = static_cast<std::uint16_t>(format);
    ASSERT_TRUE(save(dir / "o", s, buffer));
    EXPECT_EQ(readText(dir / "o"), "");
  }
}

// Every write to /dev/full fails. The 0x20000-byte Intel HEX save must then fail with the error
// both in a box and in the log.
TEST(FileIOSave, AWriteErrorIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Ui ui;
  TBuffer buffer(0x20000, 8);
  FileSettings s = loadSettings(0, 0, 0x20000);
  s.format = kFormatIntelHex;
  // /dev/full already exists, so the overwrite question is asked and answered OK.
  ui.answer(platform::MsgResult::Ok);  // /dev/full exists
  EXPECT_FALSE(save("/dev/full", s, buffer));
  EXPECT_TRUE(ui.boxShown("File write error !"));
  EXPECT_TRUE(ui.logged("File write error !"));
}

// WriteBinary appends at the stream's current position, after the three header bytes. After
// seeking back to offset 3, ReadBinary on another buffer reads the same eight bytes, and no box is
// shown.
TEST(FileIOBinary, ProjectStyleCallsOnOpenStreams) {
  testsupport::TempDir dir;
  TBuffer side(8, 1);
  side.CopyIn(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 0);
  FileSettings s;
  s.count = 8;
  FileIO io(s, side, true, 8);
  std::FILE* f = std::fopen((dir / "p").c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  std::fputs("HDR", f);
  Ui ui;
  ASSERT_TRUE(io.WriteBinary(f, false));
  std::fseek(f, 3, SEEK_SET);
  TBuffer other(8, 1);
  FileIO in(s, other, true, 8);
  ASSERT_TRUE(in.ReadBinary(f, false));
  std::fclose(f);
  EXPECT_EQ(bufferBytes(other, 0, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(ui.boxes.empty());
}

// Only the old file and the new one ever stand under the target's name:
// a save that fails part way (here the file-size limit) leaves the old file
// whole and no temporary file behind.
TEST(FileIOSave, AFailedSaveLeavesTheOldFileIntact) {
  testsupport::TempDir dir;
  const std::string old = "the old contents\n";
  struct Case {
    const char* name;
    int format;
    int size;
  };
  // Binary needs more than 100 KiB of data to pass the limit, while the text formats write at
  // least two characters per byte, so 60 KiB of data is enough for them.
  const Case cases[] = {{"binary", kFormatBinary, 144 * 1024},
                        {"Intel HEX", kFormatIntelHex, 60 * 1024},
                        {"Motorola S", kFormatMotorola, 60 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "o", old);
    // The file's permissions are set to owner read and write plus group read, so the final save
    // can be checked to keep them.
    fs::permissions(dir / "o", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child saves under a 100 KiB file-size limit; a write past it
      // fails (EFBIG) instead of ending the process.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100 * 1024, 100 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      Ui ui;
      ui.answer(platform::MsgResult::Ok);  // overwrite OK
      TBuffer buffer(c.size, 8);
      buffer.CopyIn(randomBytes(static_cast<std::size_t>(c.size), 3), 0);
      FileSettings s = loadSettings(0, 0, static_cast<std::uint32_t>(c.size));
      s.format = static_cast<std::uint16_t>(c.format);
      const bool saved = save(dir / "o", s, buffer);
      // The child reports through its exit code: 0 only if the save failed with the write-error
      // box. _exit skips the handlers copied from the test process.
      _exit(!saved && ui.boxShown("File write error !") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must fail with \"File write error !\"";
    EXPECT_EQ(readText(dir / "o"), old);
    // Listing the folder shows that only the target remains after the failed save.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"o"}) << "no temporary file is left";
  }
  // Without the limit the save replaces the file, keeping its permissions.
  Ui ui;
  ui.answer(platform::MsgResult::Ok);
  TBuffer buffer(4, 1);
  FileSettings s = loadSettings(0, 0, 4);
  ASSERT_TRUE(save(dir / "o", s, buffer));
  EXPECT_EQ(readBytes(dir / "o"), Bytes(4, 0xFF));
  // The replaced file keeps the permissions it had before the save.
  EXPECT_EQ(fs::status(dir / "o").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The operator's stop, seen once every byte is written: the new file is
// thrown away and the old one stays (vx8 --out and Ctrl+C); without a stop
// the same save replaces it.
TEST(FileIOSave, AStopDuringTheWriteKeepsTheOldFile) {
  // The stop is checked once per save, with the overwrite question turned off. A stop makes Save
  // fail and keeps "old", and no stop replaces the file; in both cases only the target is left in
  // the folder.
  testsupport::TempDir dir;
  for (const int format : {kFormatBinary, kFormatIntelHex}) {
    for (const bool stop : {true, false}) {
      SCOPED_TRACE(std::string(format == kFormatBinary ? "binary" : "Intel HEX") + (stop ? ", stopped" : ", not stopped"));
      writeFile(dir / "o", "old");
      Ui ui;
      TBuffer buffer(64 * 1024, 8);
      buffer.CopyIn(randomBytes(64 * 1024, 5), 0);
      FileSettings s = loadSettings(0, 0, 64 * 1024);
      s.format = static_cast<std::uint16_t>(format);
      RecentFileIn io((dir / "o").string(), s, buffer, true, 8);
      io.confirmOverwrite = false;
      int asked = 0;
      io.stopRequested = [&] {
        ++asked;
        return stop;
      };
      EXPECT_EQ(io.Save(false), !stop);
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(readText(dir / "o") == "old", stop);
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"o"}) << "no temporary file is left";
    }
  }
}

// Saving through a symbolic link writes the link's target, "real/f.bin", and leaves the link a
// link.
TEST(FileIOSave, ASymbolicLinkKeepsNamingTheSavedFile) {
  testsupport::TempDir dir;
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "f.bin", "old");
  fs::create_symlink(dir / "real" / "f.bin", dir / "link.bin");
  Ui ui;
  ui.answer(platform::MsgResult::Ok);
  TBuffer buffer(2, 1);
  FileSettings s = loadSettings(0, 0, 2);
  ASSERT_TRUE(save(dir / "link.bin", s, buffer));
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  EXPECT_EQ(readBytes(dir / "real" / "f.bin"), Bytes(2, 0xFF));
}
