#pragma once
// Common roots of the library's persistent classes.

class ipstream;
class opstream;
class TFieldPrinter;

// Root of library objects. A library object is released by dispose()
// (which frees owned parts) followed by delete; destructors of the library
// classes call their own release code too, so plain delete is also safe.
class TObject {
 public:
  virtual ~TObject() = default;
  virtual void dispose() {}
};

// Interface of every persistent class. Fields of a derived class follow the
// fields of its base: readFrom/writeTo first handle the base part.
class TStreamable {
 public:
  virtual ~TStreamable() = default;

  // The registered stream name of the class (a constant string).
  virtual const char* streamName() const = 0;
  // Fills the fields from the stream. May throw StreamError; the object must
  // then still be destructible (members are initialised at construction).
  virtual void readFrom(ipstream& in) = 0;
  virtual void writeTo(opstream& out) const = 0;

  // Prints the fields in stream order for `vx8lib dump`. The default says
  // that the class has no field description.
  virtual void describe(TFieldPrinter& out) const;
};

// dispose() then delete, for objects handed out by the streams.
void destroyObject(TStreamable* object);
