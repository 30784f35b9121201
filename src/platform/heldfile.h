#pragma once

#include <windows.h>

#include <QByteArray>
#include <QString>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

// Opens an existing file for reading only, sharing reading alone: while the handle is held
// nobody can write, rename or delete the file, and other readers can still open it. Empty
// when the file cannot be opened that way (for one, while someone holds it for writing).
UniqueHandle holdForReading(const QString &path);

// A file the elevated program writes for another program to read (a task definition for
// schtasks): created under a name nobody can predict, then held open for reading only,
// sharing reading alone, so the reader can open it and nobody can change, replace or delete
// it until the object goes away, when the file is deleted.
class HeldFile
{
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    // Creates the file in `folder` under `prefix`, a random part and `suffix`, writes
    // `content` and holds it. False when that failed; nothing is left behind then.
    bool create(const QString &folder, const QString &prefix, const QString &suffix, const QByteArray &content);
    // Native separators; empty before a successful create.
    QString path() const { return m_path; }

private:
    void release();

    UniqueHandle m_handle;
    QString m_path;
};

// Keeps an existing file held as holdForReading does, for as long as the object lives: what the
// elevated program checked right before starting a downloaded installer stays what it starts,
// while the system's program loader can still open it. (Linux has no such share modes: there
// the stand-in's file calls accept the hold and enforce nothing.)
class FileHold
{
public:
    FileHold() = default;
    FileHold(const FileHold &) = delete;
    FileHold &operator=(const FileHold &) = delete;

    // False (with the Windows error in *error) when the file cannot be held so, for example
    // because someone has it open for writing. An earlier hold ends first.
    bool hold(const QString &path, quint32 *error = nullptr);
    void release() { m_handle.reset(); }
    bool isHeld() const { return static_cast<bool>(m_handle); }

private:
    UniqueHandle m_handle;
};

} // namespace kelvoranth::platform
