// Damaged library files: every single-byte change and every truncation of a
// file holding each kind of record either reads or ends with a StreamError;
// nothing crashes, leaks or reads out of bounds (run under the sanitizers).
#include <gtest/gtest.h>

#include <sstream>

#include "library/LibraryKeys.h"
#include "library/TDev.h"
#include "library/TFieldPrinter.h"
#include "library/TKernelHeader.h"
#include "library/TResourceFile.h"
#include "library/TVarName.h"
#include "library/TVendor.h"
#include "library/TVersion.h"
#include "library/TWaveCode.h"

namespace {

std::vector<std::uint8_t> sampleFile() {
  registerLibraryStreams();
  registerKernelHeaderStream();
  auto mem = std::make_unique<TMemoryStream>();
  TMemoryStream* raw = mem.get();
  TResourceFile file(std::move(mem));
  TVendorCollection vendors;
  vendors.setOwnsItems(false);
  TVendor a, b;
  a.name = "Atmel";
  b.name = "SST";
  vendors.add(&a);
  vendors.add(&b);
  file.put(vendors, libkeys::kAllDevice);
  TDevPool pool;
  TDevice d;
  d.name = "AT29C010A";
  pool.addDevice(d);
  d.name = "AT49F040";
  pool.addDevice(d);
  file.put(pool, "Atmel");
  TVersion v;
  v.version = 1190;
  file.put(v, libkeys::kVersion);
  TKernelHeader k;
  file.put(k, libkeys::kKernel);
  TDblBufMemDev dev;
  dev.familyCodeNumber = 1;
  file.put(dev, libkeys::device(1));
  TFamCode fam;
  fam.codes = {{1, 2}};
  fam.parameters.resize(2);
  fam.deviceParams.emplace();
  file.put(fam, libkeys::familyCode(1));
  TPinCode pins;
  pins.groups = {{0, {1, 2, 3}}};
  pins.assignments = {{1, 2}};
  file.put(pins, libkeys::pinCode(0));
  TWaveCode w;
  w.code = {1, 2, 3};
  file.put(w, libkeys::waveCode(2));
  TVarName names;
  names.names = {"VCC", "VPP"};
  file.put(names, libkeys::kVarName);
  file.flush();
  return raw->bytes();
}

// Opens, fetches and prints everything; returns whether it all read.
bool readEverything(const std::vector<std::uint8_t>& bytes) {
  try {
    TResourceFile file(std::make_unique<TMemoryStream>(bytes));
    bool all = true;
    for (int i = 0; i < file.count(); ++i) {
      const char* key = file.keyAt(i);
      try {
        std::unique_ptr<TStreamable> o(file.fetch(key == nullptr ? "" : key));
        std::ostringstream text;
        TFieldPrinter(text).object("o", o.get());
      } catch (const StreamError&) {
        all = false;
      }
    }
    return all;
  } catch (const StreamError&) {
    return false;
  }
}

}  // namespace

TEST(DamagedFiles, EveryByteChangeReadsOrFailsCleanly) {
  const auto good = sampleFile();
  ASSERT_TRUE(readEverything(good));
  int failures = 0;
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (std::uint8_t change : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
      auto bad = good;
      bad[i] = change == 0x01 ? static_cast<std::uint8_t>(bad[i] ^ 1) : change;
      if (!readEverything(bad)) ++failures;
    }
  }
  // The damage is noticed often; that every case ends cleanly is the point.
  EXPECT_GT(failures, 0);
}

TEST(DamagedFiles, EveryTruncationReadsOrFailsCleanly) {
  const auto good = sampleFile();
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> bad(good.begin(), good.begin() + static_cast<long>(n));
    // Under 8 bytes there is no header, hence an empty index; from 8 on the
    // header promises data that is missing.
    EXPECT_EQ(readEverything(bad), n < 8) << n;
  }
}

TEST(DamagedFiles, DeepNestingIsAnErrorNotAStackOverflow) {
  registerLibraryStreams();
  // A vendor collection whose first item is a vendor collection, 5000 deep.
  TMemoryStream out;
  for (int i = 0; i < 5000; ++i) {
    out.putByte(2);
    out.putByte(0x5B);
    out.putString("TVendorCollection");
    out.put32(1);
    out.put32(1);
    out.put32(1);
  }
  out.putBlock(std::vector<std::uint8_t>(5000 * 5, 0).data(), 5000 * 5);
  TMemoryStream in(out.bytes());
  try {
    delete in.getObject();
    ADD_FAILURE() << "read";
  } catch (const StreamError& e) {
    EXPECT_NE(e.reason().find("nested more than 200 deep"), std::string::npos) << e.what();
  }
}

TEST(DamagedFiles, BackReferenceInAnOwningCollectionIsAnError) {
  registerLibraryStreams();
  TMemoryStream out;
  out.putByte(2);
  out.putByte(0x5B);
  out.putString("TVendorCollection");
  out.put32(2);
  out.put32(2);
  out.put32(1);
  TVendor v;
  v.name = "A";
  out.putObject(&v);  // object 1
  out.putByte(1);     // the same vendor again
  out.put16(1);
  out.put32(0);
  out.putByte(0x5D);
  TMemoryStream in(out.bytes());
  try {
    delete in.getObject();
    ADD_FAILURE() << "two owners accepted";
  } catch (const StreamError& e) {
    EXPECT_NE(e.reason().find("back-reference where a new object is required"), std::string::npos) << e.what();
  }
}
