// ovalone's column of the table of differences.
#include "oval/programs.h"

namespace ovalone {

using oval::Extended;

const oval::Variant Program = {
    .ScaleCm = Extended(10),
    .Xmin = worldplot::FromBits(0xBFFE, 0x91EB851EB851EB85),  // -0.57
    .Ymin = worldplot::FromBits(0xBFFE, 0xE666666666666666),  // -0.9
    .AxesAndTicks = false,
    .C = worldplot::FromBits(0x4001, 0xD000000000000000),  // 6.5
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
