#pragma once
// Moving data between a TBuffer and a data file: binary and six record
// formats, with the split modes that load every second or fourth byte of a
// file, or place file bytes at every second or fourth buffer byte.
//
// A load works on a private copy of the file ("VxLoad.tmp"), converts a
// record format into a binary working image ("VxFileIO.tmp") and reads that
// image like a binary file, so the split modes and the address mapping are
// done once. Both temporary files live in a private folder of the running
// process (see PrivateTempFolder) and are removed at the end of every load.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "buffer/FileSettings.h"

class TBuffer;
namespace fileio {
class ImageExtents;
}

class FileIO {
 public:
  enum Mode : int { kDataFiles = 0, kLogicFiles = 2 };

  FileIO(FileSettings& settings, TBuffer& buffer, bool blankIsOnes, int dataBits);
  virtual ~FileIO();
  FileIO(const FileIO&) = delete;
  FileIO& operator=(const FileIO&) = delete;

  // Both show the file dialog and the settings dialog (the argument is not
  // used here); true on success.
  virtual bool Load(bool showDialog);
  virtual bool Save(bool showDialog);

  // The binary reader and writer on an already opened stream, with the
  // settings as they are; report = false suppresses the completion boxes.
  // The stream's current position counts as the start of the file.
  bool ReadBinary(std::FILE* stream, bool report);
  bool WriteBinary(std::FILE* stream, bool report);

  // The format number of a file, from its first characters.
  static int DetectFormat(const std::filesystem::path& path);

  std::uint32_t BaseAddress() const { return base_; }
  int mode = kDataFiles;

  // A save whose format could not hold every byte asked for (MOS
  // Technology and Tektronix stop at 64 KiB): its information box, and the
  // bytes written of those asked.
  struct ShortWrite {
    const char* limit;
    std::int64_t written;
    std::int64_t asked;
  };
  const std::optional<ShortWrite>& LastShortWrite() const { return shortWrite_; }
  // When set, such a save fails and leaves the file as it was (vx8: a
  // write that loses data is a failure); the window keeps what fits.
  bool shortWriteFails = false;
  // Whether saving over an existing file asks "File already exists,
  // overwrite OK ?" first (vx8 --out overwrites by its contract).
  bool confirmOverwrite = true;
  // Asked once the file is written, before it replaces the old one: true
  // (the operator stopped the run meanwhile) discards it, the old file
  // stays and the save fails.
  std::function<bool()> stopRequested;

  // The names of the temporary files, inside the process's private folder.
  static std::filesystem::path LoadCopyPath();
  static std::filesystem::path WorkingImagePath();

 protected:
  // Load from settings.fileName (steps after the file dialog).
  bool LoadNamedFile(bool showSettingsDialog);
  // Save to settings.fileName (steps after the file dialog).
  bool SaveNamedFile(bool showSettingsDialog);

  // Logic-device files (mode 2): the logic-device group supplies these.
  virtual bool ReadLogicFile(std::FILE* stream);
  virtual bool WriteLogicFile(std::FILE* stream);

  FileSettings& settings_;
  TBuffer& buffer_;
  bool blankIsOnes_;
  int dataBits_;
  std::uint32_t base_ = 0;

 private:
  enum class RecordsResult { Ok, Failed, NothingLoaded };
  RecordsResult ReadRecords(std::FILE* in);
  // While the working image is read: what its positions stand for.
  const fileio::ImageExtents* image_ = nullptr;
  std::optional<ShortWrite> shortWrite_;
  bool WriteRecords(std::FILE* out);
};

// Loads or saves a file whose name is already known (recent-file list,
// project files): no file dialog; the settings dialog only when asked.
class RecentFileIn : public FileIO {
 public:
  RecentFileIn(const std::string& fileName, FileSettings& settings, TBuffer& buffer, bool blankIsOnes, int dataBits);
  bool Load(bool showDialog) override;
  bool Save(bool showDialog) override;
};

// A folder private to the running process (created on first use under the
// system's temporary folder, removed when the process ends normally).
const std::filesystem::path& PrivateTempFolder();
