#pragma once
// Control interface of the stand-in's Service Control Manager, for the kr-standin command
// and tests. Product code never includes this header.
//
// Configuration lives where Windows keeps it (HKLM\SYSTEM\CurrentControlSet\Services\<name>);
// the run state (current state, process id, whether the service takes a stop) lives in
// "<root>/scm/state.json", shared by every process that uses the same root.
#include <QString>

#include <functional>

#include "kr_wintypes.h"

namespace krstandin::scm {

struct RunState {
    DWORD state = 1; // SERVICE_STOPPED …
    DWORD pid = 0;
    bool acceptsStop = true;
};

// The settled state of a service (pending states that have run their time are over).
// False when no such service is configured.
bool runState(const QString &name, RunState *out);
// Puts a service into `state` directly, without its dependencies. Active states get a
// made-up process id unless `pid` is given (drivers always run with id 0). False when no
// such service is configured.
bool setRunState(const QString &name, DWORD state, DWORD pid = 0);
bool setAcceptsStop(const QString &name, bool accepts);

// How long START_PENDING and STOP_PENDING last before they settle (shared through the
// root; 300 ms unless set). 0 makes starts and stops take effect at once.
void setPendingMs(int ms);

// Starts every automatic service as at boot (dependencies first); services that cannot
// start stay stopped. The sample machine boots on its first SCM use.
void boot();

// Runs `hook` once, right after the next enumeration call that answered ERROR_MORE_DATA,
// so tests can change the services between a size probe and the read.
void afterNextEnumerationProbe(std::function<void()> hook);

} // namespace krstandin::scm
