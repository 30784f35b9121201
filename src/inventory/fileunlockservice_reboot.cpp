// The file unlocker's deletion at the next start of the system.
//
// Windows carries out what is marked (the Session Manager's PendingFileRenameOperations) early in
// its next start, as SYSTEM, and follows every link on the way. What the unlocker is asked to
// delete mostly lies in folders the user's own programs can change: they could swap a folder on
// the way for a junction to a system folder while the mark waits. So an item is left where it
// is only when nobody but the administrators can remove, rename or take over any step of its
// path (that works for a file another program holds open, too), nor put a file into or set the
// attributes of a folder that holds what is marked there: emptied by the holder of the marked
// file, such a folder could be made a junction where it is. Otherwise the item is moved first, by
// one rename of the item itself, into a folder only the administrators can write.
//
// Either way, what no program holds goes at once: each file, link and emptied folder is deleted
// through a handle of the entry itself, opened where a link on the way would show, so a swap
// meanwhile deletes nothing of the system's ("SetFileInformationByHandle function"). Read-only
// entries go too, and where the system can, a file whose holder lets it be deleted leaves its
// folder at once (platform/entryhold.h). Only what cannot go now waits for the restart, and each
// such entry is marked on its own: every mark rewrites the whole list, so one per file of a wide
// folder would cost time that grows with the square of its size. A moved folder keeps its owner
// and permissions ("How permissions are handled when you copy and move files and folders"), so
// nothing inside a moved folder is marked: what waits is moved on its own directly into the
// administrators' folder first.
//
// Every call that takes a path gets the "\\?\" form, whatever its length: the plain form is
// normalised by the system first, and an entry named "a." or "b " (made by WSL, Samba or an archive
// tool) or "nul" or "aux.c" (made by MSYS tools, a Linux source tree) would be another entry or a
// device ("Naming Files, Paths, and Namespaces"): "a" deleted in its place, or a mark that names
// "a". The form also reaches past MAX_PATH ("Maximum Path Length Limitation"); the manifest's
// longPathAware would not do: it counts only where the machine's LongPathsEnabled is set as well,
// which it is not by default. The system writes the marks in its own "\??\" form, which is read
// back so. Nothing on a network share waits for the restart ("MoveFileExW function": with
// MOVEFILE_DELAY_UNTIL_REBOOT the file cannot be on a remote share, which the system cannot reach
// that early): what no program holds there goes at once, the rest is refused in words.
//
// The administrators' folder, and a new base made for it, are written to the program's journal
// before anything is moved into them, and a run that ends says so there: a run cut short (the
// program ended, the machine off) leaves nothing there that the next start of the program does not
// find, report and finish, and a run that ended is never reported as cut short. The folder is
// marked itself only when something in it waits for the restart: a mark tells installers that a
// restart is due.
#include <windows.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/givenpath.h"
#include "base/shortenedpath.h"
#include "inventory/fileunlockservice.h"
#include "inventory/fileunlockservice_p.h"
#include "inventory/pendingrenames.h"
#include "platform/adminfolder.h"
#include "platform/entryhold.h"
#include "platform/extendedlengthpath.h"
#include "platform/fileidentity.h"
#include "platform/folderlisting.h"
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

// `name` in the folder `folder` ("C:/", "//server/share", "C:/x").
QString inFolder(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The path as the wide file functions take it at any length.
std::wstring win32Path(const QString &path)
{
    return platform::extendedLengthPath(native(path)).toStdWString();
}

// A path as the messages name it (quotedPath): a very deep one loses its middle.
QString said(const QString &path)
{
    return quotedPath(shortenedPath(path));
}

// True when `clean` (as takeGivenPath makes it, then named as the system names it) lies on a
// network share: a UNC path, known by its text whichever form it was given in ("\\?\UNC\…",
// "\\.\UNC\…"), a mapped drive's path named as its share, or a drive the
// system counts as remote ("GetDriveTypeW function": DRIVE_REMOTE, such as a mapped drive). The
// volume's root is asked for the folder that holds the item ("GetVolumePathNameW function"); its
// plain form is fine there, since a normalised name stays on the same volume.
bool onNetworkShare(const QString &clean)
{
    if (clean.startsWith(QLatin1String("//")))
        return true;
    QString root = native(lexicalRoot(clean));
    if (!root.endsWith(QDir::separator()))
        root += QDir::separator();
    const std::wstring folder = native(QFileInfo(clean).path()).toStdWString();
    std::vector<WCHAR> volume(folder.size() + MAX_PATH, L'\0');
    if (GetVolumePathNameW(folder.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        root = QString::fromWCharArray(volume.data());
    const std::wstring wideRoot = root.toStdWString();
    return GetDriveTypeW(wideRoot.c_str()) == DRIVE_REMOTE;
}

using Kind = platform::SpelledEntry;

// What the name `path` is itself, a link as the link; with the system's error when it cannot be
// looked at.
Kind kindOf(const QString &path, DWORD *error = nullptr)
{
    quint32 failure = ERROR_SUCCESS;
    const Kind kind = platform::spelledEntry(path, &failure);
    if (error)
        *error = failure;
    return kind;
}

// The first step below the volume's root down to `parent` that is a link or junction, or that
// cannot be looked at (it may be anything), with the error then; none when every step is a plain
// folder, or one is missing (nothing below it exists).
struct WayProblem {
    QString step;
    DWORD error = ERROR_SUCCESS;
};

WayProblem problemOnTheWay(const QString &parent, const QString &root)
{
    QString step = root;
    for (const QString &part : parent.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        step = inFolder(step, part);
        DWORD error = ERROR_SUCCESS;
        switch (kindOf(step, &error)) {
        case Kind::Link:
            return {step, ERROR_SUCCESS};
        case Kind::Unreadable:
            return {step, error};
        case Kind::Missing:
            return {};
        case Kind::File:
        case Kind::Folder:
            break;
        }
    }
    return {};
}

// A walk goes on from a folder moved directly into the administrators' folder once its path
// grows longer than this: every path the walk uses stays short whatever the depth, far from the
// system's limit of 32 767 characters even with a long name below it.
constexpr qsizetype kDeepPathLength = 200;

// How often a long batch says how far it is.
constexpr qint64 kProgressIntervalMs = 100;

// How many of what an earlier run left a message names.
constexpr int kNamesShown = 5;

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

// The program's journal of its administrators' folders and of the new bases made for them, kept
// under HKLM\SOFTWARE, where only the administrators and the system may write: a folder is written
// there before anything is moved into it and taken off once it is gone. A folder whose run ended
// is also in the list of the finished; one that is not was left by a run cut short. A folder moved
// up from deep inside an item has its place written down before it moves, so a later start names
// it as the user knows it.
namespace journal {

const wchar_t kKey[] = L"SOFTWARE\\KelvoRanth\\PendingDelete";
const QString kFolders = QStringLiteral("Folders");
const QString kFinished = QStringLiteral("Finished");
// Pairs of a moved-up folder's path in an administrators' folder and its place ("cache/…/sub").
const QString kPlaces = QStringLiteral("Places");

QStringList read(const QString &value)
{
    platform::RegKey key;
    QStringList list;
    if (key.open(HKEY_LOCAL_MACHINE, QString::fromWCharArray(kKey), KEY_QUERY_VALUE,
                 platform::RegKey::View::Registry64) == ERROR_SUCCESS)
        key.readMultiString(value, &list);
    list.removeAll(QString());
    return list;
}

LONG write(const QString &value, const QStringList &list)
{
    platform::RegKey key;
    LONG status = key.create(HKEY_LOCAL_MACHINE, QString::fromWCharArray(kKey), KEY_QUERY_VALUE | KEY_SET_VALUE,
                             platform::RegKey::View::Registry64);
    if (status != ERROR_SUCCESS)
        return status;
    return list.isEmpty() ? key.deleteValue(value) : key.writeMultiString(value, list);
}

QStringList folders()
{
    return read(kFolders);
}

LONG add(const QString &folder)
{
    QStringList list = folders();
    if (list.contains(folder))
        return ERROR_SUCCESS;
    list.append(folder);
    return write(kFolders, list);
}

bool isFinished(const QString &folder)
{
    return read(kFinished).contains(folder);
}

void setFinished(const QString &folder, bool finished)
{
    QStringList list = read(kFinished);
    if (list.contains(folder) == finished)
        return;
    if (finished)
        list.append(folder);
    else
        list.removeAll(folder);
    write(kFinished, list);
}

// The places written down, by the path each folder was moved to.
QHash<QString, QString> places()
{
    const QStringList list = read(kPlaces);
    QHash<QString, QString> found;
    for (qsizetype i = 0; i + 1 < list.size(); i += 2)
        found.insert(list.at(i), list.at(i + 1));
    return found;
}

LONG writePlaces(const QHash<QString, QString> &found)
{
    QStringList list;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        list << it.key() << it.value();
    return write(kPlaces, list);
}

LONG setPlace(const QString &moved, const QString &place)
{
    QHash<QString, QString> found = places();
    if (place.isEmpty()) {
        if (found.remove(moved) == 0)
            return ERROR_SUCCESS;
    } else {
        found.insert(moved, place);
    }
    return writePlaces(found);
}

void remove(const QString &folder)
{
    QStringList list = folders();
    if (list.removeAll(folder) > 0)
        write(kFolders, list);
    setFinished(folder, false);
    // The places of what lay in it go with it.
    QHash<QString, QString> found = places();
    const QString inside = folder + QLatin1Char('/');
    if (found.removeIf([&inside](const QHash<QString, QString>::iterator it) { return it.key().startsWith(inside); }) >
        0)
        writePlaces(found);
}

} // namespace journal

// The folder itself through a handle of it, still where it was looked for; false while it
// holds anything (or was swapped, or stays until another program closes it).
bool removeEmptyFolder(const QString &folder)
{
    platform::EntryHold held;
    quint32 error = 0;
    bool stays = false;
    return held.open(folder, &error) && held.isAt(folder) && held.remove(&error, &stays) && !stays;
}

DWORD markForDeletion(const QString &path)
{
    const std::wstring name = win32Path(path);
    return MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? DWORD(ERROR_SUCCESS) : GetLastError();
}

// What waits for the next start of the system to be deleted, as the Session Manager keeps it
// (pairs of a path and its destination, an empty one for a deletion), '/'-separated.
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
    // In every form the system writes them: this program's own marks come back as "*1\??\…" from
    // current builds, and must be known as its own, or each start would mark them again.
    const QStringList sources = pendingDeletionSources(parsePendingRenames(strings));
    return QSet<QString>(sources.cbegin(), sources.cend());
}

// The recovery a refusal for want of an administrators' folder offers.
QString noPendingFolderText(const QString &problem)
{
    return QStringLiteral("没有可用的仅管理员可写的待删除文件夹: %1。可以先用「关闭句柄(友好)」或「结束进程(强制)」"
                          "让占用的程序退出, 再直接删除; 如果这个卷不支持权限 (例如 FAT32、exFAT 格式的 U 盘), "
                          "只能这样做")
        .arg(problem);
}

// The name of an item an earlier run moved to `path` ("<n>-<name>" in an administrators' folder),
// as the user knew it.
QString stagedName(const QString &path)
{
    const QString staged = QFileInfo(path).fileName();
    const qsizetype dash = staged.indexOf(QLatin1Char('-'));
    return dash > 0 ? staged.mid(dash + 1) : staged;
}

// The names of what an earlier run left in an administrators' folder (`paths`), as the user knew
// them (a folder moved up from deep inside an item by its place there, `places`): the first few,
// and how many more.
QString namesOf(const QStringList &paths, const QHash<QString, QString> &places)
{
    QStringList names;
    for (const QString &path : paths.mid(0, kNamesShown))
        names.append(said(places.value(path, stagedName(path))));
    QString text = names.join(QStringLiteral("、"));
    if (paths.size() > kNamesShown)
        text += QStringLiteral(" 等 %1 项").arg(paths.size());
    return text;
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
        // item's volume or share.
        const QString programData = platform::knownFolder(platform::KnownFolder::ProgramData);
        const bool systemVolume = !programData.isEmpty() && platform::fileIdentity(programData).volume == volume.volume;
        const QString base = systemVolume ? programData + QStringLiteral("/KelvoRanth")
                                          : inFolder(lexicalRoot(parent), QStringLiteral("KelvoRanth-PendingDelete"));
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
            created = createFresh(fresh, volume.volume, problem);
            if (!created.isEmpty()) {
                m_log(QStringLiteral("%1 不是仅管理员可写的文件夹 (%2), 可能是其他程序抢先建立的, 未使用它; "
                                     "改用新建的仅管理员可写的文件夹 %3")
                          .arg(said(native(base)), baseProblem.isEmpty() ? m_baseUnsafeWhy : baseProblem,
                               said(native(fresh))),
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
            const std::wstring name = win32Path(created);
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
        DWORD error = ERROR_SUCCESS;
        if (kindOf(base, &error) == Kind::Missing && error == ERROR_FILE_NOT_FOUND)
            return QString();
        return platform::adminFolderProblem(base);
    }

    // A new base of a name nobody can guess, and the administrators' folder in it. The base is
    // written to the journal before it is made: a run cut short after that leaves nothing the next
    // start does not find.
    QString createFresh(const QString &fresh, quint64 volume, QString *problem)
    {
        const LONG written = journal::add(fresh);
        if (written != ERROR_SUCCESS) {
            *problem = winErrorString(DWORD(written));
            return QString();
        }
        const QString created = createIn(fresh, volume, problem);
        if (created.isEmpty()) {
            const std::wstring name = win32Path(fresh);
            RemoveDirectoryW(name.c_str());
            journal::remove(fresh);
        }
        return created;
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
                *problem = QStringLiteral("%1 不是仅管理员可写的文件夹 (%2)").arg(said(native(folder)), unsafe);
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
            *problem = QStringLiteral("无法打开 %1 (%2)").arg(said(native(created)), winErrorString(error));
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
    int later = 0;   // deleted, gone once the program that holds them closes them
    int open = 0;    // deleted at once, but a program still has them open (and their content)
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

    // `confirmed`: the identity the user confirmed for it, where there was a confirmation.
    void schedule(const QString &path, const std::optional<platform::FileIdentity> &confirmed);
    FileUnlockService::RebootDeleteOutcome finish();
    // Finishes what an earlier run left unmarked in the administrators' folder `folder`, or in
    // the new base `folder` made for one.
    void resume(const QString &folder);

private:
    void refuse(const QString &shown, const QString &why)
    {
        m_log(QStringLiteral("无法标记重启后删除 %1: %2").arg(said(shown), why), Level::Error);
        ++m_outcome.failed;
    }
    void refuseHeld(const QString &shown, bool folder, const QStringList &held, const QStringList &heldShown,
                    const UnsafeStep &unsafe);
    bool isConfirmed(const QString &clean, const QString &shown);
    void refuseUnconfirmed(const QString &shown, const platform::FileIdentity &now);
    static QString holdersOf(const QStringList &paths);
    UnsafeStep firstUnsafeStep(const QString &clean, bool folder);
    UnsafeStep firstUnsafeBelow(const QString &folder);
    void markInPlace(const QString &clean, const QString &shown);
    void stage(const QString &clean, const QString &shown, const UnsafeStep &unsafe);
    void takeStaged(const QString &staged, const QString &shown, const QString &item, const QString &pending,
                    Tally *tally);
    void takeEntry(platform::EntryHold *held, const QString &path, const QString &shown, const QString &pending,
                   Tally *tally);
    void removeFolder(const QString &path, const QString &shown, const QString &pending, Tally *tally);
    void lingers(const QString &path, const QString &shown, bool markable, Tally *tally,
                 const QString &holders = QString());
    void stillOpen(const QString &shown, const QString &holders, Tally *tally);
    void mark(const QString &path, const QString &shown, Tally *tally);
    void refuseOnShare(const QString &path, const QString &shown, DWORD error, Tally *tally);
    void report(const QString &shown, bool folder, const Tally &tally);
    QString stagedPath(const QString &pending, const QString &name);
    QStringList heldBelow(const QString &folder);
    bool refusedAsHeldInside(const QString &clean, const QString &shown, const UnsafeStep &unsafe);
    void resumeBase(const QString &base);
    void advance(int entries = 1);

    std::function<void(const QString &, Level)> m_log;
    FileUnlockService::RemoverCheck m_remover;
    std::function<void(int, int)> m_progress;
    PendingDeleteFolders m_pending;
    FileUnlockService::RebootDeleteOutcome m_outcome;
    int m_moved = 0;
    int m_done = 0;
    int m_total = 0;
    int m_marks = 0;
    // The item in hand lies on a network share: nothing of it is marked.
    bool m_onShare = false;
    // What the user confirmed as the item in hand, where there was a confirmation.
    std::optional<platform::FileIdentity> m_confirmed;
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

void Batch::schedule(const QString &given, const std::optional<platform::FileIdentity> &confirmed)
{
    ++m_total;
    // Exactly the name given, or refused in words: never one the system would make of it.
    const GivenPath exact = takeGivenPath(given);
    if (!exact.taken()) {
        refuse(given, exact.refusal);
        advance();
        return;
    }
    // Named as the system names what lies there: every entry opened on the way is found where the
    // system says it is ("GetFinalPathNameByHandleW function"), which for a drive mapped to a
    // network share is the share ("\\?\UNC\server\share\…", whatever the drive's letter), for a
    // subst drive the folder it stands for, and always the long names, never the short (8.3) ones.
    // A subst drive is a device name of the logon session that made it ("Local and Global MS-DOS
    // Device Names"), which the system's start does not know: a mark names the folder instead.
    const QString clean = platform::pathAsTheSystemNamesIt(exact.path);
    const QString path = exact.deviceForm ? native(exact.path) : given;
    const QString parent = QFileInfo(clean).path();
    // The item itself may be a link; only the link goes then.
    const WayProblem way = problemOnTheWay(parent, lexicalRoot(clean));
    if (!way.step.isEmpty()) {
        refuse(path,
               way.error == ERROR_SUCCESS
                   ? QStringLiteral("路径中的 %1 是符号链接或重解析点, 为安全起见未移动").arg(said(native(way.step)))
                   : QStringLiteral("路径中的 %1 无法读取 (%2), 为安全起见未移动")
                         .arg(said(native(way.step)), winErrorString(way.error)));
        advance();
        return;
    }
    // From here on the item is named by `clean`, whatever its drive letter stands for later; what
    // it names now must be what the user confirmed.
    m_confirmed = confirmed;
    if (confirmed && !isConfirmed(clean, path)) {
        advance();
        return;
    }
    if (onNetworkShare(clean)) {
        // Deleted where it is, through the handles of its entries: only what waits is refused.
        m_onShare = true;
        markInPlace(clean, path);
        m_onShare = false;
        advance();
        return;
    }
    const bool folder = kindOf(clean) == Kind::Folder;
    const UnsafeStep unsafe = firstUnsafeStep(clean, folder);
    if (unsafe.path.isEmpty())
        markInPlace(clean, path);
    else
        stage(clean, path, unsafe);
    advance();
}

// Every step from the root of the volume down to the item, and for a folder all it holds:
// top-down, so each step is reached through steps nobody else can change by then.
UnsafeStep Batch::firstUnsafeStep(const QString &clean, bool folder)
{
    // What a folder gains on the way is a new name, never one on the way. What is marked where it
    // is lies in a folder that holds it: a file's own folder; for a folder, itself and the folders
    // in it. The folder that holds a folder only holds that one, which nobody else can remove.
    const platform::ChangeableStep step =
        platform::firstChangeableStep(clean, [this, folder](const QString &path, platform::PathStep kind) {
            if (folder && kind == platform::PathStep::Holder)
                kind = platform::PathStep::OnTheWay;
            else if (folder && kind == platform::PathStep::Item)
                kind = platform::PathStep::Holder;
            return m_remover(path, kind);
        });
    if (step.found())
        return {step.path, step.who};
    return folder ? firstUnsafeBelow(clean) : UnsafeStep();
}

UnsafeStep Batch::firstUnsafeBelow(const QString &folder)
{
    UnsafeStep found;
    QString unlisted;
    const bool listed = walkBelow(
        folder,
        [&](const QString &path, bool intoFolder) {
            ++m_total;
            const QString who = m_remover(path, intoFolder ? platform::PathStep::Holder : platform::PathStep::Item);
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

// True when `clean` names the entry the user confirmed, or names nothing as then; else refused.
bool Batch::isConfirmed(const QString &clean, const QString &shown)
{
    const platform::FileIdentity now = platform::entryIdentity(clean);
    if (now == *m_confirmed)
        return true;
    refuseUnconfirmed(shown, now);
    return false;
}

void Batch::refuseUnconfirmed(const QString &shown, const platform::FileIdentity &now)
{
    refuse(shown, now.valid
                      ? QStringLiteral("它已不是确认删除时的那一项: 路径现在指向另一个文件或文件夹 (例如驱动器号"
                                       "在确认后被改指别处), 为安全起见未删除")
                      : QStringLiteral("确认删除之后它已不在原处 (路径现在指向别处, 或它已被删除), 未做任何改动"));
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
        what = heldShown.size() > 1 ? QStringLiteral("其中的 %1 等 %2 个文件 ")
                                          .arg(said(heldShown.first()), QString::number(heldShown.size()))
                                    : QStringLiteral("其中的 %1 ").arg(said(heldShown.value(0)));
    }
    refuse(shown, QStringLiteral("%1%2, 不能移入仅管理员可写的待删除文件夹; 而路径上的 %3 普通用户的程序也能"
                                 "改动 (%4), 在原处标记不安全: 重启时系统按这个路径删除, 在那之前路径可能被换成指向系统"
                                 "文件的链接。请先用「关闭句柄(友好)」或「结束进程(强制)」让占用的程序退出, 之后就可以"
                                 "直接删除")
                      .arg(what, holders, said(native(unsafe.path)), unsafe.who));
    m_outcome.held.append(shown);
}

void Batch::refuseOnShare(const QString &path, const QString &shown, DWORD error, Tally *tally)
{
    if (error == ERROR_SHARING_VIOLATION) {
        m_log(
            QStringLiteral("网络共享上的文件无法在重启后删除: %1 %2, 现在无法删除; 系统启动时还连不上网络共享, "
                           "不能标记到重启后。请先用「关闭句柄(友好)」或「结束进程(强制)」让占用的程序退出, 之后就可以"
                           "直接删除")
                .arg(said(shown), holdersOf({path})),
            Level::Error);
    } else {
        m_log(QStringLiteral("网络共享上的文件无法在重启后删除: %1 现在无法删除 (%2); 系统启动时还连不上网络共享, "
                             "不能标记到重启后")
                  .arg(said(shown), winErrorString(error)),
              Level::Error);
    }
    ++m_outcome.failed;
    ++tally->failed;
}

void Batch::mark(const QString &path, const QString &shown, Tally *tally)
{
    const DWORD error = markForDeletion(path);
    if (error == ERROR_SUCCESS) {
        m_log(QStringLiteral("已标记重启后删除: %1").arg(said(shown)), Level::Info);
        ++m_outcome.succeeded;
        ++m_outcome.marked;
        ++tally->marked;
        ++m_marks;
    } else {
        m_log(QStringLiteral("无法标记重启后删除 %1: %2").arg(said(shown), winErrorString(error)), Level::Error);
        ++m_outcome.failed;
        ++tally->failed;
    }
}

// The entry at `path` is deleted, but another program keeps it open and let it be deleted, and the
// system could not take the name at once: it goes when that program closes it (`knownHolders`
// names the program when it was asked before the deletion). Marked as well where a mark is safe
// (`markable`: directly in the administrators' folder, or where it was with a path only the
// administrators can change); inside a moved folder it is only told.
void Batch::lingers(const QString &path, const QString &shown, bool markable, Tally *tally, const QString &knownHolders)
{
    const QString holders = knownHolders.isEmpty() ? holdersOf({path}) : knownHolders;
    if (m_onShare) {
        m_log(QStringLiteral("%1 %2 (该程序允许删除它): 已删除, 要等该程序关闭它, 它才会从文件夹中消失")
                  .arg(said(shown), holders),
              Level::Info);
        ++tally->later;
        ++m_outcome.succeeded;
        ++m_outcome.later;
        return;
    }
    if (markable) {
        m_log(QStringLiteral("%1 %2 (该程序允许删除它): 已删除, 但要等该程序关闭它, 它才会从文件夹中消失; "
                             "同时标记为重启后删除")
                  .arg(said(shown), holders),
              Level::Info);
        mark(path, shown, tally);
        return;
    }
    m_log(QStringLiteral("%1 %2 (该程序允许删除它): 已删除, 要等该程序关闭它, 它才会从本程序的待删除文件夹中消失")
              .arg(said(shown), holders),
          Level::Info);
    ++tally->later;
    ++m_outcome.succeeded;
    ++m_outcome.later;
}

// The entry `shown` is deleted and its name gone, but another program (`holders`, as named before
// the deletion) has it open and let it be deleted: its content stays in use until that program
// closes it. Nothing is left to mark.
void Batch::stillOpen(const QString &shown, const QString &holders, Tally *tally)
{
    m_log(QStringLiteral("%1 %2 (该程序允许删除它): 已删除, 但该程序仍打开着它; 它已从文件夹中消失, 其内容要等"
                         "该程序关闭它后才释放")
              .arg(said(shown), holders),
          Level::Info);
    ++tally->open;
    ++m_outcome.succeeded;
}

// One line for an item: what went at once, what waits for the restart.
void Batch::report(const QString &shown, bool folder, const Tally &tally)
{
    if (!folder) {
        if (tally.files > 0)
            m_log(QStringLiteral("没有程序占用, 已立即删除: %1").arg(said(shown)), Level::Info);
        return;
    }
    const bool gone = tally.marked == 0 && tally.failed == 0 && tally.later == 0;
    // Files still open in a program that let them be deleted are deleted, but not "没有程序占用".
    // The numbers go in with the name in one pass: a name may hold "%2" itself.
    const QString openNote = tally.open == 0 ? QString()
                                             : QStringLiteral("; 其中 %1 个文件仍被允许删除它的程序打开着, 其内容要等"
                                                              "该程序关闭它后才释放")
                                                   .arg(tally.open);
    const QString files = QString::number(tally.files + tally.open);
    if (gone) {
        m_log(QStringLiteral("%1已立即删除文件夹 %2 及其中 %3 个文件、%4 个子文件夹%5")
                  .arg(tally.open == 0 ? QStringLiteral("没有程序占用, ") : QString(), said(shown), files,
                       QString::number(std::max(0, tally.folders - 1)), openNote),
              Level::Info);
        return;
    }
    QString line = QStringLiteral("文件夹 %1: 已立即删除 %2 个文件、%3 个文件夹, %4 项在系统下次启动时删除")
                       .arg(said(shown), files, QString::number(tally.folders), QString::number(tally.marked));
    if (tally.later > 0)
        line += QStringLiteral(", %1 项要等占用的程序关闭后才能删除").arg(tally.later);
    line += openNote;
    m_log(line, tally.failed > 0 ? Level::Warning : Level::Info);
}

void Batch::markInPlace(const QString &clean, const QString &shown)
{
    // Each entry is deleted now through its own handle; what a program holds, or what cannot go
    // now otherwise, is marked where it is (its path is the administrators' alone), each folder
    // after what it holds, the order in which the system takes them at boot.
    Tally tally;
    const auto takeHere = [&](const QString &path, const QString &name, bool isFolder) {
        platform::EntryHold held;
        quint32 error = 0;
        if (!(isFolder ? held.open(path, &error) : held.openAlone(path, &error))) {
            if (m_onShare) {
                // Its holder frees it, to be deleted then.
                if (error == ERROR_SHARING_VIOLATION && !m_outcome.held.contains(shown))
                    m_outcome.held.append(shown);
                refuseOnShare(path, name, error, &tally);
                return false;
            }
            if (error == ERROR_SHARING_VIOLATION && path == clean)
                m_log(QStringLiteral("%1 %2, 现在无法删除; 它的路径只有管理员能改动, 在原处标记, 系统下次启动时"
                                     "删除它")
                          .arg(said(shown), holdersOf({clean})),
                      Level::Info);
            mark(path, name, &tally);
            return false;
        }
        if (!held.isAt(path)) {
            m_log(QStringLiteral("无法删除 %1: 它在处理时被换成了别处的内容, 为安全起见未删除").arg(said(name)),
                  Level::Error);
            ++m_outcome.failed;
            ++tally.failed;
            return false;
        }
        const bool directory = held.isDirectory() && !held.isLink();
        const bool link = held.isLink();
        // Named while it still has its name: the Restart Manager finds holders by it.
        const QString holders = held.othersHaveItOpen() && !directory ? holdersOf({path}) : QString();
        bool stays = false;
        if (!held.remove(&error, &stays)) {
            held.release();
            if (m_onShare)
                refuseOnShare(path, name, error, &tally);
            else
                mark(path, name, &tally);
            return false;
        }
        if (stays) {
            lingers(path, name, true, &tally, holders);
            return false;
        }
        if (!holders.isEmpty()) {
            stillOpen(name, holders, &tally);
            return true;
        }
        if (link)
            m_log(QStringLiteral("已删除链接 (只删除链接本身): %1").arg(said(name)), Level::Info);
        ++(directory ? tally.folders : tally.files);
        ++m_outcome.succeeded;
        return true;
    };
    const bool folder = kindOf(clean) == Kind::Folder;
    const auto shownOf = [&](const QString &path) { return shown + native(path.mid(clean.size())); };
    if (folder) {
        QString unlisted;
        const bool listed = walkBelow(
            clean,
            [&](const QString &path, bool intoFolder) {
                if (!intoFolder) {
                    takeHere(path, shownOf(path), false);
                    advance();
                }
                return Step::Into;
            },
            [&](const QString &path) {
                takeHere(path, shownOf(path), true);
                advance();
            },
            &unlisted);
        if (!listed) {
            m_log(QStringLiteral("无法读取 %1 中的内容, 其中的项目未处理").arg(said(shownOf(unlisted))), Level::Error);
            ++m_outcome.failed;
            ++tally.failed;
        }
    }
    if (takeHere(clean, shown, folder))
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
    const bool directlyThere = QFileInfo(path).path() == pending;
    // Named while it still has its name: the Restart Manager finds holders by it.
    const QString holders = held->othersHaveItOpen() && !(held->isDirectory() && !link) ? holdersOf({path}) : QString();
    bool stays = false;
    if (held->remove(&error, &stays)) {
        if (stays) {
            lingers(path, shown, directlyThere, tally, holders);
            return;
        }
        if (!holders.isEmpty()) {
            stillOpen(shown, holders, tally);
            return;
        }
        if (link)
            m_log(QStringLiteral("已删除链接 (只删除链接本身): %1").arg(said(shown)), Level::Info);
        else
            ++tally->files;
        ++m_outcome.succeeded;
        return;
    }
    // A running program's file, or what the system refuses otherwise: it waits for the restart.
    QString target = path;
    if (!directlyThere) {
        target = stagedPath(pending, QFileInfo(path).fileName());
        quint32 moveError = 0;
        if (!held->moveTo(target, &moveError)) {
            m_log(QStringLiteral("无法删除 %1 (%2), 也无法单独移出 (%3), 它留在本程序的待删除文件夹中, 未标记")
                      .arg(said(shown), winErrorString(error), winErrorString(moveError)),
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
        bool stays = false;
        if (held.remove(&error, &stays)) {
            if (stays) {
                lingers(path, shown, QFileInfo(path).path() == pending, tally);
                return;
            }
            ++tally->folders;
            ++m_outcome.succeeded;
            return;
        }
        // What is left in it goes when the programs that hold it close it: so does the folder then,
        // at the next start of this program.
        if (error == ERROR_DIR_NOT_EMPTY && tally->later > 0) {
            m_log(QStringLiteral("文件夹 %1 要等其中的文件被关闭后才能删除; 它暂时留在本程序的待删除文件夹中, "
                                 "本程序下次启动时删除它")
                      .arg(said(shown)),
                  Level::Info);
            ++tally->later;
            return;
        }
    } else if (error == ERROR_SUCCESS) {
        error = ERROR_PATH_NOT_FOUND;
    }
    // Something stayed in it or was put into it meanwhile: it stays in the administrators'
    // folder, unmarked, and nothing marked lies below it.
    m_log(QStringLiteral("无法删除 %1 (%2), 它留在本程序的待删除文件夹中, 未标记")
              .arg(said(shown), winErrorString(error)),
          Level::Warning);
    ++m_outcome.failed;
    ++tally->failed;
}

// Takes `staged`, an item directly in the administrators' folder `pending`, and all it holds;
// `item` is the item's name as the user knew it.
void Batch::takeStaged(const QString &staged, const QString &shown, const QString &item, const QString &pending,
                       Tally *tally)
{
    // Folders deeper than a walk goes are moved up, to be walked from here in turn.
    QList<QPair<QString, QString>> roots{{staged, shown}};
    while (!roots.isEmpty()) {
        const QPair<QString, QString> next = roots.takeFirst();
        const QString root = next.first;
        const QString rootShown = next.second;
        platform::EntryHold top;
        quint32 error = 0;
        if (!top.openAlone(root, &error) || !top.isAt(root)) {
            m_log(
                QStringLiteral("无法打开 %1 (%2), 它留在本程序的待删除文件夹中, 未标记")
                    .arg(said(rootShown), winErrorString(error == ERROR_SUCCESS ? DWORD(ERROR_PATH_NOT_FOUND) : error)),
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
                if (!(intoFolder ? held.open(path, &openError) : held.openAlone(path, &openError)) ||
                    !held.isAt(path)) {
                    m_log(QStringLiteral("无法处理其中的 %1 (%2), 它留在本程序的待删除文件夹中, 未标记")
                              .arg(said(shownOf(path)), openError == ERROR_SUCCESS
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
                const QString name = QFileInfo(path).fileName();
                const QString moved = stagedPath(pending, name);
                // Written down before it moves: a run cut short after the move still names it by
                // its place in the item.
                journal::setPlace(moved, item + QStringLiteral("/…/") + name);
                if (held.moveTo(moved, &openError)) {
                    roots.append({moved, shownOf(path)});
                } else {
                    journal::setPlace(moved, QString());
                    m_log(QStringLiteral("无法移出其中的 %1 (%2), 它留在本程序的待删除文件夹中, 未标记")
                              .arg(said(shownOf(path)), winErrorString(openError)),
                          Level::Warning);
                    ++m_outcome.failed;
                    ++tally->failed;
                }
                return Step::Over;
            },
            [&](const QString &path) {
                removeFolder(path, shownOf(path), pending, tally);
                advance();
            },
            &unlisted);
        if (!listed) {
            m_log(QStringLiteral("无法读取 %1 中的内容, 它留在本程序的待删除文件夹中, 未标记")
                      .arg(said(shownOf(unlisted))),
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
    if (kindOf(clean) == Kind::Folder && refusedAsHeldInside(clean, shown, unsafe))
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
                          .arg(said(native(top.location()))));
        return;
    }
    if (m_confirmed && top.identity() != *m_confirmed) {
        refuseUnconfirmed(shown, top.identity());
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
    m_log(QStringLiteral("%1 已移入本程序仅管理员可写的待删除文件夹").arg(said(shown)), Level::Info);
    Tally tally;
    takeStaged(staged, shown, QFileInfo(clean).fileName(), pending, &tally);
    report(shown, folder, tally);
}

void Batch::resume(const QString &folder)
{
    // Only a folder this program made: one of its names, administrators' alone. What the Session
    // Manager has marked there waits for the restart; the rest was left by a run cut short, or
    // could not go in a run that ended (it said so then).
    static const QRegularExpression made(
        QStringLiteral("/KelvoRanth(-PendingDelete)?(-[0-9a-f]{32})?/pending-delete-[0-9a-f]{32}$"));
    static const QRegularExpression base(QStringLiteral("/KelvoRanth(-PendingDelete)?-[0-9a-f]{32}$"));
    if (base.match(folder).hasMatch()) {
        resumeBase(folder);
        return;
    }
    if (kindOf(folder) == Kind::Missing) {
        journal::remove(folder);
        return;
    }
    const QString unsafe = made.match(folder).hasMatch() ? platform::adminFolderProblem(folder)
                                                         : QStringLiteral("不是本程序建立的待删除文件夹");
    if (!unsafe.isEmpty()) {
        m_log(QStringLiteral("待删除文件夹 %1 未处理: %2").arg(said(native(folder)), unsafe), Level::Warning);
        journal::remove(folder);
        return;
    }
    const bool cutShort = !journal::isFinished(folder);
    const QSet<QString> marked = pendingDeletions();
    const QHash<QString, QString> places = journal::places();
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
        if (cutShort)
            m_log(QStringLiteral("上次的重启后删除没有做完 (程序在处理中被结束或系统断电): 本程序的待删除文件夹 %1 中"
                                 "有 %2 项未标记: %3。现在处理: 没有程序占用的立即删除, 其余标记为重启后删除")
                      .arg(said(native(folder)), QString::number(left.size()), namesOf(left, places)),
                  Level::Warning);
        else
            m_log(QStringLiteral("本程序的待删除文件夹 %1 中还留有上次未能删除的 %2 项: %3。现在再处理一次: 没有程序"
                                 "占用的立即删除, 其余标记为重启后删除")
                      .arg(said(native(folder)), QString::number(left.size()), namesOf(left, places)),
                  Level::Info);
        // Cut short again from here on, it is told as such next time.
        journal::setFinished(folder, false);
    }
    for (const QString &path : std::as_const(left)) {
        Tally tally;
        const QString shown = native(path);
        const bool isFolder = kindOf(path) == Kind::Folder;
        // What is moved up from it now keeps the name of the item it came from.
        const QString item = places.value(path, stagedName(path)).section(QLatin1Char('/'), 0, 0);
        takeStaged(path, shown, item, folder, &tally);
        report(shown, isFolder, tally);
    }
    // Empty now: it goes now; else once more after what it holds, and it stays in the journal.
    if (removeEmptyFolder(folder)) {
        journal::remove(folder);
        return;
    }
    if (m_marks > 0 && !marked.contains(folder))
        markForDeletion(folder);
    journal::setFinished(folder, true);
}

// A new base made for an administrators' folder: what it holds first, then the base once empty.
void Batch::resumeBase(const QString &base)
{
    if (kindOf(base) == Kind::Missing) {
        journal::remove(base);
        return;
    }
    const QString unsafe = platform::adminFolderProblem(base);
    if (!unsafe.isEmpty()) {
        m_log(QStringLiteral("待删除文件夹 %1 未处理: %2").arg(said(native(base)), unsafe), Level::Warning);
        journal::remove(base);
        return;
    }
    // One not yet in the journal was made by a run cut short before it was written there: nothing
    // was moved into it then.
    const QStringList known = journal::folders();
    std::vector<Child> children;
    listChildren(base, &children);
    for (const Child &child : children) {
        const QString folder = base + QLatin1Char('/') + child.name;
        if (child.folder && child.name.startsWith(QLatin1String("pending-delete-")) && !known.contains(folder) &&
            journal::add(folder) == ERROR_SUCCESS)
            resume(folder);
    }
    if (removeEmptyFolder(base)) {
        journal::remove(base);
        return;
    }
    if (!pendingDeletions().contains(base))
        markForDeletion(base);
}

// The last line of a request: how many went, and when. "延迟删除" only when something waits for the
// restart: what nobody held is gone already.
QString summaryText(const FileUnlockService::RebootDeleteOutcome &outcome)
{
    const int now = outcome.succeeded - outcome.marked - outcome.later;
    QStringList when;
    if (now > 0)
        when << QStringLiteral("立即删除 %1 项").arg(now);
    if (outcome.marked > 0)
        when << QStringLiteral("系统下次重启时删除 %1 项").arg(outcome.marked);
    if (outcome.later > 0)
        when << QStringLiteral("%1 项要等占用的程序关闭后才能删除").arg(outcome.later);
    QString line = (outcome.marked > 0 ? QStringLiteral("延迟删除完成:成功 %1 / 失败 %2")
                                       : QStringLiteral("删除完成:成功 %1 / 失败 %2"))
                       .arg(outcome.succeeded)
                       .arg(outcome.failed);
    if (!when.isEmpty())
        line += QStringLiteral(" (%1)").arg(when.join(QStringLiteral(", ")));
    return line;
}

FileUnlockService::RebootDeleteOutcome Batch::finish()
{
    // The batch's folders go at boot too, after what they hold, when something in them waits for
    // it; one left empty goes now, and leaves the journal. One that keeps what goes only when its
    // holder closes it is taken at the next start of the program. A new base made for them goes
    // after them.
    for (const QString &folder : m_pending.folders()) {
        if (removeEmptyFolder(folder)) {
            journal::remove(folder);
            continue;
        }
        if (m_marks > 0)
            markForDeletion(folder);
        journal::setFinished(folder, true);
    }
    for (const QString &base : m_pending.freshBases()) {
        if (removeEmptyFolder(base))
            journal::remove(base);
        else if (m_marks > 0)
            markForDeletion(base);
    }
    if (m_progress)
        m_progress(m_done, m_total);
    m_log(summaryText(m_outcome), m_outcome.failed > 0 ? Level::Warning : Level::Info);
    return m_outcome;
}

// One batch at a time: a journal entry and its folder are the batch's own while it runs.
QMutex &batchLock()
{
    static QMutex lock;
    return lock;
}

QString deleteAtRestartChanger(const QString &path, platform::PathStep step)
{
    return platform::entryChanger(path, platform::PathUse::DeleteAtRestart, step);
}

} // namespace

void FileUnlockService::setRemoverCheck(RemoverCheck check)
{
    m_remover = check ? std::move(check) : RemoverCheck(&deleteAtRestartChanger);
}

QList<platform::FileIdentity> FileUnlockService::confirmedIdentities(const QStringList &paths)
{
    QList<platform::FileIdentity> identities;
    for (const QString &path : paths) {
        const GivenPath exact = takeGivenPath(path);
        identities.append(exact.taken() ? platform::entryIdentity(exact.path) : platform::FileIdentity());
    }
    return identities;
}

namespace {

// "//server/X$/…" of a share this machine serves as its drive X: ("localhost", the loopback
// addresses, the machine's own name), as "X:/…"; else `path` unchanged.
QString driveOfAdministrativeShare(const QString &path)
{
    if (!path.startsWith(QLatin1String("//")))
        return path;
    const qsizetype serverEnd = path.indexOf(QLatin1Char('/'), 2);
    if (serverEnd < 0)
        return path;
    const QString server = path.mid(2, serverEnd - 2);
    const qsizetype shareEnd = path.indexOf(QLatin1Char('/'), serverEnd + 1);
    const QString share = path.mid(serverEnd + 1, shareEnd < 0 ? -1 : shareEnd - serverEnd - 1);
    if (share.size() != 2 || share.at(1) != QLatin1Char('$') || !share.at(0).isLetter() || share.at(0).unicode() > 0x7f)
        return path;
    static const QStringList loopback{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"),
                                      QStringLiteral("::1"), QStringLiteral("0--1.ipv6-literal.net")};
    const bool here = loopback.contains(server, Qt::CaseInsensitive) ||
                      server.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
    if (!here)
        return path;
    return QString(share.at(0).toUpper()) + QStringLiteral(":/") + (shareEnd < 0 ? QString() : path.mid(shareEnd + 1));
}

} // namespace

QString FileUnlockService::actedOnPath(const QString &path)
{
    const GivenPath exact = takeGivenPath(path);
    if (!exact.taken())
        return QString();
    return platform::pathAsTheSystemNamesIt(driveOfAdministrativeShare(exact.path));
}

FileUnlockService::RebootDeleteOutcome
FileUnlockService::scheduleDeleteOnReboot(const QStringList &paths, const QList<platform::FileIdentity> &confirmed)
{
    if (paths.isEmpty())
        return {};
    QMutexLocker locked(&batchLock());
    Batch batch([this](const QString &message, OpLevel level) { emit operationLog(message, level); }, m_remover,
                [this](int done, int total) { emit rebootDeleteProgress(done, total); });
    for (qsizetype i = 0; i < paths.size(); ++i)
        batch.schedule(paths.at(i), confirmed.isEmpty() ? std::nullopt : std::optional(confirmed.value(i)));
    return batch.finish();
}

void FileUnlockService::finishInterruptedDeletes()
{
    QMutexLocker locked(&batchLock());
    Batch batch([this](const QString &message, OpLevel level) { emit operationLog(message, level); }, m_remover, {});
    // The administrators' folders first, then the new bases made for them.
    static const QRegularExpression base(QStringLiteral("/KelvoRanth(-PendingDelete)?-[0-9a-f]{32}$"));
    QStringList folders = journal::folders();
    std::stable_partition(folders.begin(), folders.end(),
                          [](const QString &folder) { return !base.match(folder).hasMatch(); });
    for (const QString &folder : std::as_const(folders))
        batch.resume(folder);
}

} // namespace kelvoranth
