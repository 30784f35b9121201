#pragma once
// Which reparse points are links. FILE_ATTRIBUTE_REPARSE_POINT is set on symbolic links,
// junctions and volume mount points, and just as well on a cloud files placeholder (every
// folder and file of a synced folder), a compressed program file, a deduplicated file or an app
// alias ("Reparse Point Tags"). Only a tag that is a name surrogate names another entry
// ("IsReparseTagNameSurrogate macro"): symbolic links, junctions, mount points (a folder mounted
// from another volume is one), the links of the Linux subsystem and of containers. Those are
// links, refused on every way the program writes or deletes by; any other reparse point is the
// entry itself, walked into, read, written and deleted like any other.
#include <QString>
#include <QtGlobal>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

// True for a tag that names another entry.
bool isLinkTag(quint32 tag);

// True when the entry `handle` is open on (opened as itself, FILE_FLAG_OPEN_REPARSE_POINT) with
// these `attributes` is a link: a reparse point whose tag, asked through the handle
// (FILE_ATTRIBUTE_TAG_INFO), names another entry, or whose tag cannot be asked.
bool isLinkEntry(HANDLE handle, quint32 attributes);

// The same for the name `path` (native separators, as the file functions take it) whose
// attributes, as GetFileAttributesW gave them, are `attributes`: the name is opened as itself
// for its tag. One that cannot be opened any more counts as a link.
bool isLinkName(const QString &path, quint32 attributes);

// True when the file's data is not on this machine ("File Attribute Constants":
// FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS, FILE_ATTRIBUTE_OFFLINE): reading it would have the
// system fetch it, a download a scan must not cause.
bool isDataElsewhere(quint32 attributes);

} // namespace kelvoranth::platform
