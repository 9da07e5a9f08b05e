#pragma once
// Keys of the library files. Fixed keys are literal; numbered keys are one
// capital letter and the number in lower-case hexadecimal without leading
// zeros, the 16-bit number widened with its sign first (0x8000 gives
// "Dffff8000").
#include <cstdint>
#include <string>

namespace libkeys {

inline constexpr const char* kAllDevice = "AllDevice";
inline constexpr const char* kVersion = "Version";
inline constexpr const char* kKernel = "Kernel";
inline constexpr const char* kVarName = "VarName";
inline constexpr const char* kBVarName = "BVarName";
inline constexpr const char* kDefineName = "DefineName";

// The family-file version the program accepts.
inline constexpr std::uint16_t kFamilyVersion = 1190;

std::string numbered(char letter, std::uint16_t number);
inline std::string device(std::uint16_t n) { return numbered('D', n); }
inline std::string familyCode(std::uint16_t n) { return numbered('M', n); }
inline std::string pinCode(std::uint16_t n) { return numbered('P', n); }
inline std::string waveCode(std::uint16_t n) { return numbered('W', n); }
inline std::string logicDevice(std::uint16_t n) { return numbered('A', n); }

}  // namespace libkeys
