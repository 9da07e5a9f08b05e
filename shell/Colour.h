#pragma once
// Colours of the shell's views; `face` stands for the system's button-face
// colour, which only the front end knows.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool face = false;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kButtonFace{0, 0, 0, true};
inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kSlate{90, 90, 110};
inline constexpr Rgb kCyan{0, 255, 255};
inline constexpr Rgb kWorkGreen{0, 128, 0};
inline constexpr Rgb kGrey{127, 127, 127};
inline constexpr Rgb kWhite{255, 255, 255};
