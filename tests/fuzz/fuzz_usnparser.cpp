// Fuzz target: one change-journal read buffer. Besides not crashing, the parser must keep
// what it promises: records lie inside the buffer, names fit their records, and writing the
// parsed records again gives a buffer that parses to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzzseed.h"
#include "platform/usnrecordparser.h"

using namespace kelvoranth::platform;

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

QString randomName(QRandomGenerator &random)
{
    const int length = random.bounded(0, 40);
    QString name;
    for (int i = 0; i < length; ++i) {
        switch (random.bounded(4)) {
        case 0:
            name.append(QChar(char16_t(random.bounded(0x20, 0x7f))));
            break;
        case 1:
            name.append(QChar(char16_t(random.bounded(0x4e00, 0x9fff))));
            break;
        case 2: // lone surrogates are legal in file names
            name.append(QChar(char16_t(random.bounded(0xd800, 0xe000))));
            break;
        default:
            name.append(QChar(char16_t(random.bounded(0x10000))));
            break;
        }
    }
    return name;
}
} // namespace

// A read buffer of a few records with random fields.
QByteArray krFuzzSeed(QRandomGenerator &random)
{
    QByteArray buffer;
    appendUsnReadHeader(buffer, static_cast<qint64>(random.generate64()));
    const int records = random.bounded(0, 6);
    for (int i = 0; i < records; ++i) {
        UsnRecord record;
        record.fileReference = random.generate64();
        record.parentFileReference = random.generate64();
        record.usn = static_cast<qint64>(random.generate64());
        record.timeStamp = static_cast<qint64>(random.generate64());
        record.reason = random.generate();
        record.fileAttributes = random.generate();
        record.fileName = randomName(random);
        appendUsnRecordV2(buffer, record);
    }
    return buffer;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    const UsnReadBatch batch = parseUsnReadBuffer(bytes, static_cast<qsizetype>(size));
    check(batch.valid == (size >= 8));
    if (!batch.valid) {
        check(batch.records.isEmpty());
        return 0;
    }
    // Every record needs its fixed part and its name inside the buffer.
    qsizetype least = kUsnReadHeaderSize;
    for (const UsnRecord &record : batch.records)
        least += kUsnRecordV2FixedSize + record.fileName.size() * 2;
    check(least <= static_cast<qsizetype>(size));

    QByteArray again;
    appendUsnReadHeader(again, batch.nextUsn);
    for (const UsnRecord &record : batch.records)
        appendUsnRecordV2(again, record);
    const UsnReadBatch reparsed = parseUsnReadBuffer(again);
    check(reparsed.valid && !reparsed.malformed && reparsed.nextUsn == batch.nextUsn);
    check(reparsed.records.size() == batch.records.size());
    for (qsizetype i = 0; i < batch.records.size(); ++i) {
        const UsnRecord &a = batch.records.at(i);
        const UsnRecord &b = reparsed.records.at(i);
        check(a.fileName == b.fileName && a.reason == b.reason && a.usn == b.usn &&
              a.parentFileReference == b.parentFileReference && a.fileReference == b.fileReference &&
              a.timeStamp == b.timeStamp && a.fileAttributes == b.fileAttributes);
    }
    return 0;
}
