#include "platform/linkfreepath.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "platform/systemfolders.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

bool sameOrUnder(const QString &path, const QString &root)
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (root.isEmpty())
        return false;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.compare(root, cs) == 0 || path.startsWith(prefix, cs);
}

enum class Step { Missing, Plain, Link };

// GetFileAttributesW reports the attributes of the name itself, not of what a link points at:
// FILE_ATTRIBUTE_REPARSE_POINT is set for symbolic links, junctions, mount points and every
// other reparse point (Microsoft Learn, "File Attribute Constants" and "Reparse Points"), so no
// handle has to be opened with FILE_FLAG_OPEN_REPARSE_POINT to tell.
Step stepKind(const QString &path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a name that is not there is harmless; one that cannot be looked at may be
        // anything.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Step::Missing : Step::Link;
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Step::Link : Step::Plain;
}

} // namespace

// Where the folders that are the user's to shape begin above `top`: the user's profile, as the
// system names it, or else the home folder; what lies above it is the system's to place (a
// profile moved to another volume behind a link is fine). `top` itself when it lies in neither.
QString userOwnedStart(const QString &top)
{
    // The desktop user's profile first: the program's data folder lies there even when another
    // account's password elevated it.
    for (const QString &candidate :
         {desktopUserFolder(KnownFolder::Profile), knownFolder(KnownFolder::Profile), QDir::homePath()}) {
        const QString folder = candidate.isEmpty() ? QString() : cleanAbsolute(candidate);
        if (!folder.isEmpty() && liesBelow(top, folder))
            return folder;
    }
    return QString();
}

namespace {

// Where the walk down to a path under `top` begins (not looked at itself): the user's profile,
// or outside every profile the folder that holds `top`. Without a trailing separator.
QString walkStart(const QString &top)
{
    QString start = userOwnedStart(top);
    if (start.isEmpty())
        start = QFileInfo(top).path();
    return start.endsWith(QLatin1Char('/')) ? start.chopped(1) : start;
}

} // namespace

QString linkOnPath(const QString &path, const QString &root)
{
    const QString target = cleanAbsolute(path);
    const QString top = root.isEmpty() ? QString() : cleanAbsolute(root);
    if (!sameOrUnder(target, top))
        return stepKind(target) == Step::Link ? QDir::toNativeSeparators(target) : QString();

    // Every step from the user's profile down, the data folder itself included: any of them
    // may have been swapped for a junction by the user's own programs. Outside the profile the
    // walk begins at the data folder.
    QString step = walkStart(top);
    const QStringList parts = target.mid(step.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        step += QLatin1Char('/') + part;
        switch (stepKind(step)) {
        case Step::Link:
            return QDir::toNativeSeparators(step);
        case Step::Missing:
            // Nothing below a missing step exists yet; what the writer creates is its own.
            return QString();
        case Step::Plain:
            break;
        }
    }
    return QString();
}

bool isLinkOrReparsePoint(const QString &path)
{
    return stepKind(cleanAbsolute(path)) == Step::Link;
}

QString linkRefusal(const QString &path, const QString &link)
{
    return QStringLiteral("拒绝写入 %1: %2 是符号链接或重解析点, 原文件未改动")
        .arg(QDir::toNativeSeparators(path), link);
}

bool makeFolderLinkFree(const QString &folder, const QString &root, QString *problem)
{
    const QString target = cleanAbsolute(folder);
    const QString top = root.isEmpty() ? QString() : cleanAbsolute(root);
    if (const QString link = linkOnPath(target, top); !link.isEmpty()) {
        *problem = linkRefusal(target, link);
        return false;
    }
    const auto failed = [&](const QString &step) {
        *problem = QStringLiteral("无法创建目录 %1").arg(QDir::toNativeSeparators(step));
        return false;
    };
    if (!sameOrUnder(target, top)) {
        // Outside the root only the folder itself is the caller's to make.
        if (stepKind(target) == Step::Missing && !QDir().mkdir(target))
            return failed(target);
        problem->clear();
        return true;
    }
    QString step = walkStart(top);
    // Where the user's folders begin is the system's to place; a missing one is made as before.
    if (!step.isEmpty() && !QFileInfo::exists(step) && !QDir().mkpath(step))
        return failed(step);
    const QStringList parts = target.mid(step.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        step += QLatin1Char('/') + part;
        Step kind = stepKind(step);
        if (kind == Step::Missing) {
            // Made in the folder looked at a moment ago. A link planted on the way since then
            // leaves at most this one empty folder where it leads: the whole way is looked at
            // again before anything is made below it.
            if (!QDir().mkdir(step) && stepKind(step) == Step::Missing)
                return failed(step);
            if (const QString link = linkOnPath(step, top); !link.isEmpty()) {
                *problem = linkRefusal(target, link);
                return false;
            }
            kind = stepKind(step);
        }
        if (kind == Step::Link) {
            *problem = linkRefusal(target, QDir::toNativeSeparators(step));
            return false;
        }
        if (!QFileInfo(step).isDir())
            return failed(step);
    }
    problem->clear();
    return true;
}

namespace {

// What a handle names, as BY_HANDLE_FILE_INFORMATION has it.
struct HandleFile {
    bool known = false;
    DWORD volume = 0;
    quint64 index = 0;
    DWORD names = 0;
    DWORD attributes = 0;
};

HandleFile fileOf(HANDLE handle)
{
    HandleFile file;
    // "GetFileInformationByHandle function": the volume serial number and the file index
    // together name the file; nNumberOfLinks counts its names ("Hard Links and Junctions").
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return file;
    file.known = true;
    file.volume = info.dwVolumeSerialNumber;
    file.index = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    file.names = info.nNumberOfLinks;
    file.attributes = info.dwFileAttributes;
    return file;
}

// The file `path` names now, looked up afresh.
HandleFile fileAt(const std::wstring &path)
{
    const UniqueHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle ? fileOf(handle.get()) : HandleFile{};
}

QString lastErrorText(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2 (lastError=%3)").arg(what, QDir::toNativeSeparators(path)).arg(GetLastError());
}

} // namespace

bool appendLinkFree(const QString &path, const QString &root, const QString &text, QString *problem)
{
    const QString target = cleanAbsolute(path);
    if (const QString link = linkOnPath(target, root); !link.isEmpty()) {
        *problem = linkRefusal(target, link);
        return false;
    }
#ifdef Q_OS_WIN
    const QByteArray bytes = QString(text).replace(QLatin1Char('\n'), QLatin1String("\r\n")).toUtf8();
#else
    const QByteArray bytes = text.toUtf8();
#endif
    const std::wstring name = QDir::toNativeSeparators(target).toStdWString();
    // "File Access Rights Constants": with FILE_APPEND_DATA and no FILE_WRITE_DATA every write
    // lands at the end of the file, so two programs appending lose none of each other's lines.
    // Readers (an editor, a second program appending) may keep it open meanwhile.
    const UniqueHandle file(CreateFileW(name.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
    if (!file) {
        *problem = lastErrorText(QStringLiteral("无法打开"), target);
        return false;
    }
    // A link planted between the look and the open was followed by it: the file opened must be
    // the one the path names now, with no link on the way, and the file's only name. (An empty
    // file the open made where such a link led stays: nothing is written to it.)
    const HandleFile opened = fileOf(file.get());
    const HandleFile named = fileAt(name);
    if (const QString link = linkOnPath(target, root); !link.isEmpty()) {
        *problem = linkRefusal(target, link);
        return false;
    }
    if (!opened.known || !named.known || opened.volume != named.volume || opened.index != named.index ||
        (opened.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        *problem = QStringLiteral("拒绝写入 %1: 打开的不是该路径所指的文件, 原文件未改动")
                       .arg(QDir::toNativeSeparators(target));
        return false;
    }
    if (opened.names != 1) {
        *problem = QStringLiteral("拒绝写入 %1: 该文件另有 %2 个名称 (硬链接), 原文件未改动")
                       .arg(QDir::toNativeSeparators(target))
                       .arg(opened.names - 1);
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != static_cast<DWORD>(bytes.size())) {
        *problem = lastErrorText(QStringLiteral("无法写入"), target);
        return false;
    }
    problem->clear();
    return true;
}

} // namespace kelvoranth::platform
