#include "library/TCollection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/TFieldPrinter.h"
#include "library/pstream.h"

namespace {

[[noreturn]] void indexError() {
  std::fprintf(stderr, "collection index error\n");
  std::exit(kCollectionIndexError);
}

}  // namespace

char* newStr(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t n = std::strlen(text);
  char* s = new char[n + 1];
  std::memcpy(s, text, n + 1);
  return s;
}

// ---- TNSCollection

TNSCollection::TNSCollection(int capacity, int delta, ItemDeleter deleter) : delta_(delta), deleter_(deleter) {
  setCapacity(capacity);
}

TNSCollection::~TNSCollection() {
  if (shouldDelete_) freeAll();
}

void TNSCollection::dispose() {
  if (shouldDelete_) freeAll();
  items_.clear();
  items_.shrink_to_fit();
  capacity_ = 0;
}

void* TNSCollection::at(int i) const {
  if (i < 0 || i >= count()) return nullptr;
  return items_[static_cast<std::size_t>(i)];
}

void TNSCollection::insertAt(int i, void* item) {
  if (i < 0) indexError();
  if (i > count()) i = count();
  if (count() == capacity_) setCapacity(capacity_ + std::max(delta_, 1));
  items_.insert(items_.begin() + i, item);
}

void TNSCollection::removeAt(int i) {
  if (i >= 0 && i < count()) items_.erase(items_.begin() + i);
}

void TNSCollection::freeAll() {
  std::vector<void*> items;
  items.swap(items_);
  for (void* item : items) releaseItem(item);
}

int TNSCollection::positionOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) indexError();
  return static_cast<int>(it - items_.begin());
}

int TNSCollection::add(void* item) {
  int i = count();
  insertAt(i, item);
  return i;
}

void TNSCollection::setCapacity(int n) {
  n = std::max(n, count());
  n = std::min(n, kMaxCollectionSize);
  if (n == capacity_) return;
  capacity_ = n;
  // Reserve only what is in use: a stored capacity is a number, and a
  // damaged file must not make us allocate gigabytes.
  if (n == 0) items_.shrink_to_fit();
}

void TNSCollection::releaseItem(void* item) {
  if (deleter_ != nullptr && item != nullptr) deleter_(item);
}

void TNSCollection::readArray(ipstream& in, const std::function<void*(ipstream&)>& readItem) {
  long at = in.tellg();
  std::int32_t n = in.getI32();
  std::int32_t capacity = in.getI32();
  delta_ = in.getI32();
  if (n < 0 || n > kMaxCollectionSize) in.fail(at, "collection count " + std::to_string(n) + " out of range");
  // Every item takes at least one byte.
  if (n > in.size() - in.tellg()) {
    in.fail(at, "collection count " + std::to_string(n) + " exceeds the data left in the file");
  }
  if (shouldDelete_) freeAll();
  items_.clear();
  items_.reserve(static_cast<std::size_t>(n));
  capacity_ = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    items_.push_back(nullptr);  // a capacity smaller than the count must not lose items
    items_.back() = readItem(in);
  }
  setCapacity(capacity);
}

void TNSCollection::writeArray(opstream& out, const std::function<void(const void*, opstream&)>& writeItem) const {
  out.put32(static_cast<std::uint32_t>(count()));
  out.put32(static_cast<std::uint32_t>(capacity_));
  out.put32(static_cast<std::uint32_t>(delta_));
  for (const void* item : items_) writeItem(item, out);
}

void TNSCollection::describeArray(TFieldPrinter& out,
                                  const std::function<void(const void*, int, TFieldPrinter&)>& item) const {
  out.i32("count", count());
  out.i32("capacity", capacity_);
  out.i32("delta", delta_);
  int i = 0;
  for (const void* it : items_) item(it, i++, out);
}

// ---- TNSSortedCollection

bool TNSSortedCollection::lookup(const void* key, int& index) const {
  int low = 0;
  int high = count() - 1;
  bool found = false;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = compareKeys(itemKey(items_[static_cast<std::size_t>(middle)]), key);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        if (!duplicates) low = middle;
      }
    }
  }
  index = low;
  return found;
}

int TNSSortedCollection::positionOf(void* item) const {
  int i;
  if (!lookup(itemKey(item), i)) return -1;
  if (duplicates) {
    while (i < count() && item != items_[static_cast<std::size_t>(i)]) ++i;
  }
  return i < count() ? i : -1;
}

int TNSSortedCollection::add(void* item) {
  int i;
  if (!lookup(itemKey(item), i) || duplicates) insertAt(i, item);
  return i;
}

// ---- TCollection / TSortedCollection

void TCollection::readFrom(ipstream& in) {
  readArray(in, [this](ipstream& s) { return readItem(s); });
}

void TCollection::writeTo(opstream& out) const {
  writeArray(out, [this](const void* item, opstream& s) { writeItem(item, s); });
}

void TCollection::describe(TFieldPrinter& out) const {
  describeArray(out, [this](const void* item, int i, TFieldPrinter& p) { describeItem(item, i, p); });
}

void TCollection::describeItem(const void*, int index, TFieldPrinter& out) const {
  out.field("[" + std::to_string(index) + "]", "(item)");
}

void TSortedCollection::readFrom(ipstream& in) {
  readArray(in, [this](ipstream& s) { return readItem(s); });
  duplicates = in.get32() != 0;
}

void TSortedCollection::writeTo(opstream& out) const {
  writeArray(out, [this](const void* item, opstream& s) { writeItem(item, s); });
  out.put32(duplicates ? 1 : 0);
}

void TSortedCollection::describe(TFieldPrinter& out) const {
  describeArray(out, [this](const void* item, int i, TFieldPrinter& p) { describeItem(item, i, p); });
  out.u32("duplicates", duplicates ? 1 : 0);
}

void TSortedCollection::describeItem(const void*, int index, TFieldPrinter& out) const {
  out.field("[" + std::to_string(index) + "]", "(item)");
}

// ---- TStringCollection

namespace {
void deleteString(void* item) { delete[] static_cast<char*>(item); }
}  // namespace

TStringCollection::TStringCollection(int capacity, int delta) : TSortedCollection(capacity, delta, deleteString) {}

int TStringCollection::compareKeys(const void* a, const void* b) const {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void* TStringCollection::readItem(ipstream& in) { return in.getString(); }

void TStringCollection::writeItem(const void* item, opstream& out) const {
  out.putString(static_cast<const char*>(item));
}

void TStringCollection::describeItem(const void* item, int index, TFieldPrinter& out) const {
  std::string name = "[" + std::to_string(index) + "]";
  if (item == nullptr) {
    out.nullText(name);
  } else {
    out.text(name, static_cast<const char*>(item));
  }
}

int TStringCollection::addCopy(const char* text) {
  char* copy = newStr(text);
  int before = count();
  int i = add(copy);
  if (count() == before) delete[] copy;
  return i;
}

// ---- TResourceCollection

void TResourceCollection::deleteEntry(void* item) {
  auto* entry = static_cast<TResourceEntry*>(item);
  delete[] entry->key;
  delete entry;
}

TResourceCollection::TResourceCollection(int capacity, int delta) : TSortedCollection(capacity, delta, deleteEntry) {}

const void* TResourceCollection::itemKey(const void* item) const {
  const char* key = static_cast<const TResourceEntry*>(item)->key;
  return key == nullptr ? "" : key;
}

int TResourceCollection::compareKeys(const void* a, const void* b) const {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void* TResourceCollection::readItem(ipstream& in) {
  auto* entry = new TResourceEntry;
  try {
    entry->position = in.getI32();
    entry->size = in.getI32();
    entry->key = in.getString();
  } catch (...) {
    delete entry;
    throw;
  }
  return entry;
}

void TResourceCollection::writeItem(const void* item, opstream& out) const {
  const auto* entry = static_cast<const TResourceEntry*>(item);
  out.put32(static_cast<std::uint32_t>(entry->position));
  out.put32(static_cast<std::uint32_t>(entry->size));
  out.putString(entry->key);
}

void TResourceCollection::describeItem(const void* item, int index, TFieldPrinter& out) const {
  const auto* entry = static_cast<const TResourceEntry*>(item);
  out.begin("[" + std::to_string(index) + "]");
  out.i32("position", entry->position);
  out.i32("size", entry->size);
  if (entry->key == nullptr) {
    out.nullText("key");
  } else {
    out.text("key", entry->key);
  }
  out.end();
}
