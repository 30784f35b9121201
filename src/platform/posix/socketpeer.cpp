#include "platform/posix/socketpeer.h"

#include <sys/socket.h>

namespace kelvoranth::platform {

DWORD socketPeerPid(int fd)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return 0;
    return credentials.pid > 0 ? static_cast<DWORD>(credentials.pid) : 0;
}

} // namespace kelvoranth::platform
