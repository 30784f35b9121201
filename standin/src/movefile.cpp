// MoveFileExW. A move delayed until reboot is appended, as Windows does, to the REG_MULTI_SZ
// value PendingFileRenameOperations: pairs of the source and the destination in the NT form
// ("\??\C:\x", "\??\UNC\server\share\x"), the destination empty for a deletion and marked "!" when
// it replaces what is there. In one mode the source is written as current Windows 10 and 11
// builds write it, "*1\??\C:\x" (setDelayedMoveSourceForm). `kr-standin reboot` carries the list out.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "handles.h"
#include "kr_movefile.h"
#include "kr_standin.h"

namespace {

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPending[] = L"PendingFileRenameOperations";

// The NT form the system writes ("MoveFileExW function" takes the "\\?\" form and the plain one,
// which it normalises first: a plain path naming a device names it alone, "\??\nul").
QString ntPath(const QString &given)
{
    const krstandin::Win32Name name = krstandin::win32Name(given);
    if (!name.device.isEmpty())
        return QStringLiteral("\\??\\") + name.device;
    const QString path = name.path;
    if (path.isEmpty())
        return path;
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("\\\\.\\")))
        return QStringLiteral("\\??\\") + path.mid(4);
    if (path.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\??\\UNC\\") + path.mid(2);
    return QStringLiteral("\\??\\") + path;
}

std::atomic<krstandin::DelayedMoveSourceForm> g_sourceForm{krstandin::DelayedMoveSourceForm::Plain};

DWORD appendPending(const QString &source, const QString &destination, bool replace)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, nullptr, 0,
                                     KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return static_cast<DWORD>(status);
    std::vector<WCHAR> units;
    DWORD type = 0;
    DWORD size = 0;
    status = RegQueryValueExW(key, kPending, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS && type == REG_MULTI_SZ && size >= sizeof(WCHAR)) {
        units.resize(size / sizeof(WCHAR));
        status = RegQueryValueExW(key, kPending, nullptr, &type, reinterpret_cast<LPBYTE>(units.data()), &size);
        units.resize(status == ERROR_SUCCESS ? size / sizeof(WCHAR) : 0);
    } else {
        units.clear();
    }
    // Drop the list's closing NUL (only that one: a deletion's destination is an empty
    // string whose own NUL precedes it) before appending.
    if (units.size() >= 2 && units.back() == L'\0' && units[units.size() - 2] == L'\0')
        units.pop_back();
    else if (units.size() == 1)
        units.clear();
    const QString sourceText =
        (g_sourceForm.load() == krstandin::DelayedMoveSourceForm::Numbered ? QStringLiteral("*1") : QString()) +
        ntPath(source);
    const QString destinationText =
        destination.isEmpty() ? destination : (replace ? QStringLiteral("!") : QString()) + ntPath(destination);
    for (const QString &text : {sourceText, destinationText}) {
        const std::wstring wide = text.toStdWString();
        units.insert(units.end(), wide.begin(), wide.end());
        units.push_back(L'\0');
    }
    units.push_back(L'\0');
    status = RegSetValueExW(key, kPending, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(units.data()),
                            static_cast<DWORD>(units.size() * sizeof(WCHAR)));
    RegCloseKey(key);
    return static_cast<DWORD>(status);
}

} // namespace

void krstandin::setDelayedMoveSourceForm(DelayedMoveSourceForm form)
{
    g_sourceForm.store(form);
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    KR_STANDIN_FAULT("MoveFileExW", FALSE);
    if (!lpExistingFileName || !*lpExistingFileName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (krstandin::exceedsPathLimit(lpExistingFileName) || krstandin::exceedsPathLimit(lpNewFileName))
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, FALSE);
    const QString source = QString::fromWCharArray(lpExistingFileName);
    const QString destination = lpNewFileName ? QString::fromWCharArray(lpNewFileName) : QString();
    if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        // Only administrators may write the Session Manager's list.
        if (!krstandin::isElevated())
            return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
        const DWORD status = appendPending(source, destination, dwFlags & MOVEFILE_REPLACE_EXISTING);
        if (status != ERROR_SUCCESS)
            return krstandin::failWith(status, FALSE);
        krstandin::recordCall(QStringLiteral("MoveFileExW"), {{QStringLiteral("source"), source},
                                                              {QStringLiteral("destination"), destination},
                                                              {QStringLiteral("delayUntilReboot"), true}});
        return TRUE;
    }
    if (destination.isEmpty())
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QString from = QFile::decodeName(krstandin::win32Name(source).host());
    const QString to = QFile::decodeName(krstandin::win32Name(destination).host());
    if (from.isEmpty() || to.isEmpty() || !QFileInfo::exists(from))
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, FALSE);
    if (krstandin::isOpenInThisProcess(QFile::encodeName(from)) ||
        krstandin::isOpenInThisProcess(QFile::encodeName(to)) ||
        krstandin::isHeldWithoutDeleteSharing(QFile::encodeName(from), true))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    // A link is a name taken too, dangling or not; it is replaced as itself, never followed.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) || (QFileInfo(to).isDir() && !QFileInfo(to).isSymLink()))
            return krstandin::failWith(ERROR_ALREADY_EXISTS, FALSE);
        QFile::remove(to);
    }
    if (!QDir().rename(from, to))
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    return TRUE;
}
