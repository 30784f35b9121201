// Global hotkeys through RegisterHotKey on a message-only window of the GUI thread.
//
// Registered without a window, a hotkey's WM_HOTKEY is posted to the thread's queue
// ("RegisterHotKey function"). Such a message belongs to no window, DispatchMessage cannot
// deliver it, and it is lost while the thread runs a modal loop ("PostThreadMessage
// function"): moving or sizing a window, a menu, a system dialog. Posted to a window, it is
// dispatched by every message loop.
// In the toolkit's own loop the message first passes the application's native event filters,
// where the hotkey's filter takes it and it is not dispatched further; a modal loop that is not
// the toolkit's dispatches it to the window, whose procedure hands it to the same filters. So
// each press reaches the hotkey's filter exactly once, whichever loop runs.
#include "platform/globalhotkeynative.h"

#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QSet>

#include "platform/hotkeykeys.h"
#include "platform/win/messagewindow.h"

namespace kelvoranth::platform::hotkeynative {

static_assert(kHotkeyModAlt == MOD_ALT && kHotkeyModControl == MOD_CONTROL && kHotkeyModShift == MOD_SHIFT &&
                  kHotkeyModWin == MOD_WIN && kHotkeyModNoRepeat == MOD_NOREPEAT,
              "hotkey modifier flags");

namespace {

// The identifiers registered on the window. A press of any other (one unregistered meanwhile)
// is dropped at the window: no filter of ours waits for it, and in the toolkit's loop the
// filters have seen it already.
QSet<int> &registeredIds()
{
    static QSet<int> ids;
    return ids;
}

MessageWindow *s_window = nullptr;

// A press that reached the window: a modal loop dispatched it, so the filters have not seen it.
bool onWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    if (message != WM_HOTKEY)
        return false;
    *result = 0;
    if (!registeredIds().contains(int(wParam)))
        return true;
    MSG msg = {};
    msg.hwnd = s_window->handle();
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(GetMessageTime());
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        qintptr ignored = 0;
        dispatcher->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &msg, &ignored);
    }
    return true;
}

// The window the hotkeys are registered on: made with the first registration, on the GUI
// thread (the only one that registers), and kept for the life of the process.
HWND hotkeyWindow()
{
    if (!s_window)
        s_window = new MessageWindow(MessageWindow::Kind::MessageOnly, L"KelvoRanth hotkeys", &onWindowMessage);
    return s_window->handle();
}

} // namespace

bool add(int id, quint32 modifierFlags, quint32 virtualKey)
{
    const HWND window = hotkeyWindow();
    if (!window)
        return false; // the window's creation left its reason as the last error
    if (!RegisterHotKey(window, id, modifierFlags, virtualKey))
        return false;
    registeredIds().insert(id);
    return true;
}

void remove(int id)
{
    registeredIds().remove(id);
    UnregisterHotKey(hotkeyWindow(), id);
}

KeyEvent keyEvent(int id, const QByteArray &eventType, void *message)
{
    if (eventType != "windows_generic_MSG" || !message)
        return {};
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_HOTKEY || int(msg->wParam) != id)
        return {};
    // The system reports presses only, and with MOD_NOREPEAT no repeats. The press is taken
    // (not passed on), which is what keeps it from being dispatched to the window as well.
    return {KeyAction::Press, 0, false, false};
}

} // namespace kelvoranth::platform::hotkeynative
