#include "platform/revertfailure.h"

#include <windows.h>

#include <QtDebug>

#include <cstdio>
#include <cstdlib>

namespace kelvoranth::platform {

void endAfterFailedRevert(quint32 error)
{
    qCritical("[DesktopUser] RevertToSelf failed (error %u): the program ends rather than go on with the "
              "desktop user's token",
              error);
    std::fflush(stderr);
    // "TerminateProcess function": ends every thread of the process at once, so none runs on
    // with the token. Should even that fail, the runtime's abort ends it.
    TerminateProcess(GetCurrentProcess(), kRevertFailedExitCode);
    std::abort();
}

} // namespace kelvoranth::platform
