#pragma once
// One file, folder or link, opened as itself and kept open, so that the entry checked is the
// entry acted on, whatever is renamed or swapped for a link around it meanwhile. The program
// runs elevated and moves entries out of folders its unelevated user's programs can change: a
// move by path there could be steered onto a system file by a junction swapped in on the way.
#include <QString>

#include <functional>

#include "platform/fileidentity.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

// Renames what `file` is open on (opened with delete access) to `name` inside the folder that
// `folder` is open on, looked up from that handle, not by the folder's path; replaces what is
// there only with `replace`, and then the entry under the name as itself (a link as the link).
// False with the system's error.
bool renameIntoFolder(HANDLE file, HANDLE folder, const QString &name, bool replace, quint32 *error);

// `path` as the system names what lies there, '/'-separated: its drive's root as the system resolves
// it (a drive mapped to a network share as the share, "//server/share/…"; a subst drive as the
// folder it stands for) and short (8.3) names long, as EntryHold::location() tells where an entry
// opened by the path is. A link below the root stays as it is. Unchanged where the system does
// not say.
QString pathAsTheSystemNamesIt(const QString &path);

// The identity of the entry `path` (of any length) names, itself: a link or junction as the link,
// never what it leads to. Opened for its attributes only, so a file another program holds open
// without sharing has one too; invalid when it cannot be opened.
FileIdentity entryIdentity(const QString &path);

class EntryHold
{
public:
    EntryHold() = default;
    EntryHold(EntryHold &&) = default;
    EntryHold &operator=(EntryHold &&) = default;
    EntryHold(const EntryHold &) = delete;
    EntryHold &operator=(const EntryHold &) = delete;

    // Opens `path` (of any length) itself, a link or junction as the link, never what it leads to,
    // with the delete access a rename needs and, where the system grants it, the right to set its
    // attributes, sharing everything. False with the system's error in *error:
    // ERROR_SHARING_VIOLATION while another program has it open without FILE_SHARE_DELETE. An
    // earlier hold ends first.
    bool open(const QString &path, quint32 *error);
    // As open(), but first sharing nothing: where only that is refused (ERROR_SHARING_VIOLATION),
    // another program has the entry open, and the entry is opened as open() opens it;
    // othersHaveItOpen() then tells that the program lets it be deleted. Its content lives on
    // until that program closes it, whatever becomes of the name. An entry nobody else has open
    // costs one open, as open() does. Meant for files: a folder's other handles (a window that
    // shows it, an indexer) keep no content alive, and this process's own handles on a folder
    // would refuse an open that shares nothing as well.
    bool openAlone(const QString &path, quint32 *error);
    bool othersHaveItOpen() const { return m_othersHaveItOpen; }
    void release();
    bool isOpen() const { return static_cast<bool>(m_handle); }

    // As they were when opened: a folder (or a link to one), a link (a reparse point that names
    // another entry, see reparsepoint.h; a placeholder or compressed file is none).
    bool isDirectory() const { return m_directory; }
    bool isLink() const { return m_link; }
    bool isReadOnly() const { return m_readOnly; }
    FileIdentity identity() const { return m_identity; }

    // Where the entry is now, as the system resolves it (every link on the way followed),
    // '/'-separated; empty when the system does not say.
    QString location() const;
    // True when location() is `path`: no link on the way led the open somewhere else.
    bool isAt(const QString &path) const;

    // Renames the entry itself to the full path `target` (of any length) on the same volume, or
    // into the held folder `folder` as `name`; never replaces what is there. False with the
    // system's error.
    bool moveTo(const QString &target, quint32 *error);
    bool moveInto(const EntryHold &folder, const QString &name, quint32 *error);
    // Deletes the entry itself (a link as the link, a folder only when it is empty; a read-only
    // one too) and ends the hold. False with the system's error (ERROR_DIR_NOT_EMPTY for a folder
    // that still holds something; ERROR_ACCESS_DENIED for a running program's file); the hold
    // stays then. Where the system can, the name goes at once, also while another program keeps
    // the entry open and lets it be deleted; where it cannot, the name stays until that program
    // closes it: *nameStays (when given) tells whether the name is still there after the hold.
    bool remove(quint32 *error, bool *nameStays = nullptr);

private:
    bool openSharing(const QString &path, quint32 share, quint32 *error);
    bool rename(const QString &target, quint32 *error);
    quint32 dispose();
    quint32 disposeWithoutReadOnly(const std::function<quint32()> &dispose);
    bool setAttributes(quint32 attributes);

    UniqueHandle m_handle;
    bool m_directory = false;
    bool m_link = false;
    bool m_readOnly = false;
    bool m_attributesWritable = false;
    bool m_othersHaveItOpen = false;
    quint32 m_attributes = 0;
    // The path it was opened or moved by; empty once moved relative to a folder.
    QString m_path;
    FileIdentity m_identity;
};

} // namespace kelvoranth::platform
