#include "platform/entryhold.h"

#include <windows.h>

#include <QDir>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace kelvoranth::platform {

bool EntryHold::open(const QString &path, quint32 *error)
{
    release();
    // "CreateFileW function": FILE_FLAG_BACKUP_SEMANTICS opens folders too, and with
    // FILE_FLAG_OPEN_REPARSE_POINT a link or junction is opened as itself. Delete access is what
    // renaming needs ("FILE_RENAME_INFO structure"); a holder without FILE_SHARE_DELETE refuses
    // it with a sharing violation, which is how a held entry is told.
    const std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
    UniqueHandle handle(CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        if (error)
            *error = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    m_directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    m_link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    m_identity.volume = information.dwVolumeSerialNumber;
    m_identity.index = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    m_identity.valid = true;
    m_handle = std::move(handle);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

void EntryHold::release()
{
    m_handle.reset();
    m_directory = false;
    m_link = false;
    m_identity = FileIdentity();
}

QString EntryHold::location() const
{
    if (!m_handle)
        return QString();
    // "GetFinalPathNameByHandleW function": the path as the system resolves it now, in the
    // "\\?\" form; too small a buffer answers the size it needs.
    std::vector<WCHAR> buffer(MAX_PATH);
    DWORD length = GetFinalPathNameByHandleW(m_handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(m_handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= buffer.size())
        return QString();
    QString path = QString::fromWCharArray(buffer.data(), static_cast<int>(length));
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path = path.mid(4);
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool EntryHold::isAt(const QString &path) const
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString now = location();
    return !now.isEmpty() && now.compare(QDir::cleanPath(QDir::fromNativeSeparators(path)), cs) == 0;
}

bool EntryHold::moveTo(const QString &target, quint32 *error)
{
    return rename(nullptr, QDir::toNativeSeparators(target), error);
}

bool EntryHold::moveInto(const EntryHold &folder, const QString &name, quint32 *error)
{
    if (!folder.m_handle) {
        if (error)
            *error = ERROR_INVALID_HANDLE;
        return false;
    }
    return rename(folder.m_handle.get(), name, error);
}

bool EntryHold::remove(quint32 *error)
{
    if (!m_handle) {
        if (error)
            *error = ERROR_INVALID_HANDLE;
        return false;
    }
    // "SetFileInformationByHandle function" with FileDispositionInfo ("FILE_DISPOSITION_INFO
    // structure"): the object the handle is open on is deleted when its last handle closes,
    // whatever its path leads to by then. The handle has the delete access this needs.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(m_handle.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    release();
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

bool EntryHold::rename(HANDLE folder, const QString &target, quint32 *error)
{
    if (!m_handle) {
        if (error)
            *error = ERROR_INVALID_HANDLE;
        return false;
    }
    // "SetFileInformationByHandle function" with FileRenameInfo ("FILE_RENAME_INFO structure"):
    // the handle's own entry is renamed, to a full path, or to a name under RootDirectory.
    const std::wstring name = target.toStdWString();
    const size_t nameBytes = name.size() * sizeof(WCHAR);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(WCHAR), 0);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, name.data(), nameBytes);
    if (!SetFileInformationByHandle(m_handle.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        if (error)
            *error = GetLastError();
        return false;
    }
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace kelvoranth::platform
