#include "library/TVarName.h"

#include "library/TFieldPrinter.h"
#include "library/pstream.h"

void TVarName::readFrom(ipstream& in) {
  long at = in.tellg();
  std::int16_t count = in.getI16();
  if (count < 0) in.fail(at, "negative name count " + std::to_string(count));
  names.clear();
  for (int i = 0; i < count; ++i) names.push_back(in.readName(kMaxName, "variable name"));
}

void TVarName::writeTo(opstream& out) const {
  out.put16(static_cast<std::uint16_t>(names.size()));
  for (const auto& n : names) {
    if (n.size() > kMaxName) out.fail(out.tellp(), "variable name '" + n + "' is over its limit of 14 bytes");
    out.putString(n);
  }
}

void TVarName::describe(TFieldPrinter& out) const {
  out.i16("count", static_cast<std::int32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) out.text("[" + std::to_string(i) + "]", names[i]);
}
