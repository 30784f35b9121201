#pragma once
// Processes whose end stops Windows at once: the system raises the bug check
// CRITICAL_PROCESS_DIED ("Bug Check 0xEF: CRITICAL_PROCESS_DIED", Windows driver documentation)
// and everything the user has not saved is lost. The program holds the
// debug privilege, so nothing but this check stands between a click (or an AI client's
// request) and that stop.
#include <QString>
#include <QtGlobal>

#include <windows.h>

namespace kelvoranth::platform {

// What the system says about a process's criticality.
enum class Criticality {
    NotCritical,
    Critical,
    Unknown,     // the question failed: the process is kept as if it were critical
    Unavailable, // the system has no such question (before Windows 8.1): only the images decide
};

// "IsProcessCritical function" (Win32 documentation), through a handle with query rights.
Criticality processCriticality(HANDLE process, DWORD *error = nullptr);

// True for the image of one of the session and system processes Windows cannot run
// without (smss, csrss, wininit, winlogon, services, lsass, lsaiso), by its full path in the
// system folder: a program of that name elsewhere is an ordinary program. `systemFolder` as
// process listings name it ("C:\Windows\System32", either separator).
bool isSystemProcessImage(const QString &imagePath, const QString &systemFolder);

// Why `pid` must not be ended, in words for the user; empty when it may be. PID 0 and 4 (the
// idle process and the kernel's System process), this program itself, a process the system
// marks critical (or cannot say about), and the system processes above are refused.
QString terminateRefusal(quint32 pid, quint32 ownPid, const QString &imagePath, Criticality criticality,
                         const QString &systemFolder, DWORD criticalityError = 0);

// The system folder as process listings name the images in it.
QString systemProcessFolder();

} // namespace kelvoranth::platform
