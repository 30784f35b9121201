#include "platform/localpeer.h"

#include "platform/deelevation.h"

namespace kelvoranth::platform {

LocalPeerCheck checkLocalPeer(qintptr handle, const QStringList &expectedImages, int)
{
    LocalPeerCheck check;
    if (handle == 0 || handle == -1)
        return check;
    const HANDLE pipe = reinterpret_cast<HANDLE>(handle);
    // The system records the client's and the server's process when the pipe is opened and
    // created; a process cannot change the program it runs, so the recorded one is the peer.
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return check;
    ULONG pid = 0;
    const BOOL known =
        (flags & PIPE_SERVER_END) ? GetNamedPipeClientProcessId(pipe, &pid) : GetNamedPipeServerProcessId(pipe, &pid);
    if (!known || pid == 0)
        return check;
    check.pid = pid;
    check.image = processImagePath(pid);
    check.trusted = !check.image.isEmpty() && isExpectedImage(check.image, expectedImages);
    return check;
}

} // namespace kelvoranth::platform
