#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

namespace kelvoranth::platform {

// What makes two paths the same file: hard links (and a symbolic link and its target)
// share it. The volume is the device number here and the volume serial number on
// Windows; the index is the inode or the file index.
struct FileIdentity {
    quint64 volume = 0;
    quint64 index = 0;
    bool valid = false;
};

inline bool operator==(const FileIdentity &a, const FileIdentity &b)
{
    return a.valid == b.valid && a.volume == b.volume && a.index == b.index;
}

inline bool operator!=(const FileIdentity &a, const FileIdentity &b)
{
    return !(a == b);
}

inline size_t qHash(const FileIdentity &id, size_t seed = 0)
{
    return qHashMulti(seed, id.volume, id.index, id.valid);
}

// The identity of the file a path names, following symbolic links. `valid` is false
// when the file cannot be reached; such a file is never taken for another one.
FileIdentity fileIdentity(const QString &path);

} // namespace kelvoranth::platform
