#pragma once

#include <QByteArray>

#include "platform/usnrecord.h"

namespace kelvoranth::platform {

// Fixed part of a version-2 record: the name follows at FileNameOffset (60 as written by
// the file system).
constexpr qsizetype kUsnRecordV2FixedSize = 60;
// A read buffer starts with the position of the record after the last one returned.
constexpr qsizetype kUsnReadHeaderSize = 8;

// Splits the output of one journal read into records. The buffer comes from the kernel
// (or from a source standing in for it) and is checked as outside input: every length and
// offset is checked against the buffer and its record, and the walk stops at the first
// record that breaks the layout, keeping the records before it. A record length of 0 ends
// the walk normally; records of another major version are skipped.
UsnReadBatch parseUsnReadBuffer(const char *data, qsizetype length);
inline UsnReadBatch parseUsnReadBuffer(const QByteArray &buffer)
{
    return parseUsnReadBuffer(buffer.constData(), buffer.size());
}

// Appends `record` in the version-2 layout, padded to 8 bytes as the file system writes it;
// the record's length is returned. For change sources that produce journal records and for
// tests that craft buffers.
qsizetype appendUsnRecordV2(QByteArray &buffer, const UsnRecord &record);
// Appends the 8-byte header of a read buffer (the position to read from next).
void appendUsnReadHeader(QByteArray &buffer, qint64 nextUsn);

} // namespace kelvoranth::platform
