#include <windows.h>

#include "platform/shellpower.h"

namespace kelvoranth::platform {

int toggleForegroundWindowTopmost()
{
    const HWND window = GetForegroundWindow();
    if (!window)
        return -1;
    const bool topmost = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (!SetWindowPos(window, topmost ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
        return -1;
    return topmost ? 0 : 1;
}

bool removeMarkOfTheWeb(const QString &path)
{
    const std::wstring stream = (path + QStringLiteral(":Zone.Identifier")).toStdWString();
    return DeleteFileW(stream.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

namespace {

bool ownNumLock()
{
    return (GetKeyState(VK_NUMLOCK) & 1) != 0;
}

// The keyboard's Num Lock state: 1 on, 0 off, -1 when it cannot be read.
//
// "GetKeyboardState function" (Win32 documentation): a thread's key state, toggle bits
// included, changes only as that thread takes keyboard messages from its own queue; a program
// in the tray takes none, so GetKeyState on its thread tells what Num Lock was when it last had
// the keyboard, not what it is. The same page: "Threads that are connected through
// AttachThreadInput share the same keyboard state". So the state is read while this thread is
// joined to the thread of the foreground window, the one keyboard input goes to, and the join
// is undone at once ("AttachThreadInput function": it fails for a thread on another desktop,
// such as the sign-in screen's, or one without a message queue; the key state is reset on
// joining). GetAsyncKeyState is no way round it ("GetAsyncKeyState function"): it tells
// whether a key is down, and its low bit means "pressed since the last call", not "toggled",
// and is not to be relied on.
int keyboardNumLock()
{
    const DWORD own = GetCurrentThreadId();
    const HWND foreground = GetForegroundWindow();
    const DWORD input = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    if (input == own)
        return ownNumLock() ? 1 : 0; // this thread has the keyboard: its state is the keyboard's
    if (input == 0 || !AttachThreadInput(own, input, TRUE))
        return -1;
    const bool on = ownNumLock();
    AttachThreadInput(own, input, FALSE);
    return on ? 1 : 0;
}

} // namespace

bool numLockOn()
{
    const int state = keyboardNumLock();
    return state < 0 ? ownNumLock() : state == 1;
}

void setNumLockOn(bool on)
{
    const int state = keyboardNumLock();
    if (state < 0 || (state == 1) == on)
        return;
    // "SetKeyboardState function": a thread's own key table does not reach the keyboard; the
    // lock keys are switched with SendInput, as key presses. "SendInput function": input goes
    // only to programs of an equal or lower integrity level (this elevated program reaches the
    // user's). The keys go to whatever has the keyboard, the sign-in screen while the session
    // is locked, so the resume guard sends them only once it is unlocked.
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_NUMLOCK;
    inputs[0].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = VK_NUMLOCK;
    inputs[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

} // namespace kelvoranth::platform
