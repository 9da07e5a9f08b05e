#pragma once
// Vendors and the sorted collections of the main device list.
#include <cstdint>
#include <memory>
#include <string>

#include "library/TCollection.h"
#include "library/TDevPool.h"
#include "library/TDevice.h"

class TResourceFile;

// Devices of a vendor, ordered case-insensitively through 29-byte upper-case
// copies of their names.
class TDeviceCollection : public TSortedCollection {
 public:
  TDeviceCollection(int capacity = 30, int delta = 50);
  const char* streamName() const override { return "TDeviceCollection"; }
  const void* itemKey(const void* item) const override;
  int compareKeys(const void* a, const void* b) const override;
  void* readItem(ipstream& in) override;
  void writeItem(const void* item, opstream& out) const override;
  void describeItem(const void* item, int index, TFieldPrinter& out) const override;
  // Adds at the end without sorting.
  virtual void append(TDevice* item) { insertAt(count(), item); }
  TDevice* deviceAt(int i) const { return itemAs<TDevice>(i); }
};

class TVendor : public TObject, public TStreamable {
 public:
  static constexpr std::size_t kMaxName = 21;

  std::string name;
  TDeviceCollection devices{30, 50};
  std::unique_ptr<TDevPool> pool;  // fetched under the vendor's name on first need
  bool poolLoaded = false;
  std::string lastSearch;
  int typeFilter = -1;

  // The device pattern of a search text (upper case): walking the
  // upper-cased vendor name once, each character equal to the next search
  // character consumes it; the rest is the pattern.
  std::string devicePattern(std::string_view searchText) const;

  // Fetches the vendor's device table from the main list, once. Throws
  // StreamError when the table is missing or unreadable.
  void loadDevices(TResourceFile& mainList);

  const char* streamName() const override { return "TVendor"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

// All vendors ("AllDevice"), ordered case-insensitively through 23-byte
// upper-case copies of their names.
class TVendorCollection : public TSortedCollection {
 public:
  TVendorCollection(int capacity = 10, int delta = 10);
  const char* streamName() const override { return "TVendorCollection"; }
  const void* itemKey(const void* item) const override;
  int compareKeys(const void* a, const void* b) const override;
  void* readItem(ipstream& in) override;
  void writeItem(const void* item, opstream& out) const override;
  void describeItem(const void* item, int index, TFieldPrinter& out) const override;
  virtual void append(TVendor* item) { insertAt(count(), item); }
  TVendor* vendorAt(int i) const { return itemAs<TVendor>(i); }
};
