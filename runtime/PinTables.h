#pragma once
// Which socket position can be driven by which DAC channel, and which can be
// tied to ground: the routing of the module's pin drivers.

inline constexpr int kSocketPositions = 48;
inline constexpr int kDacChannels = 4;

// The code that connects a position (0-47) to a DAC channel (0-3); 0 when the
// position cannot reach that channel.
int dacConnectionCode(int channel, int position);

// The ground code of a position; 255 when it cannot be grounded.
int groundCode(int position);
