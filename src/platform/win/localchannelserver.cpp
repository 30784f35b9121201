#include "platform/localchannelserver.h"

#include <QLocalServer>

#include <windows.h>

#include <sddl.h>

#include <string>

#include "platform/localchannel.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

// The user's read and write without FILE_CREATE_PIPE_INSTANCE (FILE_APPEND_DATA): a process of
// the user that is not elevated may talk on the channel but never serve it. Full access for
// the administrators (this program, elevated) and the system.
constexpr DWORD kClientAccess = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_APPEND_DATA;

QString lastErrorText()
{
    return QStringLiteral("Windows 错误 %1").arg(GetLastError());
}

// The SID of the user this process runs as, in its string form; empty when unknown.
QString tokenUserSid()
{
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
        return QString();
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    QByteArray buffer(static_cast<int>(size), '\0');
    QString sid;
    if (size > 0 && GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            LocalFree(text);
        }
    }
    return sid;
}

} // namespace

bool listenOnLocalChannel(QLocalServer &server, const QString &name, QString *error)
{
    const QString pipeName = QStringLiteral("\\\\.\\pipe\\") + localChannelAddress(name);
    const QString user = tokenUserSid();
    if (user.isEmpty()) {
        *error = QStringLiteral("无法读取当前用户: ") + lastErrorText();
        return false;
    }
    // Medium label without write-up: a medium-integrity client may write, a lower one not.
    const QString sddl = QStringLiteral("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x%1;;;%2)S:(ML;;NW;;;ME)")
                             .arg(QString::number(kClientAccess, 16), user);
    const std::wstring wideSddl = sddl.toStdWString();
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
    UniqueHandle first(CreateNamedPipeW(wideName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0,
                                        3000, &attributes));
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (!first) {
        *error = createError == ERROR_ACCESS_DENIED || createError == ERROR_PIPE_BUSY
                     ? QStringLiteral("通道 %1 已被其他程序占用").arg(pipeName)
                     : QStringLiteral("无法创建通道 %1: Windows 错误 %2").arg(pipeName).arg(createError);
        return false;
    }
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
