#include "platform/localchannel.h"

namespace kelvoranth::platform {

QString localChannelAddress(const QString &name)
{
    // QLocalSocket turns a plain name into \\.\pipe\<name> itself.
    return name;
}

DWORD namedPipeServerPid(qintptr handle)
{
    if (handle == 0 || handle == -1)
        return 0;
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(handle), &pid))
        return 0;
    return pid;
}

} // namespace kelvoranth::platform
