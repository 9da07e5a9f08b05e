#pragma once
// The three option descriptions compiled into the program: memory devices,
// memory test devices and logic devices. They are program-wide tables; each
// group sets the address and buffer-size limits of its description when it
// is built.
#include <cstdint>

#include "runtime/OptionDescription.h"

// Number fields of the memory and test descriptions.
namespace optfield {
inline constexpr int kStartAddress = 0, kEndAddress = 1, kStartErase = 2, kEndErase = 3, kBufferSize = 4;
}

OptionDescription& MemoryOptionDescription();
OptionDescription& TestOptionDescription();
OptionDescription& LogicOptionDescription();

// What a memory or test group sets when it is built: the address fields
// reach the device's last word, "Buffer Size" starts at the device's buffer.
void SetAddressLimits(OptionDescription& description, std::uint32_t endAddress, std::uint32_t bufferSize,
                      std::uint32_t bufferMaximum);

// The description as a memory or test device's sheet shows it: the options
// of steps the device cannot do are left out (without an erase function
// the automatic erase, the erase after program, the erase options and the
// erase range; without a protect function the protect step), since ticking
// them would only make every Program fail.
OptionDescription WithoutMissingSteps(const OptionDescription& description, bool canErase, bool canProtect);
