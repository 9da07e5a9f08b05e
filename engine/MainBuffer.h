#pragma once
#include <memory>

#include "buffer/TBuffer.h"

// The main data buffer that device operations program from and read into.
// The first group that finds none creates it (256 KiB, 8 KiB blocks, all
// 0xFF); every group's destructor deletes it, so a device change starts
// with a blank buffer.
extern std::unique_ptr<TBuffer> g_MainBuffer;

inline constexpr int kMainBufferInitialSize = 0x40000;
inline constexpr int kMainBufferBlockKB = 8;
