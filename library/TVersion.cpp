#include "library/TVersion.h"

#include "library/TFieldPrinter.h"
#include "library/pstream.h"

void TVersion::readFrom(ipstream& in) { version = in.get16(); }
void TVersion::writeTo(opstream& out) const { out.put16(version); }
void TVersion::describe(TFieldPrinter& out) const { out.u16("version", version); }
