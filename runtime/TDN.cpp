/*
 * Streams, prints and collects defined names. A TDN is stored as its name followed by a 16-bit
 * number. TDNCol keeps its entries sorted by their name bytes so that find can look them up, while
 * a separate list of unique pointers holds every entry the collection was handed; the sorted part
 * itself never deletes anything.
 */
#include "runtime/TDN.h"

#include <cstring>

#include "library/TFieldPrinter.h"
#include "library/pstream.h"

void TDN::readFrom(ipstream& in) {
  // readName enforces the same 49-byte limit that writeTo checks.
  name = in.readName(kMaxName, "defined name");
  number = in.get16();
}

void TDN::writeTo(opstream& out) const {
  if (name.size() > kMaxName) out.fail(out.tellp(), "defined name '" + name + "' is over its limit of 49 bytes");
  out.putString(name);
  out.put16(number);
}

void TDN::describe(TFieldPrinter& out) const {
  out.text("name", name);
  out.u16("number", number);
}

// Owning items is switched off because given_ deletes them; if both owned the items, each TDN
// would be deleted twice.
TDNCol::TDNCol(int capacity, int delta) : TSortedCollection(capacity, delta, nullptr) {
  // The items are owned by given_.
  setOwnsItems(false);
}

const void* TDNCol::itemKey(const void* item) const { return static_cast<const TDN*>(item)->name.c_str(); }

int TDNCol::compareKeys(const void* a, const void* b) const {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// The pointer is stored in given_ before the sorted insert, so a name rejected as a duplicate is
// still deleted with the collection.
int TDNCol::add(void* item) {
  given_.emplace_back(static_cast<TDN*>(item));
  return TSortedCollection::add(item);
}

void* TDNCol::readItem(ipstream& in) {
  // Entries read from a stream join given_ in the same way as added ones.
  TDN* item = in.readOwnedObject<TDN>("defined name");
  given_.emplace_back(item);
  return item;
}

void TDNCol::writeItem(const void* item, opstream& out) const { out.putObject(static_cast<const TDN*>(item)); }

void TDNCol::describeItem(const void* item, int index, TFieldPrinter& out) const {
  out.object("[" + std::to_string(index) + "]", static_cast<const TDN*>(item));
}

// The key is the name's C string, and compareKeys uses strcmp, so "_VAR_VCC" and "_var_vcc" are
// different entries.
const TDN* TDNCol::find(const std::string& name) const {
  int i;
  return lookup(name.c_str(), i) ? nameAt(i) : nullptr;
}
