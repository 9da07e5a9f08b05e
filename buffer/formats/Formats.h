#pragma once
// The data-file formats: one reader and one writer class per record format,
// and the one table that names them (see FormatTable.cpp). Binary files
// have no record reader or writer: they are the binary transfer itself.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "buffer/formats/RecordIO.h"

namespace fileio {

enum class ReadOutcome {
  Ok,             // the file was read to its end or its end record
  Failed,         // a record was bad: what came before it is still loaded
  NothingLoaded,  // failed before any record: the image is not loaded
};

// A record reader's failure: the message as a log line of level 3.
inline ReadOutcome Fail(const char* text) {
  ReaderError(text);
  return ReadOutcome::Failed;
}

class FormatReader {
 public:
  virtual ~FormatReader() = default;
  // Converts the file into the working image.
  virtual ReadOutcome Read(CharReader& in, WorkingImage& image) = 0;
};

class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  // Writes the source; false when the stream reported an error after a
  // record. Not called for an empty source.
  virtual bool Write(const WriteSource& source, OutStream& out) = 0;

  // Formats with 16-bit addresses stop at 64 KiB: the message of the
  // information box they showed, and how many source bytes they wrote.
  const char* limitReached = nullptr;
  std::int64_t bytesWritten = 0;
};

// How a file's first characters tell its format.
enum class Detection {
  Fallback,   // binary: whatever nothing else claims
  Header,     // HP 64000: the header's type word
  LeadChar,   // text formats: the lead character and one valid record
  Never,      // straight hex: chosen by the user only
};

// Where a record's bytes go in the working image, and so which image
// position goes to the load's buffer address.
enum class Placement {
  Based,       // address - base, the base being the from-file address: position 0
  Absolute,    // the address itself: position = from-file address
  Sequential,  // one after the other from 0: position = from-file address
};

struct FormatEntry {
  int index;
  std::string_view cliName;   // vx8 convert --from/--to
  std::string_view loadText;  // the load dialog's list
  std::string_view saveText;  // the save dialog's list
  Detection detection;
  char lead;                                      // LeadChar: the record's lead character
  bool (*validRecord)(std::string& textAfterLead);  // LeadChar: one record, lead consumed
  std::unique_ptr<FormatReader> (*makeReader)();    // null for binary
  std::unique_ptr<FormatWriter> (*makeWriter)();    // null for binary
  Placement placement;
};

// The format table, in format-number order.
const std::array<FormatEntry, 7>& FormatTable();
const FormatEntry* FindFormat(std::string_view cliName);
const FormatEntry& FormatAt(int index);  // out of range: binary

// -- the record formats ----------------------------------------------------

class HpAbsReader final : public FormatReader {
 public:
  ReadOutcome Read(CharReader& in, WorkingImage& image) override;
};
class HpAbsWriter final : public FormatWriter {
 public:
  bool Write(const WriteSource& source, OutStream& out) override;
};
bool HpAbsHeaderMatches(const std::uint8_t* header, std::size_t n);

class IntelHexReader final : public FormatReader {
 public:
  ReadOutcome Read(CharReader& in, WorkingImage& image) override;
};
class IntelHexWriter final : public FormatWriter {
 public:
  bool Write(const WriteSource& source, OutStream& out) override;
};
bool IntelHexValidRecord(std::string& textAfterLead);

class MosReader final : public FormatReader {
 public:
  ReadOutcome Read(CharReader& in, WorkingImage& image) override;
};
class MosWriter final : public FormatWriter {
 public:
  bool Write(const WriteSource& source, OutStream& out) override;
};
bool MosValidRecord(std::string& textAfterLead);

class MotorolaReader final : public FormatReader {
 public:
  ReadOutcome Read(CharReader& in, WorkingImage& image) override;
};
class MotorolaWriter final : public FormatWriter {
 public:
  bool Write(const WriteSource& source, OutStream& out) override;
};
bool MotorolaValidRecord(std::string& textAfterLead);

class TektronixReader final : public FormatReader {
 public:
  ReadOutcome Read(CharReader& in, WorkingImage& image) override;
};
class TektronixWriter final : public FormatWriter {
 public:
  bool Write(const WriteSource& source, OutStream& out) override;
};
bool TektronixValidRecord(std::string& textAfterLead);

class StraightHexReader final : public FormatReader {
 public:
  ReadOutcome Read(CharReader& in, WorkingImage& image) override;
};
class StraightHexWriter final : public FormatWriter {
 public:
  bool Write(const WriteSource& source, OutStream& out) override;
};

}  // namespace fileio
