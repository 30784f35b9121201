#include "platform/localpeer.h"

#include "platform/channelsecurity.h"
#include "platform/deelevation.h"
#include "platform/win/tokenuser.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

DWORD peerPid(HANDLE pipe)
{
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return 0;
    ULONG pid = 0;
    const BOOL known =
        (flags & PIPE_SERVER_END) ? GetNamedPipeClientProcessId(pipe, &pid) : GetNamedPipeServerProcessId(pipe, &pid);
    return known ? pid : 0;
}

} // namespace

bool localPeerIsDesktopUser(qintptr handle)
{
    if (handle == 0 || handle == -1)
        return false;
    const DWORD pid = peerPid(reinterpret_cast<HANDLE>(handle));
    if (pid == 0)
        return false;
    // An elevated and an unelevated token of one user carry the same user SID; and when
    // another user's password elevated this program, its clients run as the user at the
    // desktop.
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.get())
        return false;
    return channelAdmitsUser(processUserSid(process.get()), processUserSid(GetCurrentProcess()), interactiveUserSid());
}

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
