#include "platform/localpeer.h"

#include "platform/deelevation.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

// The user a process's token names, as a copy of its SID; empty when unknown.
QByteArray tokenUser(HANDLE process)
{
    UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out()))
        return QByteArray();
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return QByteArray();
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return QByteArray();
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.constData());
    if (!IsValidSid(user->User.Sid))
        return QByteArray();
    const DWORD length = GetLengthSid(user->User.Sid);
    return QByteArray(static_cast<const char *>(user->User.Sid), static_cast<qsizetype>(length));
}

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
    // An elevated and an unelevated token of one user carry the same user SID.
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.get())
        return false;
    const QByteArray peer = tokenUser(process.get());
    const QByteArray own = tokenUser(GetCurrentProcess());
    return !peer.isEmpty() && peer == own;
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
