// Keyboard internals that other files of the platform use. Not installed.
#pragma once

namespace platform::keyboard {

// Drops the test key script set by testing::ScriptKeys: keys come from the
// window or standard input again. ResetGraphics calls it.
void DropKeyScript();

}  // namespace platform::keyboard
