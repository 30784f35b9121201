#pragma once
// How a Qt key combination becomes a system-wide hotkey: the modifier flags and virtual-key
// code Windows registers, and the X key symbol that stands for that virtual key where the
// desktop is an X display. Pure functions, shared by both halves of the global hotkey.
#include <Qt>
#include <QtGlobal>

namespace kelvoranth::platform {

// The RegisterHotKey modifier flags, values as documented.
constexpr quint32 kHotkeyModAlt = 0x0001;
constexpr quint32 kHotkeyModControl = 0x0002;
constexpr quint32 kHotkeyModShift = 0x0004;
constexpr quint32 kHotkeyModWin = 0x0008;
// Holding the keys does not repeat the hotkey.
constexpr quint32 kHotkeyModNoRepeat = 0x4000;

// Alt, Ctrl, Shift and Meta as the flags above; the keypad modifier and any other bit add
// nothing.
quint32 hotkeyModifierFlags(Qt::KeyboardModifiers modifiers);

// The virtual-key code of a key a hotkey may use: letters, digits, space, F1 to F24, Escape,
// Tab, Return, Home, End and the four arrows. 0 for every other key.
quint32 hotkeyVirtualKey(Qt::Key key);

// The X key symbol of one of the virtual keys above (letters as their lower-case symbol);
// 0 for any other code.
quint32 x11KeysymForVirtualKey(quint32 virtualKey);

} // namespace kelvoranth::platform
