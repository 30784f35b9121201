#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>

#include <windows.h>

namespace kelvoranth::platform {

// Starts a program at the user's normal integrity (through the desktop shell), without
// waiting. False when the file does not exist or the hand-over failed.
bool launchDeElevated(const QString &path);
// The same, with the variables of `environment` added to the user's own environment, which
// only the user's own processes can read (a command line may be seen by everyone). On Windows
// the program gets a copy of the desktop shell's unelevated token instead of going through
// Explorer, and an environment made from that token: the user's, not this elevated program's.
bool launchDeElevated(const QString &path, const QProcessEnvironment &environment);

// Shows a folder in the user's file manager, or an "http:" or "https:" address in the user's
// browser, through the desktop shell at the user's normal integrity: the elevated program never
// starts either with its administrator rights. False for a missing folder, another kind of
// address, or when the hand-over failed, with *problem in words for the user.
bool openDeElevated(const QString &target, QString *problem = nullptr);
// Shows `file` selected in a window of its folder, the same way.
bool showInFolderDeElevated(const QString &file, QString *problem = nullptr);
// Opens the recycle bin folder, the same way.
bool openRecycleBinDeElevated(QString *problem = nullptr);
// The system's own desktop shell (the Windows folder's explorer.exe) as process listings name
// its image, '/'-separated; empty when the system cannot say.
QString systemShellImage();
// True for the "http:" and "https:" addresses openDeElevated hands to the browser.
bool isWebAddress(const QString &target);

// The process at the other end of an accepted local-socket (pipe) connection; 0 when unknown.
DWORD namedPipeClientPid(qintptr handle);
// True only when that process runs exactly `expectedImage` (links resolved, case ignored).
bool namedPipeClientIsImage(qintptr handle, const QString &expectedImage);
// The executable file a process runs; empty when unknown (the platform half).
QString processImagePath(DWORD pid);

bool mainWindowIsForeground(quintptr window);
// The user's primary ("left") button, also when the buttons are swapped for the other hand.
bool leftMouseButtonDown();
bool cursorOverOwnOrPid(DWORD pid);

// The virtual key of the user's primary button. GetAsyncKeyState reads the physical buttons,
// not the logical ones they are mapped to ("GetAsyncKeyState function", Win32 documentation),
// so with swapped buttons (SM_SWAPBUTTON) the user's primary button is the physical right one.
inline int primaryButtonKey(bool buttonsSwapped)
{
    return buttonsSwapped ? VK_RBUTTON : VK_LBUTTON;
}

} // namespace kelvoranth::platform
