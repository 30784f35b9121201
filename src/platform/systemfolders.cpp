#include "platform/systemfolders.h"

#include <windows.h>

#include <shlobj.h>

#include <QDir>

#include <vector>

namespace kelvoranth::platform {

namespace {

using FolderCall = UINT(WINAPI *)(LPWSTR, UINT);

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
    if (!id || FAILED(SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path)) || !path) {
        if (path)
            CoTaskMemFree(path);
        return QString();
    }
    const QString result = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return result;
}

} // namespace kelvoranth::platform
