#include "library/pstream.h"

#include <cstring>

namespace {

std::string describeError(const std::string& file, const std::string& key, long offset, const std::string& reason) {
  std::string text = file;
  if (!key.empty()) text += ", key '" + key + "'";
  text += ", byte offset " + std::to_string(offset) + ": " + reason;
  return text;
}

}  // namespace

StreamError::StreamError(std::string file, std::string key, long offset, std::string reason)
    : std::runtime_error(describeError(file, key, offset, reason)),
      file_(std::move(file)),
      key_(std::move(key)),
      offset_(offset),
      reason_(std::move(reason)) {}

// ---- pstream

long ipstream::tellg() {
  if (bp_ == nullptr) return 0;
  return static_cast<long>(bp_->pubseekoff(0, std::ios::cur, std::ios::in));
}

long ipstream::size() {
  if (bp_ == nullptr) return 0;
  long here = tellg();
  long end = static_cast<long>(bp_->pubseekoff(0, std::ios::end, std::ios::in));
  bp_->pubseekpos(here, std::ios::in);
  return end < 0 ? 0 : end;
}

long opstream::tellp() {
  if (bp_ == nullptr) return 0;
  return static_cast<long>(bp_->pubseekoff(0, std::ios::cur, std::ios::out));
}

void pstream::fail(long offset, const std::string& reason) {
  setstate(failbit);
  throw StreamError(fileName_, context_, offset, reason);
}

// ---- ipstream

void ipstream::getBlock(void* dst, std::size_t n) {
  if (n == 0) return;
  if (state_ != good) fail(tellg(), "stream already failed");
  if (bp_ == nullptr) fail(0, "no file");
  long at = tellg();
  auto got = bp_->sgetn(static_cast<char*>(dst), static_cast<std::streamsize>(n));
  if (got != static_cast<std::streamsize>(n)) {
    fail(at, "unexpected end of file (" + std::to_string(n) + " bytes wanted, " + std::to_string(got) + " left)");
  }
}

std::uint8_t ipstream::getByte() {
  std::uint8_t b = 0;
  getBlock(&b, 1);
  return b;
}

std::uint16_t ipstream::get16() {
  std::uint8_t b[2] = {};
  getBlock(b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ipstream::get32() {
  std::uint8_t b[4] = {};
  getBlock(b, 4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::optional<std::string> ipstream::readString() {
  std::uint8_t len = getByte();
  if (len == 0xFF) return std::nullopt;
  std::string s(len, '\0');
  getBlock(s.data(), len);
  return s;
}

char* ipstream::getString() {
  auto s = readString();
  if (!s) return nullptr;
  char* out = new char[s->size() + 1];
  std::memcpy(out, s->data(), s->size());
  out[s->size()] = '\0';
  return out;
}

char* ipstream::getString(char* buffer, std::size_t capacity) {
  std::uint8_t len = getByte();
  if (len == 0xFF) return nullptr;
  if (capacity == 0 || len > capacity - 1) return nullptr;
  getBlock(buffer, len);
  buffer[len] = '\0';
  return buffer;
}

std::string ipstream::readName(std::size_t limit, const char* what) {
  long at = tellg();
  std::uint8_t len = getByte();
  if (len == 0xFF) return {};
  if (len > limit) {
    fail(at, std::string(what) + " of " + std::to_string(len) + " bytes is over its limit of " + std::to_string(limit));
  }
  std::string s(len, '\0');
  getBlock(s.data(), len);
  return s;
}

TStreamable* ipstream::getObject() {
  long at = tellg();
  std::uint8_t marker = getByte();
  switch (marker) {
    case 0:
      return nullptr;
    case 1: {
      std::uint16_t n = get16();
      return n < objects_.size() ? objects_[n] : nullptr;
    }
    case 2:
      break;
    default:
      fail(at, "bad object marker " + std::to_string(marker) + " (0, 1 or 2 expected)");
  }
  getByte();  // '['
  long nameAt = tellg();
  std::uint8_t len = getByte();
  if (len >= 128) fail(nameAt, "stream name of " + std::to_string(len) + " bytes (at most 127)");
  std::string name(len, '\0');
  getBlock(name.data(), len);
  TStreamableBuilder builder = TStreamableTypes::lookup(name);
  if (builder == nullptr) fail(nameAt, "unknown class '" + name + "'");
  if (depth_ >= kMaxObjectNesting) fail(at, "objects nested more than " + std::to_string(kMaxObjectNesting) + " deep");
  TStreamable* object = builder();
  objects_.push_back(object);
  ++depth_;
  try {
    object->readFrom(*this);
    getByte();  // ']'
  } catch (...) {
    // The stream cannot continue; nothing may act on the half-read object.
    --depth_;
    objects_.clear();
    destroyObject(object);
    throw;
  }
  --depth_;
  return object;
}

void ipstream::seek(long pos) {
  // A new section is self-contained: an error in an earlier one does not
  // carry over.
  objects_.clear();
  depth_ = 0;
  state_ &= ~failbit;
  if (bp_ != nullptr && bp_->pubseekpos(pos, std::ios::in) == std::streampos(-1)) fail(pos, "cannot seek to this offset");
}

// ---- opstream

void opstream::putBlock(const void* src, std::size_t n) {
  if (n == 0) return;
  if (bp_ == nullptr) fail(0, "no file");
  long at = tellp();
  if (bp_->sputn(static_cast<const char*>(src), static_cast<std::streamsize>(n)) != static_cast<std::streamsize>(n)) {
    fail(at, "write failed");
  }
}

void opstream::putByte(std::uint8_t v) { putBlock(&v, 1); }

void opstream::put16(std::uint16_t v) {
  std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  putBlock(b, 2);
}

void opstream::put32(std::uint32_t v) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 24)};
  putBlock(b, 4);
}

void opstream::putString(const char* text) {
  if (text == nullptr) {
    putByte(0xFF);
    return;
  }
  putString(std::string_view(text));
}

void opstream::putString(std::string_view text) {
  if (text.size() > 254) fail(tellp(), "string of " + std::to_string(text.size()) + " bytes (at most 254)");
  putByte(static_cast<std::uint8_t>(text.size()));
  putBlock(text.data(), text.size());
}

void opstream::putObject(const TStreamable* object) {
  if (object == nullptr) {
    putByte(0);
    return;
  }
  auto it = written_.find(object);
  if (it != written_.end()) {
    putByte(1);
    put16(it->second);
    return;
  }
  const char* name = object->streamName();
  if (!TStreamableTypes::isRegistered(name)) fail(tellp(), std::string("class '") + name + "' is not registered");
  if (next_ > 0xFFFF) fail(tellp(), "more than 65536 objects in one section");
  putByte(2);
  putByte(0x5B);
  putString(name);
  written_.emplace(object, static_cast<std::uint16_t>(next_++));
  object->writeTo(*this);
  putByte(0x5D);
}

void opstream::seek(long pos) {
  written_.clear();
  next_ = 0;
  if (bp_ != nullptr && bp_->pubseekpos(pos, std::ios::out) == std::streampos(-1)) fail(pos, "cannot seek to this offset");
}

void opstream::flush() {
  if (bp_ != nullptr) bp_->pubsync();
}

// ---- file streams

void fpbase::open(const std::string& path, std::ios::openmode mode) {
  if (file_.is_open()) {
    setstate(failbit);
    return;
  }
  setFileName(path);
  if (file_.open(path, mode | std::ios::binary) == nullptr) {
    setstate(badbit);
    return;
  }
  bp_ = &file_;
  clear();
}

void fpbase::close() {
  file_.close();
  bp_ = nullptr;
}

ifpstream::ifpstream(const std::string& path, std::ios::openmode mode) { open(path, mode | std::ios::in); }

ofpstream::ofpstream(const std::string& path, std::ios::openmode mode) { open(path, mode | std::ios::out); }

fpstream::fpstream(const std::string& path, std::ios::openmode mode) { open(path, mode | std::ios::in); }

TMemoryStream::TMemoryStream() : buf_(std::ios::in | std::ios::out | std::ios::binary) { bp_ = &buf_; }

TMemoryStream::TMemoryStream(std::span<const std::uint8_t> bytes)
    : buf_(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
           std::ios::in | std::ios::out | std::ios::binary) {
  bp_ = &buf_;
}

std::vector<std::uint8_t> TMemoryStream::bytes() const {
  std::string s = buf_.str();
  return {s.begin(), s.end()};
}
