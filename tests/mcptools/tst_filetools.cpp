// The file, junk, signature, metric and command-line read tools through the dispatcher, on
// generated trees, the stand-in's junk folders and signature verdicts, and real processes:
// results, argument reading, bounds, progress cadence and the errors of bad arguments.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "inventory/junkcategory.h"
#include "inventory/signatureservice.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"
#include "toolcall.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// Sizes are set without writing the bytes, so large files cost no disk space.
bool makeFile(const QString &path, qint64 size)
{
    // QFile::open does not create folders, so the parent path is made first. The result of mkpath
    // is not looked at: if it fails, the open below fails too and the caller's QVERIFY reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

// Builds the complete error text that a failed tool call replies with, so that a comparison covers
// the prefix as well as the message. Both values go in through one arg call, which keeps a "%1"
// inside a message or path from being replaced in turn.
QString failed(const char *tool, const QString &message)
{
    return QStringLiteral("Tool '%1' failed: %2").arg(QLatin1String(tool), message);
}

// Keeps the order of the reply, so comparing the result with a list checks the sorting along with
// the sizes. An entry without size_bytes would show up as 0.
QList<qint64> sizesOf(const QJsonArray &files)
{
    QList<qint64> sizes;
    for (const QJsonValue &file : files)
        sizes.append(file.toObject().value(QStringLiteral("size_bytes")).toInteger());
    return sizes;
}

// Typed as 64 bits so that products such as 100 * kMiB are computed in qint64.
constexpr qint64 kMiB = 1048576;

} // namespace

// Qt Test runs the private slots in the order they are declared; a slot ending in _data supplies
// the rows for the slot of the same name. The tests share one server, so the tools are registered
// once, and what a test needs on disk it creates itself.
class TestFileTools : public QObject
{
    Q_OBJECT

    McpServer m_server;

    // Sends one call through the shared server. The default, an undefined value, stands for a call
    // without arguments, which is different from an empty object; progress is optional.
    krtest::ToolReply call(const char *tool, const QJsonValue &arguments = QJsonValue(QJsonValue::Undefined),
                           const McpServer::ProgressCallback &progress = {})
    {
        return krtest::callTool(m_server, QLatin1String(tool), arguments, progress);
    }

private slots:
    // Runs once before the first test. Registration belongs here and not in a per-test init,
    // because m_server lives as long as the test object.
    void initTestCase()
    {
        krtest::standInDesktopShellUnderWine();
        registerKelvoRanthTools(m_server);
    }

    void cleanup() { standin::clearFaults(); }

    // --- find_large_files ---

    void largeFilesLargestFirstWithinTheLimit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // 1000 hits in a few folders, sizes distinct, plus small files under the minimum.
        QList<qint64> hitSizes;
        for (int i = 0; i < 1000; ++i) {
            // 389 and 1000 share no factor, so i * 389 % 1000 takes each value from 0 to 999 once:
            // sizes are distinct, lie between 4096 and 11089, and are created out of order. For
            // example i = 1 gives 4096 + 7 * 389 = 6819 and i = 2 gives 9542.
            const qint64 size = 4096 + 7 * static_cast<qint64>((i * 389) % 1000);
            hitSizes.append(size);
            QVERIFY(makeFile(dir.filePath(QStringLiteral("d%1/f%2.bin").arg(i % 7).arg(i)), size));
        }
        // These stay under the minimum of 4096, so they raise scanned_files but not the hits.
        for (int i = 0; i < 30; ++i)
            QVERIFY(makeFile(dir.filePath(QStringLiteral("small/s%1.txt").arg(i)), 100));

        const krtest::ToolReply reply = call(
            "find_large_files", QJsonObject{{"root_path", dir.path()}, {"min_size_bytes", 4096}, {"max_results", 50}});
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // QJsonObject returns its keys sorted, so the expected list is alphabetical, and a member
        // added to the reply has to be added here too.
        QCOMPARE(reply.object.keys(),
                 (QStringList{"files", "hit_count", "min_size_bytes", "root_path", "scanned_files"}));
        // Counts the files visited, 1000 + 30, whatever their size.
        QCOMPARE(reply.object.value("scanned_files").toInt(), 1030);
        // Counts the entries returned after the limit, not the 1000 files that reached the
        // minimum.
        QCOMPARE(reply.object.value("hit_count").toInt(), 50);
        QCOMPARE(reply.object.value("min_size_bytes").toInteger(), 4096);
        QCOMPARE(reply.object.value("root_path").toString(), dir.path());
        const QJsonArray files = reply.object.value("files").toArray();
        // Distinct sizes leave one correct order. The expected 50 run from 11089 down in steps of
        // 7 to 10746.
        std::sort(hitSizes.begin(), hitSizes.end(), std::greater<qint64>());
        QCOMPARE(sizesOf(files), hitSizes.mid(0, 50));
        for (const QJsonValue &value : files) {
            const QJsonObject file = value.toObject();
            QCOMPARE(file.keys(), (QStringList{"path", "size_bytes", "size_mb"}));
            const QString path = file.value("path").toString();
            // Paths come back with forward slashes on Windows as well.
            QVERIFY(!path.contains(QLatin1Char('\\')));
            // Looks the file up on disk again, which shows that the path is usable as it stands
            // and belongs to the size beside it.
            QCOMPARE(QFileInfo(path).size(), file.value("size_bytes").toInteger());
            QCOMPARE(file.value("size_mb").toDouble(), 0.0); // under 0.05 MiB rounds to 0.0
        }
    }

    // Each row gives the arguments, the minimum the reply must report as applied, and the sizes
    // expected from the five files that the test creates.
    void largeFilesArguments_data()
    {
        QTest::addColumn<QJsonObject>("arguments"); // root_path is added by the test
        QTest::addColumn<qint64>("appliedMinimum");
        QTest::addColumn<QList<qint64>>("sizes");
        // Largest first, as the tool returns them, so that mid(0, n) is the expected reply for n
        // hits.
        const QList<qint64> all{100 * kMiB, 60 * kMiB, 5000, 1000, 10};
        // 52428800 is 50 MiB: the files of 100 and 60 MiB reach it and the one of 5000 bytes does
        // not.
        QTest::newRow("defaults") << QJsonObject() << qint64(52428800) << all.mid(0, 2);
        // Zero and negative minimums do not mean "no minimum"; they fall back to the default of 50
        // MiB. To list everything a caller passes 1.
        QTest::newRow("minimum 0") << QJsonObject{{"min_size_bytes", 0}} << qint64(52428800) << all.mid(0, 2);
        QTest::newRow("negative minimum") << QJsonObject{{"min_size_bytes", -5}} << qint64(52428800) << all.mid(0, 2);
        // A number written as text is accepted for the minimum. The file of exactly 1000 bytes is
        // among the hits, so the bound is inclusive.
        QTest::newRow("minimum as text") << QJsonObject{{"min_size_bytes", "1000"}} << qint64(1000) << all.mid(0, 4);
        QTest::newRow("minimum as other text")
            << QJsonObject{{"min_size_bytes", "big"}} << qint64(52428800) << all.mid(0, 2);
        // The JSON value true reads as 1, which lets even the file of 10 bytes through.
        QTest::newRow("minimum true") << QJsonObject{{"min_size_bytes", true}} << qint64(1) << all;
        QTest::newRow("limit 1") << QJsonObject{{"min_size_bytes", 1}, {"max_results", 1}} << qint64(1)
                                 << all.mid(0, 1);
        // A fraction is not cut down to 2: the value is discarded and the default limit applies,
        // which is large enough for the five files.
        QTest::newRow("limit 2.5 reads as the default")
            << QJsonObject{{"min_size_bytes", 1}, {"max_results", 2.5}} << qint64(1) << all;
        // Unlike the minimum, the limit does not accept a number written as text.
        QTest::newRow("limit as text reads as the default")
            << QJsonObject{{"min_size_bytes", 1}, {"max_results", "2"}} << qint64(1) << all;
        // Zero is a valid limit and gives an empty list; the scan still runs, as the test's
        // scanned_files check shows.
        QTest::newRow("limit 0") << QJsonObject{{"min_size_bytes", 1}, {"max_results", 0}} << qint64(1)
                                 << QList<qint64>();
        // Out of 0..10000: clamped, never a negative or unbounded working list.
        QTest::newRow("negative limit") << QJsonObject{{"min_size_bytes", 1}, {"max_results", -3}} << qint64(1)
                                        << QList<qint64>();
        // This value still fits in 32 bits, so it is clamped, while 1e12 in the next row does not
        // fit and is replaced by the default. With five files both rows return the full list.
        QTest::newRow("huge limit") << QJsonObject{{"min_size_bytes", 1}, {"max_results", 2147483647}} << qint64(1)
                                    << all;
        QTest::newRow("limit beyond 32 bits reads as the default")
            << QJsonObject{{"min_size_bytes", 1}, {"max_results", 1e12}} << qint64(1) << all;
    }

    // Builds the same tree for each row, so that rows differ in their arguments alone.
    void largeFilesArguments()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(qint64, appliedMinimum);
        QFETCH(QList<qint64>, sizes);
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.filePath(QStringLiteral("setup.iso")), 100 * kMiB));
        QVERIFY(makeFile(dir.filePath(QStringLiteral("a/b/cache.db")), 60 * kMiB));
        // Hidden files count like any other.
        QVERIFY(makeFile(dir.filePath(QStringLiteral("a/.hidden")), 5000));
        // Three folders deep, so the scan has to descend through folders and not just list the
        // root.
        QVERIFY(makeFile(dir.filePath(QStringLiteral("a/b/c/log.txt")), 1000));
        QVERIFY(makeFile(dir.filePath(QStringLiteral("tiny")), 10));
        // The temporary folder has a new name for each row, so the data function cannot know it.
        arguments.insert(QStringLiteral("root_path"), dir.path());

        const krtest::ToolReply reply = call("find_large_files", arguments);
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object.value("min_size_bytes").toInteger(), appliedMinimum);
        // Stays at five for each row: neither the minimum nor the limit changes how many files are
        // visited.
        QCOMPARE(reply.object.value("scanned_files").toInt(), 5);
        QCOMPARE(sizesOf(reply.object.value("files").toArray()), sizes);
        QCOMPARE(reply.object.value("hit_count").toInt(), sizes.size());
        // The emptiness check has to come first, since first() must not be called on an empty
        // list, as in the rows with limit 0. The remaining rows all start with setup.iso.
        if (!sizes.isEmpty() && sizes.first() == 100 * kMiB) {
            const QJsonObject first = reply.object.value("files").toArray().at(0).toObject();
            QCOMPARE(first.value("size_mb").toDouble(), 100.0);
            QCOMPARE(first.value("path").toString(), dir.filePath(QStringLiteral("setup.iso")));
        }
    }

    void largeFilesSizeInMegabytes()
    {
        QTemporaryDir dir;
        // 1.26 MiB shows as 1.3, with one decimal at most.
        QVERIFY(makeFile(dir.filePath(QStringLiteral("f")), 1321206));
        // The minimum has to be given: under the default of 50 MiB this small file would not be
        // listed.
        const krtest::ToolReply reply =
            call("find_large_files", QJsonObject{{"root_path", dir.path()}, {"min_size_bytes", 1}});
        QCOMPARE(reply.object.value("files").toArray().at(0).toObject().value("size_mb").toDouble(), 1.3);
    }

    // A root_path that is not text, here the number 42, is treated as absent, and the home folder
    // is scanned instead of an error being returned.
    void largeFilesDefaultRootIsHome()
    {
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        // 70 MiB is above the default minimum, which applies because the call below gives none.
        QVERIFY(makeFile(home + QStringLiteral("/Downloads/installer.bin"), 70 * kMiB));
        const krtest::ToolReply reply = call("find_large_files", QJsonObject{{"root_path", 42}});
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object.value("root_path").toString(), home);
        // Checks for presence only, because the home folder may hold other large files.
        QVERIFY(sizesOf(reply.object.value("files").toArray()).contains(70 * kMiB));
        // The file lies outside a QTemporaryDir, so nothing else deletes it.
        QFile::remove(home + QStringLiteral("/Downloads/installer.bin"));
    }

    void largeFilesMissingRoot_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file, not a folder") << "file";
    }

    // A missing folder and a path that names a file give the same error, and the message ends with
    // the path as the caller wrote it.
    void largeFilesMissingRoot()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The non-ASCII name also checks that the path passes through the call and the error text
        // unchanged.
        QString root = dir.filePath(QStringLiteral("不存在/folder"));
        if (kind == QLatin1String("file")) {
            root = dir.filePath(QStringLiteral("file.bin"));
            QVERIFY(makeFile(root, 100));
        }
        const krtest::ToolReply reply = call("find_large_files", QJsonObject{{"root_path", root}});
        QVERIFY(reply.isError);
        QCOMPARE(reply.text, failed("find_large_files", QStringLiteral("路径不存在: ") + root));
    }

    // 1499 files is one short of a third report, so exactly two are expected, at 500 and 1000, and
    // none for the rest at the end of the scan.
    void largeFilesProgressEvery500Files()
    {
        QTemporaryDir dir;
        // Files with an odd number have 2000 bytes and reach the minimum of 1000. That makes 749
        // hits, enough to fill the working list of a limit of 5 several times over.
        for (int i = 0; i < 1499; ++i)
            QVERIFY(makeFile(dir.filePath(QStringLiteral("p%1/f%2").arg(i % 3).arg(i)), i % 2 ? 2000 : 10));
        krtest::ProgressLog log;
        const krtest::ToolReply reply =
            call("find_large_files",
                 QJsonObject{{"root_path", dir.path()}, {"min_size_bytes", 1000}, {"max_results", 5}}, log.callback());
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object.value("scanned_files").toInt(), 1499);
        QCOMPARE(log.objects.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject progress = log.objects.at(i);
            QCOMPARE(progress.keys(), (QStringList{"current_hits", "current_path", "scanned_files"}));
            QCOMPARE(progress.value("scanned_files").toInt(), 500 * (i + 1));
            // The working list is trimmed to the limit whenever it reaches limit + 200.
            const int hits = progress.value("current_hits").toInt();
            // With a limit of 5 the list is cut back on reaching 205 entries, so a report sees 204
            // at most. The exact number depends on the order in which the folders are read, which
            // is why a range is checked.
            QVERIFY2(hits >= 0 && hits < 205, qPrintable(QString::number(hits)));
            QVERIFY(progress.value("current_path").toString().startsWith(dir.path() + QLatin1Char('/')));
        }
        // The final reply is cut to the limit itself, without the 200 entries of slack allowed
        // during the scan.
        QCOMPARE(reply.object.value("hit_count").toInt(), 5);
    }

    // Covers two effects of following links: a file found twice under different paths, and a walk
    // that does not end.
    void largeFilesDoNotFollowFolderLinks()
    {
        KR_REQUIRE_STANDIN(); // symbolic links to folders as this host makes them
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.filePath(QStringLiteral("real/big.bin")), 60 * kMiB));
        // Following this link would list big.bin a second time as alias/big.bin.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("alias"))));
        // This one points from inside the tree back to its root, so following it would form a
        // cycle.
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("real/loop"))));
        const krtest::ToolReply reply = call("find_large_files", QJsonObject{{"root_path", dir.path()}});
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object.value("hit_count").toInt(), 1);
        // The links are not counted as files either; big.bin is the single file scanned.
        QCOMPARE(reply.object.value("scanned_files").toInt(), 1);
    }

    // --- scan_junk ---

    // The junk tests work on the stand-in's simulated drive, which they may empty.
    void junkWithNothingToClean()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir emptyTemp;
        // Saved here because the process environment is shared with the tests that follow.
        const QByteArray savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", emptyTemp.path().toLocal8Bit());
        QDir(platform::knownFolder(platform::KnownFolder::LocalAppData)).removeRecursively();
        QDir(platform::windowsFolder() + QStringLiteral("/Temp")).removeRecursively();
        const krtest::ToolReply reply = call("scan_junk");
        // Restored before the first check: a failing QVERIFY returns from the function at once and
        // would leave TMPDIR pointing to a folder that is about to be deleted.
        qputenv("TMPDIR", savedTemp);
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // Compares the whole object. Categories without files are left out rather than listed with
        // zeros, and the note is present even when there is nothing to clean.
        QCOMPARE(reply.object, (QJsonObject{
                                   {"category_count", 0},
                                   {"total_size_bytes", 0},
                                   {"total_size_mb", 0.0},
                                   {"total_file_count", 0},
                                   {"categories", QJsonArray()},
                                   {"note", "清理用 clean_junk 传 category_ids[]; 那是写操作, 执行前会在 KelvoRanth "
                                            "主程序弹窗请求授权。safety=caution 的分类(更新缓存/Prefetch)"
                                            "建议先向用户说明副作用再清。"},
                               }));
    }

    // Fills four categories with known files and leaves a fifth empty, then checks the progress,
    // the totals and the single rows.
    void junkCategoriesWithFiles()
    {
        KR_REQUIRE_STANDIN();
        const QString local = platform::knownFolder(platform::KnownFolder::LocalAppData);
        const QString windows = platform::windowsFolder();
        QVERIFY(!local.isEmpty() && !windows.isEmpty());
        // Seven files of 100 to 106 bytes, more than the five sample paths a row may carry.
        for (int i = 0; i < 7; ++i)
            QVERIFY(makeFile(local + QStringLiteral("/CrashDumps/app%1.dmp").arg(i), 100 + i));
        QVERIFY(makeFile(windows + QStringLiteral("/Prefetch/APP.EXE-1234.pf"), 3 * kMiB));
        QVERIFY(makeFile(local + QStringLiteral("/Google/Chrome/User Data/Default/Cache/Cache_Data/f_000001"), 2048));
        QVERIFY(makeFile(local + QStringLiteral("/npm-cache/_cacache/index"), 512));
        // Existing but empty: the category must get its progress object and yet be absent from the
        // reply.
        QDir().mkpath(local + QStringLiteral("/D3DSCache")); // present, but empty

        // The expected progress is taken from the catalogue itself, so adding a category there
        // does not break this test.
        const QList<JunkCategory> catalogue = knownJunkCategories();
        krtest::ProgressLog log;
        const krtest::ToolReply reply = call("scan_junk", QJsonObject{{"ignored", 1}}, log.callback());
        QVERIFY2(!reply.isError, qPrintable(reply.text));

        // One progress object before each catalogue row, empty rows included.
        QCOMPARE(log.objects.size(), catalogue.size());
        // The index starts at 1, and the total is the length of the catalogue, not the number of
        // categories that turn out to have files.
        for (int i = 0; i < catalogue.size(); ++i)
            QCOMPARE(log.objects.at(i), (QJsonObject{{"scanning_category", catalogue.at(i).name},
                                                     {"index", i + 1},
                                                     {"total", static_cast<int>(catalogue.size())}}));

        const QJsonArray categories = reply.object.value("categories").toArray();
        // A QHash has no defined order, so the sequence of the reply is kept separately in the
        // list below. It matters because 721 bytes of crash dumps must come before 3 MiB of
        // prefetch, which sorting by size would reverse.
        QHash<QString, QJsonObject> byId;
        QStringList order;
        // The totals are added up from the rows instead of being written as fixed numbers, because
        // categories other than those filled above may hold files as well.
        qint64 bytes = 0;
        qint64 files = 0;
        for (const QJsonValue &value : categories) {
            const QJsonObject category = value.toObject();
            QCOMPARE(category.keys(), (QStringList{"category_id", "category_name", "description", "file_count", "group",
                                                   "safety", "sample_paths", "size_bytes", "size_mb"}));
            byId.insert(category.value("category_id").toString(), category);
            order.append(category.value("category_id").toString());
            bytes += category.value("size_bytes").toInteger();
            files += category.value("file_count").toInteger();
            // A category without files must not appear at all, so a zero here is an error.
            QVERIFY(category.value("file_count").toInt() > 0);
            QVERIFY(category.value("sample_paths").toArray().size() <= 5);
        }
        QCOMPARE(reply.object.value("category_count").toInt(), categories.size());
        QCOMPARE(reply.object.value("total_size_bytes").toInteger(), bytes);
        QCOMPARE(reply.object.value("total_file_count").toInteger(), files);
        QVERIFY(!byId.contains(QStringLiteral("d3d_shader")));
        // Catalogue order, not sorted by size.
        QVERIFY(order.indexOf("crash_dumps") < order.indexOf("prefetch"));
        QVERIFY(order.indexOf("prefetch") < order.indexOf("chrome_cache"));
        QVERIFY(order.indexOf("chrome_cache") < order.indexOf("npm_cache"));

        const QJsonObject dumps = byId.value(QStringLiteral("crash_dumps"));
        QCOMPARE(dumps.value("category_name").toString(), QStringLiteral("崩溃转储文件"));
        QCOMPARE(dumps.value("description").toString(), QStringLiteral("程序崩溃时生成的 .dmp 转储, 排障后即可删除"));
        QCOMPARE(dumps.value("group").toString(), QStringLiteral("system"));
        QCOMPARE(dumps.value("safety").toString(), QStringLiteral("safe"));
        QCOMPARE(dumps.value("file_count").toInt(), 7);
        // The sizes are 100 + i for i from 0 to 6, and 0 + 1 + ... + 6 = 21, which makes 721
        // bytes.
        QCOMPARE(dumps.value("size_bytes").toInteger(), 7 * 100 + 21);
        QCOMPARE(dumps.value("size_mb").toDouble(), 0.0);
        const QJsonArray samples = dumps.value("sample_paths").toArray();
        // The samples stop at five while file_count above still reports all seven.
        QCOMPARE(samples.size(), 5);
        for (const QJsonValue &path : samples)
            QVERIFY(path.toString().startsWith(local + QStringLiteral("/CrashDumps/app")));

        // Prefetch is one of the categories marked caution, which the note in the reply asks the
        // client to explain before cleaning.
        const QJsonObject prefetch = byId.value(QStringLiteral("prefetch"));
        QCOMPARE(prefetch.value("safety").toString(), QStringLiteral("caution"));
        QCOMPARE(prefetch.value("size_mb").toDouble(), 3.0);
        QCOMPARE(prefetch.value("sample_paths").toArray().size(), 1);
        QCOMPARE(byId.value(QStringLiteral("chrome_cache")).value("group").toString(), QStringLiteral("browser"));
        QCOMPARE(byId.value(QStringLiteral("npm_cache")).value("group").toString(), QStringLiteral("devtools"));
    }

    // --- verify_signatures ---

    void signaturesOfGivenFiles()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString trusted = dir.filePath(QStringLiteral("trusted.exe"));
        const QString trustedNoName = dir.filePath(QStringLiteral("trusted-noname.exe"));
        const QString untrusted = dir.filePath(QStringLiteral("untrusted.exe"));
        const QString plain = dir.filePath(QStringLiteral("plain.exe"));
        // Sizes follow the length of the file name, so no two are equal: 1100, 1800, 1300 and 900
        // bytes.
        for (const QString &path : {trusted, trustedNoName, untrusted, plain})
            QVERIFY(makeFile(path, QFileInfo(path).fileName().size() * 100));
        // Status 0 is success and yields the trusted verdict. No verdict is set for plain.exe,
        // which therefore counts as unsigned.
        QVERIFY(standin::setSignature(trusted, 0, QStringLiteral("Sample Signer Ltd")));
        QVERIFY(standin::setSignature(trustedNoName, 0));
        // This status means that the certificate chain ends in a root that is not trusted: a
        // signature is present but is reported as invalid.
        QVERIFY(standin::setSignature(untrusted, CERT_E_UNTRUSTEDROOT, QStringLiteral("Self Signed (sample)")));
        // Verdicts already in the cache would be answered without a check and make the count below
        // too small.
        Singleton<SignatureService>::instance().clearCache();
        const int checksBefore = standin::signatureChecks();

        // Eight entries, of which three are dropped: the second trusted.exe, the number 17 and the
        // empty text. The other five keep their order in the results.
        const QJsonArray paths{trusted, plain, trusted, 17, QString(), untrusted, trustedNoName, plain.toUpper()};
        const krtest::ToolReply reply =
            call("verify_signatures", QJsonObject{{"paths", paths}, {"include_signer", true}});
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // Duplicates and non-texts are dropped; another spelling is another path.
        QCOMPARE(standin::signatureChecks() - checksBefore, 5);
        QCOMPARE(reply.object.keys(), (QStringList{"results", "total", "trusted", "unknown", "unsigned", "untrusted"}));
        QCOMPARE(reply.object.value("total").toInt(), 5);
        QCOMPARE(reply.object.value("trusted").toInt(), 2);
        QCOMPARE(reply.object.value("untrusted").toInt(), 1);
        // The upper-case spelling may come out as unsigned or as unknown, so the two counts are
        // checked as a sum. At least one unsigned is certain because of plain.exe itself.
        QCOMPARE(reply.object.value("unsigned").toInt() + reply.object.value("unknown").toInt(), 2);
        QVERIFY(reply.object.value("unsigned").toInt() >= 1);
        const QJsonArray results = reply.object.value("results").toArray();
        QCOMPARE(results.size(), 5);
        QCOMPARE(results.at(0).toObject(),
                 (QJsonObject{{"path", trusted}, {"signature", "已签名 ✓"}, {"signer", "Sample Signer Ltd"}}));
        // An unsigned file has no signer member, even though include_signer is on.
        QCOMPARE(results.at(1).toObject(), (QJsonObject{{"path", plain}, {"signature", "未签名"}}));
        QCOMPARE(results.at(2).toObject(),
                 (QJsonObject{{"path", untrusted}, {"signature", "签名无效"}, {"signer", "Self Signed (sample)"}}));
        // No known signer: no "signer" member.
        QCOMPARE(results.at(3).toObject(), (QJsonObject{{"path", trustedNoName}, {"signature", "已签名 ✓"}}));
        // Only the path is compared, since the verdict for this spelling is not fixed.
        QCOMPARE(results.at(4).toObject().value("path").toString(), plain.toUpper());

        // Without include_signer no entry names its signer.
        const krtest::ToolReply plainReply = call("verify_signatures", QJsonObject{{"paths", QJsonArray{trusted}}});
        QCOMPARE(plainReply.object.value("results").toArray().at(0).toObject(),
                 (QJsonObject{{"path", trusted}, {"signature", "已签名 ✓"}}));
    }

    // The filter shortens the list of results but not the counts, and the reply then states how
    // many entries were left out.
    void onlySuspiciousLeavesOutTrusted()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        QJsonArray paths;
        for (int i = 0; i < 3; ++i) {
            const QString path = dir.filePath(QStringLiteral("t%1.exe").arg(i));
            QVERIFY(makeFile(path, 64 + i));
            QVERIFY(standin::setSignature(path, 0, QStringLiteral("Sample Signer Ltd")));
            paths.append(path);
        }
        const krtest::ToolReply allTrusted =
            call("verify_signatures", QJsonObject{{"paths", paths}, {"only_suspicious", true}});
        QVERIFY2(!allTrusted.isError, qPrintable(allTrusted.text));
        // An empty array, not a missing member, even though nothing is left to show.
        QCOMPARE(allTrusted.object.value("results").toArray(), QJsonArray());
        QCOMPARE(allTrusted.object.value("only_suspicious"), QJsonValue(true));
        QCOMPARE(allTrusted.object.value("omitted_trusted").toInt(), 3);
        // Still three: trusted files are counted before they are left out.
        QCOMPARE(allTrusted.object.value("trusted").toInt(), 3);
        QCOMPARE(allTrusted.object.value("total").toInt(), 3);
        QCOMPARE(allTrusted.object.value("note").toString(),
                 QStringLiteral("only_suspicious=true: results[] 仅含非 Trusted 条目, 已省略 3 个已签名进程"));

        const QString plain = dir.filePath(QStringLiteral("plain.exe"));
        QVERIFY(makeFile(plain, 10));
        paths.append(plain);
        // Only the JSON value true switches it on.
        const krtest::ToolReply mixed =
            call("verify_signatures", QJsonObject{{"paths", paths}, {"only_suspicious", "true"}});
        // The text "true" leaves the filter off, so the three trusted files are listed along with
        // plain.exe, and the reply has no only_suspicious member.
        QCOMPARE(mixed.object.value("results").toArray().size(), 4);
        QVERIFY(!mixed.object.contains("only_suspicious"));
        const krtest::ToolReply suspicious =
            call("verify_signatures", QJsonObject{{"paths", paths}, {"only_suspicious", true}});
        QCOMPARE(suspicious.object.value("results").toArray(),
                 (QJsonArray{QJsonObject{{"path", plain}, {"signature", "未签名"}}}));
    }

    void signaturesProgressEvery20Files()
    {
        QTemporaryDir dir;
        QJsonArray paths;
        for (int i = 0; i < 45; ++i) {
            const QString path = dir.filePath(QStringLiteral("p%1.exe").arg(i));
            QVERIFY(makeFile(path, 10 + i));
            paths.append(path);
        }
        krtest::ProgressLog log;
        const krtest::ToolReply reply = call("verify_signatures", QJsonObject{{"paths", paths}}, log.callback());
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object.value("total").toInt(), 45);
        QCOMPARE(log.objects, (QList<QJsonObject>{QJsonObject{{"verified", 20}, {"total", 45}},
                                                  QJsonObject{{"verified", 40}, {"total", 45}}}));
    }

    // In each of these rows paths holds no list to work on, so the tool turns to the images of the
    // running processes. A single text is not taken as a list of one.
    void signaturesOfRunningProcesses_data()
    {
        QTest::addColumn<QJsonValue>("paths");
        QTest::newRow("no paths") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("empty array") << QJsonValue(QJsonArray());
        QTest::newRow("a single text instead of an array") << QJsonValue(QStringLiteral("C:\\x.exe"));
    }

    void signaturesOfRunningProcesses()
    {
        QFETCH(QJsonValue, paths);
        QJsonObject arguments{{"only_suspicious", true}};
        // An undefined value stands for leaving the member out entirely, which is a case of its
        // own beside the empty array.
        if (!paths.isUndefined())
            arguments.insert(QStringLiteral("paths"), paths);
        const krtest::ToolReply reply = call("verify_signatures", arguments);
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // The path listed for a process can be spelled differently from Qt's own, for example
        // through a link, so both sides are made canonical before they are compared.
        const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        bool ownListed = false;
        QSet<QString> seen;
        for (const QJsonValue &value : reply.object.value("results").toArray()) {
            const QString path = value.toObject().value("path").toString();
            QVERIFY2(!seen.contains(path), qPrintable(path)); // each image once
            seen.insert(path);
            ownListed = ownListed || QFileInfo(path).canonicalFilePath() == own;
        }
        // This test's own image is unsigned, so it stays among the suspicious ones.
        QVERIFY(ownListed);
        const QJsonObject counts = reply.object;
        // Holds although the trusted entries are left out of the results, because the four counts
        // cover each verified image.
        QCOMPARE(counts.value("total").toInt(), counts.value("trusted").toInt() + counts.value("untrusted").toInt() +
                                                    counts.value("unsigned").toInt() + counts.value("unknown").toInt());
    }

    // An array that has entries, but none usable, does not fall back to the running processes as
    // an empty array does. The reply is a success with a note, and without the counts per verdict.
    void nothingToVerify()
    {
        const krtest::ToolReply reply =
            call("verify_signatures", QJsonObject{{"paths", QJsonArray{QString(), 5, QJsonValue::Null}}});
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object, (QJsonObject{{"total", 0},
                                            {"results", QJsonArray()},
                                            {"note", "无可验签路径 (入参 paths 为空且无可读 exe 路径的进程)"}}));
    }

    // --- get_system_metrics ---

    void systemMetrics()
    {
        // The reading must take at least 250 ms: CPU load and transfer rates are changes over time
        // and cannot come from a single instant.
        QElapsedTimer timer;
        timer.start();
        krtest::ProgressLog log;
        const krtest::ToolReply reply = call("get_system_metrics", QJsonValue(QJsonValue::Undefined), log.callback());
        QVERIFY(timer.elapsed() >= 250);
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // A callback is passed, yet this tool reports no progress.
        QVERIFY(log.objects.isEmpty());
        const QJsonObject m = reply.object;
        QCOMPARE(m.keys(), (QStringList{"commit_charge_bytes", "commit_display", "commit_limit_bytes", "commit_note",
                                        "commit_percent", "cpu_percent", "disk_percent", "disk_read_kbs",
                                        "disk_write_kbs", "memory_display", "memory_percent", "memory_total_bytes",
                                        "memory_used_bytes", "net_recv_kbs", "net_send_kbs"}));
        const qint64 total = m.value("memory_total_bytes").toInteger();
        const qint64 used = m.value("memory_used_bytes").toInteger();
        QVERIFY(total > 0);
        QVERIFY(used > 0 && used <= total);
        // The text must be derived from the byte values of the same reply, with 1 GB taken as
        // 1024^3 bytes: 8589934592 of 17179869184 reads "8.0 / 16.0 GB".
        QCOMPARE(m.value("memory_display").toString(),
                 QString::asprintf("%.1f / %.1f GB", used / 1073741824.0, total / 1073741824.0));
        QCOMPARE(m.value("commit_display").toString(),
                 QString::asprintf("%.1f / %.1f GB", m.value("commit_charge_bytes").toDouble() / 1073741824.0,
                                   m.value("commit_limit_bytes").toDouble() / 1073741824.0));
        // The name is also the failure message, so a value out of range can be told from the
        // others in the loop.
        for (const char *percent : {"cpu_percent", "memory_percent", "commit_percent", "disk_percent"}) {
            const double value = m.value(QLatin1String(percent)).toDouble();
            QVERIFY2(value >= 0.0 && value <= 100.0, percent);
        }
        for (const char *rate : {"disk_read_kbs", "disk_write_kbs", "net_recv_kbs", "net_send_kbs"})
            QVERIFY2(m.value(QLatin1String(rate)).toDouble() >= 0.0, rate);
        QCOMPARE(m.value("commit_note").toString(),
                 QStringLiteral("提交内存(commit charge)是 OS 的承诺计数器, 非物理占用, 无法'清理'; "
                                "逼近上限(commit_percent>90)才是真风险(新内存分配失败/程序崩溃)。"
                                "memory_percent 高但 commit 充裕多为正常缓存, 无需处理。"));
    }

    // --- get_process_command_line ---

    void commandLineOfARunningProcess_data() { krtest::addIntegerFormRows(); }

    // Passes the pid of a live helper in the integer form named by the row; each form must lead to
    // the same process.
    void commandLineOfARunningProcess()
    {
        QFETCH(QString, form);
        QProcess helper;
        // The helper's echo mode keeps running while its input is open. The non-ASCII argument
        // checks that the command line is decoded correctly.
        helper.start(krtest::helperProgram(), {QStringLiteral("echo"), QStringLiteral("--marker=命令行")});
        QVERIFY(helper.waitForStarted(10000));
        // Right after exec a process's arguments may not be readable yet; one echoed line
        // shows it is running its own code.
        helper.write("ready\n");
        QVERIFY(helper.waitForReadyRead(10000));
        const qint64 pid = helper.processId();
        const QJsonValue value = krtest::integerInForm(pid, form);
        const krtest::ToolReply reply = call("get_process_command_line", QJsonObject{{"pid", value}});
        // Closing the input lets the helper finish. This has to come after the call, which needs a
        // live process, and it comes before the checks so that the helper has ended whatever their
        // outcome.
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(10000));
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object.keys(), (QStringList{"command_line", "note", "pid"}));
        // The pid comes back as a number, whichever form it was sent in.
        QCOMPARE(reply.object.value("pid").toInteger(), pid);
        const QString commandLine = reply.object.value("command_line").toString();
        // Looks for the arguments only, because the program's path in front of them depends on the
        // machine.
        QVERIFY2(commandLine.contains(QStringLiteral("echo --marker=命令行")), qPrintable(commandLine));
        QCOMPARE(reply.object.value("note").toString(), QString());
    }

    // A valid pid whose process is gone is not an error: the call succeeds with an empty command
    // line and a note listing possible reasons.
    void commandLineOfAnExitedProcess()
    {
        QProcess helper;
        helper.start(krtest::helperProgram(), {QStringLiteral("exit"), QStringLiteral("0")});
        QVERIFY(helper.waitForStarted(10000));
        // Has to be read before waiting, since QProcess returns 0 once the process has finished.
        const qint64 pid = helper.processId();
        QVERIFY(helper.waitForFinished(10000));
        const krtest::ToolReply reply = call("get_process_command_line", QJsonObject{{"pid", pid}});
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object, (QJsonObject{{"pid", pid},
                                            {"command_line", QString()},
                                            {"note", "读取失败 — 可能是受保护进程/系统进程/已退出, 或 32 位进程在 64 "
                                                     "位下不可跨位读"}}));
    }

    void badProcessIds_data()
    {
        // The column holds a QJsonValue and not an object, so that the first row can pass no
        // arguments at all.
        QTest::addColumn<QJsonValue>("arguments");
        QTest::newRow("no arguments") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("pid absent") << QJsonValue(QJsonObject{{"port", 5}});
        QTest::newRow("zero") << QJsonValue(QJsonObject{{"pid", 0}});
        QTest::newRow("negative") << QJsonValue(QJsonObject{{"pid", -5}});
        QTest::newRow("not a number") << QJsonValue(QJsonObject{{"pid", "abc"}});
        QTest::newRow("null") << QJsonValue(QJsonObject{{"pid", QJsonValue::Null}});
        QTest::newRow("false") << QJsonValue(QJsonObject{{"pid", false}});
    }

    // Unlike an exited process, these are errors of the call itself, and a missing pid gets the
    // same message as one of the wrong kind or range.
    void badProcessIds()
    {
        QFETCH(QJsonValue, arguments);
        const krtest::ToolReply reply = call("get_process_command_line", arguments);
        QVERIFY(reply.isError);
        QCOMPARE(reply.text, failed("get_process_command_line", QStringLiteral("参数 pid 缺失或非法 — 必须是正整数")));
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestFileTools)
#include "tst_filetools.moc"
