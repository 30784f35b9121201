#pragma once
// The program's own data files (the operation journal, the clipboard history, the AI chat
// sessions) are read whole, so each has a size that no file the program writes comes near. A
// larger one, grown by a fault or planted by another program of the user, is not read at all:
// like a file that cannot be parsed, it is set aside whole under a name of its own before the
// next write, so nothing the user may still want is overwritten, and the log says so.
#include <QByteArray>
#include <QString>

#include "platform/linkfreeread.h"

namespace kelvoranth::datafile {

// What a store's load of its own file found.
struct StoreFile {
    // Read, Missing, TooLarge (logged, see readStoreFile), or Failed: a link or reparse point on
    // the way or under its name, a folder swapped while it was read, a file another program
    // keeps from being read. A failed load is no empty store: the file stays as it is, and the
    // store writes nothing over it while what it holds is not known.
    platform::LinkFreeRead outcome = platform::LinkFreeRead::Missing;
    QByteArray bytes;
    // The file's size; also of one too large to read.
    qint64 size = 0;
    // Why it failed ("拒绝读取 …, 原文件未改动", or the system's error); empty otherwise.
    QString problem;
};

// Reads the store file `path` in the program's folders whole, through the held folder and never
// through a link (readAppDataFile). When it is larger than `maxBytes` it is not read, and the log
// says, after `tag`, that `what` is too large to read and is set aside before the next write, and
// that `startsAs` starts empty.
StoreFile readStoreFile(const QString &path, qint64 maxBytes, const QString &tag, const QString &what,
                        const QString &startsAs);

// Renames the file at `path` in the program's folders to "<path>.corrupt-<yyyyMMdd-HHmmss>",
// or to that name with "-2", "-3" … while it is taken; `aside` gets the name, also when the
// rename failed. The file is moved, never copied: however large it is, setting it aside costs
// no time and no space, and a file another program holds open without letting it be moved
// stays as it is. A file whose set-aside failed is not tried again in this run while it is the
// same file, unchanged (false at once): the log says so once.
bool setAside(const QString &path, QString *aside);

} // namespace kelvoranth::datafile
