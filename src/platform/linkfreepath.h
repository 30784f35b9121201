#pragma once
// The program runs elevated and writes into folders its unelevated user owns. A symbolic link,
// a directory junction or any other reparse point planted there would steer such a write, and
// the file it replaces, to any place the elevated program may write; a planted link read back
// would hand the user a copy of a file only the elevated program may read. Every writer and
// every copy in the user's data folder asks here first.
#include <QString>

namespace kelvoranth::platform {

// The first existing step of `path` that is a link or reparse point, in native separators;
// empty when there is none. Looked at are `root` itself, every folder from the user's profile
// (or home folder) down to it, and every step below it; what lies above the profile is the
// system's to place (a profile moved to another volume behind a link is fine). Of a path
// outside `root` only the file itself is looked at.
QString linkOnPath(const QString &path, const QString &root);

// True when `path` itself is a symbolic link, a junction, a mount point or any other reparse
// point (never followed to find out), or when it cannot be looked at; false when it is plain or
// missing. QFileInfo::isSymLink() is false for a junction in Qt 6 on Windows.
bool isLinkOrReparsePoint(const QString &path);

// The refusal a writer reports for it: "拒绝写入 <path>: <link> 是符号链接或重解析点, 原文件未改动".
QString linkRefusal(const QString &path, const QString &link);

// Creates `folder` under `root` one missing step at a time, from where the user's own folders
// begin (see linkOnPath), each step looked at right before the next one is made: mkpath would
// make every missing folder wherever a planted junction leads. False, with the refusal or the
// failure in `problem`, when a step is a link or cannot be made; what was made stays.
bool makeFolderLinkFree(const QString &folder, const QString &root, QString *problem);

// Appends `text`, UTF-8, to the file at `path` under `root` (made when missing), as a file
// opened in text mode would: a line feed is written as carriage return and line feed on
// Windows. Nothing is written through a link: the path is looked at before the file is opened,
// and after it the opened file must be the one the path names, with no link on the way and no
// second name (a hard link to someone else's file is no link of the kind linkOnPath sees).
// False, with the refusal or the failure in `problem`, when nothing was written.
bool appendLinkFree(const QString &path, const QString &root, const QString &text, QString *problem);

} // namespace kelvoranth::platform
