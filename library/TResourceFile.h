#pragma once
// A keyed store of persistent objects on an object stream. Layout (offsets
// from the base position, little-endian):
//   0  "FBPR" (signature 0x4246, type 0x5250)
//   4  length of the data after these 8 bytes, through the end of the index
//   8  index position
//   12 the stored objects, each one object pointer
//   .. the index: an object pointer to a TResourceCollection
// The base position is found by scanning: executable ("MZ") images and "FB"
// blocks of other types are skipped.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "library/TCollection.h"
#include "library/pstream.h"

class TResourceFile : public TObject {
 public:
  // Takes the open stream (a file stream, or a memory stream for tools and
  // tests), finds the resource data and reads the index. Throws StreamError
  // when a found index cannot be read. A stream without a recognised header
  // gives an empty index.
  explicit TResourceFile(std::unique_ptr<iopstream> stream);
  // Writes the index back when modified, then closes.
  ~TResourceFile() override;
  TResourceFile(const TResourceFile&) = delete;
  TResourceFile& operator=(const TResourceFile&) = delete;

  // Opens `path` for reading; throws StreamError when it cannot be opened.
  static std::unique_ptr<TResourceFile> openForReading(const std::filesystem::path& path);
  // Creates (truncates) `path` as an empty resource file for writing.
  static std::unique_ptr<TResourceFile> create(const std::filesystem::path& path);

  // The stored object newly read (caller owns), or null when the key is
  // absent. Each fetch is its own section. Throws StreamError on bad data.
  TStreamable* fetch(std::string_view key);
  // fetch() checked to be a T; a wrong class is a stream error.
  template <class T>
  std::unique_ptr<T> fetchAs(std::string_view key);

  // Stores `item` under `key` at the index position (replacing an entry of
  // the same key); the index moves behind it.
  void put(const TStreamable& item, std::string_view key);
  // Writes index and header back if modified.
  void flush();

  bool found() const { return found_; }
  long basePosition() const { return basePos_; }
  std::int32_t indexPosition() const { return indexPos_; }
  const TResourceCollection& index() const { return *index_; }
  int count() const { return index_->count(); }
  const char* keyAt(int i) const;
  iopstream& stream() { return *stream_; }
  const std::string& fileName() const { return stream_->fileName(); }

 private:
  void findResourceData();

  std::unique_ptr<iopstream> stream_;
  std::unique_ptr<TResourceCollection> index_;
  long basePos_ = 0;
  std::int32_t indexPos_ = 12;
  bool modified_ = false;
  bool found_ = false;
};

template <class T>
std::unique_ptr<T> TResourceFile::fetchAs(std::string_view key) {
  int i;
  if (!index_->lookup(std::string(key).c_str(), i)) return nullptr;
  stream_->setContext(std::string(key));
  stream_->seek(basePos_ + index_->entryAt(i)->position);
  std::unique_ptr<T> object(stream_->template readObject<T>("stored object"));
  stream_->setContext({});
  return object;
}
