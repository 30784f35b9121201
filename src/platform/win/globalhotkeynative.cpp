// Global hotkeys through RegisterHotKey without a window: the system posts WM_HOTKEY to the
// registering thread's queue, where the toolkit's dispatcher hands it to the native event
// filters.
#include "platform/globalhotkeynative.h"

#include <windows.h>

#include "platform/hotkeykeys.h"

namespace kelvoranth::platform::hotkeynative {

static_assert(kHotkeyModAlt == MOD_ALT && kHotkeyModControl == MOD_CONTROL && kHotkeyModShift == MOD_SHIFT &&
                  kHotkeyModWin == MOD_WIN && kHotkeyModNoRepeat == MOD_NOREPEAT,
              "hotkey modifier flags");

bool add(int id, quint32 modifierFlags, quint32 virtualKey)
{
    return RegisterHotKey(nullptr, id, modifierFlags, virtualKey) != FALSE;
}

void remove(int id)
{
    UnregisterHotKey(nullptr, id);
}

KeyEvent keyEvent(int id, const QByteArray &eventType, void *message)
{
    if (eventType != "windows_generic_MSG" || !message)
        return {};
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_HOTKEY || int(msg->wParam) != id)
        return {};
    // The system reports presses only, and with MOD_NOREPEAT no repeats.
    return {KeyAction::Press, 0, false, false};
}

} // namespace kelvoranth::platform::hotkeynative
