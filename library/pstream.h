#pragma once
// Persistent object streams: the byte format of values, strings and object
// pointers, object numbering by sections, and the file streams.
//
// Encodings (little-endian, no padding):
//   8/16/32-bit values        1/2/4 bytes
//   string                    length byte L, then L bytes; L = 255 is the
//                             null string, so at most 254 bytes
//   object pointer            marker 0: null
//                             marker 1: 16-bit number of an object already
//                                       met in the current section
//                             marker 2: '[' , stream name (string), the
//                                       object's fields, ']'
// Objects are numbered from 0 in the order first met (an object before the
// objects nested in it); seek() starts a new section and restarts the
// numbering.
//
// Errors (bad marker, unknown class, truncated data, names over a limit)
// throw StreamError naming the file, the key being read and the byte
// offset; a stream that threw is not continued.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <span>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/TObject.h"
#include "library/TStreamableTypes.h"

// A failure to read or write a library stream.
class StreamError : public std::runtime_error {
 public:
  StreamError(std::string file, std::string key, long offset, std::string reason);

  const std::string& file() const { return file_; }
  const std::string& key() const { return key_; }
  long offset() const { return offset_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_, key_;
  long offset_;
  std::string reason_;
};

// Base of all streams: the byte buffer (not owned here) and a state word.
class pstream {
 public:
  enum StateBits : int { good = 0, failbit = 2, badbit = 4 };

  explicit pstream(std::streambuf* buffer = nullptr) : bp_(buffer) {}
  virtual ~pstream() = default;
  pstream(const pstream&) = delete;
  pstream& operator=(const pstream&) = delete;

  int rdstate() const { return state_; }
  bool ok() const { return state_ == good; }
  void setstate(int bits) { state_ |= bits; }
  void clear(int state = good) { state_ = state; }

  // What error messages name: the file and the key being read or written.
  void setFileName(std::string name) { fileName_ = std::move(name); }
  const std::string& fileName() const { return fileName_; }
  void setContext(std::string key) { context_ = std::move(key); }
  const std::string& context() const { return context_; }

  [[noreturn]] void fail(long offset, const std::string& reason);

 protected:
  std::streambuf* bp_;
  int state_ = good;
  std::string fileName_ = "(memory)";
  std::string context_;
};

// Reading stream.
class ipstream : public virtual pstream {
 public:
  explicit ipstream(std::streambuf* buffer = nullptr) : pstream(buffer) {}
  ~ipstream() override = default;

  std::uint8_t getByte();
  std::uint16_t get16();
  std::uint32_t get32();
  std::int16_t getI16() { return static_cast<std::int16_t>(get16()); }
  std::int32_t getI32() { return static_cast<std::int32_t>(get32()); }
  void getBlock(void* dst, std::size_t n);

  // A new NUL-terminated copy, or null for the null string; caller owns it.
  char* getString();
  // Null (and only the length byte consumed) when the string does not fit
  // in capacity − 1 bytes.
  char* getString(char* buffer, std::size_t capacity);
  // The same in value form: nullopt for the null string.
  std::optional<std::string> readString();
  // A name field with a byte limit: a longer name is a stream error
  // (`what` names the field); the null string reads as empty.
  std::string readName(std::size_t limit, const char* what);

  // Null, an earlier object of this section, or a new object (caller owns).
  TStreamable* getObject();
  // getObject() checked to be a T; a wrong class is a stream error.
  template <class T>
  T* readObject(const char* what);
  // readObject() for a field that owns what it points to: null and
  // back-references are stream errors (two owners would delete one object
  // twice).
  template <class T>
  T* readOwnedObject(const char* what);

  // Moves to an absolute position and starts a new section.
  void seek(long position);
  long tellg();
  // Length of the underlying data (the read position is kept).
  long size();

  // Number of objects met in the current section.
  std::size_t objectsRead() const { return objects_.size(); }

 private:
  std::vector<TStreamable*> objects_;  // TPReadObjects: not owned
  int depth_ = 0;                      // objects being read, one inside the other
};

// Objects nested deeper than this are a stream error (a damaged file must
// not exhaust the stack).
inline constexpr int kMaxObjectNesting = 200;

// Writing stream.
class opstream : public virtual pstream {
 public:
  explicit opstream(std::streambuf* buffer = nullptr) : pstream(buffer) {}
  ~opstream() override = default;

  void putByte(std::uint8_t v);
  void put16(std::uint16_t v);
  void put32(std::uint32_t v);
  void putBlock(const void* src, std::size_t n);
  // Null writes the null string; more than 254 bytes is an error.
  void putString(const char* text);
  void putString(std::string_view text);
  void putObject(const TStreamable* object);
  void seek(long position);
  long tellp();
  void flush();

 private:
  std::unordered_map<const void*, std::uint16_t> written_;  // TPWrittenObjects
  std::size_t next_ = 0;
};

class iopstream : public ipstream, public opstream {
 public:
  explicit iopstream(std::streambuf* buffer = nullptr) : pstream(buffer), ipstream(buffer), opstream(buffer) {}
  void seek(long position) {
    ipstream::seek(position);
    opstream::seek(position);
  }
};

// File access for a stream: owns the file buffer.
class fpbase : public virtual pstream {
 public:
  fpbase() = default;
  // Opens `path` in `mode` (always binary); state badbit when it cannot be
  // opened, failbit when a file is already open.
  void open(const std::string& path, std::ios::openmode mode);
  void close();
  bool is_open() const { return file_.is_open(); }

 protected:
  std::filebuf file_;
};

class ifpstream : public fpbase, public ipstream {
 public:
  explicit ifpstream(const std::string& path, std::ios::openmode mode = std::ios::in);
};

class ofpstream : public fpbase, public opstream {
 public:
  explicit ofpstream(const std::string& path, std::ios::openmode mode = std::ios::out | std::ios::trunc);
};

// The stream the program reads library files with; mode is the caller's
// mode plus read and binary.
class fpstream : public fpbase, public iopstream {
 public:
  explicit fpstream(const std::string& path, std::ios::openmode mode = {});
  void seek(long position) { iopstream::seek(position); }
};

// An in-memory stream over a byte vector, for tools and tests.
class TMemoryStream : public iopstream {
 public:
  TMemoryStream();
  explicit TMemoryStream(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> bytes() const;

 private:
  std::stringbuf buf_;
};

template <class T>
T* ipstream::readObject(const char* what) {
  long at = tellg();
  std::size_t before = objects_.size();
  TStreamable* object = getObject();
  if (object == nullptr) return nullptr;
  if (T* typed = dynamic_cast<T*>(object)) return typed;
  std::string found = object->streamName();
  // A back-reference is owned elsewhere; only a new object is ours to free.
  bool isNew = objects_.size() > before && objects_[before] == object;
  if (isNew) destroyObject(object);
  fail(at, std::string(what) + ": unexpected class '" + found + "'");
}

template <class T>
T* ipstream::readOwnedObject(const char* what) {
  long at = tellg();
  std::size_t before = objects_.size();
  T* object = readObject<T>(what);
  if (object == nullptr) fail(at, std::string(what) + ": null where an object is required");
  if (objects_.size() == before || objects_[before] != object) {
    fail(at, std::string(what) + ": back-reference where a new object is required");
  }
  return object;
}
