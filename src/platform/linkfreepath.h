#pragma once
// The program runs elevated and writes into folders its unelevated user owns. A symbolic link,
// a directory junction or any other reparse point planted there would steer such a write, and
// the file it replaces, to any place the elevated program may write; a planted link read back
// would hand the user a copy of a file only the elevated program may read. Every writer and
// every copy in the user's data folder asks here first.
#include <QString>

#include <memory>

#include "platform/linkfreeread.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

// The first existing step of `path` that is a link (a reparse point that names another entry,
// see reparsepoint.h: a synced folder's placeholder or a compressed file is none), in native
// separators; empty when there is none. Looked at are `root` itself, every folder from the user's profile
// (or home folder) down to it, and every step below it; what lies above the profile is the
// system's to place (a profile moved to another volume behind a link is fine). Of a path
// outside `root` only the file itself is looked at.
QString linkOnPath(const QString &path, const QString &root);

// True when `path` itself is a symbolic link, a junction, a mount point or another reparse point
// that names another entry (never followed to find out), or when it cannot be looked at; false
// when it is plain, another kind of reparse point, or missing. QFileInfo::isSymLink() is false
// for a junction in Qt 6 on Windows.
bool isLinkOrReparsePoint(const QString &path);

// The refusal a writer reports for it: "拒绝写入 <path>: <link> 是符号链接或重解析点, 原文件未改动".
QString linkRefusal(const QString &path, const QString &link);
// The refusals for a folder on the way found moved or replaced once it was held
// ("拒绝写入 <path>: <step> 已被其他程序移走或替换, 原文件未改动"), and for one another program
// is deleting or renaming right then ("… 正被其他程序删除或重命名, 原文件未改动").
QString movedRefusal(const QString &path, const QString &step);
QString busyRefusal(const QString &path, const QString &step);

// What a refusal is about, for saying it once: a step another program keeps changing (swapping
// it with a link, say) is met by whichever check comes upon it first, as a link under its name,
// as found exchanged or moved, or as being renamed right then, and each is true. Those three
// refusals of one step of the way to one file are one cause; any other problem is its own.
QString refusalCause(const QString &problem);

// The acts below hold every folder from where the user's folders begin down to the one they
// act in, each opened as itself without letting anyone delete or rename it ("CreateFileW
// function", FILE_SHARE_DELETE left out), and act on names in the held folder through its
// handle, never by path again: a junction swapped in on the way after the look is never
// followed. A step that is a link, that another program is deleting or renaming right then,
// or that is found moved or turned into a link once the act is done, is refused.

// The way down to a folder, held: every folder from where the user's folders begin (see
// linkOnPath; outside `root` only the folder itself) kept open, each below the first opened by
// its name inside the one above it, as itself, without delete sharing. On Windows nobody
// renames or deletes a held folder until it is released; an empty one may still be turned into
// a junction in place (see changedStep), and on the stand-in another program may still swap
// one, so what is done in the folder is done through its handle and checked afterwards.
class HeldWay
{
public:
    HeldWay();
    ~HeldWay();
    HeldWay(HeldWay &&) noexcept;
    HeldWay &operator=(HeldWay &&) noexcept;
    HeldWay(const HeldWay &) = delete;
    HeldWay &operator=(const HeldWay &) = delete;

    // Holds the way down to `folder` under `root`, each missing step made in the held folder
    // above it when `make`. False, with the refusal or the failure in `problem` (naming
    // `target`, else `folder`), when a step is a link or reparse point, is being deleted or
    // renamed by another program, is missing (and not made) or is no folder.
    bool hold(const QString &folder, const QString &root, bool make, QString *problem,
              const QString &target = QString());
    // The last hold failed because a step is not there (and was not made).
    bool missingStep() const;
    // Lets go of every step above the folder itself, which stays held.
    void keepFolderOnly();
    bool isHeld() const;
    // The held folder, '/'-separated; empty when nothing is held.
    QString folder() const;

    // How a file in the held folder is opened: only when it is there, made when it is not, or
    // only made (a name already taken, by a link too, fails with ERROR_ALREADY_EXISTS).
    enum class Open { Existing, OrCreate, New };
    struct Opened {
        UniqueHandle file;
        // Made by this open: what a refused write made is deleted again through this handle.
        bool created = false;
        // The system's error when `file` is empty.
        quint32 error = 0;
    };
    // Opens the file `name` (one name, no folder) in the held folder, relative to the folder's
    // handle, as itself: a link or junction under the name is opened as the link, never
    // followed, and nothing is made where one leads. A file this open makes is opened with
    // delete access besides `access` (so a refused write can take it back); one that is there
    // already only with `access`, so that a program holding it without delete sharing keeps
    // nobody out.
    Opened open(const QString &name, quint32 access, quint32 share, Open how) const;
    // Renames the open `file` (opened with delete access) to `name` in the held folder, the
    // folder's handle as the root of the new name, replacing what is there only when `replace`
    // (a link there is replaced as the link). False with the system's error in `error`.
    bool renameInto(HANDLE file, const QString &name, bool replace, quint32 *error) const;
    // What lies under `name` in the held folder, looked at through the folder's handle and
    // never followed.
    enum class Entry { Missing, File, Folder, Link, Unknown };
    Entry entry(const QString &name) const;

    // Why a write that named `target` in the held folder may not stand: a held step has become
    // a link or other reparse point since it was held (an empty folder turned into a junction
    // in place), or its name in the folder above it no longer names it (moved, or swapped for
    // a link). Empty while the whole way is as it was held. Asked after each open or creation
    // in the folder: what was made then is deleted again through its own handle.
    QString changedStep(const QString &target) const;

private:
    // `asItself`: a link or junction under the step's name is refused, never followed.
    bool holdStart(const QString &step, const QString &target, QString *problem, bool asItself);
    bool holdBelow(const QString &name, const QString &step, bool make, const QString &target, QString *problem);

    struct Steps;
    std::unique_ptr<Steps> m_steps;
};

// Deletes the file `file` is open on (opened with delete access), wherever it lies by now
// ("FILE_DISPOSITION_INFO structure"). False when the system refuses.
bool deleteOpenedFile(HANDLE file);

// Creates `folder` under `root` one missing step at a time, from where the user's own folders
// begin (see linkOnPath), each step made in the held folder above it and held in turn: mkpath
// would make every missing folder wherever a planted junction leads. False, with the refusal
// or the failure in `problem`, when a step is a link or cannot be made; what was made stays.
bool makeFolderLinkFree(const QString &folder, const QString &root, QString *problem);

// Appends `text`, UTF-8, to the file at `path` under `root` (made when missing; its folder must
// exist), as a file opened in text mode would: a line feed is written as carriage return and
// line feed on Windows. The file is opened as itself, so nothing is created or written where a
// link under its name leads, and it must be a plain file with no second name (a hard link to
// someone else's file is no link of the kind linkOnPath sees). False, with the refusal or the
// failure in `problem`, when nothing was written.
bool appendLinkFree(const QString &path, const QString &root, const QString &text, QString *problem);

// Replaces the file at `path` under `root` with `bytes` whole: written to a new file of its own
// beside it, flushed, then renamed over it, so a failed write leaves the old file as it was. A
// link under the name is refused and left as it is. False with the reason in `problem`.
bool replaceLinkFree(const QString &path, const QString &root, const QByteArray &bytes, QString *problem);

// Writes `bytes` as a new file at `path` under `root`, as replaceLinkFree writes (whole, or
// nothing), but only where nothing is: an existing file, folder or link under the name is
// refused and left as it is ("拒绝写入 <path>: 该名称已存在, 只写新文件, 原文件未改动"), also one
// put there while the file was written. False with the reason in `problem`.
bool createLinkFree(const QString &path, const QString &root, const QByteArray &bytes, QString *problem);

// Why no new file can be made at `path` now: a link there, or a file or folder under the name
// (the refusal createLinkFree gives); empty when the name is free. A look, never followed:
// createLinkFree looks again when it writes.
QString takenNameRefusal(const QString &path);

// Reads the file at `path` under `root` whole into `bytes`, through the held folder's handle, as
// itself. A link under its name or on its way, a file with a second name, or a folder found
// moved or turned into a link while it was read, is refused: no byte of it comes back (a copy
// of what a planted link leads to would hand the user a file only the elevated program may
// read). Missing also when a folder on its way is not there. A file larger than `maxBytes` is
// not read; its size is in `size` all the same. Failed
// with the refusal ("拒绝读取 <path>: <link> 是符号链接或重解析点, 原文件未改动") or the
// failure in `problem`.
LinkFreeRead readLinkFree(const QString &path, const QString &root, qint64 maxBytes, QByteArray *bytes,
                          QString *problem, qint64 *size = nullptr);

// Renames the file at `path` under `root` to `aside` in the same folder, never replacing what
// is there and never copying: a file another program holds open without letting it be moved
// stays where it is (ERROR_SHARING_VIOLATION in `error`). False with the reason in `problem`.
bool moveAsideLinkFree(const QString &path, const QString &root, const QString &aside, QString *problem,
                       quint32 *error);

} // namespace kelvoranth::platform
