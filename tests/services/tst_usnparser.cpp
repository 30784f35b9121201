// The journal read buffer as outside input, and how a record reads as an alert.
#include <QTest>
#include <QtEndian>

#include <cstring>

#include "platform/usnrecordparser.h"
#include "services/usnalertmapping.h"

using namespace kelvoranth;
using namespace kelvoranth::platform;

namespace {

UsnRecord makeRecord(const QString &name, quint32 reason, quint64 parent = 0x0005000000001234ULL)
{
    UsnRecord record;
    record.fileReference = 0x0001000000000042ULL;
    record.parentFileReference = parent;
    record.usn = 0x1000;
    record.timeStamp = 133000000000000000LL;
    record.reason = reason;
    record.fileAttributes = 0x20;
    record.fileName = name;
    return record;
}

QByteArray bufferOf(const QList<UsnRecord> &records, qint64 nextUsn = 0x7766554433221100LL)
{
    QByteArray buffer;
    appendUsnReadHeader(buffer, nextUsn);
    for (const UsnRecord &record : records)
        appendUsnRecordV2(buffer, record);
    return buffer;
}

template <typename T> void patch(QByteArray &buffer, qsizetype at, T value)
{
    value = qToLittleEndian(value);
    std::memcpy(buffer.data() + at, &value, sizeof(T));
}

// The documented field layout, written by hand rather than by the library's own writer.
QByteArray handMadeRecord(const QString &name)
{
    QByteArray utf16;
    for (QChar c : name) {
        const quint16 unit = c.unicode();
        utf16.append(char(unit & 0xff)).append(char(unit >> 8));
    }
    QByteArray record(60 + utf16.size(), '\0');
    record.append(QByteArray((8 - record.size() % 8) % 8, '\0'));
    patch<quint32>(record, 0, quint32(record.size()));
    patch<quint16>(record, 4, 2);
    patch<quint16>(record, 6, 0);
    patch<quint64>(record, 8, 0x11);
    patch<quint64>(record, 16, 0x22);
    patch<qint64>(record, 24, 0x33);
    patch<qint64>(record, 32, 0x44);
    patch<quint32>(record, 40, 0x102);
    patch<quint32>(record, 52, 0x80);
    patch<quint16>(record, 56, quint16(utf16.size()));
    patch<quint16>(record, 58, 60);
    std::memcpy(record.data() + 60, utf16.constData(), size_t(utf16.size()));
    return record;
}

} // namespace

class TestUsnParser : public QObject
{
    Q_OBJECT

private slots:
    void parsesTheDocumentedLayout()
    {
        QByteArray buffer;
        appendUsnReadHeader(buffer, 0x1234);
        buffer.append(handMadeRecord(QStringLiteral("a.EXE")));
        const UsnReadBatch batch = parseUsnReadBuffer(buffer);
        QVERIFY(batch.valid);
        QVERIFY(!batch.malformed);
        QCOMPARE(batch.nextUsn, qint64(0x1234));
        QCOMPARE(batch.records.size(), 1);
        const UsnRecord &record = batch.records.first();
        QCOMPARE(record.fileReference, quint64(0x11));
        QCOMPARE(record.parentFileReference, quint64(0x22));
        QCOMPARE(record.usn, qint64(0x33));
        QCOMPARE(record.timeStamp, qint64(0x44));
        QCOMPARE(record.reason, quint32(0x102));
        QCOMPARE(record.fileAttributes, quint32(0x80));
        QCOMPARE(record.fileName, QStringLiteral("a.EXE"));
    }

    void writerAndParserAgree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ascii") << QStringLiteral("report.txt");
        QTest::newRow("chinese") << QStringLiteral("报告-最终版.docx");
        QTest::newRow("outside the basic plane") << QStringLiteral("emoji-\U0001F600.png");
        QTest::newRow("unpaired surrogate kept") << QString(QChar(0xD800)) + QStringLiteral("x");
        QTest::newRow("empty name") << QString();
        QTest::newRow("long name") << QString(255, QLatin1Char('n'));
    }

    void writerAndParserAgree()
    {
        QFETCH(QString, name);
        const UsnRecord sent = makeRecord(name, 0x80000102);
        const QByteArray buffer = bufferOf({sent});
        QCOMPARE((buffer.size() - 8) % 8, 0); // records are padded to 8 bytes
        const UsnReadBatch batch = parseUsnReadBuffer(buffer);
        QVERIFY(!batch.malformed);
        QCOMPARE(batch.records.size(), 1);
        const UsnRecord &got = batch.records.first();
        QCOMPARE(got.fileName, name);
        QCOMPARE(got.reason, sent.reason);
        QCOMPARE(got.parentFileReference, sent.parentFileReference);
        QCOMPARE(got.fileReference, sent.fileReference);
        QCOMPARE(got.usn, sent.usn);
    }

    void severalRecordsComeInOrder()
    {
        const QByteArray buffer =
            bufferOf({makeRecord(QStringLiteral("one"), 0x100), makeRecord(QStringLiteral("second-name"), 0x200, 7),
                      makeRecord(QStringLiteral("3"), 0x2000, 9)});
        const UsnReadBatch batch = parseUsnReadBuffer(buffer);
        QVERIFY(!batch.malformed);
        QCOMPARE(batch.records.size(), 3);
        QCOMPARE(batch.records.at(0).fileName, QStringLiteral("one"));
        QCOMPARE(batch.records.at(1).fileName, QStringLiteral("second-name"));
        QCOMPARE(batch.records.at(1).parentFileReference, quint64(7));
        QCOMPARE(batch.records.at(2).reason, quint32(0x2000));
    }

    void unalignedBufferIsRead()
    {
        QByteArray buffer = bufferOf({makeRecord(QStringLiteral("x.sys"), 1)});
        QByteArray shifted = QByteArray(1, '\0') + buffer;
        const UsnReadBatch batch = parseUsnReadBuffer(shifted.constData() + 1, buffer.size());
        QCOMPARE(batch.records.size(), 1);
        QCOMPARE(batch.records.first().fileName, QStringLiteral("x.sys"));
    }

    void shortBufferHasNoBatch_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("nothing") << 0;
        QTest::newRow("seven bytes") << 7;
    }

    void shortBufferHasNoBatch()
    {
        QFETCH(int, length);
        const QByteArray buffer(16, '\x01');
        const UsnReadBatch batch = parseUsnReadBuffer(buffer.constData(), length);
        QVERIFY(!batch.valid);
        QVERIFY(batch.records.isEmpty());
        QVERIFY(!parseUsnReadBuffer(nullptr, 100).valid);
    }

    void headerOnlyIsAnEmptyBatch()
    {
        const UsnReadBatch batch = parseUsnReadBuffer(bufferOf({}, 42));
        QVERIFY(batch.valid);
        QVERIFY(!batch.malformed);
        QCOMPARE(batch.nextUsn, qint64(42));
        QVERIFY(batch.records.isEmpty());
    }

    void zeroLengthEndsTheWalk()
    {
        QByteArray buffer = bufferOf({makeRecord(QStringLiteral("kept"), 0x100)});
        const qsizetype zeroAt = buffer.size();
        buffer.append(bufferOf({makeRecord(QStringLiteral("after the end"), 0x100)}).mid(8));
        patch<quint32>(buffer, zeroAt, 0);
        const UsnReadBatch batch = parseUsnReadBuffer(buffer);
        QVERIFY(!batch.malformed);
        QCOMPARE(batch.records.size(), 1);
        QCOMPARE(batch.records.first().fileName, QStringLiteral("kept"));
    }

    void otherVersionsAreSkipped()
    {
        QByteArray buffer =
            bufferOf({makeRecord(QStringLiteral("v3"), 0x100), makeRecord(QStringLiteral("v2"), 0x200)});
        patch<quint16>(buffer, 8 + 4, 3);
        const UsnReadBatch batch = parseUsnReadBuffer(buffer);
        QVERIFY(!batch.malformed);
        QCOMPARE(batch.skippedRecords, 1);
        QCOMPARE(batch.records.size(), 1);
        QCOMPARE(batch.records.first().fileName, QStringLiteral("v2"));
    }

    // Each damage stops the walk at the damaged (second) record and keeps the first.
    void malformedRecordStopsTheBatch_data()
    {
        QTest::addColumn<int>("field"); // offset in the second record
        QTest::addColumn<int>("width"); // 2 or 4 bytes
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("truncateBy"); // bytes cut off the buffer's end
        QTest::newRow("length beyond the buffer") << 0 << 4 << quint32(0x10000) << 0;
        QTest::newRow("truncated record") << -1 << 0 << quint32(0) << 5;
        QTest::newRow("length below the common header") << 0 << 4 << quint32(4) << 0;
        QTest::newRow("length below the fixed fields") << 0 << 4 << quint32(56) << 0;
        QTest::newRow("name past the record end") << 56 << 2 << quint32(200) << 0;
        QTest::newRow("name offset past the record") << 58 << 2 << quint32(0xFFF0) << 0;
        QTest::newRow("name offset inside the fixed fields") << 58 << 2 << quint32(16) << 0;
        QTest::newRow("odd name length") << 56 << 2 << quint32(3) << 0;
        QTest::newRow("trailing bytes too short for a length") << -1 << 0 << quint32(0) << -3;
    }

    void malformedRecordStopsTheBatch()
    {
        QFETCH(int, field);
        QFETCH(int, width);
        QFETCH(quint32, value);
        QFETCH(int, truncateBy);
        QByteArray buffer =
            bufferOf({makeRecord(QStringLiteral("good"), 0x100), makeRecord(QStringLiteral("damaged.dll"), 0x100)});
        const qsizetype second = 8 + 72; // 60 + 8 bytes of name, padded to 72
        if (field >= 0) {
            if (width == 4)
                patch<quint32>(buffer, second + field, value);
            else
                patch<quint16>(buffer, second + field, quint16(value));
        }
        if (truncateBy > 0)
            buffer.chop(truncateBy);
        else if (truncateBy < 0)
            buffer.append(QByteArray(-truncateBy, '\x7f'));
        const UsnReadBatch batch = parseUsnReadBuffer(buffer);
        QVERIFY(batch.valid);
        QVERIFY(batch.malformed);
        QCOMPARE(batch.records.size(), truncateBy < 0 ? 2 : 1);
        QCOMPARE(batch.records.first().fileName, QStringLiteral("good"));
    }

    void reasonLabels_data()
    {
        QTest::addColumn<quint32>("reason");
        QTest::addColumn<QString>("labels");
        QTest::newRow("create") << quint32(0x100) << QStringLiteral("创建");
        QTest::newRow("delete") << quint32(0x200) << QStringLiteral("删除");
        QTest::newRow("rename new name") << quint32(0x2000) << QStringLiteral("重命名");
        QTest::newRow("overwrite") << quint32(0x1) << QStringLiteral("覆写");
        QTest::newRow("extend") << quint32(0x2) << QStringLiteral("追加");
        QTest::newRow("truncation") << quint32(0x4) << QStringLiteral("截断");
        QTest::newRow("security") << quint32(0x800) << QStringLiteral("权限变更");
        QTest::newRow("basic info") << quint32(0x8000) << QStringLiteral("属性变更");
        QTest::newRow("close only") << quint32(0x80000000) << QStringLiteral("其他");
        QTest::newRow("rename old name") << quint32(0x1000) << QStringLiteral("其他");
        QTest::newRow("nothing") << quint32(0) << QStringLiteral("其他");
        QTest::newRow("create, extend, close") << quint32(0x80000102) << QStringLiteral("创建 / 追加");
        // The order is fixed, whatever the bit values.
        QTest::newRow("all eight") << quint32(0x8000 | 0x800 | 0x4 | 0x2 | 0x1 | 0x2000 | 0x200 | 0x100)
                                   << QStringLiteral("创建 / 删除 / 重命名 / 覆写 / 追加 / 截断 / 权限变更 / 属性变更");
    }

    void reasonLabels()
    {
        QFETCH(quint32, reason);
        QFETCH(QString, labels);
        QCOMPARE(usnReasonLabels(reason), labels);
    }

    void severity_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint32>("reason");
        QTest::addColumn<int>("severity");
        const QString sys32 = QStringLiteral("C:\\Windows\\System32\\");
        QTest::newRow("new dll in System32") << sys32 + QStringLiteral("evil.dll") << quint32(0x100) << 2;
        QTest::newRow("driver overwritten") << sys32 + QStringLiteral("drivers\\x.sys") << quint32(0x1) << 2;
        QTest::newRow("SysWOW64, any case") << QStringLiteral("C:\\WINDOWS\\SYSWOW64\\A.EXE") << quint32(0x2) << 2;
        QTest::newRow("extended exe in a user folder")
            << QStringLiteral("C:\\Users\\u\\a.EXE") << quint32(0x2 | 0x80000000) << 1;
        QTest::newRow("renamed exe only") << QStringLiteral("C:\\Users\\u\\a.EXE") << quint32(0x2000) << 0;
        QTest::newRow("deleted dll in System32") << sys32 + QStringLiteral("x.dll") << quint32(0x200) << 0;
        QTest::newRow("text file created in System32") << sys32 + QStringLiteral("x.txt") << quint32(0x100) << 0;
        QTest::newRow("exe in the name, not the extension") << QStringLiteral("C:\\a.exe.txt") << quint32(0x100) << 0;
        QTest::newRow("bare name, no folder") << QStringLiteral("a.dll") << quint32(0x100) << 1;
    }

    void severity()
    {
        QFETCH(QString, path);
        QFETCH(quint32, reason);
        QFETCH(int, severity);
        QCOMPARE(static_cast<int>(usnAlertSeverity(path, reason)), severity);
    }

    void alertOfARecord_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("reason");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("severity");
        QTest::newRow("dll created in System32")
            << QStringLiteral("C:\\Windows\\System32") << QStringLiteral("new.dll") << quint32(0x100)
            << QStringLiteral("创建: new.dll") << QStringLiteral("C:\\Windows\\System32\\new.dll") << 2;
        QTest::newRow("unknown folder gives the bare name")
            << QString() << QStringLiteral("gone.txt") << quint32(0x200) << QStringLiteral("删除: gone.txt")
            << QStringLiteral("gone.txt") << 0;
        QTest::newRow("root folder keeps one backslash")
            << QStringLiteral("C:\\") << QStringLiteral("boot.ini") << quint32(0x8000)
            << QStringLiteral("属性变更: boot.ini") << QStringLiteral("C:\\boot.ini") << 0;
        QTest::newRow("placeholder-like name is not substituted")
            << QStringLiteral("C:\\t") << QStringLiteral("%1%2.txt") << quint32(0x80000000)
            << QStringLiteral("其他: %1%2.txt") << QStringLiteral("C:\\t\\%1%2.txt") << 0;
    }

    void alertOfARecord()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(quint32, reason);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(int, severity);
        const QDateTime before = QDateTime::currentDateTime();
        const AlertEvent evt = usnAlertForRecord(makeRecord(name, reason), folder);
        QCOMPARE(evt.source, AlertSource::File);
        QCOMPARE(evt.summary, summary);
        QCOMPARE(evt.detail, detail);
        QCOMPARE(evt.severity, severity);
        QVERIFY(evt.time >= before && evt.time <= QDateTime::currentDateTime());
        QCOMPARE(evt.time.timeSpec(), Qt::LocalTime);
    }
};

QTEST_GUILESS_MAIN(TestUsnParser)
#include "tst_usnparser.moc"
