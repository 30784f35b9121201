// The large-file scanner on generated trees: the failure texts, the bounded top list
// and its order, progress, what the walk includes (hidden files, links), cancel, the
// page's thread set-up and the size texts; and the parallel walk it stands on, checked
// against a plain recursive QDirIterator.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <vector>

#include "services/filescanwalker.h"
#include "services/largefileitem.h"
#include "services/largefilescanner.h"
#include "standin.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// Parent folders are made first, so a caller can name a deep path without preparing it. QVERIFY2
// on a failed open records the failure and returns from this helper only, so the calling test runs
// on. The content is one byte repeated, and the cast to int limits the size to what an int can
// hold.
void writeFile(const QString &path, qint64 size, char fill = 'x')
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(QByteArray(static_cast<int>(size), fill));
}

// What one run reported, collected on the scanner's own thread.
struct Run {
    // Stays empty unless finished arrives, so a failed or cancelled run never shows a partial list
    // here.
    QList<LargeFileItem> items;
    // The -1 means finished was never received, which keeps such a run apart from one that
    // finished with 0 files.
    int scanned = -1;
    QString failure;
    bool cancelled = false;
    // Counts finished, failed and cancelled together. Tests compare it with 1 to prove that a run
    // ends exactly once, with no second ending after the first.
    int endings = 0;
    // Pairs of files scanned so far and hits held at that moment, in the order they were reported.
    QList<QPair<int, int>> progress;
};

// Direct connections run each lambda inside the emitting call, so the record is complete when
// process() returns and no event loop is needed. The lambdas hold a reference to run, which must
// therefore live as long as the scanner can emit.
void connectRun(LargeFileScanner &scanner, Run &run)
{
    QObject::connect(
        &scanner, &LargeFileScanner::progress, &scanner,
        [&run](int scanned, int hits) {
            run.progress.append({scanned, hits});
        },
        Qt::DirectConnection);
    QObject::connect(
        &scanner, &LargeFileScanner::finished, &scanner,
        [&run](const QList<LargeFileItem> &items, int scanned) {
            run.items = items;
            run.scanned = scanned;
            ++run.endings;
        },
        Qt::DirectConnection);
    QObject::connect(
        &scanner, &LargeFileScanner::failed, &scanner,
        [&run](const QString &reason) {
            run.failure = reason;
            ++run.endings;
        },
        Qt::DirectConnection);
    QObject::connect(
        &scanner, &LargeFileScanner::cancelled, &scanner,
        [&run] {
            run.cancelled = true;
            ++run.endings;
        },
        Qt::DirectConnection);
}

// Calls process() as a plain function on the test's own thread, so the whole scan is over before
// the Run is returned.
Run scan(const QString &root, qint64 minSize, int topN)
{
    LargeFileScanner scanner(root, minSize, topN);
    Run run;
    connectRun(scanner, run);
    scanner.process();
    return run;
}

// Drops order and size, for tests that only care which files were listed.
QSet<QString> pathsOf(const QList<LargeFileItem> &items)
{
    QSet<QString> paths;
    for (const LargeFileItem &item : items)
        paths.insert(item.path);
    return paths;
}

// Path and size of every entry a plain recursive iterator yields: the reference walk.
QMap<QString, qint64> referenceWalk(const QString &root)
{
    QMap<QString, qint64> entries;
    // System brings in entries such as named pipes on Unix. FollowSymlinks is not given, so a
    // linked folder is not entered, and the walker is held to the same rule.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(path, it.fileInfo().size());
    }
    return entries;
}

// Calls next() until it returns false and gathers all batches into a map. Threads may deliver
// entries in varying order, and the sorted map makes the result comparable with referenceWalk().
QMap<QString, qint64> parallelWalk(const QString &root, const FileScanWalker::Options &options)
{
    QMap<QString, qint64> entries;
    FileScanWalker walker(root, options);
    std::vector<FileScanEntry> batch;
    while (walker.next(batch)) {
        for (const FileScanEntry &entry : batch) {
            // A map holds one entry per path, so a file delivered twice would vanish in the
            // comparison. The warning makes the repeat visible in the test output.
            if (entries.contains(entry.path))
                qWarning("walked twice: %s", qPrintable(entry.path));
            entries.insert(entry.path, entry.size);
        }
    }
    return entries;
}

// Nested folders, hidden entries, and where the platform allows it links to a file, to
// a folder inside and outside the tree, a broken link and a named pipe.
void buildMixedTree(const QString &root, const QString &outside)
{
    // Twelve folders of 30 files give 360 files. As f stays below 37, no two of them share a size,
    // so a size attached to the wrong file shows up: d = 7, f = 4 is level1/sub7/file4.dat with
    // 263 bytes. The very first file, d = 0 and f = 0, is empty.
    for (int d = 0; d < 12; ++d) {
        const QString folder = root + QStringLiteral("/level%1/sub%2").arg(d % 3).arg(d);
        for (int f = 0; f < 30; ++f)
            writeFile(folder + QStringLiteral("/file%1.dat").arg(f), d * 37 + f);
    }
    writeFile(root + QStringLiteral("/.hidden"), 11);
    writeFile(root + QStringLiteral("/.hiddendir/inside.txt"), 12);
    writeFile(root + QStringLiteral("/top.bin"), 13);
    // Lies outside the root and can only be reached through the link made below.
    writeFile(outside + QStringLiteral("/elsewhere.bin"), 4096);
    // Results of link() are ignored: where a link cannot be made, both walks simply see a tree
    // without it.
    QFile::link(root + QStringLiteral("/top.bin"), root + QStringLiteral("/level0/link-to-file"));
    QFile::link(outside, root + QStringLiteral("/level1/link-to-outside"));
    // Following this link would list the files of level2 a second time under another path.
    QFile::link(root + QStringLiteral("/level2"), root + QStringLiteral("/level0/link-to-level2"));
    QFile::link(root + QStringLiteral("/missing"), root + QStringLiteral("/broken-link"));
#ifdef Q_OS_UNIX
    ::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600);
#endif
}

} // namespace

// QTest runs each private slot as a test. A slot with the suffix _data supplies the rows, and its
// partner runs once per row and fetches the columns by name.
class TestLargeFileScanner : public QObject
{
    Q_OBJECT

private slots:
    void failsWhenRootIsNoFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "file";
        QTest::newRow("empty text") << "empty";
    }

    void failsWhenRootIsNoFolder()
    {
        // The row "empty" matches neither branch below, so root stays an empty string and goes to
        // the scanner like that.
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString root;
        if (kind == QLatin1String("missing")) {
            root = dir.path() + QStringLiteral("/no such folder");
        } else if (kind == QLatin1String("file")) {
            root = dir.path() + QStringLiteral("/plain.txt");
            writeFile(root, 10);
        }
        const Run run = scan(root, 0, 10);
        // The message ends with the root exactly as it was passed. An existing plain file gets the
        // same text as a missing path.
        QCOMPARE(run.failure, QStringLiteral("路径不存在: ") + root);
        QCOMPARE(run.endings, 1);
        QVERIFY(run.progress.isEmpty());
    }

    void emptyFolderFinishesEmpty()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("a/b/c"));
        const Run run = scan(dir.path(), 0, 10);
        QCOMPARE(run.endings, 1);
        // Folders do not count as scanned. The 0 also proves that finished was received, as the
        // initial value is -1.
        QCOMPARE(run.scanned, 0);
        QVERIFY(run.items.isEmpty());
    }

    void keepsTheLargestInOrder_data()
    {
        QTest::addColumn<int>("topN");
        QTest::addColumn<int>("expectedCount");
        QTest::newRow("500 of 1000") << 500 << 500;
        // A count below 1 selects the default of 500, here for zero and in the next row for a
        // negative number.
        QTest::newRow("0 means 500") << 0 << 500;
        QTest::newRow("negative means 500") << -3 << 500;
        QTest::newRow("10, trimmed often") << 10 << 10;
        // With fewer files than asked for, the result holds all 1000 and is not padded.
        QTest::newRow("more than there are") << 2000 << 1000;
    }

    void keepsTheLargestInOrder()
    {
        QFETCH(int, topN);
        QFETCH(int, expectedCount);
        // 1000 files of about 1 KB, all sizes distinct, spread over folders.
        QTemporaryDir dir;
        // Sizes run from 1000 to 1999 without ties, so the expected order is unambiguous. The
        // largest is i = 999, which lands in folder d5 because 999 % 7 is 5.
        for (int i = 0; i < 1000; ++i)
            writeFile(dir.path() + QStringLiteral("/d%1/f%2").arg(i % 7).arg(i), 1000 + i);

        const Run run = scan(dir.path(), 0, topN);
        QCOMPARE(run.endings, 1);
        QCOMPARE(run.scanned, 1000);
        QCOMPARE(run.items.size(), expectedCount);
        // Largest first: item 0 has 1999 bytes, and with N = 500 the last one, item 499, has 1500.
        for (int i = 0; i < run.items.size(); ++i)
            QCOMPARE(run.items.at(i).size, qint64(1999 - i));
        const LargeFileItem &top = run.items.first();
        QCOMPARE(top.path, dir.path() + QStringLiteral("/d5/f999"));
        QCOMPARE(top.lastModified, QFileInfo(top.path).lastModified());

        // Every file counts, reported every 200; the kept list never runs more than
        // 199 items past N.
        QList<int> scannedAt;
        // Mirrors the scanner's own default, so the bound below also fits the rows with 0 and -3.
        const int effectiveN = topN < 1 ? 500 : topN;
        for (const auto &step : std::as_const(run.progress)) {
            scannedAt.append(step.first);
            // For N = 10 the list may reach 209 items between trims. Trimming at every file would
            // pass as well; letting the list grow freely would not.
            QVERIFY(step.second <= effectiveN + 199);
            // The minimum size is 0, so every file is a hit and no report can come with an empty
            // list.
            QVERIFY(step.second > 0);
        }
        // The last report falls on 1000 because that is itself a multiple of 200.
        QCOMPARE(scannedAt, (QList<int>{200, 400, 600, 800, 1000}));
    }

    void minimumSizeIsInclusive()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + QStringLiteral("/below"), 99);
        writeFile(dir.path() + QStringLiteral("/exact"), 100);
        writeFile(dir.path() + QStringLiteral("/above"), 101);
        const Run run = scan(dir.path(), 100, 10);
        // The 99-byte file is below the minimum yet still counted: scanned covers the files looked
        // at, not the ones kept.
        QCOMPARE(run.scanned, 3);
        QCOMPARE(pathsOf(run.items),
                 (QSet<QString>{dir.path() + QStringLiteral("/exact"), dir.path() + QStringLiteral("/above")}));
        QCOMPARE(run.items.first().size, qint64(101));
    }

    void includesHiddenAndSkipsLinkedFolders()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString root = dir.path();
        writeFile(root + QStringLiteral("/.hidden.log"), 300);
        writeFile(root + QStringLiteral("/.cache/deep/blob"), 200);
        writeFile(root + QStringLiteral("/plain.txt"), 100);
        // Larger than everything in the tree, so if the link were followed this file would head
        // the list and could not be cut off by the limit of 10.
        writeFile(outside.path() + QStringLiteral("/huge.iso"), 5000);
#ifdef Q_OS_UNIX
        // (On Windows QFile::link makes a shortcut file, not a linked folder.)
        const bool linked = QFile::link(outside.path(), root + QStringLiteral("/linked"));
#else
        const bool linked = false;
#endif

        const Run run = scan(root, 1, 10);
        QCOMPARE(run.endings, 1);
        const QSet<QString> paths = pathsOf(run.items);
        QVERIFY(paths.contains(root + QStringLiteral("/.hidden.log")));
        QVERIFY(paths.contains(root + QStringLiteral("/.cache/deep/blob")));
        QVERIFY(paths.contains(root + QStringLiteral("/plain.txt")));
        // Placed after the hidden-file checks, so those run on every platform before the rest is
        // skipped.
        if (!linked)
            QSKIP("links to folders cannot be made here");
        for (const QString &path : paths)
            QVERIFY2(!path.contains(QLatin1String("huge.iso")), qPrintable(path));
        // Only the three real files: neither the linked folder's content nor the link itself is
        // counted.
        QCOMPARE(run.scanned, 3);
    }

    // A synced folder and everything in it are placeholders, reparse points that name no other
    // entry: walked into like any folder. A file there whose data is not on this machine is
    // listed with the size it has where it is, said to be online only, and never read.
    void aSyncedFolderIsListedWithItsOnlineOnlyFiles()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString synced = root + QStringLiteral("/OneDrive");
        writeFile(synced + QStringLiteral("/Pictures/holiday.mp4"), 5000);
        writeFile(synced + QStringLiteral("/Documents/deep/report.pdf"), 3000);
        writeFile(synced + QStringLiteral("/backup.zip"), 4000);
        writeFile(root + QStringLiteral("/local.iso"), 2000);
        // The marking comes after the writing, since the files must exist with their full content
        // before one of them is turned into a placeholder.
        QVERIFY(standin::makeCloudFolder(synced));
        QVERIFY(standin::makeOnlineOnly(synced + QStringLiteral("/backup.zip")));
        // Comes between the set-up and the scan, so that the download count checked at the end
        // concerns the scan alone.
        standin::clearCalls();

        const Run run = scan(root, 1, 10);
        QCOMPARE(run.endings, 1);
        QCOMPARE(run.scanned, 4);
        QStringList listed;
        // Path, size and online state go into one string per item, so a single list comparison
        // also checks the order by size.
        for (const LargeFileItem &item : run.items)
            listed << QStringLiteral("%1 %2%3")
                          .arg(QDir(root).relativeFilePath(item.path))
                          .arg(item.size)
                          .arg(item.onlineOnly ? QStringLiteral(" online only") : QString());
        QCOMPARE(listed, (QStringList{"OneDrive/Pictures/holiday.mp4 5000", "OneDrive/backup.zip 4000 online only",
                                      "OneDrive/Documents/deep/report.pdf 3000", "local.iso 2000"}));
        // The size of backup.zip must come from the listing; opening the file to learn it would
        // fetch its data.
        QCOMPARE(standin::downloads(), 0);
    }

    void itemPathsUseForwardSlashes()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + QStringLiteral("/a/b/file.bin"), 10);
        // On Windows this gives the scanner a root with backslashes; elsewhere the path is
        // unchanged and the test passes through the same checks.
        const QString root = QDir::toNativeSeparators(dir.path());
        const Run run = scan(root, 0, 10);
        QVERIFY(!run.items.isEmpty());
        for (const LargeFileItem &item : std::as_const(run.items))
            QVERIFY2(!item.path.contains(QLatin1Char('\\')), qPrintable(item.path));
        QVERIFY(pathsOf(run.items).contains(dir.path() + QStringLiteral("/a/b/file.bin")));
    }

#ifndef Q_OS_WIN
    // Here a backslash is an ordinary name character: turned into a separator it would name
    // another file, and a later deletion would aim at that one.
    void backslashInANameIsKept()
    {
        QTemporaryDir dir;
        // One folder whose name contains a backslash, not two nested folders.
        const QString odd = dir.path() + QStringLiteral("/odd\\name/inner.bin");
        writeFile(odd, 20);
        const Run run = scan(dir.path(), 0, 10);
        QCOMPARE(pathsOf(run.items), QSet<QString>({odd}));
        // The reported path must lead back to a real entry on disk, not merely look right.
        QVERIFY(QFileInfo::exists(run.items.first().path));
    }
#endif

    void cancelStopsAtTheNextFile()
    {
        QTemporaryDir dir;
        // Enough files for five progress reports, so a cancel that came to nothing would show as
        // more than one.
        for (int i = 0; i < 1000; ++i)
            writeFile(dir.path() + QStringLiteral("/d%1/f%2").arg(i % 5).arg(i), 1);
        LargeFileScanner scanner(dir.path(), 0, 10);
        Run run;
        // Connected before the cancelling lambda, so the first report is recorded before cancel()
        // is called from within the same emission.
        connectRun(scanner, run);
        // Cancel from inside the walk, at the first progress report.
        connect(
            &scanner, &LargeFileScanner::progress, &scanner, [&scanner] { scanner.cancel(); }, Qt::DirectConnection);
        scanner.process();
        QVERIFY(run.cancelled);
        QCOMPARE(run.endings, 1);
        // Still the initial value: a cancelled run must not send finished as well.
        QCOMPARE(run.scanned, -1);
        // The first report comes at 200 files. A second one would mean that the walk went on for
        // at least 200 more.
        QCOMPARE(run.progress.size(), 1);
    }

    void runsOnItsOwnThreadLikeThePage()
    {
        QTemporaryDir dir;
        // Sizes 100 to 149. With a minimum of 120, 30 files qualify and the top five are 149 down
        // to 145, while scanned is still 50.
        for (int i = 0; i < 50; ++i)
            writeFile(dir.path() + QStringLiteral("/f%1").arg(i), 100 + i);

        auto *thread = new QThread;
        // Created without a parent, because moveToThread() refuses an object that has one.
        auto *scanner = new LargeFileScanner(dir.path(), 120, 5);
        scanner->moveToThread(thread);
        connect(thread, &QThread::started, scanner, &LargeFileScanner::process);
        // The QThread object lives in the test's thread, so quit is queued to that thread and
        // takes effect only when its events are processed.
        connect(scanner, &LargeFileScanner::finished, thread, &QThread::quit);
        // The scanner belongs to the worker thread. Qt carries out deferred deletions as a thread
        // finishes, so the scanner is gone once wait() succeeds and must not be touched after
        // that.
        connect(thread, &QThread::finished, scanner, &QObject::deleteLater);
        // Received here, queued, as the page receives it.
        QList<LargeFileItem> items;
        int scanned = -1;
        connect(scanner, &LargeFileScanner::finished, this, [&](const QList<LargeFileItem> &top, int total) {
            items = top;
            scanned = total;
        });
        // Waited for here rather than spied on: a spy on the thread's own signal would be
        // written from that thread while this one reads it.
        thread->start();
        // Processes events while waiting, which delivers the queued lambda. The connection to quit
        // was made earlier, so quit has been handled by the time scanned becomes 50; the wait()
        // below runs no events and depends on that.
        QTRY_COMPARE_WITH_TIMEOUT(scanned, 50, 10000);
        QCOMPARE(items.size(), 5);
        QCOMPARE(items.first().size, qint64(149));
        QVERIFY(thread->wait(10000));
        // Allowed only after wait() has returned true, as a running QThread must not be destroyed.
        delete thread;
    }

    void cancelFromAnotherThread()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 300; ++i)
            writeFile(dir.path() + QStringLiteral("/f%1").arg(i), 10);
        QThread thread;
        // Declared after the thread and so destroyed before it, at a point where the thread has
        // already finished.
        LargeFileScanner scanner(dir.path(), 0, 10);
        scanner.moveToThread(&thread);
        connect(&thread, &QThread::started, &scanner, &LargeFileScanner::process);
        // Must be direct: the test thread blocks in wait() and processes no events, so a queued
        // quit would never arrive. QThread::quit may be called from any thread.
        connect(&scanner, &LargeFileScanner::cancelled, &thread, &QThread::quit, Qt::DirectConnection);
        // Connected too, so that a scan which wrongly finishes still ends the thread and fails on
        // the counts instead of on a timeout.
        connect(&scanner, &LargeFileScanner::finished, &thread, &QThread::quit, Qt::DirectConnection);
        QSignalSpy cancelled(&scanner, &LargeFileScanner::cancelled);
        QSignalSpy finished(&scanner, &LargeFileScanner::finished);
        // The request is made before process() has begun, so it must survive the start of the run;
        // a scanner that reset it on entry would send finished.
        scanner.cancel(); // the page's call, from its own thread
        thread.start();
        QVERIFY(thread.wait(10000));
        // Read only after wait(), when the worker thread can no longer write to the spies.
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(finished.size(), 0);
    }

    void sizeDisplay_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        // Held as qint64 so that products such as 3 * 1024 * mib, over three billion, do not
        // overflow an int.
        const qint64 mib = 1024 * 1024;
        // Zero and negative sizes give a dash, while a single byte already counts as a size and
        // shows as 0.0 MB.
        QTest::newRow("zero") << qint64(0) << QStringLiteral("\u2014");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("\u2014");
        QTest::newRow("one byte") << qint64(1) << QStringLiteral("0.0 MB");
        QTest::newRow("1.5 MiB") << mib * 3 / 2 << QStringLiteral("1.5 MB");
        // The format is chosen by the exact byte count, before rounding: 99.999999 is still below
        // 100, keeps one decimal and prints as 100.0. One byte more drops the decimal.
        QTest::newRow("just below 100 MiB") << 100 * mib - 1 << QStringLiteral("100.0 MB");
        QTest::newRow("100 MiB") << 100 * mib << QStringLiteral("100 MB");
        QTest::newRow("150 MiB") << 150 * mib << QStringLiteral("150 MB");
        // 400 KiB is about 0.39 MiB, so 1023.39 rounds to 1023 and stays in MB, as GB begins at
        // exactly 1024 MiB.
        QTest::newRow("1023.4 MiB") << 1023 * mib + 400 * 1024 << QStringLiteral("1023 MB");
        QTest::newRow("1 GiB") << 1024 * mib << QStringLiteral("1.00 GB");
        QTest::newRow("3 GiB") << 3 * 1024 * mib << QStringLiteral("3.00 GB");
        // GB is the largest unit, so the number just keeps growing.
        QTest::newRow("2.5 TiB") << qint64(2560) * 1024 * mib << QStringLiteral("2560.00 GB");
    }

    void sizeDisplay()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        LargeFileItem item;
        item.size = size;
        QCOMPARE(item.sizeDisplay(), text);
    }

    // The parallel walk must yield exactly what the plain iterator yields.
    void walkMatchesThePlainIterator_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("four threads") << 4;
        // With 0 the number of threads is left to the walker.
        QTest::newRow("chosen") << 0;
    }

    void walkMatchesThePlainIterator()
    {
        QFETCH(int, threads);
        QTemporaryDir dir;
        QTemporaryDir outside;
        buildMixedTree(dir.path(), outside.path());
        FileScanWalker::Options options;
        options.threads = threads;
        const auto expected = referenceWalk(dir.path());
        // Guards against two empty maps comparing equal. Besides the 360 numbered files there are
        // .hidden, .hiddendir/inside.txt and top.bin.
        QVERIFY(expected.size() > 360);
        QCOMPARE(parallelWalk(dir.path(), options), expected);
    }

    void walkGivesAbsolutePathsTimesAndIdentities()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + QStringLiteral("/sub/small"), 10);
        writeFile(dir.path() + QStringLiteral("/sub/large"), 1000);
        {
            // The inner scope closes the file before the walk reads its time. setFileTime() works
            // only on an open file.
            QFile small(dir.path() + QStringLiteral("/sub/small"));
            QVERIFY(small.open(QIODevice::ReadWrite));
            QVERIFY(
                small.setFileTime(QDateTime::fromMSecsSinceEpoch(1500000000123), QFileDevice::FileModificationTime));
        }
        const bool linked =
            QFile::link(dir.path() + QStringLiteral("/sub/large"), dir.path() + QStringLiteral("/sub/link"));
        // Relative and with a detour through "..", so the expected clean absolute paths show that
        // the walker resolves both.
        const QString relativeRoot = QDir::current().relativeFilePath(dir.path()) + QStringLiteral("/sub/../sub");
        FileScanWalker::Options options;
        options.absolutePaths = true;
        FileScanWalker walker(relativeRoot, options);
        std::vector<FileScanEntry> batch;
        QMap<QString, FileScanEntry> seen;
        while (walker.next(batch)) {
            for (const FileScanEntry &entry : batch)
                seen.insert(entry.path, entry);
        }
        // The map's keys come out sorted, so this list is sorted as well before the two are
        // compared.
        QStringList expected{dir.path() + QStringLiteral("/sub/large"), dir.path() + QStringLiteral("/sub/small")};
        if (linked)
            expected.append(dir.path() + QStringLiteral("/sub/link"));
        expected.sort();
        QCOMPARE(seen.keys(), expected);
        for (const FileScanEntry &entry : std::as_const(seen)) {
            // A link shows its target's size and time, as QFileInfo does.
            const QFileInfo info(entry.path);
            QCOMPARE(entry.size, info.size());
            QCOMPARE(entry.lastModified(), info.lastModified());
            // An entry may come without an identity. Where one is given, it must equal the one
            // looked up separately by path.
            if (entry.identity.valid)
                QCOMPARE(entry.identity, platform::fileIdentity(entry.path));
        }
        // Checked against the fixed number and not only against QFileInfo. The trailing 123 shows
        // that milliseconds are kept.
        QCOMPARE(seen.value(dir.path() + QStringLiteral("/sub/small")).lastModified().toMSecsSinceEpoch(),
                 qint64(1500000000123));
    }

    void walkStopsEarly()
    {
        QTemporaryDir dir;
        // 75 empty files in each of 40 folders, so that the four threads have folders to share.
        for (int i = 0; i < 3000; ++i)
            writeFile(dir.path() + QStringLiteral("/d%1/f%2").arg(i % 40).arg(i), 0);
        FileScanWalker::Options options;
        options.threads = 4;
        FileScanWalker walker(dir.path(), options);
        std::vector<FileScanEntry> batch;
        QVERIFY(walker.next(batch));
        walker.stop();
        // The same vector goes in again, so next() must both return false and leave it empty, with
        // no entries from the first batch left behind.
        QVERIFY(!walker.next(batch));
        QVERIFY(batch.empty());
        // The destructor joins the listing threads; reaching the end is the check.
    }
};

// Sets up a QCoreApplication without any GUI, which provides the event processing the thread test
// needs. The moc file is included because the Q_OBJECT class is declared in a source file, not a
// header.
QTEST_GUILESS_MAIN(TestLargeFileScanner)
#include "tst_largefilescanner.moc"
