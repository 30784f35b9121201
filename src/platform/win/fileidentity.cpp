#include "platform/fileidentity.h"

#include <windows.h>

#include <QDir>

#include <string>

#include "platform/extendedlengthpath.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

FileIdentity fileIdentity(const QString &path)
{
    FileIdentity id;
    if (path.isEmpty())
        return id;
    const std::wstring native = extendedLengthPath(QDir::toNativeSeparators(QDir::cleanPath(path))).toStdWString();
    // Attribute access only: it succeeds even while another program holds the file
    // open without sharing, and it follows reparse points to the target.
    const UniqueHandle file(CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.get(), &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.index = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.valid = true;
    }
    return id;
}

} // namespace kelvoranth::platform
