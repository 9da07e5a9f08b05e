#pragma once
// Defined names: the family file's "DefineName" table maps each fixed name
// ("_FUN_READ", "_BUF_Address", "_VAR_VCC", …) to the family's number for
// it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/TCollection.h"
#include "library/TObject.h"

class TDN : public TObject, public TStreamable {
 public:
  static constexpr std::size_t kMaxName = 49;
  TDN() = default;
  TDN(std::string n, std::uint16_t v) : name(std::move(n)), number(v) {}

  std::string name;
  std::uint16_t number = 0;

  const char* streamName() const override { return "TDN"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

// Sorted by name (byte-wise, case-sensitive). Every TDN it is given, added
// or rejected as a duplicate, stays in its own list and is deleted with it.
class TDNCol : public TSortedCollection {
 public:
  TDNCol(int capacity = 80, int delta = 10);
  const char* streamName() const override { return "TDNCol"; }
  const void* itemKey(const void* item) const override;
  int compareKeys(const void* a, const void* b) const override;
  int add(void* item) override;
  void* readItem(ipstream& in) override;
  void writeItem(const void* item, opstream& out) const override;
  void describeItem(const void* item, int index, TFieldPrinter& out) const override;

  // Takes ownership and inserts in order.
  int add(std::unique_ptr<TDN> item) { return add(static_cast<void*>(item.release())); }
  TDN* nameAt(int i) const { return itemAs<TDN>(i); }
  // The entry named `name`, or null.
  const TDN* find(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<TDN>> given_;
};
