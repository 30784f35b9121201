#include "platform/systemfolders.h"

#include <windows.h>

#include <shlobj.h>

#include <QDir>

#include <vector>

#include "platform/desktopusertoken.h"

namespace kelvoranth::platform {

namespace {

using FolderCall = UINT(WINAPI *)(LPWSTR, UINT);

QString knownFolderFor(KnownFolder folder, HANDLE token);

QString folderFrom(FolderCall call)
{
    const UINT needed = call(nullptr, 0);
    if (needed == 0)
        return QString();
    std::vector<WCHAR> buffer(needed + 1);
    const UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), static_cast<int>(length)));
}

} // namespace

QString windowsFolder()
{
    // "GetSystemWindowsDirectoryW function" (Win32 documentation): the shared Windows folder
    // of a multi-user system. GetWindowsDirectoryW answers a private folder of each user on a
    // Remote Desktop host unless the program is linked terminal-server aware; the programs are
    // (cmake/KrWindows.cmake), and this call does not depend on it.
    return folderFrom(&GetSystemWindowsDirectoryW);
}

QString systemFolder()
{
    return folderFrom(&GetSystemDirectoryW);
}

QString knownFolder(KnownFolder folder)
{
    return knownFolderFor(folder, nullptr);
}

QString desktopUserFolder(KnownFolder folder)
{
    UniqueHandle token;
    if (desktopUserToken(&token))
        return userFolderOf(folder, token.get());
    // No desktop shell runs (it has ended, or no one is at the desktop): nothing names a user
    // other than this program's own, whose folders no other user's program can move. A shell
    // whose token is refused (an elevation with another account's password) names another
    // user, whose folders stay unknown.
    if (GetLastError() == ERROR_NOT_FOUND)
        return userFolderOf(folder, nullptr);
    return QString();
}

QString roamingDataFolder()
{
    // No desktop shell, or one whose token is refused (another account's password elevated
    // this program): this program's own user's folders, which no other user's program moves.
    UniqueHandle token;
    const HANDLE user = desktopUserToken(&token) ? token.get() : nullptr;
    const QString roaming = userFolderOf(KnownFolder::RoamingAppData, user);
    if (!roaming.isEmpty())
        return roaming;
    const QString profile = userFolderOf(KnownFolder::Profile, user);
    return profile.isEmpty() ? QString() : profile + QStringLiteral("/AppData/Roaming");
}

QString userFolderOf(KnownFolder folder, HANDLE token)
{
    const QString path = knownFolderFor(folder, token);
    switch (folder) {
    case KnownFolder::ProgramData:
    case KnownFolder::ProgramFiles:
    case KnownFolder::ProgramFilesX86:
    case KnownFolder::Profile:
        // The machine's, or from the machine's list of profiles: no user moves them.
        return path;
    case KnownFolder::LocalAppData:
    case KnownFolder::RoamingAppData:
        break;
    }
    return liesBelow(path, knownFolderFor(KnownFolder::Profile, token)) ? path : QString();
}

bool liesBelow(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // Windows paths: a backslash separates, whichever host runs the code.
    const QString cleanPath = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString cleanFolder = QDir::cleanPath(QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString prefix = cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder : cleanFolder + QLatin1Char('/');
    return cleanPath.size() > prefix.size() && cleanPath.startsWith(prefix, Qt::CaseInsensitive);
}

namespace {

QString knownFolderFor(KnownFolder folder, HANDLE token)
{
    const KNOWNFOLDERID *id = nullptr;
    switch (folder) {
    case KnownFolder::ProgramData:
        id = &FOLDERID_ProgramData;
        break;
    case KnownFolder::ProgramFiles:
        id = &FOLDERID_ProgramFiles;
        break;
    case KnownFolder::ProgramFilesX86:
        id = &FOLDERID_ProgramFilesX86;
        break;
    case KnownFolder::LocalAppData:
        id = &FOLDERID_LocalAppData;
        break;
    case KnownFolder::RoamingAppData:
        id = &FOLDERID_RoamingAppData;
        break;
    case KnownFolder::Profile:
        id = &FOLDERID_Profile;
        break;
    }
    PWSTR path = nullptr;
    // "SHGetKnownFolderPath function": with a token, the folder of the user it names (opened
    // with TOKEN_QUERY and TOKEN_IMPERSONATE); a null token asks for the caller's own.
    if (!id || FAILED(SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, token, &path)) || !path) {
        if (path)
            CoTaskMemFree(path);
        return QString();
    }
    const QString result = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return result;
}

} // namespace

} // namespace kelvoranth::platform
