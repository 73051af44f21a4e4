// Location units of the operations that write to the plot channel, printed as
// the first group of the runtime error report ("Runtime error NNN at UUUU:SSSS.").
// The second group is the step: the number of the checked write or console
// call within the operation, counted from 1 in the order the operation makes them.
#pragma once

#include <cstdint>

namespace worldplot::loc {
inline constexpr uint16_t SelectPlotDevice = 0x0001;  // 1 close the old channel, 2 open
inline constexpr uint16_t PlotterReset = 0x0002;      // 1 ESC "E", 2 ESC "%0B"
inline constexpr uint16_t PlotterSetup = 0x0003;      // 1 set-up commands, 2 "RO90", 3 a resumed plot's state
inline constexpr uint16_t ClosePlot = 0x0004;         // 1 "SP0;", 2 ESC "E", 3 write-out before the key wait
inline constexpr uint16_t PlotterMoveTo = 0x0005;     // 1 "PU;PA" x "," y ";"
inline constexpr uint16_t PlotterLineTo = 0x0006;     // 1 "SP" pen ";", 2 "PD;PA" x "," y ";"
inline constexpr uint16_t PlotterRect = 0x0007;       // 1 "PU" (its move and lines report as their own)
inline constexpr uint16_t DrawFrame = 0x0008;
inline constexpr uint16_t DrawAxes = 0x0009;
inline constexpr uint16_t DrawTicks = 0x000A;
inline constexpr uint16_t WriteTextBlock = 0x000B;
inline constexpr uint16_t PlotWriteText = 0x000C;  // 1 the text
inline constexpr uint16_t PlotPrompt = 0x000D;     // 1 ClrScr, 2-3 line ends, 4 request, 5 line end,
                                                   // 6 example, 7 read line
inline constexpr uint16_t ExitFlush = 0x000E;      // 1 the last block of a disk file at program end,
                                                   // 2 the close of the target
inline constexpr uint16_t WorldText = 0x000F;      // 1 "SP" pen ";", 2 "SI" size ";LB" text ETX ";"
                                                   // (its move reports as its own)
inline constexpr uint16_t SecondThread = 0x0010;   // 1 a call on a second thread while another holds the library
}  // namespace worldplot::loc
