#include "library/TObject.h"

#include "library/TFieldPrinter.h"

void TStreamable::describe(TFieldPrinter& out) const { out.note("(no field description for this class)"); }

void destroyObject(TStreamable* object) {
  if (object == nullptr) return;
  if (auto* o = dynamic_cast<TObject*>(object)) o->dispose();
  delete object;
}
