#include "platform/fileidentity.h"

#include <windows.h>

#include <QDir>

#include <string>

namespace kelvoranth::platform {

namespace {

// Paths past MAX_PATH need the extended-length prefix for the wide API.
std::wstring extendedPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (native.size() >= MAX_PATH - 12 && !native.startsWith(QLatin1String("\\\\?\\"))) {
        if (native.startsWith(QLatin1String("\\\\")))
            native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
        else if (native.size() > 2 && native.at(1) == QLatin1Char(':'))
            native = QLatin1String("\\\\?\\") + native;
    }
    return native.toStdWString();
}

} // namespace

FileIdentity fileIdentity(const QString &path)
{
    FileIdentity id;
    if (path.isEmpty())
        return id;
    const std::wstring native = extendedPath(path);
    // Attribute access only: it succeeds even while another program holds the file
    // open without sharing, and it follows reparse points to the target.
    HANDLE file = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return id;
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileInformationByHandle(file, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.index = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.valid = true;
    }
    CloseHandle(file);
    return id;
}

} // namespace kelvoranth::platform
