// The two programs' tables of differences, for their main() and their tests.
// Each table is defined in its program's folder and linked from that
// program's table library (ovalboth_table, ovalone_table).
#pragma once

#include "oval/oval.h"

namespace ovalboth {
extern const oval::Variant Program;  // both branches, 1 cm per unit, axes and ticks
}  // namespace ovalboth

namespace ovalone {
extern const oval::Variant Program;  // the inner branch, 10 cm per unit, frame only
}  // namespace ovalone
