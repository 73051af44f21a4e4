#include "ovalboth/ovalboth.h"

namespace ovalboth {

const oval::Variant Program = {
    .ScaleCm = Extended(1),
    .Xmin = Extended(-19),
    .Ymin = Extended(-9),
    .AxesAndTicks = true,
    .C = Extended(7),
    .N = 200,
    .Branches = {oval::Branch::Outer, oval::Branch::Inner},
    .BranchCount = 2,
    .PenWidth = "PW0.1",
    .Line2 = "beide Aeste der Kurve gezeichnet",
    .Line3 = "Alpha = 3 Beta = 2  C = 7   E = 1",
    .Line7First = "Weltgrenzen: X von ",
    .Line7Second = "   Y von ",
};

void SetupPlot() { oval::SetupPlot(Program); }
void DrawOval() { oval::DrawOval(Program); }
void ShowLegend() { oval::ShowLegend(Program); }
void TraceOval(Extended alpha, Extended beta, Extended c, Extended e, Extended t0, Extended t1, int16_t n) {
  oval::TraceOval(Program, alpha, beta, c, e, t0, t1, n);
}
int Main() { return oval::RunMain(Program); }

}  // namespace ovalboth
