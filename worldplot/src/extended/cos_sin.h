// The inside of the cosine and sine, for the tests that check its second pass.
#pragma once

#include "worldplot/extended.h"

namespace worldplot::detail {

// The wide pass alone, which otherwise runs only where the first one cannot
// decide the last bit.
ExtendedBits CosSinSecondPass(ExtendedBits x, bool cosine);

}  // namespace worldplot::detail
