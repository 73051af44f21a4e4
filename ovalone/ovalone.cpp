// ovalone's column of the table of differences.
#include "oval/programs.h"

namespace ovalone {

const oval::Variant Program = {
    .ScaleCm = 10.0L,
    .Xmin = -0.57L,
    .Ymin = -0.9L,
    .AxesAndTicks = false,
    .C = 6.5L,
    .N = 350,
    .Branches = {oval::Branch::Inner, oval::Branch::Inner},
    .BranchCount = 1,
    .PenWidth = "PW",
    .Line2 = "nur ein Ast der Kurve gezeichnet",
    .Line3 = "Alpha = 3 Beta = 2  C = 6.5   E = 1",
    .Line7First = "Weltgrenzen:X von ",
    .Line7Second = " Y von ",
};

}  // namespace ovalone
