#pragma once

#include <QString>

#include "platform/winhandle.h"

// Files the elevated program holds open for reading only, sharing reading alone, so that what it
// checked or wrote stays what another program reads or runs.
namespace kelvoranth::platform {

// Keeps an existing file open so: while the hold lasts nobody can write to the file, replace,
// rename or delete it, while other programs, the system's program loader included, can still
// open it for reading and run it. What the elevated program checks right before starting a
// downloaded installer thus stays what it starts. (Linux has no such share modes: there the
// stand-in's file calls accept the hold and enforce nothing.)
class FileHold
{
public:
    FileHold() = default;
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;

    // Opens `path` so; false (with the Windows error in *error) when the file cannot be opened
    // that way, for example because someone has it open for writing. An earlier hold ends.
    bool hold(const QString &path, quint32 *error = nullptr);
    void release();
    bool isHeld() const { return static_cast<bool>(m_handle); }

private:
    UniqueHandle m_handle;
};

} // namespace kelvoranth::platform
