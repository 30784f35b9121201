// clean_junk: the ids it accepts, the categories it leaves out (guard program running, nothing
// in them, not in the catalogue), the consent request it sends, and that files go to the
// recycle bin only when the desktop program allows it.
#include <windows.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "consenttestserver.h"
#include "mcp/mcptoolhandlers.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

// Calls mcptools::toolCleanJunk directly, on real folders under the user's LocalAppData. init()
// empties and recreates three of them, each case fills them with files of known size, and a
// ConsentTestServer gives the answer and records the requests. A case then compares the returned
// or thrown Outcome, the request lines the server logged and the files still on disk. cleanup()
// ends the chrome.exe copy and drops the desktop program override, so neither reaches the next
// case.
struct Outcome {
    bool thrown = false;
    QString error;
    QJsonObject result;
};

// Turns a thrown std::exception into data, so that a case can compare the exact error text. After
// a throw `result` stays an empty object; without one `error` stays empty.
Outcome clean(const QJsonObject &arguments)
{
    Outcome outcome;
    try {
        outcome.result = mcptools::toolCleanJunk(arguments, {});
    } catch (const std::exception &error) {
        outcome.thrown = true;
        outcome.error = QString::fromUtf8(error.what());
    }
    return outcome;
}

QString localAppData()
{
    return platform::knownFolder(platform::KnownFolder::LocalAppData);
}

// resize() gives the file its length without writing content, so counted sizes are exact. Parent
// folders are made first, which "/old/b.dmp" needs. A failed QVERIFY returns from this helper, not
// from the case that called it.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

// The same text answers an unknown id, a blank id and a known category with nothing in it.
const QString kNothingNote =
    QStringLiteral("匹配的分类当前无可清理内容 (可能已清理过, 或 category_id 无效 — 用 scan_junk 确认有效 id)");
// Given instead when ids did match, but a running program guards each matched category.
const QString kAllSkippedNote = QStringLiteral("所有匹配分类都因进程运行中被跳过, 请先关闭对应程序再试");

QJsonArray ids(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// Lists top-level names, so a folder moved whole appears as "old" and not as the files inside it.
// A missing trash folder gives an empty list.
[[maybe_unused]] QStringList trashedNames()
{
    QStringList names;
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    for (const QString &name : QDir(trash).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        names.append(name);
    return names;
}

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each case and each row of a
// _data table.
class TestCleanJunk : public QObject
{
    Q_OBJECT

    QString m_crashDumps;
    QString m_wer;
    // Folder whose content the cases expect under chrome_cache, the category that a running
    // chrome.exe guards.
    QString m_chrome;
    // Holds the chrome.exe copy for the whole run, not for a single case.
    QTemporaryDir m_programs;
    // Null while no case has started it. Declared after m_programs and so destroyed before it:
    // Windows cannot delete an executable that is still running.
    std::unique_ptr<QProcess> m_chromeProcess;

    // A running "chrome.exe": this helper under that name.
    void startChrome()
    {
        const QString copy = m_programs.filePath(QStringLiteral("chrome.exe"));
        // A copy made by an earlier case is used again, since QFile::copy refuses to overwrite an
        // existing file.
        if (!QFile::exists(copy))
            QVERIFY(QFile::copy(krtest::helperProgram(), copy));
        m_chromeProcess = std::make_unique<QProcess>();
        m_chromeProcess->start(copy, {QStringLiteral("sleep"), QStringLiteral("30000")});
        QVERIFY(m_chromeProcess->waitForStarted(10000));
    }

private slots:
    void initTestCase()
    {
        krtest::standInDesktopShellUnderWine();
        // The cases change this user's settings, files or system state.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    void init()
    {
        // With an empty base the paths below would become "/CrashDumps" and the like, at the root
        // of the drive, and the loop would delete them. The check returns before that.
        QVERIFY(!localAppData().isEmpty());
        m_crashDumps = localAppData() + QStringLiteral("/CrashDumps");
        m_wer = localAppData() + QStringLiteral("/Microsoft/Windows/WER");
        m_chrome = localAppData() + QStringLiteral("/Google/Chrome/User Data/Default/Cache");
        // Leftovers would add to the counts and sizes that the cases compare exactly, so each
        // folder is deleted before it is made again.
        for (const QString &folder : {m_crashDumps, m_wer, m_chrome}) {
            QDir(folder).removeRecursively();
            QVERIFY(QDir().mkpath(folder));
        }
    }

    void cleanup()
    {
        // A surviving chrome.exe would keep chrome_cache guarded in later cases; the wait gives it
        // time to be gone before they start.
        if (m_chromeProcess) {
            m_chromeProcess->kill();
            m_chromeProcess->waitForFinished(5000);
            m_chromeProcess.reset();
        }
        consent::testing::setDesktopProgram(QString());
    }

    // A missing member, a wrong type and an empty list count alike as no ids. A bare string is not
    // taken as a list of one.
    void categoryIdsRequired_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("not an array") << QByteArray(R"({"category_ids":"crash_dumps"})");
        QTest::newRow("empty") << QByteArray(R"({"category_ids":[]})");
    }
    void categoryIdsRequired()
    {
        QFETCH(QByteArray, arguments);
        // No consent server runs here: the error compared below is the one for the argument, so
        // the arguments are checked before consent is sought.
        const Outcome outcome = clean(QJsonDocument::fromJson(arguments).object());
        QVERIFY(outcome.thrown);
        QCOMPARE(outcome.error, QStringLiteral("参数 category_ids 不能为空 — 先用 scan_junk 拿 category_id"));
    }

    // Nothing to move: the first note, and nobody is asked.
    void nothingToClean_data()
    {
        QTest::addColumn<QStringList>("categories");
        QTest::newRow("unknown id") << QStringList{QStringLiteral("no_such_category")};
        // Ids match by exact case: crash_dumps has a file in it during this row, yet "Crash_Dumps"
        // does not reach it.
        QTest::newRow("id in other case") << QStringList{QStringLiteral("Crash_Dumps")};
        // Unlike an empty array this list has entries, so it passes the argument check and ends in
        // the note, not in an error.
        QTest::newRow("blank ids only") << QStringList{QStringLiteral(" "), QString()};
        QTest::newRow("empty category") << QStringList{QStringLiteral("wer_reports")};
    }
    void nothingToClean()
    {
        QFETCH(QStringList, categories);
        // Something cleanable exists, so an empty outcome comes from the ids asked for and not
        // from empty folders. In the wer_reports row this file belongs to another category.
        writeFile(m_crashDumps + QStringLiteral("/a.dmp"), 10);
        krtest::ConsentTestServer server;
        QVERIFY(server.start());
        const Outcome outcome = clean({{QStringLiteral("category_ids"), ids(categories)}});
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        // The whole object is compared, so an additional member would fail the case too.
        QCOMPARE(outcome.result, (QJsonObject{{QStringLiteral("cleaned"), false},
                                              {QStringLiteral("skipped"), QJsonArray()},
                                              {QStringLiteral("note"), kNothingNote}}));
        QVERIFY(server.requestLines().isEmpty());
    }

    void everyMatchGuarded()
    {
        // With a file in it the category is dropped for the running program and not for being
        // empty, which would give the other note.
        writeFile(m_chrome + QStringLiteral("/data_0"), 100);
        startChrome();
        krtest::ConsentTestServer server;
        QVERIFY(server.start());
        const Outcome outcome = clean({{QStringLiteral("category_ids"), ids({QStringLiteral("chrome_cache")})}});
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        const QJsonArray skipped{
            QJsonObject{{QStringLiteral("category_id"), QStringLiteral("chrome_cache")},
                        {QStringLiteral("reason"), QStringLiteral("进程运行中, 请先关闭: chrome.exe")}}};
        QCOMPARE(outcome.result, (QJsonObject{{QStringLiteral("cleaned"), false},
                                              {QStringLiteral("skipped"), skipped},
                                              {QStringLiteral("note"), kAllSkippedNote}}));
        // Once the guarded category is left out nothing remains to ask about, so no request is
        // sent even though this server would grant it.
        QVERIFY(server.requestLines().isEmpty());
        QVERIFY(QFile::exists(m_chrome + QStringLiteral("/data_0")));
    }

    // One guarded category and two cleanable ones, asked for out of catalogue order and with
    // duplicates: one request for the cleanable ones; refused, every file stays; allowed, they
    // go to the recycle bin and the guarded one is reported as skipped.
    void cleansOnlyWhenGranted()
    {
        // The two dumps make 1048576 + 524288 = 1572864 bytes, exactly 1.5 MB at 1048576 bytes
        // each. The 2048 bytes of Report.wer show as 0.0 MB and leave the total at 1.5. b.dmp lies
        // in a subfolder, so the count has to go below the top level.
        writeFile(m_crashDumps + QStringLiteral("/app.dmp"), 1048576);
        writeFile(m_crashDumps + QStringLiteral("/old/b.dmp"), 524288);
        writeFile(m_wer + QStringLiteral("/Report.wer"), 2048);
        writeFile(m_chrome + QStringLiteral("/data_0"), 100);
        startChrome();
        // Trimmed, " crash_dumps " equals "crash_dumps", so four entries name three categories:
        // two to clean and the guarded chrome_cache.
        const QJsonObject arguments{
            {QStringLiteral("category_ids"), ids({QStringLiteral("wer_reports"), QStringLiteral(" crash_dumps "),
                                                  QStringLiteral("chrome_cache"), QStringLiteral("crash_dumps")})},
            {QStringLiteral("reason"), QStringLiteral("C 盘空间不足")},
        };

        krtest::ConsentTestServer server;
        // The text after "refuse" is the server's message, which the tool has to throw unchanged.
        QVERIFY(server.start(QStringLiteral("refuse 用户拒绝了此操作")));
        Outcome outcome = clean(arguments);
        QVERIFY(outcome.thrown);
        QCOMPARE(outcome.error, QStringLiteral("用户拒绝了此操作"));
        QVERIFY(QFile::exists(m_crashDumps + QStringLiteral("/app.dmp")));
        QVERIFY(QFile::exists(m_crashDumps + QStringLiteral("/old/b.dmp")));
        QVERIFY(QFile::exists(m_wer + QStringLiteral("/Report.wer")));

        // Read before the later calls, which append request lines of their own to the same file.
        const QList<consent::Request> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        const consent::Request &request = requests.first();
        QCOMPARE(request.action, QStringLiteral("clean_junk"));
        QCOMPARE(request.title, QStringLiteral("清理磁盘垃圾"));
        // The three files are app.dmp, old/b.dmp and Report.wer; data_0 of the guarded category is
        // not counted.
        QCOMPARE(request.summary, QStringLiteral("AI 请求清理 2 类垃圾 (共 3 个文件, 约 1.5 MB) 到回收站"));
        // Each category with its folders: the user allows what lies there, not a name.
        QCOMPARE(request.detail, QStringLiteral("将移到回收站 (可从回收站恢复) 的分类:\n"
                                                "  - 崩溃转储文件 (1.5 MB, 2 项)\n"
                                                "    位置: %1\n"
                                                "  - Windows 错误报告 (0.0 MB, 1 项)\n"
                                                "    位置: %2")
                                     .arg(QDir::toNativeSeparators(m_crashDumps), QDir::toNativeSeparators(m_wer)));
        QCOMPARE(request.reason, QStringLiteral("C 盘空间不足"));

        // The server reads its mode at each connection, so it need not be restarted. Refused
        // without a message, the tool supplies its own text.
        server.setMode(QStringLiteral("refuse-bare"));
        QCOMPARE(clean(arguments).error, QStringLiteral("用户未授权此操作"));

        server.setMode(QStringLiteral("grant"));
        outcome = clean(arguments);
        // Only Wine may end in an error here; elsewhere a throw fails the check after this block.
        if (krtest::runningUnderWine() && outcome.thrown) {
            // The batch is refused whole when the move cannot be watched: nothing is touched.
            QCOMPARE(outcome.error, QStringLiteral("操作被中止 — 部分文件可能未被删除"));
            QVERIFY(QFile::exists(m_crashDumps + QStringLiteral("/app.dmp")));
            QVERIFY(QFile::exists(m_wer + QStringLiteral("/Report.wer")));
            QSKIP("Wine: the shell's file-operation object is a stub (Advise and PerformOperations answer E_NOTIMPL)");
        }
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        const qint64 total = 1048576 + 524288 + 2048;
        // In catalogue order, although the call named wer_reports first.
        const QJsonArray categories{
            QJsonObject{{QStringLiteral("category_id"), QStringLiteral("crash_dumps")},
                        {QStringLiteral("category_name"), QStringLiteral("崩溃转储文件")},
                        {QStringLiteral("size_bytes"), 1048576 + 524288},
                        {QStringLiteral("file_count"), 2}},
            QJsonObject{{QStringLiteral("category_id"), QStringLiteral("wer_reports")},
                        {QStringLiteral("category_name"), QStringLiteral("Windows 错误报告")},
                        {QStringLiteral("size_bytes"), 2048},
                        {QStringLiteral("file_count"), 1}},
        };
        const QJsonArray skipped{
            QJsonObject{{QStringLiteral("category_id"), QStringLiteral("chrome_cache")},
                        {QStringLiteral("reason"), QStringLiteral("进程运行中, 请先关闭: chrome.exe")}}};
        QCOMPARE(outcome.result.value(QStringLiteral("cleaned")), QJsonValue(true));
        QCOMPARE(outcome.result.value(QStringLiteral("freed_bytes")).toInteger(), total);
        // 1574912 / 1048576 is about 1.502, so the tool rounds before it reports.
        QCOMPARE(outcome.result.value(QStringLiteral("freed_mb")).toDouble(), 1.5);
        QCOMPARE(outcome.result.value(QStringLiteral("file_count")).toInt(), 3);
        QCOMPARE(outcome.result.value(QStringLiteral("categories")).toArray(), categories);
        QCOMPARE(outcome.result.value(QStringLiteral("skipped")).toArray(), skipped);
        QVERIFY(!outcome.result.value(QStringLiteral("message")).toString().isEmpty());

        QVERIFY(!QFile::exists(m_crashDumps + QStringLiteral("/app.dmp")));
        // The subfolder itself has to go, not just the b.dmp in it.
        QVERIFY(!QFile::exists(m_crashDumps + QStringLiteral("/old")));
        QVERIFY(!QFile::exists(m_wer + QStringLiteral("/Report.wer")));
        QVERIFY(QFile::exists(m_chrome + QStringLiteral("/data_0")));
        if (krtest::standin::available()) {
            // The stand-in's recycle bin is the user's freedesktop trash.
            const QStringList trashed = trashedNames();
            for (const QString &name : {QStringLiteral("app.dmp"), QStringLiteral("old"), QStringLiteral("Report.wer")})
                QVERIFY2(trashed.contains(name), qPrintable(trashed.join(QLatin1Char(','))));
        }
    }

    // No server is started, so the client refuses by itself, and the tool passes that message on
    // as its error.
    void withoutDesktopProgramNothingMoves()
    {
        writeFile(m_crashDumps + QStringLiteral("/app.dmp"), 10);
        const Outcome outcome = clean({{QStringLiteral("category_ids"), ids({QStringLiteral("crash_dumps")})}});
        QVERIFY(outcome.thrown);
        QCOMPARE(outcome.error, consent::notRunningMessage());
        QVERIFY(QFile::exists(m_crashDumps + QStringLiteral("/app.dmp")));
    }
};

// The Q_OBJECT class is declared in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestCleanJunk)
#include "tst_cleanjunk.moc"
