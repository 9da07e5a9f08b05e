#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "library/TFieldPrinter.h"
#include "library/pstream.h"

namespace {

// A record with a name, a number and two object pointers that may point
// anywhere in the graph (itself, a sibling); the pointers are not owned,
// the test keeps the objects alive.
class TNode : public TObject, public TStreamable {
 public:
  std::optional<std::string> name;
  std::uint32_t value = 0;
  TStreamable* a = nullptr;
  TStreamable* b = nullptr;
  const char* streamName() const override { return "TTestNode"; }
  void readFrom(ipstream& in) override {
    name = in.readString();
    value = in.get32();
    a = in.getObject();
    b = in.getObject();
  }
  void writeTo(opstream& out) const override {
    out.putString(name ? name->c_str() : nullptr);
    out.put32(value);
    out.putObject(a);
    out.putObject(b);
  }
  void describe(TFieldPrinter& p) const override {
    p.u32("value", value);
    p.object("a", a);
    p.object("b", b);
  }
};

const TStreamRegistration nodeRegistration("TTestNode", [] { return static_cast<TStreamable*>(new TNode); });

std::vector<std::uint8_t> writeNodes(const std::vector<const TStreamable*>& objects) {
  TMemoryStream out;
  for (const auto* o : objects) out.putObject(o);
  return out.bytes();
}

}  // namespace

TEST(ObjectStream, PrimitivesAreLittleEndianWithoutPadding) {
  TMemoryStream out;
  out.putByte(0x12);
  out.put16(0x3456);
  out.put32(0x789ABCDE);
  out.putString("ab");
  EXPECT_EQ(out.bytes(), (std::vector<std::uint8_t>{0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 2, 'a', 'b'}));
  TMemoryStream in(out.bytes());
  EXPECT_EQ(in.getByte(), 0x12);
  EXPECT_EQ(in.get16(), 0x3456);
  EXPECT_EQ(in.get32(), 0x789ABCDEu);
  EXPECT_EQ(in.readString(), "ab");
}

TEST(ObjectStream, NullAndEmptyStringsDifferAndTake1Byte) {
  TMemoryStream out;
  out.putString(static_cast<const char*>(nullptr));
  out.putString("");
  std::string longest(254, 'x');
  out.putString(longest);
  auto bytes = out.bytes();
  EXPECT_EQ(bytes.size(), 1u + 1u + 255u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x00);
  TMemoryStream in(bytes);
  EXPECT_EQ(in.getString(), nullptr);
  std::unique_ptr<char[]> empty(in.getString());
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty.get(), "");
  EXPECT_EQ(in.readString(), longest);
  EXPECT_THROW(out.putString(std::string(255, 'y')), StreamError);
}

TEST(ObjectStream, BoundedStringLeavesStreamAtFirstByteWhenTooLong) {
  TMemoryStream out;
  out.putString("hello");
  TMemoryStream in(out.bytes());
  char small[5];
  EXPECT_EQ(in.getString(small, sizeof small), nullptr);
  EXPECT_EQ(in.tellg(), 1);
  EXPECT_EQ(in.getByte(), 'h');
  TMemoryStream again(out.bytes());
  char fits[6];
  EXPECT_STREQ(again.getString(fits, sizeof fits), "hello");
}

TEST(ObjectStream, SelfReferenceAndRepeatedPointerInOneSection) {
  TNode shared;
  shared.value = 7;
  TNode root;
  root.name = "root";
  root.a = &root;  // itself
  root.b = &shared;
  TNode second;
  second.a = &shared;  // repeated pointer
  second.b = &root;
  auto bytes = writeNodes({&root, &second});
  // root: marker 2, '[', name, fields; its own pointer is marker 1 number 0.
  ASSERT_GE(bytes.size(), 13u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 0x5B);
  EXPECT_EQ(bytes[2], 9);
  EXPECT_EQ(std::string(bytes.begin() + 3, bytes.begin() + 12), "TTestNode");
  EXPECT_EQ(bytes.back(), 0x5D);

  TMemoryStream in(bytes);
  auto* r = dynamic_cast<TNode*>(in.getObject());
  auto* s = dynamic_cast<TNode*>(in.getObject());
  ASSERT_NE(r, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(r->name, "root");
  EXPECT_EQ(r->a, r);
  auto* sh = dynamic_cast<TNode*>(r->b);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->value, 7u);
  EXPECT_EQ(s->a, sh);
  EXPECT_EQ(s->b, r);
  EXPECT_EQ(in.objectsRead(), 3u);

  std::ostringstream text;
  TFieldPrinter printer(text);
  printer.object("root", r);
  printer.object("second", s);
  EXPECT_NE(text.str().find("a: -> #0 (back-reference to TTestNode)"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("a: -> #1 (back-reference to TTestNode)"), std::string::npos) << text.str();
  delete r;
  delete s;
  delete sh;
}

TEST(ObjectStream, SeekStartsNewSection) {
  TNode shared;
  TNode holder;
  holder.a = &shared;
  TMemoryStream out;
  out.putObject(&shared);
  long second = out.tellp();
  out.seek(second);
  out.putObject(&holder);
  auto bytes = out.bytes();
  // After the seek the shared object is written in full again.
  EXPECT_EQ(bytes[static_cast<std::size_t>(second)], 2);
  TMemoryStream in(bytes);
  std::unique_ptr<TStreamable> first(in.getObject());
  in.seek(second);
  EXPECT_EQ(in.objectsRead(), 0u);
  std::unique_ptr<TNode> h(dynamic_cast<TNode*>(in.getObject()));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->a, nullptr);
  EXPECT_NE(h->a, first.get());
  delete h->a;
}

TEST(ObjectStream, BackReferenceBeyondObjectsReadIsNull) {
  std::vector<std::uint8_t> bytes{1, 5, 0};
  TMemoryStream in(bytes);
  EXPECT_EQ(in.getObject(), nullptr);
}

TEST(ObjectStream, SecondRegistrationUnderSameNameIsIgnored) {
  auto other = []() -> TStreamable* { return nullptr; };
  EXPECT_FALSE(TStreamableTypes::registerType("TTestNode", other));
  EXPECT_NE(TStreamableTypes::lookup("TTestNode"), other);
}

TEST(ObjectStream, BadInputEndsTheReadWithFileKeyAndOffset) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    long offset;
    const char* reason;
  };
  std::vector<std::uint8_t> truncated = writeNodes({});
  TNode n;
  n.name = "abc";
  auto full = writeNodes({&n});
  truncated.assign(full.begin(), full.end() - 6);
  std::vector<std::uint8_t> unknown{2, 0x5B, 4, 'T', 'X', 'Y', 'Z'};
  std::vector<std::uint8_t> longName{2, 0x5B, 200};
  const Case cases[] = {
      {"bad marker", {7}, 0, "bad object marker 7"},
      {"unknown class", unknown, 2, "unknown class 'TXYZ'"},
      {"long stream name", longName, 2, "stream name of 200 bytes"},
      {"truncated", truncated, static_cast<long>(truncated.size()) - 1, "unexpected end of file"},
      {"unregistered name", {2, 0x5B, 11, 'T', 'C', 'o', 'l', 'l', 'e', 'c', 't', 'i', 'o', 'n'}, 2, "unknown class"},
  };
  for (const auto& c : cases) {
    TMemoryStream in(c.bytes);
    in.setFileName("lib.rez");
    in.setContext("D1a");
    try {
      delete in.getObject();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const StreamError& e) {
      EXPECT_EQ(e.offset(), c.offset) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("lib.rez, key 'D1a'"), std::string::npos) << e.what();
    }
  }
}

TEST(ObjectStream, WritingAnUnregisteredClassIsAnError) {
  struct TUnregistered : TStreamable {
    const char* streamName() const override { return "TNeverRegistered"; }
    void readFrom(ipstream&) override {}
    void writeTo(opstream&) const override {}
  } object;
  TMemoryStream out;
  EXPECT_THROW(out.putObject(&object), StreamError);
}

TEST(ObjectStream, FileStreamStates) {
  fpstream missing("/nonexistent/dir/file.rez");
  EXPECT_EQ(missing.rdstate(), pstream::badbit);
  ofpstream out("/tmp/vx8lib-stream-test.bin");
  EXPECT_EQ(out.rdstate(), pstream::good);
  out.open("/tmp/vx8lib-stream-test.bin", std::ios::out);
  EXPECT_EQ(out.rdstate() & pstream::failbit, pstream::failbit);
}
