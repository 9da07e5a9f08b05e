#include "library/TVendor.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "library/TFieldPrinter.h"
#include "library/TResourceFile.h"
#include "library/pstream.h"

namespace {

// Case-insensitive order through fixed-size upper-case copies (a longer
// name is compared by its first size − 1 bytes).
template <std::size_t N>
int compareUpper(const std::string& a, const std::string& b) {
  char x[N] = {};
  char y[N] = {};
  std::strncpy(x, a.c_str(), N - 1);
  std::strncpy(y, b.c_str(), N - 1);
  for (std::size_t i = 0; i < N; ++i) {
    x[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(x[i])));
    y[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(y[i])));
  }
  return std::strcmp(x, y);
}

void deleteVendor(void* item) { delete static_cast<TVendor*>(item); }
void deleteDevice(void* item) { delete static_cast<TDevice*>(item); }

}  // namespace

// ---- TDeviceCollection

TDeviceCollection::TDeviceCollection(int capacity, int delta) : TSortedCollection(capacity, delta, deleteDevice) {}

const void* TDeviceCollection::itemKey(const void* item) const { return &static_cast<const TDevice*>(item)->name; }

int TDeviceCollection::compareKeys(const void* a, const void* b) const {
  return compareUpper<TDevice::kNameField>(*static_cast<const std::string*>(a), *static_cast<const std::string*>(b));
}

void* TDeviceCollection::readItem(ipstream& in) {
  return in.readOwnedObject<TDevice>("device");
}

void TDeviceCollection::writeItem(const void* item, opstream& out) const {
  out.putObject(static_cast<const TDevice*>(item));
}

void TDeviceCollection::describeItem(const void* item, int index, TFieldPrinter& out) const {
  out.object("[" + std::to_string(index) + "]", static_cast<const TDevice*>(item));
}

// ---- TVendor

void TVendor::loadDevices(TResourceFile& mainList) {
  if (poolLoaded) return;
  pool = mainList.fetchAs<TDevPool>(name);
  if (!pool) throw StreamError(mainList.fileName(), name, 0, "the device table of vendor '" + name + "' is missing");
  poolLoaded = true;
}

std::string TVendor::devicePattern(std::string_view searchText) const {
  std::size_t at = 0;
  for (char c : name) {
    if (at < searchText.size() && std::toupper(static_cast<unsigned char>(c)) == static_cast<unsigned char>(searchText[at])) ++at;
  }
  return std::string(searchText.substr(at));
}

void TVendor::readFrom(ipstream& in) { name = in.readName(kMaxName, "vendor name"); }

void TVendor::writeTo(opstream& out) const {
  if (name.size() > kMaxName) out.fail(out.tellp(), "vendor name '" + name + "' is over its limit of 21 bytes");
  out.putString(name);
}

void TVendor::describe(TFieldPrinter& out) const { out.text("name", name); }

// ---- TVendorCollection

TVendorCollection::TVendorCollection(int capacity, int delta) : TSortedCollection(capacity, delta, deleteVendor) {}

const void* TVendorCollection::itemKey(const void* item) const { return &static_cast<const TVendor*>(item)->name; }

int TVendorCollection::compareKeys(const void* a, const void* b) const {
  return compareUpper<23>(*static_cast<const std::string*>(a), *static_cast<const std::string*>(b));
}

void* TVendorCollection::readItem(ipstream& in) {
  return in.readOwnedObject<TVendor>("vendor");
}

void TVendorCollection::writeItem(const void* item, opstream& out) const {
  out.putObject(static_cast<const TVendor*>(item));
}

void TVendorCollection::describeItem(const void* item, int index, TFieldPrinter& out) const {
  out.object("[" + std::to_string(index) + "]", static_cast<const TVendor*>(item));
}
