#include "library/TWaveCode.h"

#include "library/TFieldPrinter.h"
#include "library/pstream.h"

void TWaveCode::readFrom(ipstream& in) {
  kind = in.getI16();
  long at = in.tellg();
  std::int16_t length = in.getI16();
  if (length < 0) in.fail(at, "negative code length " + std::to_string(length));
  code.assign(static_cast<std::size_t>(length), 0);
  in.getBlock(code.data(), code.size());
}

void TWaveCode::writeTo(opstream& out) const {
  if (code.size() > 0x7FFF) out.fail(out.tellp(), "family function of " + std::to_string(code.size()) + " bytes (at most 32767)");
  out.put16(static_cast<std::uint16_t>(kind));
  out.put16(static_cast<std::uint16_t>(code.size()));
  out.putBlock(code.data(), code.size());
}

void TWaveCode::describe(TFieldPrinter& out) const {
  out.field("kind", std::to_string(kind) + (kind == kSourceCode ? " (source code)" : kind == kModuleCode ? " (module code)" : ""));
  out.i16("length", static_cast<std::int32_t>(code.size()));
  out.bytes("code", code);
}
