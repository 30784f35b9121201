#pragma once
// Who a PID is. The system reuses PIDs, so code that shows a process to the user and acts on
// it later pins it down by its image and start time, and acts only through a handle that was
// checked against both.
#include <QString>
#include <QtGlobal>

#include <windows.h>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

struct ProcessIdentity {
    // As the system reports it (backslashes); empty when unknown, and then not compared.
    QString imagePath;
    // Creation time in 100 ns units since 1601; 0 when unknown, and then not compared.
    quint64 startTime = 0;
};

// The full path of the image `process` runs (the handle needs query rights), up to the
// longest path the system allows; empty when it cannot be asked.
QString imagePathOfProcess(HANDLE process);

// The same for a PID; empty when the process cannot be opened or asked.
QString imagePathOfPid(DWORD pid);

// The creation time of `process` in 100 ns units; 0 when it cannot be asked.
quint64 startTimeOfProcess(HANDLE process);

// Image and start time of `pid` as they are now. False, with `identity` left empty, when the
// process cannot be opened for query.
bool readProcessIdentity(DWORD pid, ProcessIdentity *identity);

struct CheckedProcess {
    // Held only when the process could be opened and is still the expected one.
    UniqueHandle handle;
    // OpenProcess's error when the process could not be opened (ERROR_INVALID_PARAMETER: no
    // such process any more).
    DWORD openError = ERROR_SUCCESS;
    // Opened, but it runs another image or started at another time than expected.
    bool differs = false;
};

// Opens `pid` with `access` (query rights are added) and keeps the handle only while the
// process is still `expected`: the image compared without regard to case, the start time
// exactly. Acting on the returned handle acts on exactly the process that was checked.
CheckedProcess openCheckedProcess(DWORD pid, DWORD access, const ProcessIdentity &expected);

} // namespace kelvoranth::platform
