#include "platform/exclusivefile.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include "platform/linkfreepath.h"
#include "platform/reparsepoint.h"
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

ExclusiveFile::Result ExclusiveFile::hold(const HeldWay &folder, const QString &name, QString *error)
{
    release();
    const QString native = QDir::toNativeSeparators(folder.folder() + QLatin1Char('/') + name);
    // "CreateFileW function" / "NtCreateFile function": share mode 0 keeps every other open that
    // asks for data or delete access out until this handle is closed (they fail with
    // ERROR_SHARING_VIOLATION), and the system closes it when the process ends. Opened as
    // itself, a symbolic link or junction planted under the name is the link, so it is seen
    // below and nothing of the link's choosing is created or held.
    HeldWay::Opened file = folder.open(name, GENERIC_READ | FILE_READ_ATTRIBUTES, 0, HeldWay::Open::OrCreate);
    if (!file.file) {
        if (file.error == ERROR_SHARING_VIOLATION)
            return Result::InUse;
        *error = folder.entry(name) == HeldWay::Entry::Link
                     ? linkRefusal(native, native)
                     : QStringLiteral("无法打开 %1: Windows 错误 %2").arg(native).arg(file.error);
        return Result::Failed;
    }
    // "GetFileInformationByHandle function": a second name (a hard link the user made to a
    // file of the system's) would have us hold that file closed to everyone else.
    BY_HANDLE_FILE_INFORMATION information{};
    QString refusal;
    if (!GetFileInformationByHandle(file.file.get(), &information) ||
        isLinkEntry(file.file.get(), information.dwFileAttributes))
        refusal = linkRefusal(native, native);
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || information.nNumberOfLinks != 1)
        refusal = QStringLiteral("%1 不是普通文件, 或另有其他名称 (硬链接)").arg(native);
    else
        refusal = folder.changedStep(native);
    if (!refusal.isEmpty()) {
        if (file.created)
            deleteOpenedFile(file.file.get());
        *error = refusal;
        return Result::Failed;
    }
    m_handle = reinterpret_cast<qintptr>(file.file.release());
    return Result::Held;
}

ExclusiveFile::Result ExclusiveFile::hold(const QString &path, QString *error)
{
    release();
    const QString clean = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    HeldWay folder;
    if (!folder.hold(QFileInfo(clean).path(), QString(), false, error, clean))
        return Result::Failed;
    return hold(folder, QFileInfo(clean).fileName(), error);
}

} // namespace kelvoranth::platform
