#pragma once
// A file held open by this process alone, for as long as the object lives: a lock that no
// channel, name or timing can take away, and that the system releases when the process ends,
// however it ends (no leftover to judge stale).
#include <QString>
#include <QtGlobal>

namespace kelvoranth::platform {

class HeldWay;

class ExclusiveFile
{
public:
    enum class Result {
        // Held by this object from now on.
        Held,
        // Another open of the file holds it (another process, or another object here).
        InUse,
        // Not held, for the reason in `error`: the folder is missing or refuses us, the name is
        // a link, a folder or a file with more than one name, or the folder was moved or turned
        // into a link meanwhile.
        Failed,
    };

    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile &) = delete;
    ExclusiveFile &operator=(const ExclusiveFile &) = delete;

    // Opens the file `name` in the folder `folder` holds, relative to the folder's handle,
    // creating an empty file when there is none, and holds it. The name itself is never
    // followed when it is a link (a link planted there would have this elevated program hold,
    // or create, a file of the link's choosing), only a plain file with this one name is held,
    // and a hold found in a folder moved or turned into a link meanwhile is given up again (a
    // file it made deleted). An earlier hold of this object ends first.
    Result hold(const HeldWay &folder, const QString &name, QString *error);
    // The same in the folder of `path`, held for the while (followed to: the caller's folder).
    Result hold(const QString &path, QString *error);
    void release();
    bool isHeld() const { return m_handle != kNone; }

private:
    static constexpr qintptr kNone = -1;
    // The file's HANDLE.
    qintptr m_handle = kNone;
};

} // namespace kelvoranth::platform
