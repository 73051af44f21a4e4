// The open window's keys, close and presents, the same on every system.
#include "display/window/window_session.h"

#include "console/end_signals.h"

namespace platform::window {

void Session::Opened() {
  keyHead = keyCount = 0;
  closeRequested = closeArmed = false;
}

void Session::Closed() {
  keyCount = 0;
  dirty = false;
}

void Session::PushKey(char c) {
  if (keyCount == keys.size()) return;
  keys[(keyHead + keyCount) % keys.size()] = c;
  ++keyCount;
}

bool Session::RequestClose() {
  if (closeRequested) return false;
  closeRequested = true;
  closeArmed = true;
  return true;
}

void Session::PresentIfDirty(const Hooks& hooks) {
  if (dirty && !closeRequested) hooks.present();
}

void Session::FrameChanged(const Hooks& hooks) {
  dirty = true;
  endsignals::EndIfSignalled();
  if (!hooks.presentDue()) return;
  hooks.pump();
  PresentIfDirty(hooks);
}

bool Session::KeyPressed(const Hooks& hooks) {
  endsignals::EndIfSignalled();
  hooks.pump();
  // Whoever asks for keys looks at the picture: it is shown complete.
  PresentIfDirty(hooks);
  const bool waiting = keyCount > 0 || closeArmed;
  // After the close has been read, it comes back after one "no", so that a
  // loop that drops typed-ahead keys ends and the wait behind it still ends.
  if (!waiting && closeRequested) closeArmed = true;
  return waiting;
}

char Session::ReadKey(const Hooks& hooks) {
  endsignals::EndIfSignalled();
  hooks.pump();
  if (keyCount == 0 && !closeRequested) hooks.showKeyAwaited();
  while (keyCount == 0 && !closeRequested) {
    PresentIfDirty(hooks);
    hooks.wait();
    endsignals::EndIfSignalled();
  }
  if (keyCount > 0) {
    const char c = keys[keyHead];
    keyHead = static_cast<unsigned>((keyHead + 1) % keys.size());
    --keyCount;
    return c;
  }
  closeArmed = false;
  return CloseKey;
}

}  // namespace platform::window
