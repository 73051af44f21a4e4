// Location units of the operations that write to the plot channel.
#pragma once

#include <cstdint>

namespace worldplot::loc {
inline constexpr uint16_t ClosePlot = 0x0004;
inline constexpr uint16_t DrawFrame = 0x0008;
inline constexpr uint16_t DrawAxes = 0x0009;
inline constexpr uint16_t DrawTicks = 0x000A;
inline constexpr uint16_t WriteTextBlock = 0x000B;
}  // namespace worldplot::loc
