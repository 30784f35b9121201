// The file unlocker's deletion at the next start of the system.
//
// Windows carries out what is marked (the Session Manager's PendingFileRenameOperations) early in
// its next start, as SYSTEM, and follows every link on the way. What the unlocker is asked to
// delete mostly lies in folders the user's own programs can change: they could swap a folder on
// the way for a junction to a system folder while the mark waits. So an item is left where it
// is only when nobody but the administrators can remove, rename or take over any step of its
// path (that works for a file another program holds open, too). Otherwise it is moved first, by
// one rename of the item itself, into a folder only the administrators can write.
//
// Either way, what no program holds goes at once: each file, link and emptied folder is deleted
// through a handle of the entry itself, opened where a link on the way would show, so a swap
// meanwhile deletes nothing of the system's ("SetFileInformationByHandle function",
// FileDispositionInfo). Only what cannot go now waits for the restart, and each such entry is
// marked on its own: every mark rewrites the whole list, so one per file of a wide folder would
// cost time that grows with the square of its size. A moved folder keeps its owner and
// permissions ("How permissions are handled when you copy and move files and folders"), so
// nothing inside a moved folder is marked: what waits is moved on its own directly into the
// administrators' folder first.
//
// The administrators' folder is written to the program's journal before anything is moved into
// it, so a run cut short (the program ended, the machine off) leaves nothing there that the next
// start of the program does not find, report and finish. It is marked itself only when something
// in it waits for the restart: a mark tells installers that a restart is due.
#include <windows.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "inventory/fileunlockservice.h"
#include "inventory/fileunlockservice_p.h"
#include "platform/adminfolder.h"
#include "platform/entryhold.h"
#include "platform/fileidentity.h"
#include "platform/folderlisting.h"
#include "platform/linkfreepath.h"
#include "platform/pathwalk.h"
#include "platform/regkey.h"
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

// A walk goes on from a folder moved directly into the administrators' folder once its path
// grows longer than this: every path the walk uses stays short whatever the depth, within what
// the system's calls take without the "\\?\" form (MAX_PATH, "Maximum Path Length Limitation").
constexpr qsizetype kDeepPathLength = 200;

// How often a long batch says how far it is.
constexpr qint64 kProgressIntervalMs = 100;

enum class Step { Into, Over, Stop };

struct Child {
    QString name;
    bool folder = false; // a real folder to walk into; never a link or junction
};

// The entries of `folder` by name; false when it cannot be listed.
bool listChildren(const QString &folder, std::vector<Child> *children)
{
    const bool listed = platform::listFolder(folder, [children](platform::FolderEntry &entry) {
        children->push_back({std::move(entry.name), entry.kind == platform::FolderEntry::Kind::Folder});
        return true;
    });
    std::sort(children->begin(), children->end(), [](const Child &a, const Child &b) { return a.name < b.name; });
    return listed;
}

// Walks what `folder` holds without recursion, so any depth is walked on any stack: `visit` sees
// each entry (its path, and whether it is a folder to walk into) before what a folder holds and
// says whether to go into it; `leave` sees each folder gone into after what it held. False, with
// the folder in *unlisted, when a folder cannot be listed: the walk ends there.
bool walkBelow(const QString &folder, const std::function<Step(const QString &, bool)> &visit,
               const std::function<void(const QString &)> &leave, QString *unlisted)
{
    struct Level {
        QString path;
        std::vector<Child> children;
        size_t next = 0;
    };
    std::vector<Level> levels(1);
    levels.back().path = folder;
    if (!listChildren(folder, &levels.back().children)) {
        *unlisted = folder;
        return false;
    }
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next == level.children.size()) {
            const QString done = std::move(level.path);
            levels.pop_back();
            if (!levels.empty() && leave)
                leave(done);
            continue;
        }
        const Child &child = level.children.at(level.next++);
        const QString path = level.path + QLatin1Char('/') + child.name;
        const bool intoFolder = child.folder;
        const Step step = visit(path, intoFolder);
        if (step == Step::Stop)
            return true;
        if (!intoFolder || step == Step::Over)
            continue;
        Level inner;
        inner.path = path;
        if (!listChildren(path, &inner.children)) {
            *unlisted = path;
            return false;
        }
        levels.push_back(std::move(inner));
    }
    return true;
}

QString randomHex()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), int(sizeof words)).toHex());
}

// The program's journal of its administrators' folders, kept under HKLM\SOFTWARE, where only the
// administrators and the system may write: a folder is written there before anything is moved
// into it and taken off once it is gone.
namespace journal {

const wchar_t kKey[] = L"SOFTWARE\\KelvoRanth\\PendingDelete";
const QString kValue = QStringLiteral("Folders");

QStringList folders()
{
    platform::RegKey key;
    QStringList list;
    if (key.open(HKEY_LOCAL_MACHINE, QString::fromWCharArray(kKey), KEY_QUERY_VALUE,
                 platform::RegKey::View::Registry64) == ERROR_SUCCESS)
        key.readMultiString(kValue, &list);
    list.removeAll(QString());
    return list;
}

LONG write(const QStringList &list)
{
    platform::RegKey key;
    LONG status = key.create(HKEY_LOCAL_MACHINE, QString::fromWCharArray(kKey), KEY_QUERY_VALUE | KEY_SET_VALUE,
                             platform::RegKey::View::Registry64);
    if (status != ERROR_SUCCESS)
        return status;
    return list.isEmpty() ? key.deleteValue(kValue) : key.writeMultiString(kValue, list);
}

LONG add(const QString &folder)
{
    QStringList list = folders();
    if (!list.contains(folder))
        list.append(folder);
    return write(list);
}

void remove(const QString &folder)
{
    QStringList list = folders();
    if (list.removeAll(folder) > 0)
        write(list);
}

} // namespace journal

// The folder itself through a handle of it, still where it was looked for; false while it
// holds anything (or was swapped).
bool removeEmptyFolder(const QString &folder)
{
    platform::EntryHold held;
    quint32 error = 0;
    return held.open(folder, &error) && held.isAt(folder) && held.remove(&error);
}

DWORD markForDeletion(const QString &path)
{
    const std::wstring name = native(path).toStdWString();
    return MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? DWORD(ERROR_SUCCESS) : GetLastError();
}

// What waits for the next start of the system to be deleted, as the Session Manager keeps it
// (pairs of "\??\" and a path, an empty destination for a deletion), '/'-separated.
QSet<QString> pendingDeletions()
{
    platform::RegKey key;
    QStringList strings;
    if (key.open(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager"),
                 KEY_QUERY_VALUE) == ERROR_SUCCESS) {
        QByteArray raw;
        DWORD type = REG_NONE;
        // Read whole: the empty destinations of deletions end a list read as ordinary strings.
        if (key.readRaw(QStringLiteral("PendingFileRenameOperations"), &type, &raw) == ERROR_SUCCESS &&
            type == REG_MULTI_SZ) {
            std::vector<WCHAR> units(size_t(raw.size()) / sizeof(WCHAR));
            std::memcpy(units.data(), raw.constData(), units.size() * sizeof(WCHAR));
            strings = QString::fromWCharArray(units.data(), qsizetype(units.size())).split(QChar(u'\0'));
        }
    }
    QSet<QString> deletions;
    for (int i = 0; i + 1 < strings.size() && !strings.at(i).isEmpty(); i += 2) {
        if (!strings.at(i + 1).isEmpty())
            continue;
        QString path = strings.at(i);
        if (path.startsWith(QLatin1String("\\??\\")))
            path = path.mid(4);
        deletions.insert(QDir::cleanPath(QDir::fromNativeSeparators(path)));
    }
    return deletions;
}

// The recovery a refusal for want of an administrators' folder offers.
QString noPendingFolderText(const QString &problem)
{
    return QStringLiteral("没有可用的仅管理员可写的待删除文件夹: %1。可以先用「关闭句柄(友好)」或「结束进程(强制)」"
                          "让占用的程序退出, 再直接删除; 如果这个卷不支持权限 (例如 FAT32、exFAT 格式的 U 盘), "
                          "只能这样做")
        .arg(problem);
}

// Folders only the administrators can write, one per volume, that take what a batch moves out
// of the way before it is deleted.
class PendingDeleteFolders
{
public:
    explicit PendingDeleteFolders(const std::function<void(const QString &, Level)> &log) : m_log(log) {}

    // The folder for items on the volume of `parent` (a folder, '/'-separated), as the system
    // names it, already in the journal; empty, with the refusal in *problem, when there is none.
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
        // item's volume.
        const QString programData = platform::knownFolder(platform::KnownFolder::ProgramData);
        const bool systemVolume = !programData.isEmpty() && platform::fileIdentity(programData).volume == volume.volume;
        const QString base = systemVolume ? programData + QStringLiteral("/KelvoRanth")
                                          : lexicalRoot(parent) + QStringLiteral("KelvoRanth-PendingDelete");
        QString created;
        // Every user may make folders in ProgramData and at a drive's root, and owns what he
        // makes: a base made before us is not ours, and is never used. Taking it over would not
        // do: a handle its maker opened before keeps the rights it was opened with, whatever the
        // permissions become ("IRP_MJ_CREATE Dispatch Routine"), and with them our folder inside
        // could be renamed and a link put in its place. A new base of a name nobody can guess is made
        // with our protection instead.
        const QString baseProblem = baseTakenProblem(base);
        if (baseProblem.isEmpty())
            created = createIn(base, volume.volume, problem);
        if (created.isEmpty() && (!baseProblem.isEmpty() || m_baseUnsafe)) {
            const QString fresh = base + QLatin1Char('-') + randomHex();
            created = createIn(fresh, volume.volume, problem);
            if (!created.isEmpty()) {
                m_log(QStringLiteral("%1 不是仅管理员可写的文件夹 (%2), 可能是其他程序抢先建立的, 未使用它; "
                                     "改用新建的仅管理员可写的文件夹 %3")
                          .arg(native(base), baseProblem.isEmpty() ? m_baseUnsafeWhy : baseProblem, native(fresh)),
                      Level::Warning);
                m_freshBases.append(fresh);
            }
        }
        if (created.isEmpty()) {
            *problem = noPendingFolderText(*problem);
            return QString();
        }
        // Written down before anything is in it: a run cut short leaves nothing there that is
        // unknown to the next start. Where the journal cannot be written (the program is not
        // elevated), nothing could be marked either: nothing moves.
        const LONG written = journal::add(created);
        if (written != ERROR_SUCCESS) {
            const std::wstring name = native(created).toStdWString();
            RemoveDirectoryW(name.c_str());
            *problem = winErrorString(DWORD(written));
            return QString();
        }
        m_order.append(created);
        m_folders.insert(volume.volume, created);
        return created;
    }

    // The folders made, in the order they were made; and the new bases made for them.
    const QStringList &folders() const { return m_order; }
    const QStringList &freshBases() const { return m_freshBases; }

private:
    // Why an existing `base` is not ours; empty when it is, or when there is none yet.
    static QString baseTakenProblem(const QString &base)
    {
        const std::wstring name = native(base).toStdWString();
        if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
            return QString();
        return platform::adminFolderProblem(base);
    }

    // A new administrators' folder in `base` (made when missing), as the system resolves it.
    QString createIn(const QString &base, quint64 volume, QString *problem)
    {
        QString created = platform::createAdminFolder(base, QStringLiteral("pending-delete-"), problem);
        if (created.isEmpty())
            return QString();
        // Read back: made as asked, and nobody changed the base between its check and now.
        for (const QString &folder : {base, created}) {
            const QString unsafe = platform::adminFolderProblem(folder);
            if (!unsafe.isEmpty()) {
                *problem = QStringLiteral("%1 不是仅管理员可写的文件夹 (%2)").arg(native(folder), unsafe);
                if (folder == base) {
                    m_baseUnsafe = true;
                    m_baseUnsafeWhy = unsafe;
                }
                return QString();
            }
        }
        if (platform::fileIdentity(created).volume != volume) {
            *problem = QStringLiteral("在该卷上无法建立仅管理员可写的文件夹");
            return QString();
        }
        // Named as the system resolves it, so that where a moved entry lands can be compared
        // with where the system says it is.
        platform::EntryHold held;
        quint32 error = 0;
        const QString resolved = held.open(created, &error) ? held.location() : QString();
        if (resolved.isEmpty())
            *problem = QStringLiteral("无法打开 %1 (%2)").arg(native(created), winErrorString(error));
        return resolved;
    }

    std::function<void(const QString &, Level)> m_log;
    QHash<quint64, QString> m_folders;
    QStringList m_order;
    QStringList m_freshBases;
    bool m_baseUnsafe = false;
    QString m_baseUnsafeWhy;
};

// A step of an item's path that someone besides the administrators can change, and who.
struct UnsafeStep {
    QString path;
    QString who;
};

// What one item came to.
struct Tally {
    int files = 0;   // deleted at once
    int folders = 0; // deleted at once, the item itself included
    int marked = 0;  // waiting for the restart
    int failed = 0;
};

class Batch
{
public:
    Batch(const std::function<void(const QString &, Level)> &log, const FileUnlockService::RemoverCheck &remover,
          const std::function<void(int, int)> &progress)
        : m_log(log), m_remover(remover), m_progress(progress), m_pending(log)
    {
        m_sinceProgress.start();
    }

    void schedule(const QString &path);
    FileUnlockService::RebootDeleteOutcome finish();
    // Finishes what an earlier run left unmarked in the administrators' folder `folder`.
    void resume(const QString &folder);

private:
    void refuse(const QString &shown, const QString &why)
    {
        m_log(QStringLiteral("无法标记重启后删除 \"%1\": %2").arg(shown, why), Level::Error);
        ++m_outcome.failed;
    }
    void refuseHeld(const QString &shown, bool folder, const QStringList &held, const QStringList &heldShown,
                    const UnsafeStep &unsafe);
    static QString holdersOf(const QStringList &paths);
    UnsafeStep firstUnsafeStep(const QString &clean);
    UnsafeStep firstUnsafeBelow(const QString &folder);
    void markInPlace(const QString &clean, const QString &shown);
    void stage(const QString &clean, const QString &shown, const UnsafeStep &unsafe);
    void takeStaged(const QString &staged, const QString &shown, const QString &pending, Tally *tally);
    void takeEntry(platform::EntryHold *held, const QString &path, const QString &shown, const QString &pending,
                   Tally *tally);
    void removeFolder(const QString &path, const QString &shown, const QString &pending, Tally *tally);
    void mark(const QString &path, const QString &shown, Tally *tally);
    void report(const QString &shown, bool folder, const Tally &tally);
    QString stagedPath(const QString &pending, const QString &name);
    QStringList heldBelow(const QString &folder);
    bool refusedAsHeldInside(const QString &clean, const QString &shown, const UnsafeStep &unsafe);
    void advance(int entries = 1);

    std::function<void(const QString &, Level)> m_log;
    FileUnlockService::RemoverCheck m_remover;
    std::function<void(int, int)> m_progress;
    PendingDeleteFolders m_pending;
    FileUnlockService::RebootDeleteOutcome m_outcome;
    int m_moved = 0;
    int m_done = 0;
    int m_total = 0;
    QElapsedTimer m_sinceProgress;
};

void Batch::advance(int entries)
{
    m_done += entries;
    m_total = std::max(m_total, m_done);
    if (m_progress && m_sinceProgress.elapsed() >= kProgressIntervalMs) {
        m_sinceProgress.restart();
        m_progress(m_done, m_total);
    }
}

void Batch::schedule(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    const QString parent = QFileInfo(clean).path();
    ++m_total;
    // The item itself may be a link; only the link goes then.
    const QString link = platform::linkOnPath(parent, lexicalRoot(clean));
    if (!link.isEmpty()) {
        refuse(path, QStringLiteral("路径中的 %1 是符号链接或重解析点, 为安全起见未移动").arg(link));
        advance();
        return;
    }
    const UnsafeStep unsafe = firstUnsafeStep(clean);
    if (unsafe.path.isEmpty())
        markInPlace(clean, path);
    else
        stage(clean, path, unsafe);
    advance();
}

// Every step from the root of the volume down to the item, and for a folder all it holds:
// top-down, so each step is reached through steps nobody else can change by then.
UnsafeStep Batch::firstUnsafeStep(const QString &clean)
{
    // Every step counts alike here: what a folder gains is a new name, never one on the way.
    const platform::ChangeableStep step = platform::firstChangeableStep(
        clean, [this](const QString &path, platform::PathStep) { return m_remover(path); });
    if (step.found())
        return {step.path, step.who};
    return QFileInfo(clean).isDir() && !platform::isLinkOrReparsePoint(clean) ? firstUnsafeBelow(clean) : UnsafeStep();
}

UnsafeStep Batch::firstUnsafeBelow(const QString &folder)
{
    UnsafeStep found;
    QString unlisted;
    const bool listed = walkBelow(
        folder,
        [&](const QString &path, bool) {
            ++m_total;
            const QString who = m_remover(path);
            if (who.isEmpty())
                return Step::Into;
            found = {path, who};
            return Step::Stop;
        },
        {}, &unlisted);
    // What cannot be looked at cannot be called safe.
    if (!listed && found.path.isEmpty())
        found = {unlisted, QStringLiteral("无法读取其中的内容")};
    return found;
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

void Batch::mark(const QString &path, const QString &shown, Tally *tally)
{
    const DWORD error = markForDeletion(path);
    if (error == ERROR_SUCCESS) {
        m_log(QStringLiteral("已标记重启后删除: %1").arg(shown), Level::Info);
        ++m_outcome.succeeded;
        ++tally->marked;
    } else {
        m_log(QStringLiteral("无法标记重启后删除 \"%1\": %2").arg(shown, winErrorString(error)), Level::Error);
        ++m_outcome.failed;
        ++tally->failed;
    }
}

// One line for an item: what went at once, what waits for the restart.
void Batch::report(const QString &shown, bool folder, const Tally &tally)
{
    if (!folder) {
        if (tally.files > 0)
            m_log(QStringLiteral("没有程序占用, 已立即删除: %1").arg(shown), Level::Info);
        return;
    }
    const bool gone = tally.marked == 0 && tally.failed == 0;
    if (gone) {
        m_log(QStringLiteral("没有程序占用, 已立即删除文件夹 \"%1\" 及其中 %2 个文件、%3 个子文件夹")
                  .arg(shown)
                  .arg(tally.files)
                  .arg(std::max(0, tally.folders - 1)),
              Level::Info);
        return;
    }
    m_log(QStringLiteral("文件夹 \"%1\": 已立即删除 %2 个文件、%3 个文件夹, %4 项在系统下次启动时删除")
              .arg(shown)
              .arg(tally.files)
              .arg(tally.folders)
              .arg(tally.marked),
          tally.failed > 0 ? Level::Warning : Level::Info);
}

void Batch::markInPlace(const QString &clean, const QString &shown)
{
    // Each entry is deleted now through its own handle; what a program holds, or what cannot go
    // now otherwise, is marked where it is (its path is the administrators' alone), each folder
    // after what it holds, the order in which the system takes them at boot.
    Tally tally;
    const auto takeHere = [&](const QString &path, const QString &name) {
        platform::EntryHold held;
        quint32 error = 0;
        if (!held.open(path, &error)) {
            if (error == ERROR_SHARING_VIOLATION && path == clean)
                m_log(QStringLiteral("\"%1\" %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, 系统下次启动时"
                                     "删除它")
                          .arg(shown, holdersOf({clean})),
                      Level::Info);
            mark(path, name, &tally);
            return false;
        }
        if (!held.isAt(path)) {
            m_log(QStringLiteral("无法删除 \"%1\": 它在处理时被换成了别处的内容, 为安全起见未删除").arg(name),
                  Level::Error);
            ++m_outcome.failed;
            ++tally.failed;
            return false;
        }
        const bool directory = held.isDirectory() && !held.isLink();
        const bool link = held.isLink();
        if (!held.remove(&error)) {
            held.release();
            mark(path, name, &tally);
            return false;
        }
        if (link)
            m_log(QStringLiteral("已删除链接 (只删除链接本身): %1").arg(name), Level::Info);
        ++(directory ? tally.folders : tally.files);
        ++m_outcome.succeeded;
        return true;
    };
    const bool folder = QFileInfo(clean).isDir() && !platform::isLinkOrReparsePoint(clean);
    const auto shownOf = [&](const QString &path) { return shown + native(path.mid(clean.size())); };
    if (folder) {
        QString unlisted;
        const bool listed = walkBelow(
            clean,
            [&](const QString &path, bool intoFolder) {
                if (!intoFolder) {
                    takeHere(path, shownOf(path));
                    advance();
                }
                return Step::Into;
            },
            [&](const QString &path) {
                takeHere(path, shownOf(path));
                advance();
            },
            &unlisted);
        if (!listed) {
            m_log(QStringLiteral("无法读取 \"%1\" 中的内容, 其中的项目未处理").arg(shownOf(unlisted)), Level::Error);
            ++m_outcome.failed;
            ++tally.failed;
        }
    }
    if (takeHere(clean, shown))
        m_outcome.moved.append(shown);
    report(shown, folder, tally);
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

QStringList Batch::heldBelow(const QString &folder)
{
    QStringList held;
    QString unlisted;
    // A folder that cannot be listed here is met again when what was moved is taken.
    walkBelow(
        folder,
        [&](const QString &path, bool) {
            ++m_total;
            platform::EntryHold probe;
            quint32 error = 0;
            if (!probe.open(path, &error) && error == ERROR_SHARING_VIOLATION)
                held.append(path);
            return Step::Into;
        },
        {}, &unlisted);
    return held;
}

// Deletes the entry `held` is open on (at `path`, found there) now; one that cannot go now is
// marked, moved first on its own directly into the administrators' folder `pending` when it
// lies inside a moved folder.
void Batch::takeEntry(platform::EntryHold *held, const QString &path, const QString &shown, const QString &pending,
                      Tally *tally)
{
    quint32 error = 0;
    const bool link = held->isLink();
    if (held->remove(&error)) {
        if (link)
            m_log(QStringLiteral("已删除链接 (只删除链接本身): %1").arg(shown), Level::Info);
        else
            ++tally->files;
        ++m_outcome.succeeded;
        return;
    }
    // A running program's file, a read-only one: it waits for the restart.
    QString target = path;
    if (QFileInfo(path).path() != pending) {
        target = stagedPath(pending, QFileInfo(path).fileName());
        quint32 moveError = 0;
        if (!held->moveTo(target, &moveError)) {
            m_log(QStringLiteral("无法删除 \"%1\" (%2), 也无法单独移出 (%3), 它留在本程序的待删除文件夹中, 未标记")
                      .arg(shown, winErrorString(error), winErrorString(moveError)),
                  Level::Warning);
            ++m_outcome.failed;
            ++tally->failed;
            return;
        }
    }
    held->release();
    mark(target, shown, tally);
}

// Deletes the emptied folder (or what was put in its place: a link goes as the link) at `path`.
void Batch::removeFolder(const QString &path, const QString &shown, const QString &pending, Tally *tally)
{
    platform::EntryHold held;
    quint32 error = 0;
    if (held.open(path, &error) && held.isAt(path)) {
        if (!held.isDirectory() || held.isLink()) {
            takeEntry(&held, path, shown, pending, tally);
            return;
        }
        if (held.remove(&error)) {
            ++tally->folders;
            ++m_outcome.succeeded;
            return;
        }
    } else if (error == ERROR_SUCCESS) {
        error = ERROR_PATH_NOT_FOUND;
    }
    // Something stayed in it or was put into it meanwhile: it stays in the administrators'
    // folder, unmarked, and nothing marked lies below it.
    m_log(
        QStringLiteral("无法删除 \"%1\" (%2), 它留在本程序的待删除文件夹中, 未标记").arg(shown, winErrorString(error)),
        Level::Warning);
    ++m_outcome.failed;
    ++tally->failed;
}

// Takes `staged`, an item directly in the administrators' folder `pending`, and all it holds.
void Batch::takeStaged(const QString &staged, const QString &shown, const QString &pending, Tally *tally)
{
    // Folders deeper than a walk goes are moved up, to be walked from here in turn.
    QList<QPair<QString, QString>> roots{{staged, shown}};
    while (!roots.isEmpty()) {
        const QPair<QString, QString> next = roots.takeFirst();
        const QString root = next.first;
        const QString rootShown = next.second;
        platform::EntryHold top;
        quint32 error = 0;
        if (!top.open(root, &error) || !top.isAt(root)) {
            m_log(QStringLiteral("无法打开 \"%1\" (%2), 它留在本程序的待删除文件夹中, 未标记")
                      .arg(rootShown, winErrorString(error == ERROR_SUCCESS ? DWORD(ERROR_PATH_NOT_FOUND) : error)),
                  Level::Warning);
            ++m_outcome.failed;
            ++tally->failed;
            continue;
        }
        if (!top.isDirectory() || top.isLink()) {
            takeEntry(&top, root, rootShown, pending, tally);
            continue;
        }
        top.release();
        const auto shownOf = [&](const QString &path) { return rootShown + native(path.mid(root.size())); };
        QString unlisted;
        const bool listed = walkBelow(
            root,
            [&](const QString &path, bool intoFolder) {
                platform::EntryHold held;
                quint32 openError = 0;
                if (!held.open(path, &openError) || !held.isAt(path)) {
                    m_log(QStringLiteral("无法处理其中的 \"%1\" (%2), 它留在本程序的待删除文件夹中, 未标记")
                              .arg(shownOf(path), openError == ERROR_SUCCESS
                                                      ? QStringLiteral("它在处理时被换成了别处的内容")
                                                      : winErrorString(openError)),
                          Level::Warning);
                    ++m_outcome.failed;
                    ++tally->failed;
                    advance();
                    return Step::Over;
                }
                if (!intoFolder || held.isLink() || !held.isDirectory()) {
                    takeEntry(&held, path, shownOf(path), pending, tally);
                    advance();
                    return Step::Over;
                }
                if (path.size() <= kDeepPathLength)
                    return Step::Into;
                const QString moved = stagedPath(pending, QFileInfo(path).fileName());
                if (held.moveTo(moved, &openError))
                    roots.append({moved, shownOf(path)});
                else
                    m_log(QStringLiteral("无法移出其中的 \"%1\" (%2), 它留在本程序的待删除文件夹中, 未标记")
                              .arg(shownOf(path), winErrorString(openError)),
                          Level::Warning);
                return Step::Over;
            },
            [&](const QString &path) {
                removeFolder(path, shownOf(path), pending, tally);
                advance();
            },
            &unlisted);
        if (!listed) {
            m_log(
                QStringLiteral("无法读取 \"%1\" 中的内容, 它留在本程序的待删除文件夹中, 未标记").arg(shownOf(unlisted)),
                Level::Warning);
            ++m_outcome.failed;
            ++tally->failed;
        }
        removeFolder(root, rootShown, pending, tally);
        // A folder moved up from deep inside is the entry it was where the walk met it; the item
        // itself is counted by its caller.
        if (root != staged)
            advance();
    }
}

void Batch::stage(const QString &clean, const QString &shown, const UnsafeStep &unsafe)
{
    // A held file inside would stop the folder's move (or, where renaming a folder does not
    // look inside, its deletion): found before anything moves, and before the folder itself is
    // held (a handle with delete access would keep it from being listed).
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
    const QString staged = stagedPath(pending, QFileInfo(clean).fileName());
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
    m_outcome.moved.append(shown);
    m_log(QStringLiteral("\"%1\" 已移入本程序仅管理员可写的待删除文件夹").arg(shown), Level::Info);
    Tally tally;
    takeStaged(staged, shown, pending, &tally);
    report(shown, folder, tally);
}

void Batch::resume(const QString &folder)
{
    // Only a folder this program made: one of its names, administrators' alone. What the Session
    // Manager has marked there waits for the restart; the rest was left by a run cut short.
    static const QRegularExpression made(
        QStringLiteral("/KelvoRanth(-PendingDelete)?(-[0-9a-f]{32})?/pending-delete-[0-9a-f]{32}$"));
    const std::wstring name = native(folder).toStdWString();
    if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
            journal::remove(folder);
        return;
    }
    const QString unsafe = made.match(folder).hasMatch() ? platform::adminFolderProblem(folder)
                                                         : QStringLiteral("不是本程序建立的待删除文件夹");
    if (!unsafe.isEmpty()) {
        m_log(QStringLiteral("待删除文件夹 %1 未处理: %2").arg(native(folder), unsafe), Level::Warning);
        journal::remove(folder);
        return;
    }
    const QSet<QString> marked = pendingDeletions();
    std::vector<Child> children;
    listChildren(folder, &children);
    QStringList left;
    for (const Child &child : children) {
        const QString path = folder + QLatin1Char('/') + child.name;
        if (!marked.contains(path))
            left.append(path);
        // What is moved up now takes names after those there.
        m_moved = std::max(m_moved, child.name.section(QLatin1Char('-'), 0, 0).toInt());
    }
    if (!left.isEmpty()) {
        m_log(QStringLiteral("上次的重启后删除没有做完 (程序在处理中被结束或系统断电): 本程序的待删除文件夹 %1 中"
                             "有 %2 项未标记。现在处理: 没有程序占用的立即删除, 其余标记为重启后删除")
                  .arg(native(folder))
                  .arg(left.size()),
              Level::Warning);
    }
    for (const QString &path : std::as_const(left)) {
        Tally tally;
        const QString shown = native(path);
        const bool isFolder = QFileInfo(path).isDir() && !platform::isLinkOrReparsePoint(path);
        takeStaged(path, shown, folder, &tally);
        report(shown, isFolder, tally);
    }
    // Empty now: it goes now; else once more after what it holds, and it stays in the journal.
    if (removeEmptyFolder(folder))
        journal::remove(folder);
    else if (!left.isEmpty())
        markForDeletion(folder);
}

FileUnlockService::RebootDeleteOutcome Batch::finish()
{
    // The batch's folders go at boot too, after what they hold; one left empty goes now, and
    // leaves the journal. A new base made for them goes after them.
    for (const QString &folder : m_pending.folders()) {
        if (removeEmptyFolder(folder))
            journal::remove(folder);
        else
            markForDeletion(folder);
    }
    // A new base left empty goes now too: a mark with nothing waiting tells installers a
    // restart is due.
    for (const QString &base : m_pending.freshBases())
        if (!removeEmptyFolder(base))
            markForDeletion(base);
    if (m_progress)
        m_progress(m_done, m_total);
    m_log(QStringLiteral("延迟删除完成:成功 %1 / 失败 %2").arg(m_outcome.succeeded).arg(m_outcome.failed),
          m_outcome.failed > 0 ? Level::Warning : Level::Info);
    return m_outcome;
}

// One batch at a time: a journal entry and its folder are the batch's own while it runs.
QMutex &batchLock()
{
    static QMutex lock;
    return lock;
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
    QMutexLocker locked(&batchLock());
    Batch batch([this](const QString &message, OpLevel level) { emit operationLog(message, level); }, m_remover,
                [this](int done, int total) { emit rebootDeleteProgress(done, total); });
    for (const QString &path : paths)
        batch.schedule(path);
    return batch.finish();
}

void FileUnlockService::finishInterruptedDeletes()
{
    QMutexLocker locked(&batchLock());
    Batch batch([this](const QString &message, OpLevel level) { emit operationLog(message, level); }, m_remover, {});
    for (const QString &folder : journal::folders())
        batch.resume(folder);
}

} // namespace kelvoranth
