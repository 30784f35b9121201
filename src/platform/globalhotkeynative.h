#pragma once
// The system's half of the global hotkey: registering a chord under an identifier and
// recognising the native messages that report it. On Windows these are RegisterHotKey and
// WM_HOTKEY; on an X display a passive key grab on the root window and its key events, read
// from the toolkit's own connection. GUI thread only.
#include <QByteArray>
#include <QtGlobal>

namespace kelvoranth::platform::hotkeynative {

// Registers the chord (RegisterHotKey modifier flags, virtual-key code) under `id`. On
// failure the reason is the thread's last error: ERROR_HOTKEY_ALREADY_REGISTERED when the
// chord is held elsewhere, ERROR_NOT_SUPPORTED where there is no desktop to register with.
bool add(int id, quint32 modifierFlags, quint32 virtualKey);
void remove(int id);

enum class KeyAction { None, Press, Release };
struct KeyEvent {
    KeyAction action = KeyAction::None;
    // The server's time stamp of a key event; 0 where the system gives none.
    quint32 time = 0;
    // Whether a release is reported after each press. Where it is, holding the keys
    // reports further presses that the caller has to tell apart from new ones.
    bool releaseFollows = false;
    // Whether the toolkit should see the press too. On X it takes the time of the user's
    // last input from it, which the window manager weighs when a window then asks to be
    // activated (a hotkey that shows the window must be allowed to give it the focus).
    bool passOn = false;
};
// What one native message says about the hotkey registered under `id`: nothing (None), a
// press or a release.
KeyEvent keyEvent(int id, const QByteArray &eventType, void *message);

} // namespace kelvoranth::platform::hotkeynative
