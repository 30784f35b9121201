// The file unlocker's deletion at the next start of the system.
//
// Windows carries out what is marked (the Session Manager's PendingFileRenameOperations) early in
// its next start, as SYSTEM, and follows every link on the way. What the unlocker is asked to
// delete mostly lies in folders the user's own programs can change: they could swap a folder on
// the way for a junction to a system folder while the mark waits. So an item is marked where it
// is only when nobody but the administrators can remove, rename or take over any step of its
// path (that works for a file another program holds open, too). Otherwise it is moved first,
// each file and each folder on its own, into a folder only the administrators can write, and
// marked there: every marked path is then that folder and one name in it. A moved folder keeps
// its owner and permissions ("How permissions are handled when you copy and move files and
// folders"), so no moved folder keeps anything marked inside it; the folders and links, emptied
// or moved out of the way, are deleted at once. Every move goes through a handle of the entry
// itself, opened where a link on the way would show, so a swap during the batch moves nothing
// of the system's.
#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <functional>

#include "inventory/fileunlockservice.h"
#include "inventory/fileunlockservice_p.h"
#include "platform/adminfolder.h"
#include "platform/entryhold.h"
#include "platform/fileidentity.h"
#include "platform/linkfreepath.h"
#include "platform/pathwalk.h"
#include "platform/restartmanager.h"
#include "platform/systemfolders.h"

namespace kelvoranth {

namespace {

using Level = FileUnlockService::OpLevel;
using unlockdetail::winErrorString;

// The root of the path's drive or share as written ("C:/", "//server/share"), else "/".
QString lexicalRoot(const QString &cleanPath)
{
    if (cleanPath.size() >= 3 && cleanPath.at(1) == QLatin1Char(':') && cleanPath.at(2) == QLatin1Char('/'))
        return cleanPath.left(3);
    if (cleanPath.startsWith(QLatin1String("//"))) {
        const qsizetype server = cleanPath.indexOf(QLatin1Char('/'), 2);
        const qsizetype share = server < 0 ? -1 : cleanPath.indexOf(QLatin1Char('/'), server + 1);
        return share < 0 ? cleanPath : cleanPath.left(share);
    }
    return QStringLiteral("/");
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Everything under `folder`, deepest first: its files, then each sub-folder with its own
// contents, then the folder itself. A symbolic link, junction or mount point is an entry of its
// own and never followed (told by its attributes: Qt does not call a junction a link).
void collectDepthFirst(const QString &folder, QStringList *entries, int *files, int *folders)
{
    const QFileInfoList children =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    QStringList subfolders;
    for (const QFileInfo &child : children) {
        const QString path = child.absoluteFilePath();
        if (child.isDir() && !platform::isLinkOrReparsePoint(path)) {
            subfolders.append(path);
            continue;
        }
        entries->append(path);
        ++*files;
    }
    for (const QString &subfolder : std::as_const(subfolders)) {
        collectDepthFirst(subfolder, entries, files, folders);
        entries->append(subfolder);
        ++*folders;
    }
}

QStringList childNames(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Folders only the administrators can write, one per volume, that take what a batch moves out
// of the way before marking it.
class PendingDeleteFolders
{
public:
    // The folder for items on the volume of `parent` (a folder, '/'-separated), as the system
    // names it; empty, with the reason in *problem, when there is none.
    QString folderFor(const QString &parent, QString *problem)
    {
        const platform::FileIdentity volume = platform::fileIdentity(parent);
        if (!volume.valid) {
            *problem = QStringLiteral("无法读取所在的卷");
            return QString();
        }
        const auto known = m_folders.constFind(volume.volume);
        if (known != m_folders.constEnd())
            return known.value();
        // The program's folder under ProgramData when the item lies on the system's volume
        // (the one the updater uses), else a folder of the program's own at the root of the
        // item's volume; both made with the administrators-only protection, and used only when
        // the system reads that protection back.
        const QString programData = platform::knownFolder(platform::KnownFolder::ProgramData);
        const bool systemVolume = !programData.isEmpty() && platform::fileIdentity(programData).volume == volume.volume;
        const QString base = systemVolume ? programData + QStringLiteral("/KelvoRanth")
                                          : lexicalRoot(parent) + QStringLiteral("KelvoRanth-PendingDelete");
        QString created = platform::createAdminFolder(base, QStringLiteral("pending-delete-"), problem);
        if (!created.isEmpty()) {
            for (const QString &folder : {base, created}) {
                const QString unsafe = platform::adminFolderProblem(folder);
                if (!unsafe.isEmpty()) {
                    *problem = QStringLiteral("%1 不是仅管理员可写的文件夹 (%2)").arg(native(folder), unsafe);
                    created.clear();
                    break;
                }
            }
        }
        if (!created.isEmpty() && platform::fileIdentity(created).volume != volume.volume) {
            *problem = QStringLiteral("在该卷上无法建立仅管理员可写的文件夹");
            created.clear();
        }
        // Named as the system resolves it, so that where a moved entry lands can be compared
        // with where the system says it is.
        if (!created.isEmpty()) {
            platform::EntryHold held;
            quint32 error = 0;
            const QString resolved = held.open(created, &error) ? held.location() : QString();
            if (resolved.isEmpty()) {
                *problem = QStringLiteral("无法打开 %1 (%2)").arg(native(created), winErrorString(error));
                created.clear();
            } else {
                m_order.append(created);
                created = resolved;
            }
        }
        if (created.isEmpty()) {
            *problem = QStringLiteral("没有可用的仅管理员可写的待删除文件夹: %1").arg(*problem);
            return QString();
        }
        m_folders.insert(volume.volume, created);
        return created;
    }

    // The folders made, in the order they were made.
    const QStringList &folders() const { return m_order; }

private:
    QHash<quint64, QString> m_folders;
    QStringList m_order;
};

// One file, folder or link of an item moved out of the way: where it came from, and where it
// is in the administrators' folder.
struct MovedEntry {
    int parent = -1; // the folder entry it was found in; -1: the item itself
    QString name;    // its name there
    QString shown;   // the name the user knows it by, in native separators
    QString staged;  // its own place directly in the administrators' folder; empty until moved
    bool directory = false;
    bool link = false;
};

// A step of an item's path that someone besides the administrators can change, and who.
struct UnsafeStep {
    QString path;
    QString who;
};

class Batch
{
public:
    Batch(const std::function<void(const QString &, Level)> &log, const FileUnlockService::RemoverCheck &remover)
        : m_log(log), m_remover(remover)
    {}

    void schedule(const QString &path);
    FileUnlockService::RebootDeleteOutcome finish();

private:
    void refuse(const QString &shown, const QString &why)
    {
        m_log(QStringLiteral("无法标记重启后删除 \"%1\": %2").arg(shown, why), Level::Error);
        ++m_outcome.failed;
    }
    void refuseHeld(const QString &shown, bool folder, const QStringList &held, const QStringList &heldShown,
                    const UnsafeStep &unsafe);
    static QString holdersOf(const QStringList &paths);
    UnsafeStep firstUnsafeStep(const QString &clean) const;
    UnsafeStep firstUnsafeBelow(const QString &folder) const;
    void markInPlace(const QString &clean, const QString &shown);
    void stage(const QString &clean, const QString &shown, const UnsafeStep &unsafe);
    bool flatten(int folder, const QString &pending, QList<MovedEntry> *entries, int *heldEntry, QString *why);
    bool rollBack(QList<MovedEntry> *entries, const QString &clean);
    QString currentPath(const QList<MovedEntry> &entries, int index, const QString &clean) const;
    QString stagedPath(const QString &pending, const QString &name);
    QStringList heldBelow(const QString &folder) const;
    bool refusedAsHeldInside(const QString &clean, const QString &shown, const UnsafeStep &unsafe);

    std::function<void(const QString &, Level)> m_log;
    FileUnlockService::RemoverCheck m_remover;
    PendingDeleteFolders m_pending;
    FileUnlockService::RebootDeleteOutcome m_outcome;
    int m_moved = 0;
};

DWORD markForDeletion(const QString &path)
{
    const std::wstring name = native(path).toStdWString();
    return MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? DWORD(ERROR_SUCCESS) : GetLastError();
}

void Batch::schedule(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    const QString parent = QFileInfo(clean).path();
    // The item itself may be a link; only the link goes then.
    const QString link = platform::linkOnPath(parent, lexicalRoot(clean));
    if (!link.isEmpty()) {
        refuse(path, QStringLiteral("路径中的 %1 是符号链接或重解析点, 为安全起见未移动").arg(link));
        return;
    }
    const UnsafeStep unsafe = firstUnsafeStep(clean);
    if (unsafe.path.isEmpty())
        markInPlace(clean, path);
    else
        stage(clean, path, unsafe);
}

// Every step from the root of the volume down to the item, and for a folder all it holds:
// top-down, so each step is reached through steps nobody else can change by then.
UnsafeStep Batch::firstUnsafeStep(const QString &clean) const
{
    // Every step counts alike here: what a folder gains is a new name, never one on the way.
    const platform::ChangeableStep step = platform::firstChangeableStep(
        clean, [this](const QString &path, platform::PathStep) { return m_remover(path); });
    if (step.found())
        return {step.path, step.who};
    return QFileInfo(clean).isDir() ? firstUnsafeBelow(clean) : UnsafeStep();
}

UnsafeStep Batch::firstUnsafeBelow(const QString &folder) const
{
    for (const QString &name : childNames(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        const QString who = m_remover(path);
        if (!who.isEmpty())
            return {path, who};
        if (QFileInfo(path).isDir()) {
            const UnsafeStep below = firstUnsafeBelow(path);
            if (!below.path.isEmpty())
                return below;
        }
    }
    return {};
}

// "正被 … 占用" with the Restart Manager's names for whoever holds `paths`, or without names when
// it names no one.
QString Batch::holdersOf(const QStringList &paths)
{
    platform::win::RestartManager session;
    QStringList names;
    if (session.isOpen()) {
        if (const auto listed = session.query(paths)) {
            for (const platform::win::RmProcessInfo &process : *listed) {
                const QString name = process.appName.isEmpty() ? QStringLiteral("(未命名)") : process.appName;
                names.append(QStringLiteral("%1 (PID %2)").arg(name).arg(process.pid));
            }
        }
    }
    return names.isEmpty() ? QStringLiteral("正被其他程序占用")
                           : QStringLiteral("正被 %1 占用").arg(names.join(QStringLiteral("、")));
}

void Batch::refuseHeld(const QString &shown, bool folder, const QStringList &held, const QStringList &heldShown,
                       const UnsafeStep &unsafe)
{
    const QString holders = holdersOf(held);
    QString what = QStringLiteral("它");
    if (folder) {
        what = heldShown.size() > 1
                   ? QStringLiteral("其中的 \"%1\" 等 %2 个文件 ").arg(heldShown.first()).arg(heldShown.size())
                   : QStringLiteral("其中的 \"%1\" ").arg(heldShown.value(0));
    }
    refuse(shown, QStringLiteral("%1%2, 不能移入仅管理员可写的待删除文件夹; 而路径上的 %3 普通用户的程序也能"
                                 "改动 (%4), 在原处标记不安全: 重启时系统按这个路径删除, 在那之前路径可能被换成指向系统"
                                 "文件的链接。请先用「关闭句柄(友好)」或「结束进程(强制)」让占用的程序退出, 之后就可以"
                                 "直接删除")
                      .arg(what, holders, native(unsafe.path), unsafe.who));
    m_outcome.held.append(shown);
}

void Batch::markInPlace(const QString &clean, const QString &shown)
{
    QStringList entries;
    const bool folder = QFileInfo(clean).isDir();
    if (folder) {
        int files = 0;
        int folders = 0;
        collectDepthFirst(clean, &entries, &files, &folders);
        m_log(QStringLiteral("文件夹 \"%1\" 连同其内容一并标记: %2 个文件, %3 个子文件夹")
                  .arg(shown)
                  .arg(files)
                  .arg(folders),
              Level::Info);
    } else {
        // Said plainly when the file is held: that is what marking it where it is is for.
        platform::EntryHold probe;
        quint32 error = 0;
        if (!probe.open(clean, &error) && error == ERROR_SHARING_VIOLATION)
            m_log(QStringLiteral("\"%1\" %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, 系统下次启动时"
                                 "删除它")
                      .arg(shown, holdersOf({clean})),
                  Level::Info);
    }
    entries.append(clean);
    for (const QString &entry : std::as_const(entries)) {
        const QString name = shown + native(entry.mid(clean.size()));
        const DWORD error = markForDeletion(entry);
        if (error == ERROR_SUCCESS) {
            m_log(QStringLiteral("已标记重启后删除: %1").arg(name), Level::Info);
            ++m_outcome.succeeded;
        } else {
            m_log(QStringLiteral("无法标记重启后删除 \"%1\": %2").arg(name, winErrorString(error)), Level::Error);
            ++m_outcome.failed;
        }
    }
}

QString Batch::stagedPath(const QString &pending, const QString &name)
{
    // A name of its own in the batch's folder; short, so the whole path stays within what every
    // program reads.
    QString kept = name.left(80);
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    return pending + QLatin1Char('/') + QString::number(++m_moved) + QLatin1Char('-') + kept;
}

// Where entry `index` is now: its place in the administrators' folder once moved, else its
// place in its folder, wherever that is now.
QString Batch::currentPath(const QList<MovedEntry> &entries, int index, const QString &clean) const
{
    const MovedEntry &entry = entries.at(index);
    if (!entry.staged.isEmpty())
        return entry.staged;
    if (entry.parent < 0)
        return clean;
    return currentPath(entries, entry.parent, clean) + QLatin1Char('/') + entry.name;
}

bool Batch::refusedAsHeldInside(const QString &clean, const QString &shown, const UnsafeStep &unsafe)
{
    const QStringList inside = heldBelow(clean);
    if (inside.isEmpty())
        return false;
    QStringList names;
    for (const QString &path : inside)
        names.append(shown + native(path.mid(clean.size())));
    refuseHeld(shown, true, inside, names, unsafe);
    return true;
}

QStringList Batch::heldBelow(const QString &folder) const
{
    QStringList held;
    for (const QString &name : childNames(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        platform::EntryHold probe;
        quint32 error = 0;
        if (!probe.open(path, &error)) {
            if (error == ERROR_SHARING_VIOLATION)
                held.append(path);
            continue;
        }
        if (probe.isDirectory() && !probe.isLink()) {
            probe.release();
            held.append(heldBelow(path));
        }
    }
    return held;
}

// Moves what folder entry `folder` holds, each file, link and folder on its own, into the
// administrators' folder `pending`, deepest first; every entry through a handle opened where it
// is expected and found there. False at the first entry that cannot be moved (with the index of
// an entry another program holds in *heldEntry, else the reason in *why).
bool Batch::flatten(int folder, const QString &pending, QList<MovedEntry> *entries, int *heldEntry, QString *why)
{
    const QString here = currentPath(*entries, folder, entries->first().staged);
    for (const QString &name : childNames(here)) {
        const int index = static_cast<int>(entries->size());
        MovedEntry entry;
        entry.parent = folder;
        entry.name = name;
        entry.shown = entries->at(folder).shown + QDir::separator() + name;
        entries->append(entry);
        const QString path = here + QLatin1Char('/') + name;
        platform::EntryHold held;
        quint32 error = 0;
        const auto failed = [&](const QString &reason) {
            if (error == ERROR_SHARING_VIOLATION)
                *heldEntry = index;
            else
                *why = reason;
            return false;
        };
        // Held by its handle and still the entry at `path` (not swapped for another meanwhile).
        const auto hold = [&] {
            if (!held.open(path, &error))
                return failed(QStringLiteral("无法打开其中的 \"%1\": %2").arg(entry.shown, winErrorString(error)));
            if (!held.isAt(path)) {
                error = 0;
                return failed(
                    QStringLiteral("其中的 \"%1\" 在移动时被换成了别处的内容, 为安全起见未移动").arg(entry.shown));
            }
            return true;
        };
        if (!hold())
            return false;
        (*entries)[index].directory = held.isDirectory();
        (*entries)[index].link = held.isLink();
        if (held.isDirectory() && !held.isLink()) {
            held.release();
            if (!flatten(index, pending, entries, heldEntry, why) || !hold())
                return false;
        }
        const QString staged = stagedPath(pending, name);
        if (!held.moveTo(staged, &error))
            return failed(QStringLiteral("无法将其中的 \"%1\" 移入仅管理员可写的待删除文件夹: %2")
                              .arg(entry.shown, winErrorString(error)));
        (*entries)[index].staged = staged;
    }
    return true;
}

// Puts every moved entry back where it was, into its folder's handle, each folder before what
// it held (folders were moved after their contents, so each is still in the administrators'
// folder when its contents come back). False when something stays in the administrators'
// folder; that is logged.
bool Batch::rollBack(QList<MovedEntry> *entries, const QString &clean)
{
    bool all = true;
    const auto putBack = [&](int index, const QString &folderPath) {
        MovedEntry &entry = (*entries)[index];
        platform::EntryHold moved;
        platform::EntryHold folder;
        quint32 error = ERROR_PATH_NOT_FOUND;
        const bool ok = moved.open(entry.staged, &error) && moved.isAt(entry.staged) &&
                        folder.open(folderPath, &error) && folder.isAt(folderPath) && folder.isDirectory() &&
                        moved.moveInto(folder, entry.name, &error);
        if (ok) {
            entry.staged.clear();
            return;
        }
        all = false;
        m_log(QStringLiteral("无法将 \"%1\" 移回原处 (%2), 它现在在 %3")
                  .arg(entry.shown, winErrorString(error == ERROR_SUCCESS ? DWORD(ERROR_PATH_NOT_FOUND) : error),
                       native(entry.staged)),
              Level::Error);
    };
    for (int i = 1; i < entries->size(); ++i) {
        if (!entries->at(i).staged.isEmpty())
            putBack(i, currentPath(*entries, entries->at(i).parent, clean));
    }
    if (!entries->isEmpty() && !entries->first().staged.isEmpty())
        putBack(0, QFileInfo(clean).path());
    return all;
}

void Batch::stage(const QString &clean, const QString &shown, const UnsafeStep &unsafe)
{
    // A held file inside would stop the folder's move (or, where renaming a folder does not
    // look inside, the move of that file): found before anything moves, and before the folder
    // itself is held (a handle with delete access would keep it from being listed).
    if (QFileInfo(clean).isDir() && !platform::isLinkOrReparsePoint(clean) && refusedAsHeldInside(clean, shown, unsafe))
        return;
    platform::EntryHold top;
    quint32 error = 0;
    if (!top.open(clean, &error)) {
        if (error == ERROR_SHARING_VIOLATION)
            refuseHeld(shown, false, {clean}, {shown}, unsafe);
        else
            refuse(shown, winErrorString(error));
        return;
    }
    // A link swapped in on the way since the check above would have led the open elsewhere.
    if (!top.isAt(clean)) {
        refuse(shown, QStringLiteral("它实际位于 %1, 与所给路径不符 (路径中有链接或刚被改动), 为安全起见未移动")
                          .arg(native(top.location())));
        return;
    }
    const bool folder = top.isDirectory() && !top.isLink();
    QString problem;
    const QString pending = m_pending.folderFor(QFileInfo(clean).path(), &problem);
    if (pending.isEmpty()) {
        refuse(shown, problem);
        return;
    }
    QList<MovedEntry> entries;
    MovedEntry item;
    item.name = QFileInfo(clean).fileName();
    item.shown = shown;
    item.directory = top.isDirectory();
    item.link = top.isLink();
    const QString staged = stagedPath(pending, item.name);
    if (!top.moveTo(staged, &error)) {
        top.release();
        // A folder with a held file inside cannot be renamed either.
        if (folder && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) &&
            refusedAsHeldInside(clean, shown, unsafe))
            return;
        if (!folder && error == ERROR_SHARING_VIOLATION) {
            refuseHeld(shown, false, {clean}, {shown}, unsafe);
            return;
        }
        refuse(shown, QStringLiteral("无法移入仅管理员可写的待删除文件夹: %1").arg(winErrorString(error)));
        return;
    }
    top.release();
    item.staged = staged;
    entries.append(item);

    int heldEntry = -1;
    QString why;
    if (folder && !flatten(0, pending, &entries, &heldEntry, &why)) {
        const bool back = rollBack(&entries, clean);
        if (heldEntry >= 0) {
            const MovedEntry &held = entries.at(heldEntry);
            const QString original = clean + QDir::fromNativeSeparators(held.shown.mid(shown.size()));
            if (back)
                refuseHeld(shown, true, {original}, {held.shown}, unsafe);
            else
                refuse(shown, QStringLiteral("其中的 \"%1\" 正被其他程序占用").arg(held.shown));
        } else {
            refuse(shown, why);
        }
        return;
    }
    m_log(QStringLiteral("\"%1\" 已移入本程序仅管理员可写的待删除文件夹, 重启时在那里删除").arg(shown), Level::Info);
    if (folder) {
        int files = 0;
        int folders = 0;
        for (int i = 1; i < entries.size(); ++i)
            ++(entries.at(i).directory && !entries.at(i).link ? folders : files);
        m_log(QStringLiteral("文件夹 \"%1\" 连同其内容一并标记: %2 个文件, %3 个子文件夹")
                  .arg(shown)
                  .arg(files)
                  .arg(folders),
              Level::Info);
    }

    // The files are marked, each directly in the administrators' folder; looked at once more
    // right before, as the system will meet it at boot.
    QStringList marked;
    for (const MovedEntry &entry : std::as_const(entries)) {
        if (entry.directory || entry.link)
            continue;
        const std::wstring name = native(entry.staged).toStdWString();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        DWORD error = ERROR_SUCCESS;
        if (attributes == INVALID_FILE_ATTRIBUTES)
            error = GetLastError();
        else if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
            error = ERROR_INVALID_PARAMETER;
        else
            error = markForDeletion(entry.staged);
        if (error == ERROR_SUCCESS) {
            marked.append(entry.shown);
            continue;
        }
        m_log(QStringLiteral("无法标记重启后删除 \"%1\": %2").arg(entry.shown, winErrorString(error)), Level::Error);
        ++m_outcome.failed;
        // Not all of it would go: it goes back where it was, as it was. What was marked of it
        // already names places in the administrators' folder that are empty by then.
        if (rollBack(&entries, clean))
            m_log(QStringLiteral("已将 \"%1\" 移回原处").arg(shown), Level::Warning);
        return;
    }
    for (const QString &name : std::as_const(marked)) {
        m_log(QStringLiteral("已标记重启后删除: %1").arg(name), Level::Info);
        ++m_outcome.succeeded;
    }

    // What is left, folders emptied and links moved aside, goes now: deleting a link deletes the
    // link, never what it leads to ("DeleteFileW function", "RemoveDirectoryW function").
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
        const MovedEntry &entry = entries.at(i);
        if (!entry.directory && !entry.link)
            continue;
        const std::wstring name = native(entry.staged).toStdWString();
        const bool removed = entry.directory ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str());
        if (removed) {
            m_log(entry.link ? QStringLiteral("已删除链接 (只删除链接本身): %1").arg(entry.shown)
                             : QStringLiteral("已删除清空后的文件夹: %1").arg(entry.shown),
                  Level::Info);
            ++m_outcome.succeeded;
            continue;
        }
        // Something was put into it meanwhile: it stays in the administrators' folder, unmarked,
        // and nothing marked lies below it.
        m_log(QStringLiteral("无法删除 \"%1\" (%2), 它留在本程序的待删除文件夹中, 未标记")
                  .arg(entry.shown, winErrorString(GetLastError())),
              Level::Warning);
        ++m_outcome.failed;
    }
}

FileUnlockService::RebootDeleteOutcome Batch::finish()
{
    // The batch's folders go at boot too, once what they hold is gone; one left empty goes now.
    for (const QString &folder : m_pending.folders()) {
        const std::wstring name = native(folder).toStdWString();
        if (!QDir(folder).isEmpty() || !RemoveDirectoryW(name.c_str()))
            markForDeletion(folder);
    }
    m_log(QStringLiteral("延迟删除完成:成功 %1 / 失败 %2").arg(m_outcome.succeeded).arg(m_outcome.failed),
          m_outcome.failed > 0 ? Level::Warning : Level::Info);
    return m_outcome;
}

} // namespace

void FileUnlockService::setRemoverCheck(RemoverCheck check)
{
    m_remover = check ? std::move(check) : RemoverCheck(&platform::entryRemover);
}

FileUnlockService::RebootDeleteOutcome FileUnlockService::scheduleDeleteOnReboot(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    Batch batch([this](const QString &message, OpLevel level) { emit operationLog(message, level); }, m_remover);
    for (const QString &path : paths)
        batch.schedule(path);
    return batch.finish();
}

} // namespace kelvoranth
