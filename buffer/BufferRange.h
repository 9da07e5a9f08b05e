#pragma once

// A selection inside a buffer: inclusive byte offsets; bit 0 of `flags`
// marks it active. Owned by the group that owns the buffer.
struct BufferRange {
  int start = 0;
  int end = 0;
  int flags = 0;

  bool active() const { return (flags & 1) != 0; }
};
