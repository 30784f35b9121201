#include "platform/localchannelserver.h"

#include <QLocalServer>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/channelsecurity.h"
#include "platform/localchannel.h"
#include "platform/usersid.h"
#include "platform/win/tokenuser.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

static_assert(kChannelClientAccess == ((FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_APPEND_DATA),
              "the client rights of the channel's descriptor");

QString lastErrorText()
{
    return QStringLiteral("Windows 错误 %1").arg(GetLastError());
}

// The channel's clients ask who serves it before they say anything: checkLocalPeer opens the
// serving process for PROCESS_QUERY_LIMITED_INFORMATION and reads the program it runs. "Process
// Security and Access Rights" (Win32 documentation): a process's default DACL comes from the
// token of its creator, and for a program elevated with another user's password that token
// is the other user's, which need not grant the user at the desktop anything. That user gets this one right on this
// process, and SYNCHRONIZE, nothing more.
void letUserNameThisProcess(const QString &sid)
{
    const std::wstring text = sid.toStdWString();
    PSID binary = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &binary))
        return;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // "GetSecurityInfo function" / "SetEntriesInAclW function" / "SetSecurityInfo function":
    // the present entries stay, the new one is merged in.
    if (GetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) == ERROR_SUCCESS) {
        EXPLICIT_ACCESSW grant{};
        grant.grfAccessPermissions = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
        grant.grfAccessMode = GRANT_ACCESS;
        grant.grfInheritance = NO_INHERITANCE;
        grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        grant.Trustee.TrusteeType = TRUSTEE_IS_USER;
        grant.Trustee.ptstrName = static_cast<LPWSTR>(binary);
        PACL updated = nullptr;
        if (SetEntriesInAclW(1, &grant, dacl, &updated) == ERROR_SUCCESS) {
            SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, updated,
                            nullptr);
            LocalFree(updated);
        }
        LocalFree(descriptor);
    }
    LocalFree(binary);
}

} // namespace

bool listenOnLocalChannel(QLocalServer &server, const QString &name, QString *error)
{
    const QString pipeName = QStringLiteral("\\\\.\\pipe\\") + localChannelAddress(name);
    const QString user = currentUserSid();
    if (user.isEmpty()) {
        *error = QStringLiteral("无法读取当前用户: ") + lastErrorText();
        return false;
    }
    // Over-the-shoulder elevation: a standard user typed an administrator's password, so this
    // program runs as the administrator while the clients run as the user at the desktop.
    const QString interactive = interactiveUserSid();
    const std::wstring wideSddl = channelSecurityDescriptor(user, interactive).toStdWString();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wideSddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        *error = QStringLiteral("无法建立通道的安全描述符: ") + lastErrorText();
        return false;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // The first instance fixes the pipe's security for every later one, and fails when someone
    // already owns the name: a running desktop program, or a stranger waiting for our clients.
    const std::wstring wideName = pipeName.toStdWString();
    // PIPE_REJECT_REMOTE_CLIENTS ("CreateNamedPipeW") for this instance; the descriptor's deny
    // entry for network logons covers the toolkit's instances, which do not set it.
    UniqueHandle first(CreateNamedPipeW(wideName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                        PIPE_UNLIMITED_INSTANCES, 0, 0, 3000, &attributes));
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (!first) {
        *error = createError == ERROR_ACCESS_DENIED || createError == ERROR_PIPE_BUSY
                     ? QStringLiteral("通道 %1 已被其他程序占用").arg(pipeName)
                     : QStringLiteral("无法创建通道 %1: Windows 错误 %2").arg(pipeName).arg(createError);
        return false;
    }
    if (isSidText(interactive) && interactive.compare(user, Qt::CaseInsensitive) != 0)
        letUserNameThisProcess(interactive);
    const bool listening = server.listen(pipeName);
    // Closed early, on purpose: the server's own instances keep the pipe (and its security)
    // alive from here on, and the first one never serves a client.
    first.reset();
    if (!listening) {
        *error = server.errorString();
        return false;
    }
    return true;
}

} // namespace kelvoranth::platform
