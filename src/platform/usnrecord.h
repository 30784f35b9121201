#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace kelvoranth::platform {

// Reason bits of a change-journal record, as the file system documents them. Kept under
// our own names so the shared code needs no Windows header.
namespace UsnReason {
constexpr quint32 DataOverwrite = 0x00000001;
constexpr quint32 DataExtend = 0x00000002;
constexpr quint32 DataTruncation = 0x00000004;
constexpr quint32 FileCreate = 0x00000100;
constexpr quint32 FileDelete = 0x00000200;
constexpr quint32 SecurityChange = 0x00000800;
constexpr quint32 RenameOldName = 0x00001000;
constexpr quint32 RenameNewName = 0x00002000;
constexpr quint32 BasicInfoChange = 0x00008000;
constexpr quint32 Close = 0x80000000;
} // namespace UsnReason

// One version-2 change-journal record, with the fields the watcher uses.
struct UsnRecord {
    quint64 fileReference = 0;
    quint64 parentFileReference = 0;
    qint64 usn = 0;
    qint64 timeStamp = 0; // FILETIME ticks (100 ns since 1601-01-01, UTC)
    quint32 reason = 0;
    quint32 fileAttributes = 0;
    QString fileName; // decoded from the record's UTF-16 name
};

// What one journal read returned: the position to read from next and the records that
// came before it.
struct UsnReadBatch {
    bool valid = false; // false: fewer than the 8 bytes of the next position came back
    qint64 nextUsn = 0;
    QList<UsnRecord> records;
    int skippedRecords = 0; // well-formed records of another major version
    bool malformed = false; // the walk stopped at a record that broke the layout
};

} // namespace kelvoranth::platform
