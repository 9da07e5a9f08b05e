#pragma once
// Collections of the library: growable item arrays, sorted and keyed
// variants, and how a collection streams itself:
//   count (32-bit), capacity at writing (32-bit), growth step (32-bit),
//   count items as writeItem writes them,
//   sorted collections only: duplicates flag (32-bit, non-zero = allowed).
#include <cstdint>
#include <functional>
#include <vector>

#include "library/TObject.h"

// Exit status of a collection index error (negative insert position, or
// positionOf for an item an unsorted collection does not hold).
inline constexpr int kCollectionIndexError = 211;
// The largest capacity a collection can have.
inline constexpr int kMaxCollectionSize = 0x3FFFFFFB;

// Growable array of item pointers. Items are released with the deleter the
// concrete class installs (when the collection owns its items).
class TNSCollection : public TObject {
 public:
  using ItemDeleter = void (*)(void*);

  TNSCollection(int capacity, int delta, ItemDeleter deleter = nullptr);
  ~TNSCollection() override;
  TNSCollection(const TNSCollection&) = delete;
  TNSCollection& operator=(const TNSCollection&) = delete;

  // Deletes the items (when owned); count and capacity become 0.
  void dispose() override;

  int count() const { return static_cast<int>(items_.size()); }
  int capacity() const { return capacity_; }
  int delta() const { return delta_; }
  bool ownsItems() const { return shouldDelete_; }
  void setOwnsItems(bool owns) { shouldDelete_ = owns; }

  // Null when i is negative or not below count.
  void* at(int i) const;
  template <class T>
  T* itemAs(int i) const {
    return static_cast<T*>(at(i));
  }

  // i must be 0 or more (otherwise the program ends with status 211).
  void insertAt(int i, void* item);
  // Removes the entry without releasing the item.
  void removeAt(int i);
  // Releases every item (when owned) and empties the collection.
  void freeAll();

  virtual int positionOf(void* item) const;
  virtual int add(void* item);
  virtual void setCapacity(int n);
  virtual void releaseItem(void* item);

 protected:
  // The stream form shared by the streamable collections (without the
  // duplicates flag of the sorted ones).
  void readArray(ipstream& in, const std::function<void*(ipstream&)>& readItem);
  void writeArray(opstream& out, const std::function<void(const void*, opstream&)>& writeItem) const;
  void describeArray(TFieldPrinter& out, const std::function<void(const void*, int, TFieldPrinter&)>& item) const;

  std::vector<void*> items_;
  int capacity_ = 0;
  int delta_ = 0;
  bool shouldDelete_ = true;
  ItemDeleter deleter_;
};

// Kept in ascending key order.
class TNSSortedCollection : public TNSCollection {
 public:
  TNSSortedCollection(int capacity, int delta, ItemDeleter deleter = nullptr)
      : TNSCollection(capacity, delta, deleter) {}

  bool duplicates = false;

  // Binary search: whether the key is present, and the index of the first
  // equal item or where the key would be inserted.
  virtual bool lookup(const void* key, int& index) const;
  virtual const void* itemKey(const void* item) const { return item; }
  virtual int compareKeys(const void* a, const void* b) const = 0;

  int positionOf(void* item) const override;
  // Inserts in order; an item whose key is present (without duplicates)
  // is not inserted and stays the caller's. Returns the position.
  int add(void* item) override;
};

// Streamable collection; concrete collections supply readItem/writeItem.
class TCollection : public TNSCollection, public TStreamable {
 public:
  TCollection(int capacity, int delta, ItemDeleter deleter = nullptr) : TNSCollection(capacity, delta, deleter) {}
  const char* streamName() const override { return "TCollection"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
  virtual void* readItem(ipstream& in) = 0;
  virtual void writeItem(const void* item, opstream& out) const = 0;
  virtual void describeItem(const void* item, int index, TFieldPrinter& out) const;
};

class TSortedCollection : public TNSSortedCollection, public TStreamable {
 public:
  TSortedCollection(int capacity, int delta, ItemDeleter deleter = nullptr)
      : TNSSortedCollection(capacity, delta, deleter) {}
  const char* streamName() const override { return "TSortedCollection"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
  virtual void* readItem(ipstream& in) = 0;
  virtual void writeItem(const void* item, opstream& out) const = 0;
  virtual void describeItem(const void* item, int index, TFieldPrinter& out) const;
};

// Sorted strings (owned char arrays), ordered byte-wise as unsigned bytes.
class TStringCollection : public TSortedCollection {
 public:
  TStringCollection(int capacity = 10, int delta = 5);
  const char* streamName() const override { return "TStringCollection"; }
  int compareKeys(const void* a, const void* b) const override;
  void* readItem(ipstream& in) override;
  void writeItem(const void* item, opstream& out) const override;
  void describeItem(const void* item, int index, TFieldPrinter& out) const override;
  const char* stringAt(int i) const { return itemAs<const char>(i); }
  // Adds a copy of `text`; returns the position.
  int addCopy(const char* text);
};

// Item of a resource file's index.
struct TResourceEntry {
  std::int32_t position = 0;  // relative to the file's base position
  std::int32_t size = 0;
  char* key = nullptr;  // owned
};

// The index of a resource file, keyed by entry key (byte-wise, case-
// sensitive).
class TResourceCollection : public TSortedCollection {
 public:
  TResourceCollection(int capacity = 0, int delta = 8);
  const char* streamName() const override { return "TResourceCollection"; }
  const void* itemKey(const void* item) const override;
  int compareKeys(const void* a, const void* b) const override;
  void* readItem(ipstream& in) override;
  void writeItem(const void* item, opstream& out) const override;
  void describeItem(const void* item, int index, TFieldPrinter& out) const override;
  TResourceEntry* entryAt(int i) const { return itemAs<TResourceEntry>(i); }
  static void deleteEntry(void* item);
};

// Owned copy of a string as the collections keep them.
char* newStr(const char* text);
