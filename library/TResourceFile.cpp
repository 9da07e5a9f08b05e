#include "library/TResourceFile.h"

#include <cstring>
#include <system_error>

#include "library/TStreamableTypes.h"

namespace {

constexpr std::uint16_t kSignatureMZ = 0x5A4D;
constexpr std::uint16_t kSignatureFB = 0x4246;
constexpr std::uint16_t kTypePR = 0x5250;

}  // namespace

TResourceFile::TResourceFile(std::unique_ptr<iopstream> stream) : stream_(std::move(stream)) {
  registerLibraryStreams();
  basePos_ = stream_->tellg();
  if (basePos_ < 0) basePos_ = 0;
  findResourceData();
  if (!found_) {
    indexPos_ = 12;
    index_ = std::make_unique<TResourceCollection>(0, 8);
    return;
  }
  stream_->setContext("(index)");
  stream_->seek(basePos_ + 8);
  indexPos_ = stream_->getI32();
  long fileSize = stream_->size();
  if (indexPos_ < 12 || basePos_ + indexPos_ >= fileSize) {
    stream_->fail(basePos_ + 8, "index position " + std::to_string(indexPos_) + " lies outside the file");
  }
  stream_->seek(basePos_ + indexPos_);
  long at = stream_->tellg();
  index_.reset(stream_->readObject<TResourceCollection>("index"));
  if (!index_) stream_->fail(at, "the index is missing (null object)");
  stream_->setContext({});
}

TResourceFile::~TResourceFile() {
  if (modified_) {
    try {
      flush();
    } catch (const StreamError&) {
      // A destructor cannot report; writers call flush() themselves.
    }
  }
}

void TResourceFile::findResourceData() {
  long size = stream_->size();
  found_ = false;
  while (size - basePos_ >= 8) {
    stream_->seek(basePos_);
    std::uint16_t signature = stream_->get16();
    std::uint16_t second = stream_->get16();  // MZ: bytes in the last page; FB: type
    std::uint16_t third = stream_->get16();   // MZ: page count
    stream_->seek(basePos_ + 4);
    std::uint32_t length = stream_->get32();  // FB: block length
    long next;
    if (signature == kSignatureMZ) {
      next = basePos_ + static_cast<long>(third) * 512 - ((-static_cast<long>(second)) & 0x1FF);
    } else if (signature == kSignatureFB && second == kTypePR) {
      found_ = true;
      return;
    } else if (signature == kSignatureFB) {
      next = basePos_ + static_cast<long>(length) - static_cast<long>(length & 15) + 16;
    } else {
      return;
    }
    if (next <= basePos_) return;  // a header that does not move on ends the scan
    basePos_ = next;
  }
}

std::unique_ptr<TResourceFile> TResourceFile::openForReading(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw StreamError(path.string(), {}, 0, "file not found");
  }
  auto stream = std::make_unique<fpstream>(path.string());
  if (stream->rdstate() != pstream::good) throw StreamError(path.string(), {}, 0, "cannot open the file");
  return std::make_unique<TResourceFile>(std::move(stream));
}

std::unique_ptr<TResourceFile> TResourceFile::create(const std::filesystem::path& path) {
  auto stream = std::make_unique<fpstream>(path.string(), std::ios::out | std::ios::trunc);
  if (stream->rdstate() != pstream::good) throw StreamError(path.string(), {}, 0, "cannot create the file");
  return std::make_unique<TResourceFile>(std::move(stream));
}

const char* TResourceFile::keyAt(int i) const {
  TResourceEntry* entry = index_->entryAt(i);
  return entry == nullptr ? nullptr : entry->key;
}

TStreamable* TResourceFile::fetch(std::string_view key) {
  int i;
  if (!index_->lookup(std::string(key).c_str(), i)) return nullptr;
  stream_->setContext(std::string(key));
  stream_->seek(basePos_ + index_->entryAt(i)->position);
  TStreamable* object = stream_->getObject();
  stream_->setContext({});
  return object;
}

void TResourceFile::put(const TStreamable& item, std::string_view key) {
  std::string k(key);
  int i;
  TResourceEntry* entry;
  if (!index_->lookup(k.c_str(), i)) {
    entry = new TResourceEntry;
    entry->key = newStr(k.c_str());
    index_->insertAt(i, entry);
  } else {
    entry = index_->entryAt(i);
  }
  stream_->setContext(k);
  if (!found_ && indexPos_ == 12 && stream_->size() < basePos_ + 12) {
    // A new file: reserve the header so that the objects start at 12.
    stream_->seek(basePos_);
    const std::uint8_t zeros[12] = {};
    stream_->putBlock(zeros, sizeof zeros);
  }
  entry->position = indexPos_;
  stream_->seek(basePos_ + indexPos_);
  stream_->putObject(&item);
  indexPos_ = static_cast<std::int32_t>(stream_->tellp() - basePos_);
  entry->size = indexPos_ - entry->position;
  stream_->setContext({});
  modified_ = true;
}

void TResourceFile::flush() {
  if (!modified_) return;
  stream_->setContext("(index)");
  stream_->seek(basePos_ + indexPos_);
  stream_->putObject(index_.get());
  std::int32_t length = static_cast<std::int32_t>(stream_->tellp() - basePos_ - 8);
  stream_->seek(basePos_);
  stream_->put16(kSignatureFB);
  stream_->put16(kTypePR);
  stream_->put32(static_cast<std::uint32_t>(length));
  stream_->put32(static_cast<std::uint32_t>(indexPos_));
  stream_->flush();
  stream_->setContext({});
  modified_ = false;
  found_ = true;
}
