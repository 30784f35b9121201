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

bool numLockOn()
{
    return (GetKeyState(VK_NUMLOCK) & 1) != 0;
}

void setNumLockOn(bool on)
{
    if (numLockOn() == on)
        return;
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
