#include "platform/usnrecordparser.h"

#include <QtEndian>

#include <cstring>

namespace kelvoranth::platform {

namespace {

// Field offsets of a version-2 record, from the record start.
constexpr qsizetype kRecordLength = 0;
constexpr qsizetype kMajorVersion = 4;
constexpr qsizetype kMinorVersion = 6;
constexpr qsizetype kFileReference = 8;
constexpr qsizetype kParentFileReference = 16;
constexpr qsizetype kUsn = 24;
constexpr qsizetype kTimeStamp = 32;
constexpr qsizetype kReason = 40;
constexpr qsizetype kSourceInfo = 44;
constexpr qsizetype kSecurityId = 48;
constexpr qsizetype kFileAttributes = 52;
constexpr qsizetype kFileNameLength = 56;
constexpr qsizetype kFileNameOffset = 58;
// The smallest record of any version: its length and version words.
constexpr qsizetype kCommonHeaderSize = 8;

// The buffer carries no alignment promise, so every field is copied out byte-wise.
template <typename T> T readLE(const char *at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return qFromLittleEndian(value);
}

template <typename T> void writeLE(char *at, T value)
{
    value = qToLittleEndian(value);
    std::memcpy(at, &value, sizeof(T));
}

QString decodeUtf16LE(const char *at, qsizetype bytes)
{
    const qsizetype units = bytes / 2;
    QString text(units, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < units; ++i)
        out[i] = QChar(readLE<quint16>(at + 2 * i));
    return text;
}

} // namespace

UsnReadBatch parseUsnReadBuffer(const char *data, qsizetype length)
{
    UsnReadBatch batch;
    if (!data || length < kUsnReadHeaderSize)
        return batch;
    batch.valid = true;
    batch.nextUsn = readLE<qint64>(data);

    qsizetype offset = kUsnReadHeaderSize;
    while (offset < length) {
        const qsizetype remaining = length - offset;
        if (remaining < 4) {
            batch.malformed = true;
            break;
        }
        const char *record = data + offset;
        const quint32 recordLength = readLE<quint32>(record + kRecordLength);
        if (recordLength == 0)
            break;
        if (recordLength < kCommonHeaderSize || recordLength > static_cast<quint64>(remaining)) {
            batch.malformed = true;
            break;
        }
        const quint16 majorVersion = readLE<quint16>(record + kMajorVersion);
        if (majorVersion != 2) {
            ++batch.skippedRecords;
            offset += recordLength;
            continue;
        }
        if (recordLength < kUsnRecordV2FixedSize) {
            batch.malformed = true;
            break;
        }
        const quint16 nameLength = readLE<quint16>(record + kFileNameLength);
        const quint16 nameOffset = readLE<quint16>(record + kFileNameOffset);
        // The name must lie after the fixed fields and inside this record, in whole UTF-16 units.
        if (nameOffset < kUsnRecordV2FixedSize || (nameLength % 2) != 0 ||
            static_cast<quint32>(nameOffset) + nameLength > recordLength) {
            batch.malformed = true;
            break;
        }
        UsnRecord parsed;
        parsed.fileReference = readLE<quint64>(record + kFileReference);
        parsed.parentFileReference = readLE<quint64>(record + kParentFileReference);
        parsed.usn = readLE<qint64>(record + kUsn);
        parsed.timeStamp = readLE<qint64>(record + kTimeStamp);
        parsed.reason = readLE<quint32>(record + kReason);
        parsed.fileAttributes = readLE<quint32>(record + kFileAttributes);
        parsed.fileName = decodeUtf16LE(record + nameOffset, nameLength);
        batch.records.append(parsed);
        offset += recordLength;
    }
    return batch;
}

qsizetype appendUsnRecordV2(QByteArray &buffer, const UsnRecord &record)
{
    // Names longer than a record can describe are cut at the 16-bit length limit.
    const qsizetype maxUnits = (0xFFFF - kUsnRecordV2FixedSize) / 2;
    const qsizetype units = qMin<qsizetype>(record.fileName.size(), maxUnits);
    const qsizetype nameBytes = units * 2;
    const qsizetype length = (kUsnRecordV2FixedSize + nameBytes + 7) & ~qsizetype(7);

    const qsizetype start = buffer.size();
    buffer.append(length, '\0');
    char *out = buffer.data() + start;
    writeLE<quint32>(out + kRecordLength, static_cast<quint32>(length));
    writeLE<quint16>(out + kMajorVersion, 2);
    writeLE<quint16>(out + kMinorVersion, 0);
    writeLE<quint64>(out + kFileReference, record.fileReference);
    writeLE<quint64>(out + kParentFileReference, record.parentFileReference);
    writeLE<qint64>(out + kUsn, record.usn);
    writeLE<qint64>(out + kTimeStamp, record.timeStamp);
    writeLE<quint32>(out + kReason, record.reason);
    writeLE<quint32>(out + kSourceInfo, 0);
    writeLE<quint32>(out + kSecurityId, 0);
    writeLE<quint32>(out + kFileAttributes, record.fileAttributes);
    writeLE<quint16>(out + kFileNameLength, static_cast<quint16>(nameBytes));
    writeLE<quint16>(out + kFileNameOffset, static_cast<quint16>(kUsnRecordV2FixedSize));
    const QChar *name = record.fileName.constData();
    for (qsizetype i = 0; i < units; ++i)
        writeLE<quint16>(out + kUsnRecordV2FixedSize + 2 * i, name[i].unicode());
    return length;
}

void appendUsnReadHeader(QByteArray &buffer, qint64 nextUsn)
{
    const qsizetype start = buffer.size();
    buffer.append(kUsnReadHeaderSize, '\0');
    writeLE<qint64>(buffer.data() + start, nextUsn);
}

} // namespace kelvoranth::platform
