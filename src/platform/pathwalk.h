#pragma once
// The walk down a path that the elevated program acts on: every step from the root of its volume
// (or share) to the item, top-down, so that each step is reached through steps nobody else can
// change by then. What the system deletes at its next start and a program started with the
// administrator's rights both go through it; they differ only in what counts as a change at a
// step (platform/adminfoldersecurity.h: descriptorChanger).
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/adminfoldersecurity.h"

namespace kelvoranth::platform {

// A step someone besides the administrators can change, and who, in words for the user. An
// empty path: none.
struct ChangeableStep {
    QString path;
    QString who;
    bool found() const { return !path.isEmpty(); }
};

// Who besides the administrators can change `step` (a step of the path, separated as the path
// is), which is `kind` of that path; empty: nobody.
using StepCheck = std::function<QString(const QString &step, PathStep kind)>;

// The first step of the absolute path `path` ("C:\\Tools\\x.exe", "C:/Tools", "\\\\server\\share\\x",
// "/home/x") that `check` finds changeable, from the root down to the item itself; the root is
// the item's holder when the item lies directly in it. Steps keep the path's separators. A path
// that is not absolute is changeable at once: its root is not known.
ChangeableStep firstChangeableStep(const QString &path, const StepCheck &check);

// For a program started with the administrator's rights: its path as above, then every file
// beside it in its folder, which it may load as a DLL before the system's ("Dynamic-link
// library search order"): one that someone else can write or replace hands them our rights as
// surely as the program itself. `filesBeside(folder)` lists the files of the program's folder
// (full paths, separated as the program's path is).
ChangeableStep firstChangeableForProgram(const QString &program, const StepCheck &check,
                                         const std::function<QStringList(const QString &folder)> &filesBeside);
// The same, asking the system.
ChangeableStep firstChangeableForProgram(const QString &program);

} // namespace kelvoranth::platform
