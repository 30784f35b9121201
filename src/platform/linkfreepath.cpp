#include "platform/linkfreepath.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <string>
#include <vector>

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

namespace {

QString lastErrorText(const QString &what, const QString &path, DWORD error)
{
    return QStringLiteral("%1 %2 (lastError=%3)").arg(what, QDir::toNativeSeparators(path)).arg(error);
}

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

// Opens the folder `path` to hold it: "CreateFileW function": FILE_FLAG_BACKUP_SEMANTICS opens
// a folder, FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction planted under the name as
// itself (so it is seen, never followed), and without FILE_SHARE_DELETE no other open may ask
// for the delete access that deleting or renaming the folder takes, until the handle is closed.
// The user's programs keep reading and writing in it meanwhile. The handle asks for a right to
// the folder's contents (FILE_LIST_DIRECTORY): the system weighs share modes against read, write
// and delete access only (IoCheckShareAccess), so a handle that asks for attributes alone would
// keep nobody out.
UniqueHandle openFolderStep(const QString &path, bool asItself)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    return UniqueHandle(CreateFileW(
        name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (asItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0u), nullptr));
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

struct HeldWay::Steps {
    std::vector<UniqueHandle> handles;
};

HeldWay::HeldWay() : m_steps(std::make_unique<Steps>())
{}
HeldWay::~HeldWay() = default;
HeldWay::HeldWay(HeldWay &&) noexcept = default;
HeldWay &HeldWay::operator=(HeldWay &&) noexcept = default;

bool HeldWay::hold(const QString &folder, const QString &root, bool make, QString *problem, const QString &target)
{
    if (!m_steps)
        m_steps = std::make_unique<Steps>();
    m_steps->handles.clear();
    const QString wanted = cleanAbsolute(folder);
    const QString named = target.isEmpty() ? wanted : target;
    const QString top = root.isEmpty() ? QString() : cleanAbsolute(root);
    if (!sameOrUnder(wanted, top)) {
        // Outside the root only the folder itself is the caller's to make; what leads to it is
        // not the program's to judge.
        if (make && stepKind(wanted) == Step::Missing)
            CreateDirectoryW(QDir::toNativeSeparators(wanted).toStdWString().c_str(), nullptr);
        return holdStep(wanted, false, false, named, problem);
    }
    QString step = walkStart(top);
    // Where the user's folders begin is the system's to place (a profile moved behind a link is
    // fine): followed, held, and made when missing as before.
    if (!step.isEmpty()) {
        if (make && !QFileInfo::exists(step) && !QDir().mkpath(step)) {
            *problem = QStringLiteral("无法创建目录 %1").arg(QDir::toNativeSeparators(step));
            return false;
        }
        if (!holdStep(step, false, false, named, problem))
            return false;
    }
    const QStringList parts = wanted.mid(step.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        step += QLatin1Char('/') + part;
        if (!holdStep(step, true, make, named, problem))
            return false;
    }
    problem->clear();
    return true;
}

void HeldWay::keepFolderOnly()
{
    if (m_steps && m_steps->handles.size() > 1)
        m_steps->handles.erase(m_steps->handles.begin(), m_steps->handles.end() - 1);
}

bool HeldWay::isHeld() const
{
    return m_steps && !m_steps->handles.empty();
}

bool HeldWay::holdStep(const QString &step, bool asItself, bool make, const QString &target, QString *problem)
{
    UniqueHandle handle = openFolderStep(step, asItself);
    if (!handle && make && isMissing(GetLastError())) {
        // Made in the held folder above it. CreateDirectoryW never follows a link at the name
        // ("CreateDirectoryW function": ERROR_ALREADY_EXISTS): whatever took the name first is
        // opened and looked at below.
        const std::wstring name = QDir::toNativeSeparators(step).toStdWString();
        if (!CreateDirectoryW(name.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *problem = lastErrorText(QStringLiteral("无法创建目录"), step, GetLastError());
            return false;
        }
        handle = openFolderStep(step, asItself);
    }
    if (!handle) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) {
            // Someone holds it for deletion or a rename right now: what it is then is not known.
            *problem = QStringLiteral("拒绝写入 %1: %2 正被其他程序删除或重命名, 原文件未改动")
                           .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(step));
        } else if (asItself && stepKind(step) == Step::Link) {
            *problem = linkRefusal(target, QDir::toNativeSeparators(step));
        } else {
            *problem = isMissing(error) ? QStringLiteral("无法写入 %1: 文件夹 %2 不存在")
                                              .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(step))
                                        : lastErrorText(QStringLiteral("无法打开目录"), step, error);
        }
        return false;
    }
    const HandleFile opened = fileOf(handle.get());
    if (asItself && (!opened.known || (opened.attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        *problem = linkRefusal(target, QDir::toNativeSeparators(step));
        return false;
    }
    if (!(opened.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *problem = QStringLiteral("无法写入 %1: %2 不是文件夹")
                       .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(step));
        return false;
    }
    m_steps->handles.push_back(std::move(handle));
    return true;
}

namespace {

// A file of the program's folders opened as itself, in a folder held with its whole way: what
// a link planted under its name leads to is never opened, nor created.
UniqueHandle openFileAsItself(const QString &path, DWORD access, DWORD share, DWORD disposition)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    return UniqueHandle(CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Why the file opened as itself may not be written: a link, a folder, or a file with a second
// name (a hard link to someone else's file is no link of the kind linkOnPath sees). Empty when
// it may.
QString openedFileRefusal(HANDLE file, const QString &path)
{
    const HandleFile opened = fileOf(file);
    if (!opened.known || (opened.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return linkRefusal(path, QDir::toNativeSeparators(path));
    if (opened.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return QStringLiteral("拒绝写入 %1: 该名称是文件夹, 原文件未改动").arg(QDir::toNativeSeparators(path));
    if (opened.names != 1)
        return QStringLiteral("拒绝写入 %1: 该文件另有 %2 个名称 (硬链接), 原文件未改动")
            .arg(QDir::toNativeSeparators(path))
            .arg(opened.names - 1);
    return QString();
}

QString randomSuffix()
{
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

} // namespace

bool makeFolderLinkFree(const QString &folder, const QString &root, QString *problem)
{
    const QString target = cleanAbsolute(folder);
    HeldWay way;
    return way.hold(target, root, true, problem);
}

bool appendLinkFree(const QString &path, const QString &root, const QString &text, QString *problem)
{
    const QString target = cleanAbsolute(path);
    HeldWay way;
    if (!way.hold(QFileInfo(target).path(), root, false, problem, target))
        return false;
#ifdef Q_OS_WIN
    const QByteArray bytes = QString(text).replace(QLatin1Char('\n'), QLatin1String("\r\n")).toUtf8();
#else
    const QByteArray bytes = text.toUtf8();
#endif
    // "File Access Rights Constants": with FILE_APPEND_DATA and no FILE_WRITE_DATA every write
    // lands at the end of the file, so two programs appending lose none of each other's lines.
    // Readers (an editor, a second program appending) may keep it open meanwhile. Opened as
    // itself, OPEN_ALWAYS creates nothing where a link under the name leads: the link is opened
    // (or refused) and then refused here.
    const UniqueHandle file = openFileAsItself(target, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    if (!file) {
        const DWORD error = GetLastError();
        *problem = stepKind(target) == Step::Link ? linkRefusal(target, QDir::toNativeSeparators(target))
                                                  : lastErrorText(QStringLiteral("无法打开"), target, error);
        return false;
    }
    if (const QString refusal = openedFileRefusal(file.get(), target); !refusal.isEmpty()) {
        *problem = refusal;
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != static_cast<DWORD>(bytes.size())) {
        *problem = lastErrorText(QStringLiteral("无法写入"), target, GetLastError());
        return false;
    }
    problem->clear();
    return true;
}

bool replaceLinkFree(const QString &path, const QString &root, const QByteArray &bytes, QString *problem)
{
    const QString target = cleanAbsolute(path);
    HeldWay way;
    if (!way.hold(QFileInfo(target).path(), root, false, problem, target))
        return false;
    // A link planted under the name keeps its place, and what it leads to is not touched.
    if (stepKind(target) == Step::Link) {
        *problem = linkRefusal(target, QDir::toNativeSeparators(target));
        return false;
    }
    // A new file under a name nobody has: CREATE_NEW never opens what is there, a link included.
    const QString temporary = target + QStringLiteral(".new-") + randomSuffix();
    const std::wstring temporaryName = QDir::toNativeSeparators(temporary).toStdWString();
    UniqueHandle file = openFileAsItself(temporary, GENERIC_WRITE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, CREATE_NEW);
    if (!file) {
        *problem = lastErrorText(QStringLiteral("无法创建"), temporary, GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool complete =
        WriteFile(file.get(), bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == static_cast<DWORD>(bytes.size()) && FlushFileBuffers(file.get());
    const DWORD writeError = GetLastError();
    file.reset();
    if (!complete) {
        DeleteFileW(temporaryName.c_str());
        *problem = lastErrorText(QStringLiteral("无法写入"), temporary, writeError);
        return false;
    }
    // "MoveFileExW function": the rename replaces the name's entry itself (a link swapped in
    // meanwhile is replaced, never followed); without MOVEFILE_COPY_ALLOWED nothing is copied.
    const std::wstring name = QDir::toNativeSeparators(target).toStdWString();
    if (!MoveFileExW(temporaryName.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporaryName.c_str());
        *problem = lastErrorText(QStringLiteral("无法替换"), target, error);
        return false;
    }
    problem->clear();
    return true;
}

bool moveAsideLinkFree(const QString &path, const QString &root, const QString &aside, QString *problem, quint32 *error)
{
    const QString target = cleanAbsolute(path);
    const QString asideName = cleanAbsolute(aside);
    *error = ERROR_SUCCESS;
    HeldWay way;
    if (QFileInfo(asideName).path() != QFileInfo(target).path() ||
        !way.hold(QFileInfo(target).path(), root, false, problem, target)) {
        if (problem->isEmpty())
            *problem = QStringLiteral("无法另存 %1: 目标不在同一文件夹").arg(QDir::toNativeSeparators(target));
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // "MoveFileExW function": without MOVEFILE_COPY_ALLOWED a move is a rename on the volume or
    // fails; it is never done as a copy and a delete, however large the file. Neither name is
    // followed: a link is moved as the link, and a name that is taken (a link too) is refused.
    const std::wstring from = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(asideName).toStdWString();
    if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
        *error = GetLastError();
        *problem = *error == ERROR_SHARING_VIOLATION
                       ? QStringLiteral("无法另存 %1: 另一个程序正在使用该文件 (未允许移动), 文件未改动")
                             .arg(QDir::toNativeSeparators(target))
                       : lastErrorText(QStringLiteral("无法另存"), target, *error);
        return false;
    }
    problem->clear();
    return true;
}

} // namespace kelvoranth::platform
