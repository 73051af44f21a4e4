// The graphics operations' own state, as far as the rest of the platform
// and its test hooks need it. Not installed.
#pragma once

namespace platform::graphics {

// Back to the start state: graphics closed without finishing any adapter,
// the adapter choice forgotten, the frame cleared.
void Reset();

}  // namespace platform::graphics
