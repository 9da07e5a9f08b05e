#include "runtime/PinTables.h"

#include <array>

namespace {

struct Route {
  int position;
  int code;
};

constexpr Route kChannel0[] = {{11, 0x02}, {23, 0x04}, {24, 0x06}, {28, 0x08}, {29, 0x0A},
                               {37, 0x0C}, {39, 0x0E}, {43, 0x10}, {45, 0x12}, {47, 0x14}};
constexpr Route kChannel1[] = {{0, 0x16}, {2, 0x18}, {8, 0x1A}, {15, 0x1C}, {18, 0x1E}, {31, 0x20}, {34, 0x22}, {40, 0x24}};
constexpr Route kChannel2[] = {{4, 0x26}, {6, 0x28}, {10, 0x2A}, {29, 0x2C}, {36, 0x2E}, {37, 0x30}, {38, 0x32}, {42, 0x34}};
constexpr Route kChannel3[] = {{5, 0x36}, {17, 0x38}, {30, 0x3A}, {33, 0x3C}, {43, 0x3E}, {44, 0x40}, {45, 0x42}, {47, 0x44}};

constexpr Route kGround[] = {{13, 0}, {14, 1}, {16, 2}, {17, 8},  {19, 3}, {22, 4},
                             {23, 5}, {24, 10}, {28, 9}, {32, 6}, {33, 7}, {35, 11}};

template <std::size_t N>
int lookup(const Route (&routes)[N], int position, int none) {
  for (const Route& r : routes)
    if (r.position == position) return r.code;
  return none;
}

}  // namespace

int dacConnectionCode(int channel, int position) {
  switch (channel) {
    case 0: return lookup(kChannel0, position, 0);
    case 1: return lookup(kChannel1, position, 0);
    case 2: return lookup(kChannel2, position, 0);
    case 3: return lookup(kChannel3, position, 0);
    default: return 0;
  }
}

int groundCode(int position) { return lookup(kGround, position, 255); }
