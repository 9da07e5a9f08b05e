/*
 * Loads a data file into a TBuffer and saves a region of the buffer to a file. A load copies the
 * file into a private temporary folder, detects its format, may run the load dialog, may clear the
 * buffer, and then reads the copy. Binary data is read directly; record formats are first written
 * into a working image file, which is then read as binary while ImageExtents marks each position
 * as data, kept or blank. Split modes (step, offset) map every step-th file byte to every step-th
 * buffer byte. A save runs its dialog before creating anything, and it writes to a replacement
 * file that is committed only on success.
 */
#include "buffer/FileIO.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "buffer/BlankPattern.h"
#include "buffer/FileDialogs.h"
#include "buffer/TBuffer.h"
#include "buffer/formats/Formats.h"
#include "platform/Messages.h"
#include "platform/RemoveOnSignal.h"
#include "platform/ReplacementFile.h"

namespace {

// The size of each chunk moved between file and buffer; the chunk vectors get 4 spare bytes.
constexpr int kChunk = 0x4000;

// The private folder: made once, removed with the process.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    // The process id plus mkdtemp's random suffix make the name unique. mkdtemp creates the folder
    // readable only by its owner.
    std::string templ = (tmp / ("vx8-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(templ.data())) {
      path_ = templ;
      onSignal_ = platform::RemoveOnSignal(path_, /*folder=*/true);
    } else {
      path_ = tmp;  // no private folder: the files still get unique removal
    }
  }
  ~PrivateFolder() {
    std::error_code ec;
    // Only a folder carrying the prefix is removed, so the shared temporary folder of the fallback
    // is never deleted.
    if (path_.filename().string().rfind("vx8-", 0) == 0) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  platform::RemoveOnSignal onSignal_;  // a process ended by a signal removes it too
};

// Removes the temporary files however the load ends, a signal that ends
// the process included.
class TempFiles {
 public:
  TempFiles(std::filesystem::path a, std::filesystem::path b)
      : a_(std::move(a)), b_(std::move(b)), onSignalA_(a_), onSignalB_(b_) {}
  ~TempFiles() {
    std::error_code ec;
    std::filesystem::remove(a_, ec);
    std::filesystem::remove(b_, ec);
  }

 private:
  std::filesystem::path a_, b_;
  platform::RemoveOnSignal onSignalA_, onSignalB_;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The private copy, byte for byte (the kernel copies a regular file; other
// files are copied through a buffer).
bool CopyFileBytes(const std::string& from, const std::filesystem::path& to) {
  std::error_code ec;
  // A regular file is copied by copy_file. Any other file, or a failed copy, falls through to the
  // stream copy below.
  if (std::filesystem::is_regular_file(from, ec) &&
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec))
    return true;
  File in(std::fopen(from.c_str(), "rb"));
  if (!in) return false;
  File out(std::fopen(to.c_str(), "wb"));
  if (!out) return false;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
    if (n == 0) break;
    if (std::fwrite(buf.data(), 1, n, out.get()) != n) return false;
  }
  // fread returns 0 both at end of file and on error; ferror tells them apart.
  if (std::ferror(in.get())) return false;
  // A failed flush means the last block never reached the file.
  return std::fflush(out.get()) == 0;
}

std::int64_t StreamLength(std::FILE* f) {
  struct stat st {};
  // The size comes from the open descriptor; 0 when fstat fails.
  if (fstat(fileno(f), &st) != 0) return 0;
  return st.st_size;
}

// Keeps 32-bit counts within kMaxBufferSize before they become an int.
int Clamp(std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, kMaxBufferSize)); }

}  // namespace

const std::filesystem::path& PrivateTempFolder() {
  // Created on first use and removed when static objects are destroyed at exit.
  static PrivateFolder folder;
  return folder.path();
}

std::filesystem::path FileIO::LoadCopyPath() { return PrivateTempFolder() / "VxLoad.tmp"; }
std::filesystem::path FileIO::WorkingImagePath() { return PrivateTempFolder() / "VxFileIO.tmp"; }

FileIO::FileIO(FileSettings& settings, TBuffer& buffer, bool blankIsOnes, int dataBits)
    : settings_(settings), buffer_(buffer), blankIsOnes_(blankIsOnes), dataBits_(dataBits) {}

FileIO::~FileIO() = default;

bool FileIO::ReadLogicFile(std::FILE*) { return false; }
bool FileIO::WriteLogicFile(std::FILE*) { return false; }

// -- detection -------------------------------------------------------------

int FileIO::DetectFormat(const std::filesystem::path& path) {
  // A file that cannot be opened is treated as binary.
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return kFormatBinary;
  // Blank lines and blanks before the first record are skipped.
  int first = std::fgetc(f.get());
  while (fileio::IsLineBlank(first)) first = std::fgetc(f.get());
  // An empty or all-blank file is binary.
  if (first < 0) return kFormatBinary;
  for (const fileio::FormatEntry& e : fileio::FormatTable()) {
    if (e.detection != fileio::Detection::LeadChar || first != static_cast<unsigned char>(e.lead)) continue;
    fileio::CharReader reader(f.get());
    std::string text;
    // Reads the record up to the next lead character. Only the first format with this lead is
    // tried; a record it rejects ends the loop.
    reader.ReadUntil(e.lead, text, fileio::kMaxRecordText);
    if (e.validRecord(text)) return e.index;
    break;  // not a record: perhaps an HP 64000 header that starts so
  }
  std::rewind(f.get());
  std::uint8_t header[28];
  const std::size_t n = std::fread(header, 1, sizeof header, f.get());
  // The HP 64000 check looks only at the first 28 bytes.
  return fileio::HpAbsHeaderMatches(header, n) ? kFormatHp64000 : kFormatBinary;
}

// -- load --------------------------------------------------------------------

bool FileIO::Load(bool) {
  const std::optional<std::string> path = ChooseDataFile(false);
  if (!path) return false;
  // The chosen name goes into the settings, which LoadNamedFile reads.
  settings_.SetFileName(*path);
  return LoadNamedFile(true);
}

bool FileIO::LoadNamedFile(bool showSettingsDialog) {
  const std::string name = settings_.FileName();
  const std::filesystem::path copy = LoadCopyPath();
  // Removes the copy and the working image on every return below.
  TempFiles cleanup(copy, WorkingImagePath());
  if (!CopyFileBytes(name, copy)) {
    LogMessage(platform::kLogError, "Cannot not open file : %s !", name.c_str());
    return false;
  }
  // The folder is remembered only after the file could be copied.
  RememberDataFolder(name);
  File in(std::fopen(copy.c_str(), "rb"));
  if (!in) {
    LogMessage(platform::kLogError, "Cannot not open file : %s !", name.c_str());
    return false;
  }

  bool ok = false;
  if (mode == kLogicFiles) {
    ok = ReadLogicFile(in.get());
  } else {
    // The detected format replaces the stored one, so the dialog opens on it as the default.
    settings_.format = static_cast<std::uint16_t>(DetectFormat(copy));
    if (showSettingsDialog) {
      LoadFileDialogModel dialog;
      dialog.LoadSettings(settings_);
      // Cancel returns before any clearing, so the buffer is untouched.
      if (!RunModal(dialog)) return false;
      dialog.StoreSettings(settings_);
    }
    // Clear modes above 3 are taken as 3, and the count is clamped to kMaxBufferSize.
    if (settings_.clearMode != 0)
      ClearBuffer(buffer_, static_cast<ClearChoice>(std::min<int>(settings_.clearMode, 3)), dataBits_, blankIsOnes_,
                  Clamp(settings_.count));
    LogMessage(platform::kLogFile, "Reading file : %s ...", name.c_str());
    // ReadBinary subtracts base_, so a plain binary read must start from base 0.
    base_ = 0;
    // A format index past the table is read as binary.
    if (settings_.format == kFormatBinary || settings_.format >= kFormatCount)
      ok = ReadBinary(in.get(), true);
    else
      ok = ReadRecords(in.get()) == RecordsResult::Ok;
  }
  // Closes the copy before the outcome is reported; NothingLoaded from ReadRecords counts as a
  // failed read.
  in.reset();
  if (!ok) {
    ShowError("File read incomplete !");
    LogMessage(platform::kLogError, "File read incomplete !");
  } else {
    LogMessage(platform::kLogFile, "Read file complete !");
  }
  return ok;
}

FileIO::RecordsResult FileIO::ReadRecords(std::FILE* in) {
  const fileio::FormatEntry& entry = fileio::FormatAt(settings_.format);
  const std::filesystem::path imagePath = WorkingImagePath();
  // A fresh working image, truncated and readable only by the owner.
  const int fd = ::open(imagePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogMessage(platform::kLogError, "Cannot not open file : %s !", imagePath.c_str());
    return RecordsResult::Failed;
  }
  const SplitMode& f = SplitModeAt(settings_.fromFileMode);
  const SplitMode& b = SplitModeAt(settings_.bufferMode);
  // The image position that goes to the buffer address: 0 for based
  // records (the base is the from-file address), the from-file address
  // itself otherwise.
  base_ = entry.placement == fileio::Placement::Based ? settings_.fromFileAddress : 0;
  // Example: based records with from-file address 0x1000 give base 0x1000 and origin 0; absolute
  // records give base 0 and origin 0x1000.
  const std::int64_t origin = static_cast<std::int64_t>(settings_.fromFileAddress) - base_;
  // From there on, one image group of fstep bytes per whole buffer group of
  // bstep bytes up to the buffer's end: positions no record defines keep
  // the buffer's byte at their own address. Beyond, the blank byte.
  const std::int64_t groups =
      std::max<std::int64_t>(static_cast<std::int64_t>(buffer_.Size()) - settings_.bufferAddress, 0) / b.step;
  fileio::ImageExtents extents;
  extents.SetKeep(origin, origin + groups * f.step);
  // The most image bytes the binary reader can take from the origin.
  const std::int64_t bufferBytes = std::min<std::int64_t>(settings_.count, kMaxBufferSize);
  // Enough groups to cover the count, plus one. Example: count 0x100, bstep 2, fstep 1 gives 0x80
  // + 1 = 0x81 bytes.
  const std::int64_t needed = (bufferBytes + b.step - 1) / b.step * f.step + f.step;
  // What a short gap between records stands for, when the image writes it
  // out: the buffer's own bytes (as the binary reader would map them) or
  // the blank byte.
  const std::int64_t keepTo = origin + groups * f.step;
  const std::uint8_t blank = blankIsOnes_ ? 0xFF : 0x00;
  // First fills the gap with the blank byte, then overwrites positions inside the kept range with
  // the buffer byte they map to. Example: fstep 1, bstep 2, boffset 1, buffer address 0x8000:
  // image position origin + 3 reads buffer byte 0x8007.
  auto gapBytes = [&](std::int64_t from, std::int64_t to, std::uint8_t* out) {
    std::memset(out, blank, static_cast<std::size_t>(to - from));
    const std::int64_t a = std::max(from, origin);
    const std::int64_t z = std::min(to, keepTo);
    for (std::int64_t p = a; p < z; ++p) {
      const std::int64_t at = settings_.bufferAddress + (p - origin) / f.step * b.step + b.offset;
      out[p - from] = buffer_.ByteAt(static_cast<int>(at));
    }
  };
  fileio::ReadOutcome outcome = fileio::ReadOutcome::Failed;
  bool imageOk = false;
  {
    fileio::WorkingImage image(fd, keepTo, base_, origin, origin + needed, extents, gapBytes);
    fileio::CharReader reader(in);
    outcome = entry.makeReader()->Read(reader, image);
    imageOk = image.Flush();
  }
  if (outcome == fileio::ReadOutcome::NothingLoaded) {
    ::close(fd);
    return RecordsResult::NothingLoaded;
  }
  // fdopen takes over the descriptor; when it is not called or fails, the descriptor is closed
  // here.
  File image(imageOk ? ::fdopen(fd, "rb") : nullptr);
  if (!image) ::close(fd);
  // image_ points at the local extents only while ReadBinary runs, so that it classifies positions
  // instead of reading them all.
  image_ = &extents;
  const bool read = image && ReadBinary(image.get(), true);
  image_ = nullptr;
  // Ok only when the records were read completely and the image reached the buffer.
  return (outcome == fileio::ReadOutcome::Ok && read) ? RecordsResult::Ok : RecordsResult::Failed;
}

bool FileIO::ReadBinary(std::FILE* stream, bool report) {
  // A from-file address below the base has no image position, so nothing can be mapped.
  if (settings_.fromFileAddress < base_) {
    ShowError("The from file address must be larger than (%lx), or the data can not be loaded into buffer !",
              static_cast<unsigned long>(base_));
    return false;
  }
  const SplitMode& f = SplitModeAt(settings_.fromFileMode);
  const SplitMode& b = SplitModeAt(settings_.bufferMode);
  // The stream's current position counts as the start of the file, and the length is measured from
  // there.
  const std::int64_t start = std::max<std::int64_t>(std::ftell(stream), 0);
  const std::int64_t length = std::max<std::int64_t>(StreamLength(stream) - start, 0);
  const std::int64_t offset = static_cast<std::int64_t>(settings_.fromFileAddress - base_);
  std::int64_t available = length - offset;
  // Past the end, the message is shown and the load goes on with nothing to transfer.
  if (length < offset) {
    ShowError("The file address must be less the file size (%ld,%lx) !", static_cast<long>(length),
              static_cast<unsigned long>(length));
    available = 0;
  }
  available = std::max<std::int64_t>(available, 0);

  // The buffer bytes the file can cover, cut to the count. Example: 11 bytes, fstep 2, foffset 0,
  // bstep 1 give 5 + 1 = 6.
  std::int64_t span = available * b.step / f.step + ((available % f.step) > f.offset ? 1 : 0);
  span = std::min<std::int64_t>(span, settings_.count);
  const std::int64_t bufferAddress = settings_.bufferAddress;
  // The buffer never grows past kMaxBufferSize; it is resized only when the span reaches beyond
  // its size.
  if (bufferAddress + span > kMaxBufferSize) span = std::max<std::int64_t>(kMaxBufferSize - bufferAddress, 0);
  if (span > 0 && buffer_.Size() < bufferAddress + span) buffer_.Resize(static_cast<int>(bufferAddress + span));

  // Transfer k: file byte offset + k·fstep + foffset → buffer byte
  // bufferAddress + k·bstep + boffset.
  const std::int64_t inFile = available / f.step + ((available % f.step) > f.offset ? 1 : 0);
  // Transfers whose buffer byte k·bstep + boffset lies inside the span. Example: span 6, bstep 2,
  // boffset 1 gives 3, the bytes 1, 3 and 5.
  const std::int64_t inBuffer = span > b.offset ? (span - b.offset + b.step - 1) / b.step : 0;
  const std::int64_t transfers = std::min(inFile, inBuffer);

  fileio::Progress progress("Read a binary file to buffer");
  using Extents = fileio::ImageExtents;
  const std::uint8_t blank = blankIsOnes_ ? 0xFF : 0x00;
  std::vector<std::uint8_t> fileBytes(kChunk + 4);
  std::vector<std::uint8_t> bufferBytes(kChunk + 4);
  std::vector<std::uint8_t> classes(image_ ? kChunk + 4 : 0);
  // A chunk's groups must fit in both vectors. Example: a step of 4 gives 4096 groups.
  const std::int64_t groupsPerChunk = kChunk / std::max(f.step, b.step);
  std::int64_t done = 0;
  while (done < transfers) {
    const std::int64_t g = std::min(groupsPerChunk, transfers - done);
    const std::int64_t from = offset + done * f.step;
    // The last group may be partial, so want is cut at the file bytes that remain.
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(g * f.step, available - done * f.step));
    // A working image holds only what records defined: the rest keeps the
    // buffer's bytes or takes the blank byte, without being read.
    const Extents::Class kind = image_ ? image_->Classify(from, want, classes.data()) : Extents::kData;
    std::size_t got = want;
    if (kind == Extents::kData || kind == Extents::kMixed) {
      // Only chunks with data are read; kept and blank chunks are never sought or read.
      if (fseeko(stream, static_cast<off_t>(start + from), SEEK_SET) != 0) break;
      got = std::fread(fileBytes.data(), 1, want, stream);
    }
    // Groups whose offset byte was read. Example: 7 bytes read, fstep 2, foffset 1 gives 3 groups,
    // the bytes 1, 3 and 5.
    const std::int64_t usable = std::min<std::int64_t>(g, got > static_cast<std::size_t>(f.offset)
                                                               ? (static_cast<std::int64_t>(got) - f.offset + f.step - 1) / f.step
                                                               : 0);
    if (usable <= 0) break;
    const int at = static_cast<int>(bufferAddress + done * b.step);
    // The buffer bytes these groups cover, cut at the span.
    const int len = static_cast<int>(std::min<std::int64_t>(usable * b.step, span - done * b.step));
    if (kind == Extents::kKeep) {
      // Nothing to move: the buffer keeps its bytes.
    } else if (b.step == 1 && f.step == 1 && kind != Extents::kMixed) {
      if (kind == Extents::kBlank) std::memset(fileBytes.data(), blank, static_cast<std::size_t>(len));
      buffer_.CopyIn(fileBytes.data(), at, len);
    } else {
      // The buffer region is read first, so bytes between split positions and kept positions
      // survive the CopyIn.
      buffer_.CopyOut(bufferBytes.data(), at, len);
      for (std::int64_t i = 0; i < usable; ++i) {
        const auto q = static_cast<std::size_t>(i * f.step + f.offset);
        const std::uint8_t c = kind == Extents::kMixed ? classes[q] : static_cast<std::uint8_t>(kind);
        if (c == Extents::kKeep) continue;
        bufferBytes[static_cast<std::size_t>(i * b.step + b.offset)] = c == Extents::kBlank ? blank : fileBytes[q];
      }
      buffer_.CopyIn(bufferBytes.data(), at, len);
    }
    done += usable;
    progress.Update(done, transfers);
    // A short read ends the loop, and the load still returns true with the bytes read so far.
    if (usable < g) break;
  }
  // Only a plain binary load reports its count; reads of a working image stay silent.
  if (report && settings_.format == kFormatBinary)
    ShowInfo("Read completed,%ld (%lx) bytes read !", static_cast<long>(done), static_cast<unsigned long>(done));
  return true;
}

// -- save --------------------------------------------------------------------

bool FileIO::Save(bool) {
  // The chosen name goes into the settings, which SaveNamedFile reads.
  const std::optional<std::string> path = ChooseDataFile(true);
  if (!path) return false;
  settings_.SetFileName(*path);
  return SaveNamedFile(true);
}

bool FileIO::SaveNamedFile(bool showSettingsDialog) {
  const std::string name = settings_.FileName();
  // Cleared so that only a limit reached by this save can fail it.
  shortWrite_.reset();
  std::error_code ec;
  // Asks only when the file exists; Cancel returns before anything is written.
  if (confirmOverwrite && std::filesystem::exists(name, ec) && !AskOkCancel("File already exists, overwrite OK ?")) return false;
  // The settings dialog comes before the file is created, so that Cancel
  // leaves an existing file as it was.
  if (mode != kLogicFiles && showSettingsDialog) {
    SaveBufDialogModel dialog;
    dialog.LoadSettings(settings_);
    if (!RunModal(dialog)) return false;
    dialog.StoreSettings(settings_);
  }
  // Written under a temporary name beside the file and renamed over it only
  // when complete: a failed save leaves the old file as it was.
  platform::ReplacementFile target(name);
  std::FILE* out = target.Open();
  if (!out) return false;
  bool ok = false;
  if (mode == kLogicFiles) {
    ok = WriteLogicFile(out);
  } else {
    LogMessage(platform::kLogProgress, "Writing file : %s ...", name.c_str());
    if (settings_.format == kFormatBinary || settings_.format >= kFormatCount)
      ok = WriteBinary(out, true);
    else
      ok = WriteRecords(out);
  }
  if (ok && shortWrite_ && shortWriteFails) {
    // Less than asked is a failure here: the old file stays as it was.
    target.Discard();
    LogMessage(platform::kLogError, "%s Only %lld of %lld bytes fit: %s is not written.", shortWrite_->limit,
               static_cast<long long>(shortWrite_->written), static_cast<long long>(shortWrite_->asked), name.c_str());
    return false;
  }
  // A stop request is checked after writing; discarding keeps the old file.
  if (ok && stopRequested && stopRequested()) {
    target.Discard();
    LogMessage(platform::kLogWarning, "Stopped: %s is not written.", name.c_str());
    return false;
  }
  // A failed Commit is reported as a write error, just like a failed write.
  ok = ok ? target.Commit() : (target.Discard(), false);
  if (ok) {
    LogMessage(platform::kLogProgress, "Write file complete !");
  } else {
    ShowError("File write error !");
    LogMessage(platform::kLogError, "File write error !");
  }
  return ok;
}

bool FileIO::WriteBinary(std::FILE* stream, bool report) {
  const SplitMode& b = SplitModeAt(settings_.bufferMode);
  const std::int64_t start = settings_.bufferAddress;
  // Example: buffer size 0x1000, buffer address 0xF00, count 0x400 give 0x100 bytes; a start past
  // the buffer's end gives 0.
  const std::int64_t count = std::clamp<std::int64_t>(std::min<std::int64_t>(settings_.count, buffer_.Size() - start), 0, kMaxBufferSize);
  fileio::Progress progress("Write buffer to a binary file");
  std::vector<std::uint8_t> chunk(kChunk + 4);
  std::vector<std::uint8_t> picked(kChunk + 4);
  std::int64_t written = 0;
  for (std::int64_t done = 0; done < count;) {
    const int n = buffer_.CopyOut(chunk.data(), static_cast<int>(start + done),
                                  static_cast<int>(std::min<std::int64_t>(kChunk, count - done)));
    if (n <= 0) break;
    const std::uint8_t* data = chunk.data();
    std::size_t m = static_cast<std::size_t>(n);
    if (b.step > 1) {
      m = 0;
      // Keeps bytes offset, offset + step, … of the chunk. Example: step 2, offset 1 keeps bytes
      // 1, 3 and 5.
      for (int i = b.offset; i < n; i += b.step) picked[m++] = chunk[static_cast<std::size_t>(i)];
      data = picked.data();
    }
    // A short or failed write returns false, and SaveNamedFile then discards the replacement file.
    if (std::fwrite(data, 1, m, stream) != m || std::ferror(stream)) return false;
    written += static_cast<std::int64_t>(m);
    done += n;
    progress.Update(done, count);
  }
  if (std::fflush(stream) != 0 || std::ferror(stream)) return false;
  // The count reported is the file bytes written, which is fewer than the buffer bytes for a split
  // save.
  if (report)
    ShowInfo("Write completed,%ld (%lx) bytes written !", static_cast<long>(written), static_cast<unsigned long>(written));
  return true;
}

bool FileIO::WriteRecords(std::FILE* out) {
  const fileio::FormatEntry& entry = fileio::FormatAt(settings_.format);
  const SplitMode& b = SplitModeAt(settings_.bufferMode);
  const std::int64_t start = settings_.bufferAddress;
  const int count = static_cast<int>(std::clamp<std::int64_t>(
      std::min<std::int64_t>(settings_.count, buffer_.Size() - start), 0, kMaxBufferSize));
  if (count == 0) return true;  // nothing to write: not even an end record
  fileio::OutStream stream(out);
  std::unique_ptr<fileio::FormatWriter> writer = entry.makeWriter();
  // A format that cannot hold every byte says so and stops; the caller
  // learns how much was left out.
  auto write = [&](const fileio::WriteSource& source) {
    const bool ok = writer->Write(source, stream) && stream.Finish();
    // A writer that stopped at its format's limit leaves the shortfall for SaveNamedFile.
    if (writer->limitReached && writer->bytesWritten < source.count)
      shortWrite_ = ShortWrite{writer->limitReached, writer->bytesWritten, source.count};
    return ok;
  };
  // Without a split, records come straight from the buffer and carry the buffer address.
  if (b.step == 1) return write(fileio::WriteSource{buffer_, static_cast<int>(start), count, settings_.bufferAddress});
  // The split-save image: the selected bytes of the region, contiguous.
  TBuffer image(count / b.step + 4, 16);
  std::vector<std::uint8_t> chunk(kChunk + 4);
  std::vector<std::uint8_t> picked(kChunk + 4);
  int selected = 0;
  for (int done = 0; done < count;) {
    const int n = buffer_.CopyOut(chunk.data(), static_cast<int>(start) + done, std::min(kChunk, count - done));
    if (n <= 0) break;
    int m = 0;
    for (int i = b.offset; i < n; i += b.step) picked[static_cast<std::size_t>(m++)] = chunk[static_cast<std::size_t>(i)];
    image.CopyIn(picked.data(), selected, m);
    selected += m;
    done += n;
  }
  // Nothing selected writes nothing, not even an end record.
  if (selected == 0) return true;
  // The records are read from offset 0 of the gathered bytes but still carry the buffer address.
  return write(fileio::WriteSource{image, 0, selected, settings_.bufferAddress});
}

// -- RecentFileIn ----------------------------------------------------------------

RecentFileIn::RecentFileIn(const std::string& fileName, FileSettings& settings, TBuffer& buffer, bool blankIsOnes,
                           int dataBits)
    : FileIO(settings, buffer, blankIsOnes, dataBits) {
  // The settings take the recent file's name, so Load reads it without a chooser.
  settings_.SetFileName(fileName);
}

bool RecentFileIn::Load(bool showDialog) { return LoadNamedFile(showDialog); }

bool RecentFileIn::Save(bool showDialog) {
  // Remembers this file's folder, as the chooser would, for the next file dialog.
  RememberDataFolder(settings_.FileName());
  return SaveNamedFile(showDialog);
}
