#pragma once

#include <QString>
#include <QtGlobal>

#include <windows.h>

namespace kelvoranth::platform {

// Starts a program at the user's normal integrity (through the desktop shell), without
// waiting. False when the file does not exist or the hand-over failed.
bool launchDeElevated(const QString &path);

// The process at the other end of an accepted local-socket (pipe) connection; 0 when unknown.
DWORD namedPipeClientPid(qintptr handle);
// True only when that process runs exactly `expectedImage` (links resolved, case ignored).
bool namedPipeClientIsImage(qintptr handle, const QString &expectedImage);
// The executable file a process runs; empty when unknown (the platform half).
QString processImagePath(DWORD pid);

bool mainWindowIsForeground(quintptr window);
bool leftMouseButtonDown();
bool cursorOverOwnOrPid(DWORD pid);

} // namespace kelvoranth::platform
