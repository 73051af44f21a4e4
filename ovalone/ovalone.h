// The operations of the ovalone program, for its main() and its tests.
#pragma once

#include "oval/oval.h"

namespace ovalone {

using oval::Extended;

extern const oval::Variant Program;  // this program's column of the table of differences

void SetupPlot();
void DrawOval();
void ShowLegend();
void TraceOval(Extended alpha, Extended beta, Extended c, Extended e, Extended t0, Extended t1, int16_t n);
inline void PolarToXY(Extended T, Extended R, Extended& X, Extended& Y) { oval::PolarToXY(T, R, X, Y); }
int Main();  // the main sequence; returns the exit code

}  // namespace ovalone
