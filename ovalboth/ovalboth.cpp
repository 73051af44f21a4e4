// ovalboth's column of the table of differences.
#include "oval/programs.h"

namespace ovalboth {

using oval::Extended;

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

}  // namespace ovalboth
