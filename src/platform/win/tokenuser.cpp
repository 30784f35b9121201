#include "platform/win/tokenuser.h"

#include <QByteArray>

#include <sddl.h>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

QString processUserSid(HANDLE process)
{
    UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out()))
        return QString();
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return QString();
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return QString();
    const PSID sid = reinterpret_cast<const TOKEN_USER *>(buffer.constData())->User.Sid;
    if (!IsValidSid(sid))
        return QString();
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QString();
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

QString interactiveUserSid()
{
    // "GetShellWindow function" (Win32 documentation): the desktop window of the shell of this
    // desktop, NULL when no shell process is present. Its process runs on the token the user
    // signed in with, whichever user typed a password to elevate this program.
    const HWND shell = GetShellWindow();
    if (!shell)
        return QString();
    DWORD pid = 0;
    GetWindowThreadProcessId(shell, &pid);
    if (pid == 0)
        return QString();
    // Enough to open its token for a query ("OpenProcessToken function").
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return QString();
    return processUserSid(process.get());
}

} // namespace kelvoranth::platform
