#include "platform/hotkeykeys.h"

namespace kelvoranth::platform {

namespace {

// Virtual-key codes, values as documented.
constexpr quint32 kVkTab = 0x09;
constexpr quint32 kVkReturn = 0x0D;
constexpr quint32 kVkEscape = 0x1B;
constexpr quint32 kVkSpace = 0x20;
constexpr quint32 kVkEnd = 0x23;
constexpr quint32 kVkHome = 0x24;
constexpr quint32 kVkLeft = 0x25;
constexpr quint32 kVkUp = 0x26;
constexpr quint32 kVkRight = 0x27;
constexpr quint32 kVkDown = 0x28;
constexpr quint32 kVkF1 = 0x70;
constexpr quint32 kVkF24 = 0x87;

// X key symbols.
constexpr quint32 kXkTab = 0xff09;
constexpr quint32 kXkReturn = 0xff0d;
constexpr quint32 kXkEscape = 0xff1b;
constexpr quint32 kXkHome = 0xff50;
constexpr quint32 kXkLeft = 0xff51;
constexpr quint32 kXkUp = 0xff52;
constexpr quint32 kXkRight = 0xff53;
constexpr quint32 kXkDown = 0xff54;
constexpr quint32 kXkEnd = 0xff57;
constexpr quint32 kXkF1 = 0xffbe;

} // namespace

quint32 hotkeyModifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint32 flags = 0;
    if (modifiers & Qt::AltModifier)
        flags |= kHotkeyModAlt;
    if (modifiers & Qt::ControlModifier)
        flags |= kHotkeyModControl;
    if (modifiers & Qt::ShiftModifier)
        flags |= kHotkeyModShift;
    if (modifiers & Qt::MetaModifier)
        flags |= kHotkeyModWin;
    return flags;
}

quint32 hotkeyVirtualKey(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return quint32(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return kVkF1 + quint32(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space:
        return kVkSpace;
    case Qt::Key_Escape:
        return kVkEscape;
    case Qt::Key_Tab:
        return kVkTab;
    case Qt::Key_Return:
        return kVkReturn;
    case Qt::Key_Home:
        return kVkHome;
    case Qt::Key_End:
        return kVkEnd;
    case Qt::Key_Left:
        return kVkLeft;
    case Qt::Key_Up:
        return kVkUp;
    case Qt::Key_Right:
        return kVkRight;
    case Qt::Key_Down:
        return kVkDown;
    default:
        return 0;
    }
}

quint32 x11KeysymForVirtualKey(quint32 virtualKey)
{
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return virtualKey - 'A' + 'a';
    if (virtualKey >= '0' && virtualKey <= '9')
        return virtualKey;
    if (virtualKey >= kVkF1 && virtualKey <= kVkF24)
        return kXkF1 + (virtualKey - kVkF1);
    switch (virtualKey) {
    case kVkSpace:
        return 0x20;
    case kVkEscape:
        return kXkEscape;
    case kVkTab:
        return kXkTab;
    case kVkReturn:
        return kXkReturn;
    case kVkHome:
        return kXkHome;
    case kVkEnd:
        return kXkEnd;
    case kVkLeft:
        return kXkLeft;
    case kVkUp:
        return kXkUp;
    case kVkRight:
        return kXkRight;
    case kVkDown:
        return kXkDown;
    default:
        return 0;
    }
}

} // namespace kelvoranth::platform
