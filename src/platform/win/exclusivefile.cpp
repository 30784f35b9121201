#include "platform/exclusivefile.h"

#include <QDir>

#include <windows.h>

#include <string>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

ExclusiveFile::~ExclusiveFile()
{
    release();
}

void ExclusiveFile::release()
{
    if (m_handle != kNone) {
        UniqueHandle owned(reinterpret_cast<HANDLE>(m_handle));
        m_handle = kNone;
    }
}

ExclusiveFile::Result ExclusiveFile::hold(const QString &path, QString *error)
{
    release();
    const QString native = QDir::toNativeSeparators(path);
    const std::wstring name = native.toStdWString();
    // "CreateFileW function": share mode 0 keeps every other open that asks for data or
    // delete access out until this handle is closed (they fail with ERROR_SHARING_VIOLATION),
    // and the system closes it when the process ends. FILE_FLAG_OPEN_REPARSE_POINT opens a
    // symbolic link or junction planted under the name itself rather than what it points at,
    // so it is seen below and nothing of the link's choosing is created or held.
    UniqueHandle file(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD reason = GetLastError();
        if (reason == ERROR_SHARING_VIOLATION)
            return Result::InUse;
        *error = QStringLiteral("无法打开 %1: Windows 错误 %2").arg(native).arg(reason);
        return Result::Failed;
    }
    // "GetFileInformationByHandle function": a second name (a hard link the user made to a
    // file of the system's) would have us hold that file closed to everyone else.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        information.nNumberOfLinks != 1) {
        *error = QStringLiteral("%1 不是普通文件, 或另有其他名称 (硬链接)").arg(native);
        return Result::Failed;
    }
    m_handle = reinterpret_cast<qintptr>(file.release());
    return Result::Held;
}

} // namespace kelvoranth::platform
