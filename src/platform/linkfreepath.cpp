#include "platform/linkfreepath.h"

#include <windows.h>
#include <winternl.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/entryhold.h"
#include "platform/reparsepoint.h"
#include "platform/systemfolders.h"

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
// other reparse point (Microsoft Learn, "File Attribute Constants" and "Reparse Points"). Only
// those are opened as themselves for their tag, which tells a link from a placeholder or a
// compressed file (see reparsepoint.h).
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
    return isLinkName(QString::fromStdWString(name), attributes) ? Step::Link : Step::Plain;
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

namespace {

// The reasons a step of the way is refused for when another program changes it (see
// refusalCause), each with its end, so the cause can be told from the refusal.
QString linkReason()
{
    return QStringLiteral(" 是符号链接或重解析点, 原文件未改动");
}
QString movedReason()
{
    return QStringLiteral(" 已被其他程序移走或替换, 原文件未改动");
}
QString busyReason()
{
    return QStringLiteral(" 正被其他程序删除或重命名, 原文件未改动");
}

} // namespace

QString linkRefusal(const QString &path, const QString &link)
{
    return QStringLiteral("拒绝写入 %1: %2").arg(QDir::toNativeSeparators(path), link) + linkReason();
}

QString movedRefusal(const QString &path, const QString &step)
{
    return QStringLiteral("拒绝写入 %1: %2").arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(step)) +
           movedReason();
}

QString busyRefusal(const QString &path, const QString &step)
{
    return QStringLiteral("拒绝写入 %1: %2").arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(step)) +
           busyReason();
}

QString refusalCause(const QString &problem)
{
    for (const QString &reason : {linkReason(), movedReason(), busyReason()}) {
        if (problem.endsWith(reason))
            return problem.chopped(reason.size()) + QStringLiteral(" (changed by another program)");
    }
    return problem;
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
    // A reparse point that names another entry (see reparsepoint.h), as it is now.
    bool link = false;

    bool sameFile(const HandleFile &other) const
    {
        return known && other.known && volume == other.volume && index == other.index;
    }
};

HandleFile fileOf(HANDLE handle)
{
    HandleFile file;
    // "GetFileInformationByHandle function": the volume serial number and the file index
    // together name the file; nNumberOfLinks counts its names ("Hard Links and Junctions").
    // The attributes are the file's as they are now, not as they were at the open.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return file;
    file.known = true;
    file.volume = info.dwVolumeSerialNumber;
    file.index = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    file.names = info.nNumberOfLinks;
    file.attributes = info.dwFileAttributes;
    file.link = isLinkEntry(handle, info.dwFileAttributes);
    return file;
}

// Opens the folder `path` by its path, following what leads to it ("CreateFileW function":
// FILE_FLAG_BACKUP_SEMANTICS opens a folder); a link or junction under its own name is followed
// only where the user's folders begin, else opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) when
// `asItself`. See holdBelow for the access and sharing.
UniqueHandle openFolderByPath(const QString &path, bool asItself)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (asItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return UniqueHandle(CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
}

struct NativeOpen {
    UniqueHandle handle;
    bool created = false;
    DWORD error = ERROR_SUCCESS;
};

// "NtCreateFile function" with "OBJECT_ATTRIBUTES structure": with RootDirectory set, ObjectName
// is a name relative to the folder that handle is open on. The system looks the name up in that
// folder as the handle's own file object names it, not by the folder's path: a folder renamed,
// or its path's steps swapped for junctions since the handle was opened, changes nothing, and
// the folder itself is not looked at again as a reparse point (it is the start of the lookup,
// not a step of it). Should the held folder have been turned into a junction in place all the
// same, whatever the open does is caught by changedStep afterwards, and what it made is
// deleted through its own handle. FILE_OPEN_REPARSE_POINT opens a link or junction under the
// name as itself; FILE_SYNCHRONOUS_IO_NONALERT makes the handle one WriteFile can use without
// an OVERLAPPED, as CreateFileW's handles are ("NtCreateFile function": CreateOptions).
// Case-insensitive, as CreateFileW names are (OBJ_CASE_INSENSITIVE). Without `folder`, `name`
// is a whole path.
NativeOpen openNative(HANDLE folder, const QString &name, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG options)
{
    NativeOpen result;
    std::wstring wide = (folder ? name : QStringLiteral("\\??\\") + QDir::toNativeSeparators(name)).toStdWString();
    if (wide.empty() || wide.size() * sizeof(WCHAR) > 0xFFF0u) {
        result.error = ERROR_INVALID_NAME;
        return result;
    }
    UNICODE_STRING text;
    text.Buffer = wide.data();
    text.Length = static_cast<USHORT>(wide.size() * sizeof(WCHAR));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS opened =
        NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                     disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(opened)) {
        // "RtlNtStatusToDosError function": the Win32 error the rest of the program speaks.
        result.error = RtlNtStatusToDosError(opened);
        return result;
    }
    result.handle.reset(handle);
    result.created = status.Information == FILE_CREATED;
    return result;
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool isTaken(DWORD error)
{
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// One name inside a folder: nothing that would lead elsewhere (a separator, a stream, "..").
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

} // namespace

struct HeldWay::Steps {
    struct Held {
        UniqueHandle handle;
        // '/'-separated, as held.
        QString path;
        // Its name in the step above it; empty for a step opened by its path.
        QString name;
        HandleFile file;
    };
    std::vector<Held> held;
    // The last hold failed at a step that is not there.
    bool missing = false;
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
    m_steps->held.clear();
    m_steps->missing = false;
    const QString wanted = cleanAbsolute(folder);
    const QString named = target.isEmpty() ? wanted : target;
    const QString top = root.isEmpty() ? QString() : cleanAbsolute(root);
    if (!sameOrUnder(wanted, top)) {
        // Outside the root only the folder itself is the caller's to make; what leads to it is
        // not the program's to judge. The folder itself is held as itself: a link under its name
        // (put there by whoever may change the folder above) would lead the write elsewhere.
        if (make && stepKind(wanted) == Step::Missing)
            CreateDirectoryW(QDir::toNativeSeparators(wanted).toStdWString().c_str(), nullptr);
        return holdStart(wanted, named, problem, true);
    }
    QString step = walkStart(top);
    // Where the user's folders begin is the system's to place (a profile moved behind a link is
    // fine): followed, held, and made when missing as before.
    if (!step.isEmpty()) {
        if (make && !QFileInfo::exists(step) && !QDir().mkpath(step)) {
            *problem = QStringLiteral("无法创建目录 %1").arg(QDir::toNativeSeparators(step));
            return false;
        }
        if (!holdStart(step, named, problem, false))
            return false;
    }
    const QStringList parts = wanted.mid(step.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        step += QLatin1Char('/') + part;
        if (!holdBelow(part, step, make, named, problem))
            return false;
    }
    problem->clear();
    return true;
}

void HeldWay::keepFolderOnly()
{
    if (m_steps && m_steps->held.size() > 1)
        m_steps->held.erase(m_steps->held.begin(), m_steps->held.end() - 1);
}

bool HeldWay::missingStep() const
{
    return m_steps && m_steps->missing;
}

bool HeldWay::isHeld() const
{
    return m_steps && !m_steps->held.empty();
}

QString HeldWay::folder() const
{
    return isHeld() ? m_steps->held.back().path : QString();
}

bool HeldWay::holdStart(const QString &step, const QString &target, QString *problem, bool asItself)
{
    UniqueHandle handle = openFolderByPath(step, asItself);
    if (!handle) {
        const DWORD error = GetLastError();
        m_steps->missing = isMissing(error);
        *problem = error == ERROR_SHARING_VIOLATION ? busyRefusal(target, step)
                   : isMissing(error)               ? QStringLiteral("无法写入 %1: 文件夹 %2 不存在")
                                            .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(step))
                                      : lastErrorText(QStringLiteral("无法打开目录"), step, error);
        return false;
    }
    const HandleFile opened = fileOf(handle.get());
    if (asItself && (!opened.known || opened.link)) {
        *problem = linkRefusal(target, QDir::toNativeSeparators(step));
        return false;
    }
    if (!(opened.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *problem = QStringLiteral("无法写入 %1: %2 不是文件夹")
                       .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(step));
        return false;
    }
    m_steps->held.push_back({std::move(handle), step, QString(), opened});
    return true;
}

bool HeldWay::holdBelow(const QString &name, const QString &step, bool make, const QString &target, QString *problem)
{
    // Opened by its name in the folder held above it (by its path only where nothing is held
    // above it), as itself, so a junction there is seen and never followed; made there when
    // missing and asked for, in the same call, so nothing else can take the name in between.
    // The handle asks for a right to the folder's contents (FILE_LIST_DIRECTORY): the system
    // weighs share modes against read, write and delete access only (IoCheckShareAccess), so a
    // handle that asks for attributes alone would keep nobody out; without FILE_SHARE_DELETE no
    // other open may ask for the delete access that deleting or renaming the folder takes
    // ("CreateFileW function"), until the handle is closed. The user's programs keep reading
    // and writing in it meanwhile.
    HANDLE above = m_steps->held.empty() ? nullptr : m_steps->held.back().handle.get();
    NativeOpen opened =
        openNative(above, above ? name : step, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                   FILE_SHARE_READ | FILE_SHARE_WRITE, make ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE);
    const QString shownTarget = QDir::toNativeSeparators(target);
    const QString shownStep = QDir::toNativeSeparators(step);
    if (!opened.handle) {
        if (opened.error == ERROR_SHARING_VIOLATION) {
            // Someone holds it for deletion or a rename right now: what it is then is not known.
            *problem = busyRefusal(target, step);
            return false;
        }
        // A link to a file, or a file, under the name: not opened as a folder; told apart here.
        Entry found = Entry::Unknown;
        if (above) {
            const NativeOpen looked = openNative(above, name, FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
            const HandleFile file = looked.handle ? fileOf(looked.handle.get()) : HandleFile();
            found = !looked.handle && isMissing(looked.error)      ? Entry::Missing
                    : !file.known                                  ? Entry::Unknown
                    : file.link                                    ? Entry::Link
                    : (file.attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Folder
                                                                   : Entry::File;
        } else if (stepKind(step) == Step::Link) {
            found = Entry::Link;
        }
        if (found == Entry::Link) {
            *problem = linkRefusal(target, shownStep);
        } else if (found == Entry::File) {
            *problem = QStringLiteral("无法写入 %1: %2 不是文件夹").arg(shownTarget, shownStep);
        } else if (opened.error == ERROR_DIRECTORY && found == Entry::Folder) {
            // It was no folder when it was opened as one, and is a folder again a moment later:
            // another program exchanged what lies under the name in between.
            *problem = movedRefusal(target, step);
        } else if (isMissing(opened.error) || found == Entry::Missing) {
            m_steps->missing = true;
            *problem = QStringLiteral("无法写入 %1: 文件夹 %2 不存在").arg(shownTarget, shownStep);
        } else {
            *problem = lastErrorText(make ? QStringLiteral("无法创建目录") : QStringLiteral("无法打开目录"), step,
                                     opened.error);
        }
        return false;
    }
    const HandleFile file = fileOf(opened.handle.get());
    if (!file.known || file.link) {
        *problem = linkRefusal(target, shownStep);
        return false;
    }
    if (!(file.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *problem = QStringLiteral("无法写入 %1: %2 不是文件夹").arg(shownTarget, shownStep);
        return false;
    }
    m_steps->held.push_back({std::move(opened.handle), step, above ? name : QString(), file});
    return true;
}

HeldWay::Opened HeldWay::open(const QString &name, quint32 access, quint32 share, Open how) const
{
    Opened result;
    if (!isHeld() || !isPlainName(name)) {
        result.error = isHeld() ? ERROR_INVALID_NAME : ERROR_INVALID_HANDLE;
        return result;
    }
    HANDLE folder = m_steps->held.back().handle.get();
    // "NtCreateFile function": FILE_NON_DIRECTORY_FILE, so a folder under the name is not taken
    // for the file.
    constexpr ULONG kFile = FILE_NON_DIRECTORY_FILE;
    if (how == Open::Existing) {
        NativeOpen opened = openNative(folder, name, access, share, FILE_OPEN, kFile);
        result.file = std::move(opened.handle);
        result.error = opened.error;
        return result;
    }
    // Made new with delete access (nobody else has it open yet), or else opened as it is: a
    // file that is deleted between the two is looked for again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        NativeOpen made = openNative(folder, name, access | DELETE, share, FILE_CREATE, kFile);
        if (made.handle || how == Open::New || !isTaken(made.error)) {
            result.file = std::move(made.handle);
            result.created = static_cast<bool>(result.file);
            result.error = made.error;
            return result;
        }
        NativeOpen opened = openNative(folder, name, access, share, FILE_OPEN, kFile);
        if (opened.handle || !isMissing(opened.error)) {
            result.file = std::move(opened.handle);
            result.error = opened.error;
            return result;
        }
    }
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
}

bool HeldWay::renameInto(HANDLE file, const QString &name, bool replace, quint32 *error) const
{
    if (!isHeld() || !isPlainName(name)) {
        *error = isHeld() ? ERROR_INVALID_NAME : ERROR_INVALID_HANDLE;
        return false;
    }
    // The handle's own entry is renamed to a name in the held folder, not to a path walked
    // again. The rename replaces the entry under the name itself (a link swapped in is replaced
    // as the link, never followed); it never copies.
    return renameIntoFolder(file, m_steps->held.back().handle.get(), name, replace, error);
}

HeldWay::Entry HeldWay::entry(const QString &name) const
{
    if (!isHeld() || !isPlainName(name))
        return Entry::Unknown;
    // Attributes alone, sharing everything: a look that keeps nobody out.
    const NativeOpen looked = openNative(m_steps->held.back().handle.get(), name, FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (!looked.handle)
        return isMissing(looked.error) ? Entry::Missing : Entry::Unknown;
    const HandleFile file = fileOf(looked.handle.get());
    if (!file.known)
        return Entry::Unknown;
    if (file.link)
        return Entry::Link;
    return (file.attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Folder : Entry::File;
}

QString HeldWay::changedStep(const QString &target) const
{
    if (!isHeld())
        return QString();
    const std::vector<Steps::Held> &held = m_steps->held;
    for (size_t i = 0; i < held.size(); ++i) {
        const Steps::Held &step = held[i];
        // Where the user's folders begin is the system's to place: not looked at.
        if (i == 0 && step.name.isEmpty() && held.size() > 1)
            continue;
        // "FSCTL_SET_REPARSE_POINT control code" ([MS-FSA] 2.1.5.10.37): an open with only
        // FILE_WRITE_DATA or FILE_WRITE_ATTRIBUTES turns an empty folder into a junction where
        // it stands, neither renaming nor deleting it, so a hold without FILE_SHARE_DELETE does
        // not keep it out. The folder's attributes, asked through the held handle, say so.
        const HandleFile now = fileOf(step.handle.get());
        if (!now.known || now.link)
            return linkRefusal(target, QDir::toNativeSeparators(step.path));
        if (step.name.isEmpty() || i == 0)
            continue;
        // Its name in the folder above must still name this very folder.
        const NativeOpen looked = openNative(held[i - 1].handle.get(), step.name, FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
        const HandleFile named = looked.handle ? fileOf(looked.handle.get()) : HandleFile();
        if (named.known && named.link)
            return linkRefusal(target, QDir::toNativeSeparators(step.path));
        if (!named.sameFile(step.file))
            return movedRefusal(target, step.path);
    }
    return QString();
}

bool deleteOpenedFile(HANDLE file)
{
    // "SetFileInformationByHandle function" with FileDispositionInfo ("FILE_DISPOSITION_INFO
    // structure"): the object the handle is open on is deleted when its last handle closes,
    // wherever its path leads by then.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

namespace {

// Why the file opened as itself may not be written: a link, a folder, or a file with a second
// name (a hard link to someone else's file is no link of the kind linkOnPath sees). Empty when
// it may.
QString openedFileRefusal(HANDLE file, const QString &path)
{
    const HandleFile opened = fileOf(file);
    if (!opened.known || opened.link)
        return linkRefusal(path, QDir::toNativeSeparators(path));
    if (opened.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return QStringLiteral("拒绝写入 %1: 该名称是文件夹, 原文件未改动").arg(QDir::toNativeSeparators(path));
    // Its only name may go while it is open (another program deleting it): no name is left then.
    if (opened.names == 0)
        return QStringLiteral("拒绝写入 %1: 该文件打开后已被删除, 不再有名称").arg(QDir::toNativeSeparators(path));
    if (opened.names != 1)
        return QStringLiteral("拒绝写入 %1: 该文件另有 %2 个名称 (硬链接), 原文件未改动")
            .arg(QDir::toNativeSeparators(path))
            .arg(opened.names - 1);
    return QString();
}

// Why a name in the held folder could not be opened: a link or a folder under it, else the
// system's error.
QString openFailure(const HeldWay &way, const QString &name, const QString &path, const QString &what, DWORD error)
{
    switch (way.entry(name)) {
    case HeldWay::Entry::Link:
        return linkRefusal(path, QDir::toNativeSeparators(path));
    case HeldWay::Entry::Folder:
        return QStringLiteral("拒绝写入 %1: 该名称是文件夹, 原文件未改动").arg(QDir::toNativeSeparators(path));
    case HeldWay::Entry::Missing:
    case HeldWay::Entry::File:
    case HeldWay::Entry::Unknown:
        break;
    }
    return lastErrorText(what, path, error);
}

// A refused or failed write takes back what it made: the file goes through its own handle,
// wherever it lies by now.
void takeBack(HeldWay::Opened &opened)
{
    if (opened.created && opened.file)
        deleteOpenedFile(opened.file.get());
    opened.file.reset();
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
    if (!way.hold(target, root, true, problem))
        return false;
    // Made and held: still where it was made, and no junction.
    if (const QString changed = way.changedStep(target); !changed.isEmpty()) {
        *problem = changed;
        return false;
    }
    return true;
}

bool appendLinkFree(const QString &path, const QString &root, const QString &text, QString *problem)
{
    const QString target = cleanAbsolute(path);
    const QString name = QFileInfo(target).fileName();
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
    // Readers (an editor, a second program appending) may keep it open meanwhile.
    HeldWay::Opened file = way.open(name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    HeldWay::Open::OrCreate);
    if (!file.file) {
        *problem = openFailure(way, name, target, QStringLiteral("无法打开"), file.error);
        return false;
    }
    QString refusal = openedFileRefusal(file.file.get(), target);
    if (refusal.isEmpty())
        refusal = way.changedStep(target);
    if (!refusal.isEmpty()) {
        takeBack(file);
        *problem = refusal;
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file.file.get(), bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != static_cast<DWORD>(bytes.size())) {
        *problem = lastErrorText(QStringLiteral("无法写入"), target, GetLastError());
        return false;
    }
    problem->clear();
    return true;
}

namespace {

QString takenRefusal(const QString &path)
{
    return QStringLiteral("拒绝写入 %1: 该名称已存在, 只写新文件, 原文件未改动").arg(QDir::toNativeSeparators(path));
}

// A ':' in a file's name names one of its streams ("File Streams (Local File Systems)"), not a
// file of its own: no such name is written.
QString streamRefusal(const QString &path)
{
    return QStringLiteral("拒绝写入 %1: 名称中不能有 \":\" (它指的是文件中的数据流, 不是文件), 原文件未改动")
        .arg(QDir::toNativeSeparators(path));
}

// Writes `bytes` whole to a new file of its own beside `path`, flushed, then renamed to `path`:
// over what is there when `replace`, else only where nothing is (a name taken meanwhile, by a
// link too, is refused and left as it is).
bool writeWholeLinkFree(const QString &path, const QString &root, const QByteArray &bytes, bool replace,
                        QString *problem)
{
    const QString target = cleanAbsolute(path);
    const QString name = QFileInfo(target).fileName();
    if (name.contains(QLatin1Char(':'))) {
        *problem = streamRefusal(target);
        return false;
    }
    HeldWay way;
    if (!way.hold(QFileInfo(target).path(), root, false, problem, target))
        return false;
    // A link planted under the name keeps its place, and what it leads to is not touched.
    switch (way.entry(name)) {
    case HeldWay::Entry::Link:
        *problem = linkRefusal(target, QDir::toNativeSeparators(target));
        return false;
    case HeldWay::Entry::Missing:
        break;
    case HeldWay::Entry::File:
    case HeldWay::Entry::Folder:
    case HeldWay::Entry::Unknown:
        if (!replace) {
            *problem = takenRefusal(target);
            return false;
        }
        break;
    }
    // A new file under a name nobody has: made new, never opened where something is already.
    const QString temporaryName = name + QStringLiteral(".new-") + randomSuffix();
    const QString temporary = QFileInfo(target).path() + QLatin1Char('/') + temporaryName;
    HeldWay::Opened file = way.open(temporaryName, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, HeldWay::Open::New);
    if (!file.file) {
        *problem = lastErrorText(QStringLiteral("无法创建"), temporary, file.error);
        return false;
    }
    DWORD written = 0;
    const bool complete =
        WriteFile(file.file.get(), bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == static_cast<DWORD>(bytes.size()) && FlushFileBuffers(file.file.get());
    const DWORD writeError = GetLastError();
    if (!complete) {
        takeBack(file);
        *problem = lastErrorText(QStringLiteral("无法写入"), temporary, writeError);
        return false;
    }
    if (const QString changed = way.changedStep(target); !changed.isEmpty()) {
        takeBack(file);
        *problem = changed;
        return false;
    }
    quint32 error = 0;
    if (!way.renameInto(file.file.get(), name, replace, &error)) {
        takeBack(file);
        *problem = !replace && isTaken(error) ? takenRefusal(target)
                                              : lastErrorText(QStringLiteral("无法替换"), target, error);
        return false;
    }
    problem->clear();
    return true;
}

} // namespace

bool replaceLinkFree(const QString &path, const QString &root, const QByteArray &bytes, QString *problem)
{
    return writeWholeLinkFree(path, root, bytes, true, problem);
}

bool createLinkFree(const QString &path, const QString &root, const QByteArray &bytes, QString *problem)
{
    return writeWholeLinkFree(path, root, bytes, false, problem);
}

QString takenNameRefusal(const QString &path)
{
    const QString target = cleanAbsolute(path);
    if (QFileInfo(target).fileName().contains(QLatin1Char(':')))
        return streamRefusal(target);
    switch (stepKind(target)) {
    case Step::Missing:
        return QString();
    case Step::Link:
        return linkRefusal(target, QDir::toNativeSeparators(target));
    case Step::Plain:
        break;
    }
    return takenRefusal(target);
}

namespace {

// The refusals and failures of the way down speak of a write; a read says it was a read.
QString asReadProblem(const QString &problem)
{
    for (const auto &[write, read] : {std::pair{QStringLiteral("拒绝写入 "), QStringLiteral("拒绝读取 ")},
                                      std::pair{QStringLiteral("无法写入 "), QStringLiteral("无法读取 ")}}) {
        if (problem.startsWith(write))
            return read + problem.mid(write.size());
    }
    return problem;
}

LinkFreeRead readHeld(const QString &target, const QString &root, qint64 maxBytes, QByteArray *bytes, QString *problem,
                      qint64 *fileSize)
{
    const QString name = QFileInfo(target).fileName();
    HeldWay way;
    if (!way.hold(QFileInfo(target).path(), root, false, problem, target)) {
        // A folder on the way that is not there holds no file.
        if (way.missingStep()) {
            problem->clear();
            return LinkFreeRead::Missing;
        }
        return LinkFreeRead::Failed;
    }
    // Writers of the file (this program's own, another program appending) may keep it open.
    const HeldWay::Opened file =
        way.open(name, GENERIC_READ | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 HeldWay::Open::Existing);
    if (!file.file) {
        if (isMissing(file.error) && way.entry(name) == HeldWay::Entry::Missing)
            return LinkFreeRead::Missing;
        *problem = openFailure(way, name, target, QStringLiteral("无法读取"), file.error);
        return LinkFreeRead::Failed;
    }
    if (const QString refusal = openedFileRefusal(file.file.get(), target); !refusal.isEmpty()) {
        *problem = refusal;
        return LinkFreeRead::Failed;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.file.get(), &size)) {
        *problem = lastErrorText(QStringLiteral("无法读取"), target, GetLastError());
        return LinkFreeRead::Failed;
    }
    if (fileSize)
        *fileSize = size.QuadPart;
    if (size.QuadPart > maxBytes)
        return LinkFreeRead::TooLarge;
    // At most what the size allows: a file that grows meanwhile is read as far as it was.
    QByteArray read;
    char buffer[64 * 1024];
    while (read.size() < size.QuadPart) {
        const DWORD ask = static_cast<DWORD>(std::min<qint64>(sizeof buffer, size.QuadPart - read.size()));
        DWORD got = 0;
        if (!ReadFile(file.file.get(), buffer, ask, &got, nullptr)) {
            *problem = lastErrorText(QStringLiteral("无法读取"), target, GetLastError());
            return LinkFreeRead::Failed;
        }
        if (got == 0)
            break;
        read.append(buffer, static_cast<qsizetype>(got));
    }
    // What was read came from the folder that was held, not from one put in its place.
    if (const QString changed = way.changedStep(target); !changed.isEmpty()) {
        *problem = changed;
        return LinkFreeRead::Failed;
    }
    // And from a file that still has its one name: a second one made while it was read (a hard
    // link to it put there meanwhile) is looked for once the read is over, the last look.
    if (const QString refusal = openedFileRefusal(file.file.get(), target); !refusal.isEmpty()) {
        *problem = refusal;
        return LinkFreeRead::Failed;
    }
    *bytes = read;
    problem->clear();
    return LinkFreeRead::Read;
}

} // namespace

LinkFreeRead readLinkFree(const QString &path, const QString &root, qint64 maxBytes, QByteArray *bytes,
                          QString *problem, qint64 *size)
{
    bytes->clear();
    if (size)
        *size = 0;
    const LinkFreeRead read = readHeld(cleanAbsolute(path), root, maxBytes, bytes, problem, size);
    if (read == LinkFreeRead::Failed)
        *problem = asReadProblem(*problem);
    return read;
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
    const auto inUse = [&target] {
        return QStringLiteral("无法另存 %1: 另一个程序正在使用该文件 (未允许移动), 文件未改动")
            .arg(QDir::toNativeSeparators(target));
    };
    // The file itself with the delete access a rename takes ("FILE_RENAME_INFO structure"): a
    // program that holds it without FILE_SHARE_DELETE refuses that with a sharing violation. A
    // link is moved as the link. Never a copy and a delete, however large the file.
    const QString name = QFileInfo(target).fileName();
    const HeldWay::Opened file =
        way.open(name, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 HeldWay::Open::Existing);
    if (!file.file) {
        *error = file.error;
        *problem =
            *error == ERROR_SHARING_VIOLATION ? inUse() : lastErrorText(QStringLiteral("无法另存"), target, *error);
        return false;
    }
    if (const QString changed = way.changedStep(target); !changed.isEmpty()) {
        *error = ERROR_ACCESS_DENIED;
        *problem = changed;
        return false;
    }
    // A name that is taken (a link too) is refused.
    if (!way.renameInto(file.file.get(), QFileInfo(asideName).fileName(), false, error)) {
        *problem =
            *error == ERROR_SHARING_VIOLATION ? inUse() : lastErrorText(QStringLiteral("无法另存"), target, *error);
        return false;
    }
    problem->clear();
    return true;
}

} // namespace kelvoranth::platform
