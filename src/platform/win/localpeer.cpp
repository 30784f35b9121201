#include "platform/localpeer.h"

#include <QByteArray>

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

// The last number of the integrity level's SID ("TOKEN_MANDATORY_LABEL structure",
// "GetSidSubAuthority function"); 0 with `*read` false when it cannot be read.
quint32 integrityLevel(HANDLE token, bool *read)
{
    *read = false;
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL))
        return 0;
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size))
        return 0;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL *>(buffer.constData())->Label.Sid;
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) == 0)
        return 0;
    *read = true;
    return *GetSidSubAuthority(sid, static_cast<DWORD>(*GetSidSubAuthorityCount(sid) - 1));
}

} // namespace

ProcessStanding processStanding(DWORD pid)
{
    ProcessStanding standing;
    if (pid == 0)
        return standing;
    // Enough to open a process's token for a query ("OpenProcessToken function"); a process of
    // another user, or one of higher integrity than ours, refuses it and stays unknown.
    UniqueHandle opened;
    HANDLE process = GetCurrentProcess();
    if (pid != GetCurrentProcessId()) {
        opened.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!opened)
            return standing;
        process = opened.get();
    }
    UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out()))
        return standing;
    // "TOKEN_ELEVATION structure": TokenIsElevated is nonzero for an elevated token.
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size))
        return standing;
    bool levelRead = false;
    const quint32 level = integrityLevel(token.get(), &levelRead);
    const QString user = processUserSid(process);
    if (!levelRead || user.isEmpty())
        return standing;
    standing.known = true;
    standing.user = user;
    standing.elevated = elevation.TokenIsElevated != 0;
    standing.integrity = level;
    return standing;
}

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
