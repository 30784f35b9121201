// The operation journal against a file of its own: what a load makes of the file (missing,
// too long, mixed, not an array, garbage kept aside), what record and clear write and
// announce, the record's JSON form with its defaults and time format.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "appcore/operationlogservice.h"
#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/textcap.h"
#include "plantedlink.h"
#include "platform/linkfreepath.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

// Where the journal lives, without a service (each one reads the file as it starts).
QString journalPath()
{
    return OperationLogService::filePath();
}

void writeJournal(const QByteArray &content)
{
    const QString path = journalPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readJournal()
{
    QFile file(journalPath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QJsonArray journalArray()
{
    return QJsonDocument::fromJson(readJournal()).array();
}

// Files set aside beside the journal.
QStringList keptAside()
{
    const QFileInfo journal(journalPath());
    return QDir(journal.absolutePath())
        .entryList({journal.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files, QDir::Name);
}

// JSON text written with single quotes, for readability of the rows (moc cannot read raw strings
// holding unbalanced brackets).
QByteArray quoted(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QByteArray numberedArray(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(QJsonObject{{QStringLiteral("target"), QString::number(i)}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

OperationRecord sampleRecord()
{
    OperationRecord record;
    record.time = QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9));
    record.category = QStringLiteral("启动项");
    record.action = QStringLiteral("禁用");
    record.target = QStringLiteral("Updater \"x\"");
    record.success = true;
    record.detail = QStringLiteral("已禁用\n第二行");
    record.undoable = true;
    record.undoKind = QStringLiteral("startup");
    record.undoTargetId = QStringLiteral("hkcu:a:b");
    record.undoArg = QStringLiteral("on");
    return record;
}

void compareRecords(const OperationRecord &actual, const OperationRecord &expected)
{
    QCOMPARE(actual.time, expected.time);
    QCOMPARE(actual.category, expected.category);
    QCOMPARE(actual.action, expected.action);
    QCOMPARE(actual.target, expected.target);
    QCOMPARE(actual.success, expected.success);
    QCOMPARE(actual.detail, expected.detail);
    QCOMPARE(actual.source, expected.source);
    QCOMPARE(actual.undoable, expected.undoable);
    QCOMPARE(actual.undoKind, expected.undoKind);
    QCOMPARE(actual.undoTargetId, expected.undoTargetId);
    QCOMPARE(actual.undoArg, expected.undoArg);
}

} // namespace

class TestOperationLogService : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(journalPath());
        for (const QString &name : keptAside())
            QFile::remove(QFileInfo(journalPath()).absoluteDir().filePath(name));
    }

    void fileLivesInTheDataFolder()
    {
        QCOMPARE(journalPath(), QDir(appDataPath()).filePath(QStringLiteral("operation_log.json")));
    }

    // What the journal starts with, and that loading writes nothing back.
    void load_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("no file") << QByteArray() << QStringList() << false;
        QTest::newRow("empty array") << QByteArray("[]") << QStringList() << false;
        QTest::newRow("mixed array keeps objects")
            << quoted("[{'target':'a'},'text',3,null,[{'target':'x'}],{'target':'b'}]") << QStringList{"a", "b"}
            << false;
        QTest::newRow("object at the top") << quoted("{'target':'a'}") << QStringList() << true;
        QTest::newRow("number") << QByteArray("42") << QStringList() << true;
        QTest::newRow("garbage") << QByteArray("\x01not json [") << QStringList() << true;
        QTest::newRow("cut off array") << quoted("[{'target':'a'},{'targ") << QStringList() << true;
        QTest::newRow("empty file") << QByteArray("") << QStringList() << false;
    }
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, targets);
        QFETCH(bool, keptAside);
        const bool noFile = QByteArray(QTest::currentDataTag()) == "no file";
        if (!noFile)
            writeJournal(content);

        OperationLogService service;

        service.waitForIdle();
        QStringList loaded;
        for (const OperationRecord &record : service.records())
            loaded.append(record.target);
        QCOMPARE(loaded, targets);
        QCOMPARE(QFile::exists(journalPath()), !noFile);
        QCOMPARE(readJournal(), content);
        QVERIFY(::keptAside().isEmpty());

        // The next write keeps an unreadable file's content under a name of its own.
        service.record(sampleRecord());
        service.waitForIdle();
        QCOMPARE(journalArray().size(), targets.size() + 1);
        const QStringList aside = ::keptAside();
        QCOMPARE(aside.size(), keptAside ? 1 : 0);
        if (keptAside) {
            QVERIFY2(QRegularExpression(QStringLiteral("^operation_log\\.json\\.corrupt-\\d{8}-\\d{6}$"))
                         .match(aside.first())
                         .hasMatch(),
                     qPrintable(aside.first()));
            QFile kept(QFileInfo(journalPath()).absoluteDir().filePath(aside.first()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), content);
            // Set aside once: later writes replace the journal as usual.
            service.record(sampleRecord());
            service.waitForIdle();
            QCOMPARE(::keptAside().size(), 1);
        }
    }

    void keepsTheNewestThousand()
    {
        writeJournal(numberedArray(1005));
        OperationLogService service;
        service.waitForIdle();
        QList<OperationRecord> records = service.records();
        QCOMPARE(records.size(), 1000);
        QCOMPARE(records.first().target, QStringLiteral("5"));
        QCOMPARE(records.last().target, QStringLiteral("1004"));
        // Loading alone leaves the file as it was.
        QCOMPARE(journalArray().size(), 1005);

        OperationRecord added;
        added.target = QStringLiteral("new");
        service.record(added);
        service.waitForIdle();
        records = service.records();
        QCOMPARE(records.size(), 1000);
        QCOMPARE(records.first().target, QStringLiteral("6"));
        QCOMPARE(records.last().target, QStringLiteral("new"));
        const QJsonArray written = journalArray();
        QCOMPARE(written.size(), 1000);
        QCOMPARE(written.first().toObject().value(QStringLiteral("target")).toString(), QStringLiteral("6"));
        QCOMPARE(written.last().toObject().value(QStringLiteral("target")).toString(), QStringLiteral("new"));
    }

    void recordWritesAndAnnounces()
    {
        OperationLogService service;
        service.waitForIdle();
        QSignalSpy recorded(&service, &OperationLogService::recorded);
        QVERIFY(service.records().isEmpty());

        OperationRecord undated = sampleRecord();
        undated.time = QDateTime();
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        service.record(undated);
        const QDateTime after = QDateTime::currentDateTime();
        service.waitForIdle();

        QCOMPARE(recorded.size(), 1);
        const auto announced = recorded.first().first().value<OperationRecord>();
        QVERIFY(announced.time >= before && announced.time <= after);
        QCOMPARE(service.records().size(), 1);
        QCOMPARE(service.records().first().time, announced.time);

        // One compact array; the time local, to the second, without milliseconds or offset.
        const QByteArray content = readJournal();
        QCOMPARE(content, QJsonDocument(journalArray()).toJson(QJsonDocument::Compact));
        QVERIFY(content.startsWith("[{") && content.endsWith("}]"));
        const QJsonObject written = journalArray().first().toObject();
        const QString time = written.value(QStringLiteral("time")).toString();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$")).match(time).hasMatch(),
            qPrintable(time));
        QCOMPARE(time, announced.time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));

        // A fresh service reads it back as the same local time to the second.
        OperationLogService reloaded;
        reloaded.waitForIdle();
        QCOMPARE(reloaded.records().size(), 1);
        OperationRecord expected = announced;
        expected.time =
            QDateTime(announced.time.date(), QTime(announced.time.time().hour(), announced.time.time().minute(),
                                                   announced.time.time().second()));
        compareRecords(reloaded.records().first(), expected);
    }

    void recordKeepsAGivenTime()
    {
        OperationLogService service;
        service.waitForIdle();
        service.record(sampleRecord());
        service.waitForIdle();
        QCOMPARE(journalArray().first().toObject().value(QStringLiteral("time")).toString(),
                 QStringLiteral("2026-03-01T08:05:09"));
        OperationLogService reloaded;
        reloaded.waitForIdle();
        compareRecords(reloaded.records().first(), sampleRecord());
    }

    void shortFormHasNoUndoData_data()
    {
        QTest::addColumn<bool>("success");
        QTest::newRow("succeeded") << true;
        QTest::newRow("failed") << false;
    }
    void shortFormHasNoUndoData()
    {
        QFETCH(bool, success);
        OperationLogService service;
        service.waitForIdle();
        QSignalSpy recorded(&service, &OperationLogService::recorded);
        service.record(QStringLiteral("系统还原"), QStringLiteral("创建还原点"), QStringLiteral("手动"), success,
                       QStringLiteral("已创建"), QStringLiteral("GUI"));
        QCOMPARE(recorded.size(), 1);
        const auto record = recorded.first().first().value<OperationRecord>();
        QVERIFY(record.time.isValid());
        QCOMPARE(record.category, QStringLiteral("系统还原"));
        QCOMPARE(record.action, QStringLiteral("创建还原点"));
        QCOMPARE(record.target, QStringLiteral("手动"));
        QCOMPARE(record.success, success);
        QCOMPARE(record.detail, QStringLiteral("已创建"));
        QCOMPARE(record.source, QStringLiteral("GUI"));
        QVERIFY(!record.undoable);
        QVERIFY(record.undoKind.isEmpty() && record.undoTargetId.isEmpty() && record.undoArg.isEmpty());
    }

    void clearWritesAnEmptyArray_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("empty journal") << 0;
        QTest::newRow("two records") << 2;
    }
    void clearWritesAnEmptyArray()
    {
        QFETCH(int, records);
        OperationLogService service;
        service.waitForIdle();
        for (int i = 0; i < records; ++i)
            service.record(sampleRecord());
        QSignalSpy cleared(&service, &OperationLogService::cleared);
        QSignalSpy recorded(&service, &OperationLogService::recorded);
        service.clear();
        service.waitForIdle();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(recorded.size(), 0);
        QVERIFY(service.records().isEmpty());
        QCOMPARE(readJournal(), QByteArray("[]"));
    }

    // A journal that cannot be written (here its name is taken by a folder) is still changed in
    // memory and announced; what stands at its place stays.
    void unwritableFileStillChangesTheJournal()
    {
        QVERIFY(QDir().mkpath(journalPath()));
        // Not read, so not written over either: said once, when it is found.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^\\[OperationLog\\] 拒绝读取 .*operation_log.json: 该名称是文件夹, "
                                               "原文件未改动; 新的记录暂不写入文件$")));
        OperationLogService service;
        service.waitForIdle();
        QSignalSpy recorded(&service, &OperationLogService::recorded);
        service.record(sampleRecord());
        service.waitForIdle();
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(service.records().size(), 1);
        QVERIFY2(service.writeError().startsWith(QStringLiteral("拒绝读取 ")), qPrintable(service.writeError()));
        QVERIFY(QFileInfo(journalPath()).isDir());
        QVERIFY(QDir().rmdir(journalPath()));
    }

    // A link planted at the journal's place is refused with its reason; neither the link nor
    // what it points at changes, and the journal still changes in memory.
    void plantedLinkIsRefused_data() { krtest::plantedLinkRows(); }
    void plantedLinkIsRefused()
    {
        KR_REQUIRE_SYMLINKS();
        QFETCH(bool, dangling);
        QDir().mkpath(QFileInfo(journalPath()).absolutePath());
        krtest::PlantedLink link;
        QVERIFY(link.plant(journalPath(), dangling));
        OperationLogService service;
        service.waitForIdle();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                 "^\\[OperationLog\\] 拒绝写入 .*operation_log.json: .* 是符号链接或重解析点")));
        service.record(sampleRecord());
        service.waitForIdle();
        QCOMPARE(service.records().size(), 1);
        QVERIFY(link.untouched(journalPath()));
        QVERIFY(QFile::remove(journalPath()));
    }

    // The data folder itself swapped for a link: nothing is written where it leads, and the
    // failure is kept for the journal page until a write succeeds again.
    void dataFolderThatIsALinkIsRefused()
    {
        KR_REQUIRE_SYMLINKS();
        const QString folder = QFileInfo(journalPath()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        QTemporaryDir outside;
        QVERIFY(QDir().rmdir(folder) || QDir(folder).removeRecursively());
        QVERIFY(QFile::link(outside.path(), folder));
        OperationLogService service;
        QSignalSpy changed(&service, &OperationLogService::writeErrorChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[OperationLog\\] 拒绝写入 ")));
        service.record(sampleRecord());
        // Written on the journal's thread; its outcome reaches the service on its own.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(service.records().size(), 1);
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(service.writeError(), platform::linkRefusal(journalPath(), QDir::toNativeSeparators(folder)));

        // The journal is read again before it is written: both records reach the file.
        QVERIFY(QFile::remove(folder));
        service.record(sampleRecord());
        service.waitForIdle();
        QVERIFY(changed.size() >= 2);
        QCOMPARE(changed.last().at(0).toString(), QString());
        QCOMPARE(service.writeError(), QString());
        QCOMPARE(journalArray().size(), 2);
    }

    void jsonDefaults_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("undoable");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("action");
        QTest::newRow("only an action") << quoted("{'action':'x'}") << true << false << "GUI"
                                        << "x";
        QTest::newRow("wrong types count as missing")
            << quoted("{'action':5,'success':'yes','undoable':1,'source':null,'time':7}") << true << false << "GUI"
            << "";
        QTest::newRow("stored values") << quoted(
                                              "{'action':'a','success':false,'undoable':true,'source':'MCP','extra':1}")
                                       << false << true << "MCP"
                                       << "a";
        QTest::newRow("unreadable time") << quoted("{'time':'yesterday'}") << true << false << "GUI"
                                         << "";
    }
    void jsonDefaults()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, success);
        QFETCH(bool, undoable);
        QFETCH(QString, source);
        QFETCH(QString, action);
        const OperationRecord record = OperationRecord::fromJson(QJsonDocument::fromJson(element).object());
        QVERIFY(!record.time.isValid());
        QCOMPARE(record.success, success);
        QCOMPARE(record.undoable, undoable);
        QCOMPARE(record.source, source);
        QCOMPARE(record.action, action);
        QVERIFY(record.category.isEmpty() && record.target.isEmpty() && record.detail.isEmpty());
        QVERIFY(record.undoKind.isEmpty() && record.undoTargetId.isEmpty() && record.undoArg.isEmpty());

        // Written back with every key, the invalid time as "".
        const QJsonObject written = record.toJson();
        QCOMPARE(written.size(), 13);
        QCOMPARE(written.value(QStringLiteral("undone")), QJsonValue(false));
        QCOMPARE(written.value(QStringLiteral("time")), QJsonValue(QString()));
        for (const char *key :
             {"category", "action", "target", "detail", "source", "undoKind", "undoTargetId", "undoArg", "undoSeal"})
            QVERIFY2(written.value(QLatin1String(key)).isString(), key);
        QVERIFY(written.value(QStringLiteral("success")).isBool());
        QVERIFY(written.value(QStringLiteral("undoable")).isBool());
    }

    // Only undo data this program wrote, with the machine key, counts: a record edited in
    // the file, one planted with another record's digest, and one written without the key
    // are listed but not authentic.
    void undoDataIsSealed_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("authentic");
        QTest::newRow("as written") << QString() << true;
        QTest::newRow("target edited") << QStringLiteral("undoTargetId") << false;
        QTest::newRow("argument edited") << QStringLiteral("undoArg") << false;
        QTest::newRow("kind edited") << QStringLiteral("undoKind") << false;
        QTest::newRow("time edited") << QStringLiteral("time") << false;
        QTest::newRow("seal removed") << QStringLiteral("undoSeal") << false;
        QTest::newRow("seal of another record") << QStringLiteral("copied seal") << false;
        // A file written before records kept whether they were undone reads as not undone.
        QTest::newRow("no undone key") << QStringLiteral("no undone key") << true;
        QTest::newRow("marked undone") << QStringLiteral("undone") << false;
    }
    void undoDataIsSealed()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, edit);
        QFETCH(bool, authentic);
        {
            OperationLogService journal;
            journal.waitForIdle();
            OperationRecord first = sampleRecord();
            first.time = QDateTime();
            journal.record(first);
            OperationRecord second = sampleRecord();
            second.undoTargetId = QStringLiteral("other");
            second.time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
            journal.record(second);
            QVERIFY(journal.isUndoAuthentic(journal.records().at(0)));
            QVERIFY(journal.isUndoAuthentic(journal.records().at(1)));
        }
        QFile file(journalPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
        file.close();
        QJsonObject object = array.at(0).toObject();
        if (edit == QLatin1String("time"))
            object.insert(edit, QStringLiteral("2020-01-01T00:00:00"));
        else if (edit == QLatin1String("undoSeal"))
            object.insert(edit, QString());
        else if (edit == QLatin1String("copied seal"))
            object.insert(QStringLiteral("undoSeal"), array.at(1).toObject().value(QStringLiteral("undoSeal")));
        else if (edit == QLatin1String("no undone key"))
            object.remove(QStringLiteral("undone"));
        else if (edit == QLatin1String("undone"))
            object.insert(edit, true);
        else if (!edit.isEmpty())
            object.insert(edit, object.value(edit).toString() + QStringLiteral("x"));
        array.replace(0, object);
        writeJournal(QJsonDocument(array).toJson());
        OperationLogService reloaded;
        reloaded.waitForIdle();
        QCOMPARE(reloaded.isUndoAuthentic(reloaded.records().at(0)), authentic);
        QVERIFY(reloaded.isUndoAuthentic(reloaded.records().at(1)));
    }

    // A change is undone once: marking it loses its seal, in memory and in the file, and a copy
    // taken before is refused afterwards, also by a journal that reads the file again.
    void undoneOnce()
    {
        KR_REQUIRE_STANDIN();
        OperationRecord before;
        {
            OperationLogService journal;
            journal.waitForIdle();
            journal.record(sampleRecord());
            before = journal.records().last();
            QVERIFY(journal.undoAllowed(before));
            QSignalSpy marked(&journal, &OperationLogService::undoneMarked);
            QVERIFY(journal.markUndone(before));
            QCOMPARE(marked.size(), 1);
            const OperationRecord after = journal.records().last();
            QVERIFY(after.undone);
            QVERIFY(after.undoSeal.isEmpty());
            QVERIFY(!journal.undoAllowed(before));
            QVERIFY(!journal.markUndone(before));
            QVERIFY(!journal.isUndoAuthentic(after));
            QCOMPARE(marked.size(), 1);
        }
        OperationLogService reloaded;
        reloaded.waitForIdle();
        QVERIFY(reloaded.records().last().undone);
        QVERIFY(reloaded.records().last().sameChange(before));
        QVERIFY(!reloaded.undoAllowed(before));
        QVERIFY(!reloaded.markUndone(before));
    }

    void withoutTheKeyNothingIsAuthentic()
    {
        KR_REQUIRE_STANDIN();
        krtest::standin::setElevated(false);
        {
            OperationLogService unelevated;
            unelevated.waitForIdle();
            unelevated.record(sampleRecord());
            QVERIFY(unelevated.records().first().undoSeal.isEmpty());
            QVERIFY(!unelevated.isUndoAuthentic(unelevated.records().first()));
        }
        krtest::standin::setElevated(true);
        OperationLogService elevated;
        elevated.waitForIdle();
        QVERIFY(!elevated.isUndoAuthentic(elevated.records().first()));
        OperationRecord plain = sampleRecord();
        plain.undoable = false;
        elevated.record(plain);
        QVERIFY(elevated.records().last().undoSeal.isEmpty());
        QVERIFY(!elevated.isUndoAuthentic(elevated.records().last()));
    }

    // A record's texts are lines: each is kept to the cap with a visible mark, whatever its
    // length; the announced copy, the list and the file agree.
    void longTextsAreCapped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        const int cap = OperationLogService::kMaxTextChars;
        for (const char *field : {"category", "action", "target", "detail", "source"}) {
            QTest::addRow("%s at the cap", field) << QString::fromLatin1(field) << cap;
            QTest::addRow("%s one above", field) << QString::fromLatin1(field) << cap + 1;
        }
        QTest::newRow("detail of 1 MB") << QStringLiteral("detail") << 1024 * 1024;
        QTest::newRow("target of 10 MB") << QStringLiteral("target") << 10 * 1024 * 1024;
    }
    void longTextsAreCapped()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        OperationRecord record = sampleRecord();
        // A surrogate pair across the cut must not be split.
        QString text(length, QLatin1Char('x'));
        const QString mark = QStringLiteral("…(已截断,原文共 %1 字符)").arg(length);
        text.replace(OperationLogService::kMaxTextChars - mark.size() - 1, 2, QStringLiteral("\U0001F600"));
        QJsonObject json = record.toJson();
        json.insert(field, text);
        record = OperationRecord::fromJson(json);

        {
            OperationLogService service;
            service.waitForIdle();
            QSignalSpy recorded(&service, &OperationLogService::recorded);
            service.record(record);
            const QString kept = recorded.first().first().value<OperationRecord>().toJson().value(field).toString();
            QCOMPARE(service.records().first().toJson().value(field).toString(), kept);
            if (length <= OperationLogService::kMaxTextChars) {
                QCOMPARE(kept, text);
                QVERIFY(!isCappedText(kept));
            } else {
                QVERIFY(kept.size() <= OperationLogService::kMaxTextChars);
                QVERIFY(isCappedText(kept));
                QVERIFY(kept.endsWith(mark));
                const QString head = kept.left(kept.indexOf(QStringLiteral("…(已截断")));
                QVERIFY(text.startsWith(head));
                QVERIFY(!head.isEmpty() && !head.back().isHighSurrogate());
            }
            // The undo data is whole: only the shown texts are cut.
            QCOMPARE(service.records().first().undoArg, sampleRecord().undoArg);
        }
        QVERIFY(readJournal().size() < 2 * 3 * OperationLogService::kMaxTextChars + 4096);
    }

    // Undo data is never cut (an undo would restore something else): a record whose undo
    // fields are above the cap keeps no undo; the longest environment value keeps its undo.
    void oversizedUndoDataIsDropped_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("undoable");
        QTest::newRow("longest environment value") << QStringLiteral("undoArg") << 32767 << true;
        QTest::newRow("argument at the cap") << QStringLiteral("undoArg") << OperationLogService::kMaxUndoChars << true;
        QTest::newRow("argument above the cap")
            << QStringLiteral("undoArg") << OperationLogService::kMaxUndoChars + 1 << false;
        QTest::newRow("target of 1 MB") << QStringLiteral("undoTargetId") << 1024 * 1024 << false;
    }
    void oversizedUndoDataIsDropped()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(bool, undoable);
        QJsonObject json = sampleRecord().toJson();
        json.insert(field, QString(length, QLatin1Char('u')));
        const OperationRecord record = OperationLogService::capped(OperationRecord::fromJson(json));
        QCOMPARE(record.undoable, undoable);
        if (undoable) {
            QCOMPARE(record.toJson().value(field).toString().size(), length);
        } else {
            QVERIFY(record.undoKind.isEmpty() && record.undoTargetId.isEmpty() && record.undoArg.isEmpty());
            QCOMPARE(record.target, sampleRecord().target);
        }
    }

    // A file far larger than any journal this program writes is not read: the journal starts
    // empty and the file is kept aside whole before the first write.
    void aHugeFileIsNotRead()
    {
        writeJournal("[");
        {
            QFile file(journalPath());
            QVERIFY(file.resize(OperationLogService::kMaxFileBytes + 1));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[OperationLog\\] 操作日志过大")));
        OperationLogService service;
        service.waitForIdle();
        QVERIFY(service.records().isEmpty());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[OperationLog\\] 无法读取的操作日志已另存为")));
        service.record(sampleRecord());
        service.waitForIdle();
        QCOMPARE(journalArray().size(), 1);
        const QStringList aside = ::keptAside();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(QFileInfo(journalPath()).absoluteDir().filePath(aside.first())).size(),
                 OperationLogService::kMaxFileBytes + 1);
    }

    // The same, while another program holds the file open without letting it be moved: it is
    // never copied, it is tried once and not again at every record, the journal page is told
    // once, and the records stay in memory.
    void aHeldHugeFileIsNeitherCopiedNorRetried()
    {
        KR_REQUIRE_STANDIN();
        writeJournal("[");
        {
            QFile file(journalPath());
            QVERIFY(file.resize(OperationLogService::kMaxFileBytes + 1));
        }
        krtest::standin::holdWithoutDeleteSharing(journalPath(), true);
        const auto release = qScopeGuard([] { krtest::standin::holdWithoutDeleteSharing(journalPath(), false); });
        QMutex mutex;
        int writes = 0;
        krtest::standin::setCallHook([&](const char *function) {
            QMutexLocker lock(&mutex);
            writes += qstrcmp(function, "WriteFile") == 0 ? 1 : 0;
        });
        const auto unhook = qScopeGuard([] { krtest::standin::setCallHook({}); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[OperationLog\\] 操作日志过大")));
        // Each try that fails says so: a second try would say it again.
        const QRegularExpression triedAside(QStringLiteral("^\\[DataFile\\] 无法另存 .*本次运行不再重试"));
        QTest::ignoreMessage(QtWarningMsg, triedAside);
        QTest::failOnWarning(triedAside);
        OperationLogService service;
        service.waitForIdle();
        QSignalSpy changed(&service, &OperationLogService::writeErrorChanged);
        for (int i = 0; i < 3; ++i) {
            service.record(sampleRecord());
            service.waitForIdle();
        }
        QCOMPARE(service.records().size(), 3);
        QCOMPARE(changed.size(), 1);
        QVERIFY2(service.writeError().contains(QStringLiteral("无法另存, 它保持原样")),
                 qPrintable(service.writeError()));
        {
            QMutexLocker lock(&mutex);
            QCOMPARE(writes, 0);
        }
        QVERIFY(::keptAside().isEmpty());
        QCOMPARE(QFileInfo(journalPath()).size(), OperationLogService::kMaxFileBytes + 1);
    }

    // A burst of records is not written record by record on the caller's thread: the file
    // follows once, soon after, and a fresh journal reads every record back.
    void aBurstIsWrittenOnceAndReadsBack()
    {
        OperationLogService service;
        service.waitForIdle();
        for (int i = 0; i < 500; ++i) {
            OperationRecord record = sampleRecord();
            record.target = QString::number(i);
            service.record(record);
        }
        QVERIFY(!QFile::exists(journalPath()));
        QTRY_COMPARE(journalArray().size(), 500);
        OperationLogService restarted;
        restarted.waitForIdle();
        QCOMPARE(restarted.records().size(), 500);
        QCOMPARE(restarted.records().first().target, QStringLiteral("0"));
        QCOMPARE(restarted.records().last().target, QStringLiteral("499"));
    }

    // Records made while the file is still being read come after its records, and the first
    // write holds both; a journal cleared meanwhile stays empty.
    void changesWhileTheFileIsRead_data()
    {
        QTest::addColumn<bool>("clearFirst");
        QTest::newRow("recorded") << false;
        QTest::newRow("cleared, then recorded") << true;
    }
    void changesWhileTheFileIsRead()
    {
        QFETCH(bool, clearFirst);
        writeJournal(numberedArray(1000));
        OperationLogService service;
        QSignalSpy loaded(&service, &OperationLogService::loaded);
        QVERIFY(!service.isLoaded()); // announced through the event loop only
        if (clearFirst)
            service.clear();
        OperationRecord added;
        added.target = QStringLiteral("new");
        service.record(added);
        QCOMPARE(service.records().size(), 1);
        QVERIFY(loaded.wait());
        QVERIFY(service.isLoaded());
        const QList<OperationRecord> records = service.records();
        QCOMPARE(records.size(), clearFirst ? 1 : 1000);
        QCOMPARE(records.last().target, QStringLiteral("new"));
        if (!clearFirst)
            QCOMPARE(records.first().target, QStringLiteral("1"));
        service.waitForIdle();
        QCOMPARE(journalArray().size(), records.size());
        QCOMPARE(journalArray().last().toObject().value(QStringLiteral("target")).toString(), QStringLiteral("new"));
    }

    // A change still waiting for its write when the journal ends is written then.
    void aPendingWriteIsCompletedAtTheEnd()
    {
        {
            OperationLogService service;
            service.waitForIdle();
            service.record(sampleRecord());
            QVERIFY(!QFile::exists(journalPath()));
        }
        QCOMPARE(journalArray().size(), 1);
    }

    void jsonRoundTrip()
    {
        compareRecords(OperationRecord::fromJson(sampleRecord().toJson()), sampleRecord());
        const OperationRecord defaults;
        QVERIFY(defaults.success);
        QCOMPARE(defaults.source, QStringLiteral("GUI"));
        QVERIFY(!defaults.undoable);
        compareRecords(OperationRecord::fromJson(defaults.toJson()), defaults);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    TestOperationLogService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_operationlogservice.moc"
