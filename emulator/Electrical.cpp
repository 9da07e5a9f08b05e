#include "emulator/Electrical.h"

#include <algorithm>

namespace emu::electrical {
namespace {

constexpr std::array<std::array<int, 36>, 2> kBase = {{
    {51, 65, 68, 79, 90, 95, 105, 119, 133, 146, 157, 171, 184, 198, 212, 227, 241, 255, 255, 255,
     255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {64, 64, 64, 64, 64, 64, 70, 78, 85, 94, 102, 109, 118, 125, 134, 141, 148, 156, 164, 171,
     178, 186, 193, 200, 212, 219, 225, 229, 237, 244, 251, 255, 255, 255, 255, 255},
}};
constexpr std::array<std::array<int, 36>, 2> kSlope = {{
    {37, 167, 46, 45, 50, 50, 36, 38, 38, 45, 36, 38, 36, 36, 33, 36, 56, 255, 255, 255,
     255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 83, 63, 72, 56, 63, 72, 56, 72, 56, 72, 72, 63, 63, 72, 72,
     63, 72, 72, 42, 72, 83, 125, 63, 72, 72, 72, 255, 255, 255, 255, 255},
}};

struct Switch {
  int position;
  int code;
};
constexpr Switch kMatrix0[] = {{11, 0x02}, {23, 0x04}, {24, 0x06}, {28, 0x08}, {29, 0x0A},
                               {37, 0x0C}, {39, 0x0E}, {43, 0x10}, {45, 0x12}, {47, 0x14}};
constexpr Switch kMatrix1[] = {{0, 0x16},  {2, 0x18},  {8, 0x1A},  {15, 0x1C},
                               {18, 0x1E}, {31, 0x20}, {34, 0x22}, {40, 0x24}};
constexpr Switch kMatrix2[] = {{4, 0x26},  {6, 0x28},  {10, 0x2A}, {29, 0x2C},
                               {36, 0x2E}, {37, 0x30}, {38, 0x32}, {42, 0x34}};
constexpr Switch kMatrix3[] = {{5, 0x36},  {17, 0x38}, {30, 0x3A}, {33, 0x3C},
                               {43, 0x3E}, {44, 0x40}, {45, 0x42}, {47, 0x44}};

constexpr Switch kGround[] = {{13, 0}, {14, 1}, {16, 2}, {17, 8},  {19, 3},  {22, 4},
                              {23, 5}, {24, 10}, {28, 9}, {32, 6}, {33, 7}, {35, 11}};

template <std::size_t N>
int find(const Switch (&t)[N], int position) {
  for (const auto& s : t)
    if (s.position == position) return s.code;
  return 0;
}

struct DacTable {
  std::array<std::array<int, 256>, 2> mv{};
  DacTable() {
    for (int row = 0; row < 2; ++row) {
      std::array<int, 256> lowest;
      lowest.fill(-1);
      for (int v = 0; v < 1800; ++v) {
        int c = dacCodeFor(v, row == 0 ? 0 : 1);
        if (lowest[c] < 0) lowest[c] = v;
      }
      // Fill codes that no voltage maps to by interpolation between neighbours.
      int prevCode = -1;
      for (int c = 0; c < 256; ++c) {
        if (lowest[c] < 0) continue;
        if (prevCode >= 0 && c - prevCode > 1) {
          for (int k = prevCode + 1; k < c; ++k)
            lowest[k] = lowest[prevCode] + (lowest[c] - lowest[prevCode]) * (k - prevCode) / (c - prevCode);
        }
        prevCode = c;
      }
      for (int c = 0; c < 256; ++c) {
        int v = lowest[c];
        if (v < 0) v = c < 128 ? 0 : 1800;  // below the first or above the last calibrated code
        mv[row][c] = v * 10;
      }
    }
  }
};

}  // namespace

int dacCodeFor(int v, int channel) {
  int r = channel == 0 ? 0 : 1;
  if (v <= 0) return kBase[r][0];
  int i = std::min(v / 50, 35);
  int s = kSlope[r][i];
  int code = kBase[r][i] + (10 * (v % 50) + s / 2) / s;
  return std::min(code, 255);
}

int dacMillivolts(int channel, int code) {
  static const DacTable table;  // constant data, computed once; holds no machine state
  return table.mv[channel == 0 ? 0 : 1][code & 0xFF];
}

int matrixCode(int channel, int position) {
  switch (channel) {
    case 0: return find(kMatrix0, position);
    case 1: return find(kMatrix1, position);
    case 2: return find(kMatrix2, position);
    case 3: return find(kMatrix3, position);
    default: return 0;
  }
}

bool decodeMatrixCode(int code, int& channel, int& position) {
  code &= 0xFE;
  auto look = [&](const auto& t, int c) {
    for (const auto& s : t)
      if (s.code == code) {
        channel = c;
        position = s.position;
        return true;
      }
    return false;
  };
  return look(kMatrix0, 0) || look(kMatrix1, 1) || look(kMatrix2, 2) || look(kMatrix3, 3);
}

int groundCode(int position) {
  for (const auto& s : kGround)
    if (s.position == position) return s.code;
  return 255;
}

int groundPosition(int code) {
  for (const auto& s : kGround)
    if (s.code == code) return s.position;
  return -1;
}

LevelClass levelClass(int cls) {
  static constexpr LevelClass kClasses[16] = {
      {5000, 4200}, {5000, 3600}, {5000, 3000}, {5000, 2200}, {5000, 1800}, {1800, 900},
      {2500, 1200}, {3000, 1400}, {3300, 1500}, {4000, 1500}, {5000, 1400}, {5000, 1400},
      {5000, 1400}, {5000, 1400}, {5000, 1400}, {5000, 1400}};
  return kClasses[cls & 15];
}

}  // namespace emu::electrical
