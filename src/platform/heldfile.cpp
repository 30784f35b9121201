#include "platform/heldfile.h"

#include <windows.h>

#include <QDir>

#include <string>

namespace kelvoranth::platform {

bool FileHold::hold(const QString &path, quint32 *error)
{
    release();
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Reading only, and sharing reading only: no FILE_SHARE_WRITE and no FILE_SHARE_DELETE, so
    // every later open for writing, deleting or renaming fails with a sharing violation.
    m_handle.reset(CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_handle) {
        if (error)
            *error = GetLastError();
        return false;
    }
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

void FileHold::release()
{
    m_handle.reset();
}

} // namespace kelvoranth::platform
