// Which step of a path in the user's data folder is a link: the file itself, a folder on the
// way, the data folder itself or a folder above it in the user's home, nothing; and the writes
// that ask: folders made step by step, lines appended, files replaced and set aside, also while
// another program swaps a link in between any two of their steps, and while another user's
// program swaps a folder for a link to a system folder in a loop.
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#ifdef Q_OS_WIN
#include <winioctl.h>

#include <cstring>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCryptographicHash>
#include <QDirIterator>

#include <cstdio>
#include <string>

#include "base/toldonce.h"
#include "folderswapper.h"
#include "plantedlink.h"
#include "platform/linkfreepath.h"
#include "standin.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

class TestLinkFreePath : public QObject
{
    Q_OBJECT

private slots:
    void steps_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("link");
        // Under the temporary folder: "data" (the root) with "plain/", "linked" -> "elsewhere",
        // "file" -> "elsewhere/victim", "dangling" -> "elsewhere/none"; and "rootlink" -> "data".
        QTest::newRow("plain file") << "data/plain/a.json"
                                    << "";
        QTest::newRow("missing file") << "data/plain/new.json"
                                      << "";
        QTest::newRow("missing folders") << "data/new/deeper/a.json"
                                         << "";
        QTest::newRow("the file is a link") << "data/file"
                                            << "data/file";
        QTest::newRow("the file is a dangling link") << "data/dangling"
                                                     << "data/dangling";
        QTest::newRow("a folder on the way is a link") << "data/linked/a.json"
                                                       << "data/linked";
        QTest::newRow("a file below a linked folder, missing") << "data/linked/new/a.json"
                                                               << "data/linked";
        QTest::newRow("outside the root, a link") << "elsewhere-link"
                                                  << "elsewhere-link";
        QTest::newRow("outside the root, plain") << "elsewhere/victim"
                                                 << "";
        // Reparse points that name no other entry ("data/synced" synced by a cloud files provider,
        // "data/packed.exe" compressed): no links.
        QTest::newRow("a folder on the way is a synced placeholder") << "data/synced/a.json"
                                                                     << "";
        QTest::newRow("the file is a synced placeholder") << "data/synced/b.json"
                                                          << "";
        QTest::newRow("the file is compressed") << "data/packed.exe"
                                                << "";
    }
    void steps()
    {
        KR_REQUIRE_SYMLINKS();
        QFETCH(QString, path);
        QFETCH(QString, link);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("data/plain")));
        QVERIFY(top.mkpath(QStringLiteral("elsewhere")));
        QFile victim(top.filePath(QStringLiteral("elsewhere/victim")));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.close();
        QFile plain(top.filePath(QStringLiteral("data/plain/a.json")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QFile::link(top.filePath(QStringLiteral("elsewhere")), top.filePath(QStringLiteral("data/linked"))));
        QVERIFY(
            QFile::link(top.filePath(QStringLiteral("elsewhere/victim")), top.filePath(QStringLiteral("data/file"))));
        QVERIFY(
            QFile::link(top.filePath(QStringLiteral("elsewhere/none")), top.filePath(QStringLiteral("data/dangling"))));
        QVERIFY(QFile::link(top.filePath(QStringLiteral("elsewhere")), top.filePath(QStringLiteral("elsewhere-link"))));
        if (path.contains(QLatin1String("synced")) || path.contains(QLatin1String("packed"))) {
            KR_REQUIRE_STANDIN();
            QVERIFY(top.mkpath(QStringLiteral("data/synced")));
            for (const char *name : {"data/synced/b.json", "data/packed.exe"}) {
                QFile file(top.filePath(QLatin1String(name)));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            QVERIFY(standin::makeCloudFolder(top.filePath(QStringLiteral("data/synced"))));
            QVERIFY(standin::setReparseTag(top.filePath(QStringLiteral("data/packed.exe")), IO_REPARSE_TAG_WOF));
        }

        const QString root = top.filePath(QStringLiteral("data"));
        const QString full = folder.path() + QLatin1Char('/') + path;
        const QString expected = link.isEmpty() ? QString() : QDir::toNativeSeparators(top.filePath(link));
        QCOMPARE(platform::linkOnPath(full, root), expected);
    }

    // The data folder and every folder from the home folder down to it are the user's to
    // swap; the home folder itself and what lies above it are the system's.
    void stepsDownToTheDataFolder_data()
    {
        QTest::addColumn<QString>("linkAt");
        QTest::addColumn<QString>("link");
        // Under the temporary folder: "home" holding "AppData/Roaming/Org/App" (the data folder),
        // with the named step replaced by a link to a copy of what it held.
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("the data folder itself") << "home/AppData/Roaming/Org/App"
                                                << "home/AppData/Roaming/Org/App";
        QTest::newRow("a folder between the home and the data folder") << "home/AppData/Roaming/Org"
                                                                       << "home/AppData/Roaming/Org";
        QTest::newRow("the folder right below the home") << "home/AppData"
                                                         << "home/AppData";
        QTest::newRow("the home behind a link") << "home"
                                                << "";
    }
    void stepsDownToTheDataFolder()
    {
        KR_REQUIRE_SYMLINKS();
        QFETCH(QString, linkAt);
        QFETCH(QString, link);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QDir top(folder.path());
        const QString data = QStringLiteral("home/AppData/Roaming/Org/App");
        QVERIFY(top.mkpath(data));
        if (!linkAt.isEmpty()) {
            QVERIFY(top.rename(linkAt, QStringLiteral("moved")));
            QVERIFY(QFile::link(top.filePath(QStringLiteral("moved")), top.filePath(linkAt)));
        }
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(top.filePath(QStringLiteral("home"))));
        const QString found =
            platform::linkOnPath(top.filePath(data + QStringLiteral("/operation_log.json")), top.filePath(data));
        qputenv("HOME", savedHome);
        QCOMPARE(found, link.isEmpty() ? QString() : QDir::toNativeSeparators(top.filePath(link)));
    }

    // A log line reaches the file the path names and nothing else: not what a link at the
    // file or on its way leads to, and not a file of someone else's that has a second name
    // in the log's place. The plain cases still write, a missing file is made.
    void append_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("written");
        QTest::newRow("a plain file") << "plain" << true;
        QTest::newRow("no file yet") << "none" << true;
        QTest::newRow("the file is a link to a file") << "file link" << false;
        QTest::newRow("the file is a dangling link") << "dangling link" << false;
        QTest::newRow("the folder on the way is a link") << "folder link" << false;
        QTest::newRow("the file has a second name") << "hard link" << false;
        // Reparse points that name no other entry: the entry itself, written as any other.
        QTest::newRow("the data folder is synced by a cloud files provider") << "synced folder" << true;
        QTest::newRow("the file is compressed") << "compressed" << true;
    }
    void append()
    {
        QFETCH(QString, plant);
        QFETCH(bool, written);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("data/logs")));
        QVERIFY(top.mkpath(QStringLiteral("elsewhere")));
        const QString root = top.filePath(QStringLiteral("data"));
        const QString log = top.filePath(QStringLiteral("data/logs/operations.log"));
        const QString victim = top.filePath(QStringLiteral("elsewhere/operations.log"));
        const QByteArray kept = "someone else's file\n";
        const auto writeVictim = [&] {
            QFile file(victim);
            return file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size();
        };
        const bool earlier = plant == QLatin1String("plain") || plant == QLatin1String("compressed");
        if (earlier) {
            QFile file(log);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier\n");
            if (plant == QLatin1String("compressed")) {
                file.close();
                KR_REQUIRE_STANDIN();
                QVERIFY(standin::setReparseTag(log, IO_REPARSE_TAG_WOF));
            }
        } else if (plant == QLatin1String("synced folder")) {
            KR_REQUIRE_STANDIN();
            QVERIFY(standin::makeCloudFolder(root));
        } else if (plant == QLatin1String("file link")) {
            KR_REQUIRE_SYMLINKS();
            QVERIFY(writeVictim());
            QVERIFY(QFile::link(victim, log));
        } else if (plant == QLatin1String("dangling link")) {
            KR_REQUIRE_SYMLINKS();
            QVERIFY(QFile::link(victim, log));
        } else if (plant == QLatin1String("folder link")) {
            KR_REQUIRE_SYMLINKS();
            QVERIFY(writeVictim());
            QVERIFY(QDir(top.filePath(QStringLiteral("data/logs"))).removeRecursively());
            QVERIFY(QFile::link(top.filePath(QStringLiteral("elsewhere")), top.filePath(QStringLiteral("data/logs"))));
        } else if (plant == QLatin1String("hard link")) {
            QVERIFY(writeVictim());
#ifdef Q_OS_WIN
            // "CreateHardLinkW function": the file's second name, in the log's place.
            const std::wstring name = QDir::toNativeSeparators(log).toStdWString();
            const std::wstring existing = QDir::toNativeSeparators(victim).toStdWString();
            QVERIFY(CreateHardLinkW(name.c_str(), existing.c_str(), nullptr));
#else
            QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(log).constData()), 0);
#endif
        }

        QString problem;
        QCOMPARE(platform::appendLinkFree(log, root, QStringLiteral("INFO 查询 C:\\x.txt\n"), &problem), written);
        QFile victimFile(victim);
        if (written) {
            QCOMPARE(problem, QString());
            QFile file(log);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray line = QStringLiteral("INFO 查询 C:\\x.txt").toUtf8() + lineEnd();
            QCOMPARE(file.readAll(), (earlier ? QByteArray("earlier\n") : QByteArray()) + line);
            QVERIFY(!victimFile.exists());
            return;
        }
        QVERIFY2(problem.startsWith(QStringLiteral("拒绝写入 ")), qPrintable(problem));
        QVERIFY2(problem.endsWith(QStringLiteral("原文件未改动")), qPrintable(problem));
        if (plant == QLatin1String("dangling link")) {
            QVERIFY(!victimFile.exists());
        } else {
            QVERIFY(victimFile.open(QIODevice::ReadOnly));
            QCOMPARE(victimFile.readAll(), kept);
        }
    }

    // A store is read through the held folder, as itself: what a link at its place or on its
    // way leads to, or a file of someone else's with a second name in its place, is never read
    // (a copy of it would hand the user a file only the elevated program may read); a missing
    // file and one too large to read are told apart.
    void read_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<int>("outcome");
        QTest::newRow("a plain file") << "plain" << int(platform::LinkFreeRead::Read);
        QTest::newRow("no file") << "none" << int(platform::LinkFreeRead::Missing);
        QTest::newRow("too large") << "large" << int(platform::LinkFreeRead::TooLarge);
        QTest::newRow("the file is a link to a file") << "file link" << int(platform::LinkFreeRead::Failed);
        QTest::newRow("the file is a dangling link") << "dangling link" << int(platform::LinkFreeRead::Failed);
        QTest::newRow("the folder on the way is a link") << "folder link" << int(platform::LinkFreeRead::Failed);
        QTest::newRow("the file has a second name") << "hard link" << int(platform::LinkFreeRead::Failed);
    }
    void read()
    {
        QFETCH(QString, plant);
        QFETCH(int, outcome);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("data/logs")));
        QVERIFY(top.mkpath(QStringLiteral("elsewhere")));
        const QString root = top.filePath(QStringLiteral("data"));
        const QString store = top.filePath(QStringLiteral("data/logs/store.json"));
        const QString victim = top.filePath(QStringLiteral("elsewhere/store.json"));
        const auto writeFile = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        if (plant == QLatin1String("plain") || plant == QLatin1String("large")) {
            QVERIFY(writeFile(store, plant == QLatin1String("plain") ? "[1]" : "[1, 2, 3, 4]"));
        } else if (plant == QLatin1String("file link") || plant == QLatin1String("dangling link")) {
            KR_REQUIRE_SYMLINKS();
            if (plant == QLatin1String("file link"))
                QVERIFY(writeFile(victim, "secret"));
            QVERIFY(QFile::link(victim, store));
        } else if (plant == QLatin1String("folder link")) {
            KR_REQUIRE_SYMLINKS();
            QVERIFY(writeFile(victim, "secret"));
            QVERIFY(QDir(top.filePath(QStringLiteral("data/logs"))).removeRecursively());
            QVERIFY(QFile::link(top.filePath(QStringLiteral("elsewhere")), top.filePath(QStringLiteral("data/logs"))));
        } else if (plant == QLatin1String("hard link")) {
            QVERIFY(writeFile(victim, "secret"));
#ifdef Q_OS_WIN
            const std::wstring name = QDir::toNativeSeparators(store).toStdWString();
            const std::wstring existing = QDir::toNativeSeparators(victim).toStdWString();
            QVERIFY(CreateHardLinkW(name.c_str(), existing.c_str(), nullptr));
#else
            QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(store).constData()), 0);
#endif
        }
        QByteArray bytes = "stale";
        QString problem;
        QCOMPARE(int(platform::readLinkFree(store, root, 8, &bytes, &problem)), outcome);
        QCOMPARE(bytes, outcome == int(platform::LinkFreeRead::Read) ? QByteArray("[1]") : QByteArray());
        if (outcome == int(platform::LinkFreeRead::Failed))
            QVERIFY2(problem.startsWith(QStringLiteral("拒绝读取 ")), qPrintable(problem));
    }

    // While a store is opened and read, another program of the user gives its file a second
    // name elsewhere (a hard link) or takes its only name away, at any step. The last look at
    // the file comes after the read: a change made before it is seen, and no byte comes back;
    // a file left with no name is told so in words (never as "another 4294967295 names").
    void readLooksAtTheNamesAfterTheRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a second name made") << "link";
        QTest::newRow("its name taken away") << "remove";
    }

    void readLooksAtTheNamesAfterTheRead()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, change);
        int changedAtAll = 0;
        int refusedAtAll = 0;
        for (int at = 0;; ++at) {
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QDir top(folder.path());
            QVERIFY(top.mkpath(QStringLiteral("data/logs")));
            QVERIFY(top.mkpath(QStringLiteral("elsewhere")));
            const QString root = top.filePath(QStringLiteral("data"));
            const QString store = top.filePath(QStringLiteral("data/logs/store.json"));
            const QString second = top.filePath(QStringLiteral("elsewhere/second-name.json"));
            {
                QFile file(store);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write("[1]"), 3);
            }
            int calls = 0;
            bool changed = false;
            // Whether the file was looked at (its information asked) once the change was made.
            bool lookedAfter = false;
            krtest::standin::setCallHook([&](const char *function) {
                if (calls++ == at)
                    changed = change == QLatin1String("link") ? secondName(store, second) : QFile::remove(store);
                if (changed && qstrcmp(function, "GetFileInformationByHandle") == 0)
                    lookedAfter = true;
            });
            QByteArray bytes = "stale";
            QString problem;
            const platform::LinkFreeRead read = platform::readLinkFree(store, root, 64, &bytes, &problem);
            krtest::standin::setCallHook({});
            const QString context =
                QStringLiteral("%1 before call %2 of %3: %4").arg(change).arg(at).arg(calls).arg(problem);
            QVERIFY2(!problem.contains(QStringLiteral("4294967295")), qPrintable(context));
            // Taken away before the open, the name holds no file.
            const bool goneBeforeTheOpen = change == QLatin1String("remove") && read == platform::LinkFreeRead::Missing;
            if (!changed || (!lookedAfter && !goneBeforeTheOpen)) {
                QVERIFY2(read == platform::LinkFreeRead::Read, qPrintable(context));
                QCOMPARE(bytes, QByteArray("[1]"));
            } else if (!goneBeforeTheOpen) {
                QVERIFY2(read == platform::LinkFreeRead::Failed, qPrintable(context));
                QCOMPARE(bytes, QByteArray());
                const QString expected = change == QLatin1String("link")
                                             ? QStringLiteral("该文件另有 1 个名称 (硬链接)")
                                             : QStringLiteral("该文件打开后已被删除, 不再有名称");
                QVERIFY2(problem.startsWith(QStringLiteral("拒绝读取 ")) && problem.contains(expected),
                         qPrintable(context));
                ++refusedAtAll;
            }
            changedAtAll += changed ? 1 : 0;
            if (calls <= at)
                break;
        }
        QVERIFY(changedAtAll > 1);
        QVERIFY(refusedAtAll > 0);
    }

    // A log whose only name another program takes away between its open and the look at it:
    // the line is not written, and the reason says what happened.
    void appendToAFileDeletedMeanwhile()
    {
        KR_REQUIRE_STANDIN();
        int refusedAtAll = 0;
        for (int at = 0;; ++at) {
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QDir top(folder.path());
            QVERIFY(top.mkpath(QStringLiteral("data/logs")));
            const QString root = top.filePath(QStringLiteral("data"));
            const QString log = top.filePath(QStringLiteral("data/logs/operations.log"));
            {
                QFile file(log);
                QVERIFY(file.open(QIODevice::WriteOnly));
                QCOMPARE(file.write("earlier\n"), 8);
            }
            int calls = 0;
            bool removed = false;
            krtest::standin::setCallHook([&](const char *) {
                if (calls++ == at)
                    removed = QFile::remove(log);
            });
            QString problem;
            const bool written = platform::appendLinkFree(log, root, QStringLiteral("line\n"), &problem);
            krtest::standin::setCallHook({});
            const QString context = QStringLiteral("removed before call %1 of %2: %3").arg(at).arg(calls).arg(problem);
            QVERIFY2(!problem.contains(QStringLiteral("4294967295")), qPrintable(context));
            if (!written) {
                QVERIFY2(removed, qPrintable(context));
                QVERIFY2(problem == QStringLiteral("拒绝写入 %1: 该文件打开后已被删除, 不再有名称")
                                        .arg(QDir::toNativeSeparators(log)),
                         qPrintable(context));
                ++refusedAtAll;
            }
            if (calls <= at)
                break;
        }
        QVERIFY(refusedAtAll > 0);
    }

    // Folders are made one step at a time below the root, and none where a link on the way
    // leads.
    void makeFolder_data()
    {
        QTest::addColumn<QString>("linkAt");
        QTest::newRow("no link") << "";
        QTest::newRow("the root is a link") << "data";
        QTest::newRow("a folder below it is a link") << "data/logs";
    }
    void makeFolder()
    {
        QFETCH(QString, linkAt);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("data")));
        QVERIFY(top.mkpath(QStringLiteral("elsewhere")));
        if (!linkAt.isEmpty()) {
            KR_REQUIRE_SYMLINKS();
            QVERIFY(QDir(top.filePath(linkAt)).removeRecursively());
            QVERIFY(QFile::link(top.filePath(QStringLiteral("elsewhere")), top.filePath(linkAt)));
        }
        const QString wanted = top.filePath(QStringLiteral("data/logs/deeper/deepest"));
        QString problem;
        const bool made = platform::makeFolderLinkFree(wanted, top.filePath(QStringLiteral("data")), &problem);
        QCOMPARE(made, linkAt.isEmpty());
        if (made) {
            QCOMPARE(problem, QString());
            QVERIFY(QFileInfo(wanted).isDir());
        } else {
            QCOMPARE(problem, platform::linkRefusal(wanted, QDir::toNativeSeparators(top.filePath(linkAt))));
            QCOMPARE(QDir(top.filePath(QStringLiteral("elsewhere")))
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        }
    }

    // Another program of the user moves a folder on the way, or the file itself, aside and puts
    // a link to a folder of its choosing in its place, between any two system calls of a
    // write: before the first, after the last and at every step in between. Nothing is ever
    // created, written or moved there; the write either lands in the data folder or is refused.
    // The swap is made either by a Win32 rename, which a folder this process holds refuses, or as
    // another process makes it on the stand-in (whose holds bind this process alone), as a
    // junction made in place reaches a held folder on Windows: then it goes through at every
    // step, after the way is held too, and what a refused write made is taken back.
    void swapAtEachStep_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<bool>("byAnother");
        for (const bool byAnother : {false, true}) {
            for (const char *write : {"append", "make folder", "replace", "set aside"}) {
                for (const char *swapped : {"data", "data/logs", "data/logs/store.json"}) {
                    // A file is not held: another process renames it as a Win32 rename does. The
                    // folder the write goes to stands for every held folder on the way.
                    if ((byAnother && QByteArray(swapped) != "data/logs") ||
                        (QByteArray(write) == "make folder" && QByteArray(swapped) == "data/logs/store.json"))
                        continue;
                    QTest::addRow("%s, %s swapped%s", write, swapped, byAnother ? " by another process" : "")
                        << QString::fromLatin1(write) << QString::fromLatin1(swapped) << byAnother;
                }
            }
        }
    }
    void swapAtEachStep()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, write);
        QFETCH(QString, swapped);
        QFETCH(bool, byAnother);
        const QByteArray victimContent = "someone else's file";
        int steps = 0;
        int swaps = 0;
        int refusedSwaps = 0;
        for (int at = 0;; ++at) {
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QDir top(folder.path());
            QVERIFY(top.mkpath(QStringLiteral("data/logs")));
            QVERIFY(top.mkpath(QStringLiteral("elsewhere/logs")));
            const QString store = top.filePath(QStringLiteral("data/logs/store.json"));
            {
                QFile file(store);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("old");
                QFile victim(top.filePath(QStringLiteral("elsewhere/logs/store.json")));
                QVERIFY(victim.open(QIODevice::WriteOnly));
                victim.write(victimContent);
            }
            // Where the link leads: a copy of the data folder's shape with someone else's file.
            const QString moved = top.filePath(swapped) + QStringLiteral(".moved");
            const QString target = top.filePath(QStringLiteral("elsewhere")) + swapped.mid(int(qstrlen("data")));
            const QString root = top.filePath(QStringLiteral("data"));
            int calls = 0;
            bool didSwap = false;
            krtest::standin::setCallHook([&](const char *) {
                if (calls++ != at)
                    return;
                // As the user's program would: a rename, which a Win32 rename of a folder held
                // without delete sharing refuses, then a link under the freed name.
                const std::wstring from = QDir::toNativeSeparators(top.filePath(swapped)).toStdWString();
                const std::wstring to = QDir::toNativeSeparators(moved).toStdWString();
                const bool renamed = byAnother ? ::rename(QFile::encodeName(top.filePath(swapped)).constData(),
                                                          QFile::encodeName(moved).constData()) == 0
                                               : MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
                if (!renamed) {
                    ++refusedSwaps;
                    return;
                }
                didSwap = QFile::link(target, top.filePath(swapped));
            });
            QString problem;
            bool done = false;
            if (write == QLatin1String("append")) {
                done = platform::appendLinkFree(store, root, QStringLiteral("line\n"), &problem);
            } else if (write == QLatin1String("make folder")) {
                done =
                    platform::makeFolderLinkFree(top.filePath(QStringLiteral("data/logs/new/deeper")), root, &problem);
            } else if (write == QLatin1String("replace")) {
                done = platform::replaceLinkFree(store, root, "new", &problem);
            } else {
                quint32 error = 0;
                done = platform::moveAsideLinkFree(store, root, store + QStringLiteral(".corrupt-1"), &problem, &error);
            }
            krtest::standin::setCallHook({});
            swaps += didSwap ? 1 : 0;
            const QString context = QStringLiteral("swap before call %1 of %2: %3").arg(at).arg(calls).arg(problem);

            // Nothing outside: the other folder holds what it held, and its file is as it was.
            QCOMPARE(QDir(top.filePath(QStringLiteral("elsewhere")))
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("logs")});
            QVERIFY2(QDir(top.filePath(QStringLiteral("elsewhere/logs")))
                             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                         QStringList{QStringLiteral("store.json")},
                     qPrintable(context));
            QFile victim(top.filePath(QStringLiteral("elsewhere/logs/store.json")));
            QVERIFY(victim.open(QIODevice::ReadOnly));
            QVERIFY2(victim.readAll() == victimContent, qPrintable(context));
            if (!done)
                QVERIFY2(!problem.isEmpty(), qPrintable(context));
            // Nothing a write made for itself is left, wherever the folder went.
            QDirIterator made(folder.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (made.hasNext())
                QVERIFY2(!made.next().contains(QStringLiteral(".new-")), qPrintable(context + made.filePath()));
            if (calls <= at) {
                // The swap came after the write's last call: it ran undisturbed.
                QVERIFY2(done, qPrintable(context));
                steps = at;
                break;
            }
        }
        // Every step was tried; at the first one the swap went through and was refused, and
        // while the write held its way the folders could not be swapped by a Win32 rename at
        // all, and by another process at every step.
        QVERIFY(steps > 2);
        QVERIFY(swaps > 0);
        if (byAnother)
            QCOMPARE(refusedSwaps, 0);
        else if (swapped != QLatin1String("data/logs/store.json"))
            QVERIFY(refusedSwaps > 0);
    }

    // Another user's program (the user at the desktop, whose profile the data folder lies in)
    // swaps the folder a write goes to for a link to the system folder and back, in a loop, in
    // one step each time, from a process of its own: on Windows the same reaches the program
    // through an empty held folder turned into a junction in place. The writes go on meanwhile:
    // each lands in the folder that was held or is refused in words, nothing is created or
    // changed in the system folder, and what was created for a refused write is gone again.
    // Each row goes on until `enough` writes went through and as many were refused: an append
    // by path meets the swap between its look and its open only about once in a few hundred
    // writes, the other acts far more often.
    void aSwapByAnotherUserIsNeverFollowed_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<int>("enough");
        QTest::newRow("append, logs swapped") << "append"
                                              << "org/data/logs" << 500;
        QTest::newRow("replace, logs swapped") << "replace"
                                               << "org/data/logs" << 50;
        QTest::newRow("replace, shared swapped") << "replace"
                                                 << "org/shared" << 50;
        QTest::newRow("make folder, logs swapped") << "make folder"
                                                   << "org/data/logs" << 50;
        QTest::newRow("set aside, logs swapped") << "set aside"
                                                 << "org/data/logs" << 50;
        QTest::newRow("read, logs swapped") << "read"
                                            << "org/data/logs" << 50;
        // A picture the starter names outside the data folder: only the folder itself is looked
        // at there, and held as itself.
        QTest::newRow("create outside the root, logs swapped") << "create outside the root"
                                                               << "org/data/logs" << 50;
    }
    void aSwapByAnotherUserIsNeverFollowed()
    {
        KR_REQUIRE_STANDIN();
#ifndef Q_OS_WIN
        QFETCH(QString, write);
        QFETCH(QString, swapped);
        QFETCH(int, enough);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("org/data/logs")));
        QVERIFY(top.mkpath(QStringLiteral("org/shared")));
        const QString root = top.filePath(QStringLiteral("org"));
        const QString system = krtest::standin::hostPath(QStringLiteral("C:\\Windows\\System32"));
        QVERIFY(QDir().mkpath(system));
        for (const QString &name : {QStringLiteral("kernel32.dll"), QStringLiteral("store.json")}) {
            QFile library(system + QLatin1Char('/') + name);
            QVERIFY(library.open(QIODevice::WriteOnly));
            library.write("the system's own file");
        }
        const QStringList systemBefore = snapshot(system);
        const QString swappedFolder = top.filePath(swapped);
        // The test's own look at the folder goes through a descriptor taken before the swapping
        // begins, so it sees the folder itself wherever its name points.
        const int held = ::open(QFile::encodeName(swappedFolder).constData(), O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        const QString heldPath = QStringLiteral("/proc/self/fd/%1").arg(held);
        const auto putStore = [&] {
            const int file = ::openat(held, "store.json", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            const bool put = file >= 0 && ::write(file, "old", 3) == 3;
            if (file >= 0)
                ::close(file);
            return put;
        };
        QVERIFY(putStore());

        krtest::FolderSwapper swapper;
        QString skip;
        if (!swapper.start({{ swappedFolder, system }}, folder.path(), &skip))
            QSKIP(qPrintable(skip));
        constexpr int kMostWrites = 200000;
        int written = 0;
        int refused = 0;
        for (int i = 0; i < kMostWrites && (written < enough || refused < enough); ++i) {
            QString problem;
            bool done = false;
            const QString file = swappedFolder + QStringLiteral("/store.json");
            if (write == QLatin1String("append")) {
                done = platform::appendLinkFree(swappedFolder + QStringLiteral("/operations.log"), root,
                                                QStringLiteral("line\n"), &problem);
            } else if (write == QLatin1String("replace")) {
                done = platform::replaceLinkFree(file, root, "new", &problem);
            } else if (write == QLatin1String("make folder")) {
                done = platform::makeFolderLinkFree(swappedFolder + QStringLiteral("/made-%1").arg(i), root, &problem);
            } else if (write == QLatin1String("create outside the root")) {
                done = platform::createLinkFree(swappedFolder + QStringLiteral("/shot-%1.png").arg(i), QString(), "new",
                                                &problem);
            } else if (write == QLatin1String("read")) {
                QByteArray bytes;
                done = platform::readLinkFree(file, root, 1024, &bytes, &problem) == platform::LinkFreeRead::Read;
                if (done)
                    QCOMPARE(bytes, QByteArray("old"));
            } else {
                QVERIFY(putStore());
                quint32 error = 0;
                done = platform::moveAsideLinkFree(file, root, file + QStringLiteral(".aside-%1").arg(i), &problem,
                                                   &error);
            }
            (done ? written : refused) += 1;
            const QString context = QStringLiteral("write %1: %2").arg(i).arg(problem);
            if (!done)
                QVERIFY2(problem.startsWith(write == QLatin1String("read") ? QStringLiteral("拒绝读取 ")
                                                                           : QStringLiteral("拒绝写入 ")) &&
                             problem.endsWith(QStringLiteral("原文件未改动")),
                         qPrintable(context));
            QVERIFY2(snapshot(system) == systemBefore, qPrintable(context));
        }
        const qint64 swaps = swapper.stop();
        qInfo("%lld swaps; %d writes done, %d refused", static_cast<long long>(swaps), written, refused);
        QVERIFY(swaps > 0);
        QVERIFY(written > 0);
        QVERIFY(refused > 0);
        QCOMPARE(snapshot(system), systemBefore);
        QVERIFY(QFileInfo(swappedFolder).isDir() && !QFileInfo(swappedFolder).isSymLink());

        // What was written is in the folder itself, and nothing a refused write made is left.
        const QStringList names =
            QDir(heldPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(names.filter(QStringLiteral(".new-")).isEmpty(), qPrintable(names.join(QLatin1Char(' '))));
        if (write == QLatin1String("append")) {
            QFile log(heldPath + QStringLiteral("/operations.log"));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QCOMPARE(log.readAll().count('\n'), written);
        } else if (write == QLatin1String("replace")) {
            QFile store(heldPath + QStringLiteral("/store.json"));
            QVERIFY(store.open(QIODevice::ReadOnly));
            QCOMPARE(store.readAll(), QByteArray("new"));
        } else if (write == QLatin1String("make folder")) {
            QVERIFY(names.filter(QStringLiteral("made-")).size() >= written);
        } else if (write == QLatin1String("create outside the root")) {
            QCOMPARE(names.filter(QStringLiteral("shot-")).size(), written);
        } else if (write == QLatin1String("read")) {
            QCOMPARE(names, QStringList{QStringLiteral("store.json")});
        } else {
            QCOMPARE(names.filter(QStringLiteral(".aside-")).size(), written);
        }
#endif
    }

    // A folder another program keeps swapping is met by whichever check comes upon it first,
    // each giving its own true reason: said once, they are one cause for that folder on the way
    // to that file, whichever came first; another folder, another file or another act is a
    // cause of its own.
    void theReasonsOfOneSwappedFolderAreOneCause_data()
    {
        const QString file = QStringLiteral("C:/Users/u/AppData/Local/KelvoRanth/logs/operations.log");
        const QString logs = QStringLiteral("C:/Users/u/AppData/Local/KelvoRanth/logs");
        const QString shown = QDir::toNativeSeparators(logs);
        const QString data = QStringLiteral("C:/Users/u/AppData/Local/KelvoRanth");
        const auto asRead = [](QString refusal) {
            return refusal.replace(QStringLiteral("拒绝写入 "), QStringLiteral("拒绝读取 "));
        };
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("toldAgain");
        QTest::newRow("a link, then moved")
            << platform::linkRefusal(file, shown) << platform::movedRefusal(file, logs) << false;
        QTest::newRow("moved, then a link")
            << platform::movedRefusal(file, logs) << platform::linkRefusal(file, shown) << false;
        QTest::newRow("being renamed, then moved")
            << platform::busyRefusal(file, logs) << platform::movedRefusal(file, logs) << false;
        QTest::newRow("read: a link, then moved")
            << asRead(platform::linkRefusal(file, shown)) << asRead(platform::movedRefusal(file, logs)) << false;
        QTest::newRow("the same reason again")
            << platform::linkRefusal(file, shown) << platform::linkRefusal(file, shown) << false;
        QTest::newRow("another folder on the way")
            << platform::linkRefusal(file, shown) << platform::movedRefusal(file, data) << true;
        QTest::newRow("another file") << platform::linkRefusal(file, shown)
                                      << platform::movedRefusal(logs + QStringLiteral("/dpi.log"), logs) << true;
        QTest::newRow("read, then written")
            << asRead(platform::linkRefusal(file, shown)) << platform::movedRefusal(file, logs) << true;
        QTest::newRow("another problem") << platform::linkRefusal(file, shown)
                                         << QStringLiteral("无法写入 %1 (lastError=112)").arg(file) << true;
    }
    void theReasonsOfOneSwappedFolderAreOneCause()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(bool, toldAgain);
        ToldOnce told;
        QVERIFY(told.first(first));
        QCOMPARE(told.first(then), toldAgain);
        QVERIFY(!told.first(first));
        QVERIFY(!told.first(then));
    }

    // An empty held folder turned into a junction where it stands, by an open with only the
    // right to write its attributes ("FSCTL_SET_REPARSE_POINT control code"): neither a rename
    // nor a delete, so the hold does not keep it out. What is then opened in the folder through
    // its handle is found to lie in a folder that is no longer plain, refused, and what was made
    // for it is deleted again; nothing is made where the junction leads. Windows only: the
    // stand-in has no junctions made in place (another program's swap stands for them there).
    void aHeldFolderTurnedIntoAJunctionInPlace()
    {
#ifndef Q_OS_WIN
        QSKIP("junctions are made in place on Windows only; the stand-in's swap is tested above");
#else
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("data/logs")));
        QVERIFY(top.mkpath(QStringLiteral("elsewhere")));
        const QString root = top.filePath(QStringLiteral("data"));
        const QString logs = top.filePath(QStringLiteral("data/logs"));
        platform::HeldWay way;
        QString problem;
        QVERIFY2(way.hold(logs, root, false, &problem), qPrintable(problem));

        // "REPARSE_DATA_BUFFER structure", mount point: the name the system follows ("\??\" and
        // the folder) and the name it shows, each ended by a NUL.
        const std::wstring substitute =
            (QStringLiteral("\\??\\") + QDir::toNativeSeparators(top.filePath(QStringLiteral("elsewhere"))))
                .toStdWString();
        const std::wstring print = QDir::toNativeSeparators(top.filePath(QStringLiteral("elsewhere"))).toStdWString();
        const WORD substituteBytes = WORD(substitute.size() * sizeof(WCHAR));
        const WORD printBytes = WORD(print.size() * sizeof(WCHAR));
        const WORD dataBytes = WORD(4 * sizeof(WORD) + substituteBytes + sizeof(WCHAR) + printBytes + sizeof(WCHAR));
        QByteArray buffer(int(8 + dataBytes), '\0');
        auto put = [&buffer](int at, const void *data, size_t size) { std::memcpy(buffer.data() + at, data, size); };
        const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
        const WORD header[] = {dataBytes, 0, 0, substituteBytes, WORD(substituteBytes + sizeof(WCHAR)), printBytes};
        put(0, &tag, sizeof tag);
        put(4, header, sizeof header);
        put(16, substitute.data(), substituteBytes);
        put(16 + substituteBytes + sizeof(WCHAR), print.data(), printBytes);
        const std::wstring name = QDir::toNativeSeparators(logs).toStdWString();
        HANDLE attacker =
            CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD returned = 0;
        const bool made =
            attacker != INVALID_HANDLE_VALUE && DeviceIoControl(attacker, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                                                DWORD(buffer.size()), nullptr, 0, &returned, nullptr);
        if (attacker != INVALID_HANDLE_VALUE)
            CloseHandle(attacker);
        if (!made || !(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT))
            QSKIP("this system does not turn a held folder into a junction in place");

        platform::HeldWay::Opened file =
            way.open(QStringLiteral("operations.log"), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     platform::HeldWay::Open::OrCreate);
        // Looked at before what the open made is deleted again: an open that followed the junction
        // would have made its file there, and the clean-up would take it away unseen.
        const QStringList madeThere =
            QDir(top.filePath(QStringLiteral("elsewhere")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const QString refusal = way.changedStep(logs + QStringLiteral("/operations.log"));
        if (file.file && file.created)
            QVERIFY(platform::deleteOpenedFile(file.file.get()));
        file.file.reset();
        QCOMPARE(madeThere, QStringList());
        // Refused whether the open itself went through or not.
        QVERIFY2(refusal.startsWith(QStringLiteral("拒绝写入 ")), qPrintable(refusal));
        QVERIFY2(refusal.contains(QDir::toNativeSeparators(logs)), qPrintable(refusal));
        QCOMPARE(QDir(top.filePath(QStringLiteral("elsewhere")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        // A later write is refused at the look, before anything is opened.
        QVERIFY(
            !platform::appendLinkFree(logs + QStringLiteral("/operations.log"), root, QStringLiteral("x\n"), &problem));
        QCOMPARE(problem,
                 platform::linkRefusal(logs + QStringLiteral("/operations.log"), QDir::toNativeSeparators(logs)));
        QCOMPARE(QDir(top.filePath(QStringLiteral("elsewhere")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        way = platform::HeldWay();
        QVERIFY(RemoveDirectoryW(name.c_str()));
#endif
    }

    // The holds keep deleting and renaming out, nothing else: with another program holding a
    // file of the folder open (an editor with the log open, a reader of the store), lines are
    // still appended to it and the store beside it is still replaced.
    void writesGoOnBesideAHeldFile()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("data/logs")));
        const QString root = top.filePath(QStringLiteral("data"));
        const QString log = top.filePath(QStringLiteral("data/logs/operations.log"));
        const QString store = top.filePath(QStringLiteral("data/store.json"));
        QString problem;
        QVERIFY2(platform::appendLinkFree(log, root, QStringLiteral("one\n"), &problem), qPrintable(problem));
        krtest::standin::holdWithoutDeleteSharing(log, true);
        const auto release = qScopeGuard([log] { krtest::standin::holdWithoutDeleteSharing(log, false); });
        QVERIFY2(platform::appendLinkFree(log, root, QStringLiteral("two\n"), &problem), qPrintable(problem));
        QVERIFY2(platform::replaceLinkFree(store, root, "[1]", &problem), qPrintable(problem));
        QVERIFY2(platform::replaceLinkFree(store, root, "[2]", &problem), qPrintable(problem));
        QVERIFY2(platform::makeFolderLinkFree(top.filePath(QStringLiteral("data/logs/more")), root, &problem),
                 qPrintable(problem));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("one") + lineEnd() + "two" + lineEnd());
        QFile stored(store);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("[2]"));
        // The held file itself is not set aside, and says why.
        quint32 error = 0;
        QVERIFY(!platform::moveAsideLinkFree(log, root, log + QStringLiteral(".corrupt-1"), &problem, &error));
        QCOMPARE(error, quint32(ERROR_SHARING_VIOLATION));
        QVERIFY2(problem.contains(QStringLiteral("另一个程序正在使用该文件")), qPrintable(problem));
        QVERIFY(QFileInfo::exists(log));
        QVERIFY(!QFileInfo::exists(log + QStringLiteral(".corrupt-1")));
    }

    // A new file only: whatever is under the name (a file, a folder, a link to a file or to
    // nothing) is neither opened, replaced nor followed, and the look beforehand says the same.
    void createOnlyNew_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::newRow("nothing there") << "";
        QTest::newRow("a file") << "file";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link to a file") << "file link";
        QTest::newRow("a dangling link") << "dangling link";
        // A ':' names a stream of a file: refused as that, nothing made.
        QTest::newRow("a stream's name") << "stream";
    }
    void createOnlyNew()
    {
        QFETCH(QString, plant);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const bool stream = plant == QLatin1String("stream");
        const QString path = folder.filePath(stream ? QStringLiteral("shot.png:picture") : QStringLiteral("shot.png"));
        krtest::PlantedLink link;
        if (plant == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("theirs") == 6);
        } else if (plant == QLatin1String("folder")) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("shot.png")));
        } else if (!plant.isEmpty() && !stream) {
            KR_REQUIRE_SYMLINKS();
            QVERIFY(link.plant(path, plant == QLatin1String("dangling link")));
        }
        const QString looked = platform::takenNameRefusal(path);
        QString problem;
        const bool written = platform::createLinkFree(path, QString(), "picture", &problem);
        QCOMPARE(written, plant.isEmpty());
        QCOMPARE(looked, written ? QString() : problem);
        if (written) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("picture"));
        } else {
            QVERIFY2(problem.startsWith(QStringLiteral("拒绝写入 ") + QDir::toNativeSeparators(path)),
                     qPrintable(problem));
            QVERIFY2(problem.endsWith(QStringLiteral("原文件未改动")), qPrintable(problem));
            if (plant == QLatin1String("file")) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), QByteArray("theirs"));
            } else if (plant == QLatin1String("folder")) {
                QVERIFY(QFileInfo(path).isDir());
            } else if (stream) {
                QCOMPARE(problem, QStringLiteral("拒绝写入 %1: 名称中不能有 \":\" (它指的是文件中的数据流, 不是文件), "
                                                 "原文件未改动")
                                      .arg(QDir::toNativeSeparators(path)));
            } else {
                QVERIFY(link.untouched(path));
            }
        }
        // Nothing the write made for itself is left beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 stream ? QStringList() : QStringList{QStringLiteral("shot.png")});
    }

    // A file put under the name by another program between any two steps of the write (after the
    // look): it keeps its content and the write is refused in words, or the write came first and
    // the other program finds the name taken.
    void createMeetsAFilePutThereMeanwhile()
    {
        KR_REQUIRE_STANDIN();
        int plantedAtAll = 0;
        for (int at = 0;; ++at) {
            QTemporaryDir folder;
            QVERIFY(folder.isValid());
            const QString path = folder.filePath(QStringLiteral("shot.png"));
            int calls = 0;
            bool planted = false;
            krtest::standin::setCallHook([&](const char *) {
                if (calls++ != at)
                    return;
                QFile theirs(path);
                planted = theirs.open(QIODevice::WriteOnly | QIODevice::NewOnly) && theirs.write("theirs") == 6;
            });
            QString problem;
            const bool written = platform::createLinkFree(path, QString(), "picture", &problem);
            krtest::standin::setCallHook({});
            const QString context =
                QStringLiteral("file put there before call %1 of %2: %3").arg(at).arg(calls).arg(problem);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(context));
            QVERIFY2(file.readAll() == (planted ? QByteArray("theirs") : QByteArray("picture")), qPrintable(context));
            QVERIFY2(written == !planted, qPrintable(context));
            if (planted)
                QVERIFY2(problem.endsWith(QStringLiteral("原文件未改动")), qPrintable(context));
            plantedAtAll += planted ? 1 : 0;
            QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("shot.png")});
            if (calls <= at)
                break;
        }
        QVERIFY(plantedAtAll > 1);
    }

private:
    // Gives the file at `existing` the second name `name`, as another program of the user may.
    static bool secondName(const QString &existing, const QString &name)
    {
#ifdef Q_OS_WIN
        // "CreateHardLinkW function".
        return CreateHardLinkW(QDir::toNativeSeparators(name).toStdWString().c_str(),
                               QDir::toNativeSeparators(existing).toStdWString().c_str(), nullptr) != FALSE;
#else
        return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(name).constData()) == 0;
#endif
    }

    // Every file below `folder` with its content's digest, and every folder, as a sorted list.
    static QStringList snapshot(const QString &folder)
    {
        QStringList entries;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString entry = path.mid(folder.size());
            QFile file(path);
            if (!it.fileInfo().isDir() && file.open(QIODevice::ReadOnly))
                entry +=
                    QLatin1Char(' ') +
                    QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
            entries.append(entry);
        }
        entries.sort();
        return entries;
    }

    // What a line feed becomes in a file opened in text mode.
    static QByteArray lineEnd()
    {
#ifdef Q_OS_WIN
        return "\r\n";
#else
        return "\n";
#endif
    }
};

QTEST_APPLESS_MAIN(TestLinkFreePath)
#include "tst_linkfreepath.moc"
