/*
 * Converts the working environment to and from the project-file record and moves it between disk
 * and the global state. Writer appends little-endian fields to a byte string and Reader walks a
 * byte span with a bounds-checked cursor. Encode always writes the newest layout, while Decode
 * follows the stored version through the older layouts. Capture snapshots the current group and
 * globals into a ProjectImage, and SaveEnvironment encodes it and writes it through
 * WriteFileAtomically. LoadEnvironment runs the reverse: decode, look the device up in the main
 * list, reset the state, build the group and apply the image.
 */
#include "shell/ProjectFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "buffer/TBuffer.h"
#include "engine/Folders.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "library/pstream.h"
#include "library/TDevPool.h"
#include "library/TDevice.h"
#include "library/TFamilyFile.h"
#include "library/TVendor.h"
#include "platform/AtomicFile.h"
#include "platform/Messages.h"

namespace project {

namespace {

constexpr std::size_t kBlock = ProjectSettings::kBlockSize;
constexpr std::size_t kSettingsBytes = sizeof(FileSettings);
// Size of the file settings in files before version 222: an 80-byte name and then the same eight
// numbers, as oldSettings reads them.
constexpr std::size_t kOldSettingsBytes = 100;
// Each parameter record is copied as 20 raw bytes in both directions.
constexpr std::size_t kRecordBytes = 20;

// ---------------------------------------------------------------------------
// Writing

class Writer {
 public:
  // Raw bytes go out exactly as they lie in memory, with no byte-order change.
  void bytes(const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }
  // Low byte first: 1190 (0x04A6) becomes the bytes A6 04; bits above 16 are dropped.
  void u16(std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  }
  // The low half is written first, so 0x12345678 becomes 78 56 34 12.
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // A zero-terminated text in a field of `size` bytes (cut to size - 1).
  void text(std::string_view s, std::size_t size) {
    // Example: "Project File" in a 20-byte field gives its 12 characters and 8 zeros; a longer
    // text is cut to 19 characters, leaving at least one zero as its end.
    std::string field(s.substr(0, std::min(s.size(), size - 1)));
    field.resize(size, '\0');
    out += field;
  }
  std::string out;
};

// Emits the name field whole, then the eight numbers in the order newSettings reads them back at
// offsets 1024 to 1042.
void writeSettings(Writer& w, const FileSettings& s) {
  w.bytes(s.fileName, sizeof s.fileName);
  w.u32(s.fromFileAddress);
  w.u32(s.bufferAddress);
  w.u32(s.count);
  w.u16(s.format);
  w.u16(s.fromFileMode);
  w.u16(s.bufferMode);
  w.u16(s.clearMode);
}

// ---------------------------------------------------------------------------
// Reading: every read checks that the bytes are there.

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  // at_ never exceeds the span's size, so the subtraction cannot wrap; on a short span the cursor
  // and p stay unchanged.
  bool take(std::size_t n, const std::uint8_t*& p) {
    if (b_.size() - at_ < n) return false;
    p = b_.data() + at_;
    at_ += n;
    return true;
  }
  bool u16(std::uint16_t& v) {
    const std::uint8_t* p = nullptr;
    if (!take(2, p)) return false;
    v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    return true;
  }
  bool u32(std::uint32_t& v) {
    const std::uint8_t* p = nullptr;
    if (!take(4, p)) return false;
    v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return true;
  }
  // A zero-terminated text in its field; false when the field has no end.
  bool text(std::size_t size, std::string& s, bool& terminated) {
    const std::uint8_t* p = nullptr;
    if (!take(size, p)) return false;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, size));
    terminated = end != nullptr;
    s.assign(reinterpret_cast<const char*>(p), end ? static_cast<std::size_t>(end - p) : size);
    return true;
  }
  std::size_t at() const { return at_; }
  std::size_t left() const { return b_.size() - at_; }
  std::span<const std::uint8_t> rest() const { return b_.subspan(at_); }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t at_ = 0;
};

// Unchecked counterparts of Reader's reads, for blocks already taken whole.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The 100-byte settings of files before 222, in the 1044-byte form.
FileSettings oldSettings(const std::uint8_t* p) {
  // Only the first 80 bytes hold the name; a name with no zero in them is taken as all 80
  // characters.
  FileSettings s;
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, 80));
  s.SetFileName(std::string_view(reinterpret_cast<const char*>(p), end ? static_cast<std::size_t>(end - p) : 80));
  s.fromFileAddress = le32(p + 80);
  s.bufferAddress = le32(p + 84);
  s.count = le32(p + 88);
  s.format = le16(p + 92);
  s.fromFileMode = le16(p + 94);
  s.bufferMode = le16(p + 96);
  s.clearMode = le16(p + 98);
  return s;
}

// p must point at a full settings block taken earlier; the name field is copied as stored.
FileSettings newSettings(const std::uint8_t* p) {
  FileSettings s;
  std::memcpy(s.fileName, p, sizeof s.fileName);
  s.fileName[sizeof s.fileName - 1] = '\0';  // a name without its end stops at the field's end
  s.fromFileAddress = le32(p + 1024);
  s.bufferAddress = le32(p + 1028);
  s.count = le32(p + 1032);
  s.format = le16(p + 1036);
  s.fromFileMode = le16(p + 1038);
  s.bufferMode = le16(p + 1040);
  s.clearMode = le16(p + 1042);
  return s;
}

// The parameter blocks hold little-endian 32-bit words at byte offsets.
std::uint32_t blockWord(const std::array<std::uint8_t, kBlock>& b, std::size_t at) { return le32(b.data() + at); }
void setBlockWord(std::array<std::uint8_t, kBlock>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Fields go out in the order Decode follows for versions above 520, ending with the range and the
// payload.
std::string Encode(const ProjectImage& image) {
  Writer w;
  w.text(kSignature, kSignatureBytes);
  w.text(image.description, kDescriptionBytes);
  w.text(image.author, kAuthorBytes);
  // The version is always the current one, so a file written here is read back without any
  // old-layout step.
  w.u16(kVersion);
  w.text(image.vendor, kVendorBytes);
  w.text(image.device, kDeviceBytes);
  w.bytes(image.settings.params.data(), kBlock);
  w.bytes(image.settings.params2.data(), kBlock);
  writeSettings(w, image.settings.settings);
  // The count is stored in 16 bits, so only the first 65535 records are written.
  const std::size_t n = std::min<std::size_t>(image.settings.variables.size(), 0xFFFF);
  w.u16(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) w.bytes(image.settings.variables[i].data(), kRecordBytes);
  w.u16(image.master);
  w.u16(image.active);
  w.u32(static_cast<std::uint32_t>(image.statistics.TargetCount));
  w.u32(static_cast<std::uint32_t>(image.statistics.MaxFailure));
  w.u16(static_cast<std::uint16_t>(image.statistics.StatisticAlarm));
  w.u32(static_cast<std::uint32_t>(image.statistics.CurrentCount));
  w.u32(static_cast<std::uint32_t>(image.statistics.CurrentFailure));
  // An image without a range still gets the three words, taken from a default BufferRangeSel,
  // since the current layout always has them.
  const BufferRangeSel range = image.range.value_or(BufferRangeSel{});
  w.u32(range.start);
  w.u32(range.end);
  w.u32(range.flags);
  w.out.append(reinterpret_cast<const char*>(image.payload.data()), image.payload.size());
  return w.out;
}

// out is assigned only at the end, so a failed decode leaves the caller's image as it was.
bool Decode(std::span<const std::uint8_t> bytes, ProjectImage& out, std::string& error) {
  Reader r(bytes);
  ProjectImage img;
  std::string signature;
  bool terminated = false;
  // Every early end produces "the file ends in its …" with the field's name and returns false.
  auto cut = [&](const char* where) {
    error = std::string("the file ends in its ") + where;
    return false;
  };
  if (!r.text(kSignatureBytes, signature, terminated)) return cut("signature");
  if (signature != kSignature) {
    error = "it does not begin with the signature \"Project File\"";
    return false;
  }
  if (!r.text(kDescriptionBytes, img.description, terminated)) return cut("description");
  if (!terminated) {
    error = "the description runs past its field";
    return false;
  }
  if (!r.text(kAuthorBytes, img.author, terminated)) return cut("author");
  if (!terminated) {
    error = "the author runs past its field";
    return false;
  }
  if (!r.u16(img.version)) return cut("version");
  // Example: 1205 reads as 12.05, since 1205 / 100 = 12 and 1205 % 100 = 5, which is padded to 05.
  if (img.version > kVersion) {
    error = "it was written by a newer version (Ver." + std::to_string(img.version / 100) + "." +
            (img.version % 100 < 10 ? "0" : "") + std::to_string(img.version % 100) + ")";
    return false;
  }
  if (!r.text(kVendorBytes, img.vendor, terminated)) return cut("vendor name");
  if (!terminated) {
    error = "the vendor name runs past its field";
    return false;
  }
  if (!r.text(kDeviceBytes, img.device, terminated)) return cut("device name");
  if (!terminated) {
    error = "the device name runs past its field";
    return false;
  }
  // The selection fields of the older layouts.
  if (img.version < 391) {
    // Files before 273 lack the id table value, and those from 132 on also carry one more word
    // that is read and dropped. Version 300 thus spends 11 words (22 bytes) here, while version
    // 120 spends 9.
    const int values = img.version < 273 ? 9 : 10;
    std::uint16_t v[10] = {};
    for (int i = 0; i < values; ++i)
      if (!r.u16(v[i])) return cut("device fields");
    if (img.version >= 132) {
      std::uint16_t skipped = 0;
      if (!r.u16(skipped)) return cut("device fields");
    }
    DeviceSelection& d = img.oldFields;
    int i = 0;
    d.groupCode = v[i++];
    d.deviceNumber = v[i++];
    d.manufacturerCode = v[i++];
    d.deviceCode = v[i++];
    // In the nine-value form the id table is zero and the later fields come one index earlier in
    // v.
    d.idTable = values == 10 ? v[i++] : 0;
    d.deviceType = v[i++];
    d.adapter = v[i++];
    d.note = static_cast<std::int16_t>(v[i++]);
    d.spare = v[i++];
    d.value1 = v[i++];
  }
  const std::uint8_t* p = nullptr;
  if (!r.take(kBlock, p)) return cut("operation parameters");
  std::copy_n(p, kBlock, img.settings.params.begin());
  if (!r.take(kBlock, p)) return cut("configuration parameters");
  std::copy_n(p, kBlock, img.settings.params2.begin());
  // Below 222 the 100-byte form is converted into the newer FileSettings.
  if (img.version < 222) {
    if (!r.take(kOldSettingsBytes, p)) return cut("file settings");
    img.settings.settings = oldSettings(p);
  } else {
    if (!r.take(kSettingsBytes, p)) return cut("file settings");
    img.settings.settings = newSettings(p);
  }
  std::uint16_t count = 0;
  if (!r.u16(count)) return cut("parameter count");
  // The whole run of records is checked up front; count is at most 65535, so count × 20 cannot
  // overflow.
  if (r.left() < static_cast<std::size_t>(count) * kRecordBytes) {
    error = "its " + std::to_string(count) + " parameter records run past the end of the file";
    return false;
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    // take cannot fail here because the check above covered every record.
    r.take(kRecordBytes, p);
    std::array<std::uint8_t, kRecordBytes> rec{};
    std::copy_n(p, kRecordBytes, rec.begin());
    img.settings.variables.push_back(rec);
  }
  std::uint32_t target = 0, maxFailure = 0, current = 0, failure = 0;
  std::uint16_t alarm = 0;
  if (!r.u16(img.master) || !r.u16(img.active) || !r.u32(target) || !r.u32(maxFailure) || !r.u16(alarm) ||
      !r.u32(current) || !r.u32(failure))
    return cut("module choice and statistics");
  // The counts travel as unsigned words and are cast back into the signed statistics fields.
  img.statistics.TargetCount = static_cast<std::int32_t>(target);
  img.statistics.MaxFailure = static_cast<std::int32_t>(maxFailure);
  img.statistics.StatisticAlarm = static_cast<std::int16_t>(alarm);
  img.statistics.CurrentCount = static_cast<std::int32_t>(current);
  img.statistics.CurrentFailure = static_cast<std::int32_t>(failure);
  // Files at or below 520 leave range empty, and LoadEnvironment then does not set the new group's
  // range.
  if (img.version > 520) {
    BufferRangeSel range;
    if (!r.u32(range.start) || !r.u32(range.end) || !r.u32(range.flags)) return cut("buffer range");
    img.range = range;
  }
  // Files of 1.00 to 1.33 lacked the first program option: their program
  // items and values move up one place, and "Blank Check" (now bit 1) is set.
  if (img.version >= 100 && img.version <= 133)
    for (std::size_t at : {std::size_t{12}, std::size_t{140}})
      setBlockWord(img.settings.params, at, (blockWord(img.settings.params, at) | 2u) << 1);
  // Everything after the last field is the group's payload, which may be empty.
  const std::span<const std::uint8_t> rest = r.rest();
  img.payload.assign(rest.begin(), rest.end());
  out = std::move(img);
  return true;
}

// Reads only the 120 header bytes; the texts need not be terminated, and a shorter file or a
// different signature gives nothing.
std::optional<std::pair<std::string, std::string>> ReadDescription(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> head(kSignatureBytes + kDescriptionBytes + kAuthorBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (static_cast<std::size_t>(in.gcount()) != head.size()) return std::nullopt;
  Reader r(head);
  std::string signature, description, author;
  bool t1 = false, t2 = false, t3 = false;
  r.text(kSignatureBytes, signature, t1);
  r.text(kDescriptionBytes, description, t2);
  r.text(kAuthorBytes, author, t3);
  if (signature != kSignature) return std::nullopt;
  // Unterminated texts come back whole, so they are cut to 69 and 29 characters to fit the
  // description dialog.
  return std::pair{description.substr(0, kMaxDescription), author.substr(0, kMaxAuthor)};
}

// Matches by prefix: a stored name beginning with one of the three old prefixes becomes its fixed
// current name, and any other name passes unchanged.
std::string MapVendorName(std::string_view vendor) {
  if (vendor.rfind("PMC", 0) == 0) return "PMC (Chingis)";
  if (vendor.rfind("Motorola", 0) == 0) return "Freescale";
  if (vendor.rfind("Seiko", 0) == 0) return "Seiko";
  return std::string(vendor);
}

std::optional<ProjectImage> Capture(std::string_view description, std::string_view author) {
  // Needs a current group; without one there is nothing to capture.
  if (!g_CurrentGroup) return std::nullopt;
  ProjectImage img;
  img.description = std::string(description.substr(0, kMaxDescription));
  img.author = std::string(author.substr(0, kMaxAuthor));
  img.vendor = g_CurrentGroup->Device().vendor;
  img.device = g_CurrentGroup->Device().device;
  g_CurrentGroup->GetProjectSettings(img.settings);
  img.master = g_MasterModule;
  img.active = g_ActiveModules;
  img.statistics = g_Statistics;
  BufferRangeSel range;
  g_CurrentGroup->GetBufferRange(range);
  img.range = range;
  // The group writes its payload to a stream; it is kept with the rest so
  // that the file is written in one piece.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
  // The flush makes the group's writes readable before rewinding. The deleter closes the temporary
  // file on every return, which also removes it.
  if (!stream || !g_CurrentGroup->SaveProjectData(stream.get()) || std::fflush(stream.get()) != 0) return std::nullopt;
  std::rewind(stream.get());
  char chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) img.payload.insert(img.payload.end(), chunk, chunk + n);
  // A read error, and not just the end of the file, discards the whole capture.
  if (std::ferror(stream.get())) return std::nullopt;
  return img;
}

std::string LastStatusFileName(std::string_view serial) {
  // An empty ID falls back to the shared name.
  if (serial.empty()) return "laststat.dat";
  std::string name(serial);
  // The ID text names a file in the user folder and nothing else.
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  // After the replacement, "." and ".." would still name a directory, so they become "_". For
  // example, "A/B" gives "A_B.dat" and ".." gives "_.dat".
  if (name == "." || name == "..") name = "_";
  return name + ".dat";
}

std::string ForcePrjExtension(std::string_view name) {
  std::string s(name);
  // Only a dot among the last five characters counts: "test.bin" (size 8, from 3, dot 4) gives
  // "test.prj", while "x.abcdef" (dot 1) keeps its tail and gives "x.abcdef.prj".
  const std::size_t from = s.size() > 5 ? s.size() - 5 : 0;
  const std::size_t dot = s.rfind('.');
  // A dot at position 0, or one followed by a '/', stays part of the name, so ".abc" gives
  // ".abc.prj".
  if (dot != std::string::npos && dot >= from && dot > 0 && s.find('/', dot) == std::string::npos) s.resize(dot);
  return s + ".prj";
}

std::filesystem::path ResolveCommandLineProject(std::string_view argument, const std::filesystem::path& programFolder,
                                                const std::filesystem::path& lastProjectFolder) {
  std::error_code ec;
  const std::filesystem::path given{std::string(argument)};
  // The error_code absorbs filesystem errors, so an unreadable path counts as not a file and the
  // next candidate is tried.
  if (std::filesystem::is_regular_file(given, ec)) return given;
  const std::string withPrj = ForcePrjExtension(argument);
  const std::filesystem::path inProgram = programFolder / withPrj;
  if (std::filesystem::is_regular_file(inProgram, ec)) return inProgram;
  // Returned without a check, so that LoadEnvironment reports this path when nothing exists.
  return lastProjectFolder / withPrj;
}

}  // namespace project

// ---------------------------------------------------------------------------

namespace {

// The device of the main list: the vendor by name, then the device by name
// within it.
std::optional<DeviceSelection> lookUp(const std::string& vendor, const std::string& device, bool& listOpened) {
  // listOpened turns true only once openMainList returns, which lets the caller tell a missing
  // list from a missing device.
  listOpened = false;
  const std::filesystem::path listPath = engine::InProgramFolder(kMainListName);
  try {
    TMainList list = openMainList(listPath);
    listOpened = true;
    for (int v = 0; v < list.vendors->count(); ++v) {
      TVendor* entry = list.vendors->vendorAt(v);
      // Vendor and device names must match exactly; the first matching device wins, and a vendor
      // entry without it lets the search go on to later entries.
      if (entry->name != vendor) continue;
      entry->loadDevices(*list.file);
      const TDevPool& pool = *entry->pool;
      for (int i = 0; i < pool.count(); ++i)
        if (pool.nameAt(i) == device) return MakeDeviceSelection(vendor, *pool.makeDevice(i));
    }
  } catch (const std::exception& e) {
    // Failures before the list opened are left to the caller's "Cannot not open file" message.
    if (listOpened) ShowError("Damaged device library file: %s", e.what());
  }
  return std::nullopt;
}

}  // namespace

bool SaveEnvironment(const std::filesystem::path& path, std::string_view description, std::string_view author) {
  const std::optional<project::ProjectImage> image = project::Capture(description, author);
  // A failed capture and a failed write give the same message.
  if (!image || !platform::WriteFileAtomically(path, project::Encode(*image))) {
    ShowError("Cannot not open file : %s !", path.string().c_str());
    return false;
  }
  return true;
}

bool LoadEnvironment(const std::filesystem::path& path, std::string* descriptionOut, std::string* authorOut) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ShowError("Cannot not open file : %s !", path.string().c_str());
    return false;
  }
  // The whole file is read into memory before decoding.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  project::ProjectImage img;
  std::string why;
  if (!project::Decode(bytes, img, why)) {
    // The exact reason goes only to the log at level 5, and the operator sees one generic message.
    LogMessage(5, "Project file %s: %s", path.string().c_str(), why.c_str());
    ShowError("Wrong file format or file is corrupt !");
    return false;
  }
  const std::string vendor = project::MapVendorName(img.vendor);
  bool listOpened = false;
  const std::optional<DeviceSelection> device = lookUp(vendor, img.device, listOpened);
  if (!listOpened) {
    ShowError("Cannot not open file : %s !", engine::InProgramFolder(kMainListName).string().c_str());
    return false;
  }
  if (!device) {
    ShowError("The device : %s %s is not found !", vendor.c_str(), img.device.c_str());
    return false;
  }
  // The payload cannot be larger than the biggest buffer. Whether it fits
  // the device is known once its group is built (below): the payload of a
  // group with side data (an encryption array, test rows, fuse data) is
  // larger than the buffer size of the file's options.
  if (img.payload.size() > static_cast<std::size_t>(kMaxBufferSize)) {
    LogMessage(5, "Project file %s: its buffer image of %zu bytes is larger than the biggest buffer",
               path.string().c_str(), img.payload.size());
    ShowError("Wrong file format or file is corrupt !");
    return false;
  }
  // The texts are handed out before any state changes, so they arrive even if building the group
  // fails later.
  if (descriptionOut) *descriptionOut = img.description;
  if (authorOut) *authorOut = img.author;

  // From here the file replaces the working environment. The connection
  // to the programmer is not part of it and stays as it is.
  const int connection = g_SystemState.ConnectionState, interfaceEnabled = g_SystemState.InterfaceEnabled;
  // The reset clears the connection fields too, so they are saved first and put back.
  ResetSystemState();
  g_SystemState.ConnectionState = connection;
  g_SystemState.InterfaceEnabled = interfaceEnabled;
  // From this point on, a failure leaves the reset state behind; nothing earlier is restored.
  if (!CreateGroup(*device) || !g_CurrentGroup) return false;
  g_MasterModule = img.master;
  g_ActiveModules = img.active;
  // The panel shows the saved choice until the next module scan.
  ShowModuleChoice();
  g_Statistics = img.statistics;
  if (img.range) g_CurrentGroup->SetBufferRange(*img.range);
  bool differ = false;
  // A rejected settings set only warns, and loading still goes on to the payload. differ reports
  // settings that loaded but differ from the defaults.
  if (!g_CurrentGroup->ApplyProjectSettings(img.settings, &differ)) {
    // VersionNumber turns 1190 into 11.90 for the %1.2f format.
    const double v = project::VersionNumber(img.version);
    ShowWarning(
        "The project file, originally created by Ver.%1.2f is incompatible with the current version Please reset all "
        "the Options, then save as a new project file.",
        v);
    LogMessage(3, "The project file (Ver.%1.2f) is incompatible with the current version.", v);
    LogMessage(3, "Please reset all the Options, then save as a new project file.");
  } else if (differ) {
    ShowWarning(
        "The Algorithm Parameters load from project file are different with default setting Please make sure they are "
        "correct !");
    LogMessage(3, "The Algorithm Parameters load from project file are different with default setting.");
    LogMessage(3, "Please make sure they are correct !");
  }
  // Only now is the device's real capacity known, which may exceed the file options' buffer when
  // the group keeps side data.
  if (img.payload.size() > g_CurrentGroup->ProjectDataBytes()) {
    LogMessage(5, "Project file %s: its buffer image of %zu bytes is larger than the device's buffer",
               path.string().c_str(), img.payload.size());
    ShowError("Wrong file format or file is corrupt !");
    return false;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), &std::fclose);
  if (!stream) return false;
  // An empty payload skips the write and hands the group an empty stream.
  if (!img.payload.empty() && std::fwrite(img.payload.data(), 1, img.payload.size(), stream.get()) != img.payload.size())
    return false;
  // The group reads from the start of the temporary file.
  std::rewind(stream.get());
  return g_CurrentGroup->LoadProjectData(stream.get());
}
