// A file held open by one holder alone: a second open meets it until the first lets go; a link,
// a folder or a second name at the file's place is refused and left as it was, and nothing is
// created where a link points.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#else
#include <unistd.h>
#endif

#include "plantedlink.h"
#include "platform/exclusivefile.h"

using namespace kelvoranth;
using Result = platform::ExclusiveFile::Result;

class TestExclusiveFile : public QObject
{
    Q_OBJECT

private slots:
    void oneHolderAtATime()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("desktop.lock"));
        QString error;
        platform::ExclusiveFile first;
        QCOMPARE(first.hold(path, &error), Result::Held);
        QVERIFY(first.isHeld());
        QVERIFY(QFile::exists(path));

        platform::ExclusiveFile second;
        QCOMPARE(second.hold(path, &error), Result::InUse);
        QVERIFY(!second.isHeld());

        first.release();
        QVERIFY(!first.isHeld());
        QCOMPARE(second.hold(path, &error), Result::Held);
        // Held again by the same holder: the earlier hold ends first, not against itself.
        QCOMPARE(second.hold(path, &error), Result::Held);
    }

    void missingFolderFails()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString error;
        platform::ExclusiveFile lock;
        QCOMPARE(lock.hold(folder.filePath(QStringLiteral("gone/desktop.lock")), &error), Result::Failed);
        QVERIFY(!error.isEmpty());
        QVERIFY(!lock.isHeld());
    }

    void folderAtItsPlaceFails()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("desktop.lock")));
        QString error;
        platform::ExclusiveFile lock;
        QCOMPARE(lock.hold(folder.filePath(QStringLiteral("desktop.lock")), &error), Result::Failed);
        QVERIFY(!lock.isHeld());
    }

    // A second name of another file: holding it would keep that file closed to everyone.
    void secondNameFails()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString other = folder.filePath(QStringLiteral("someone-elses"));
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("content");
        file.close();
        const QString path = folder.filePath(QStringLiteral("desktop.lock"));
#ifdef Q_OS_WIN
        const std::wstring from = QDir::toNativeSeparators(path).toStdWString();
        const std::wstring to = QDir::toNativeSeparators(other).toStdWString();
        const bool linked = CreateHardLinkW(from.c_str(), to.c_str(), nullptr);
#else
        const bool linked = ::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0;
#endif
        if (!linked)
            QSKIP("no hard links on this file system");
        QString error;
        platform::ExclusiveFile lock;
        QCOMPARE(lock.hold(path, &error), Result::Failed);
        QVERIFY2(error.contains(QStringLiteral("硬链接")), qPrintable(error));
        QVERIFY(!lock.isHeld());
        // Nobody is kept out of it.
        QVERIFY(file.open(QIODevice::ReadWrite));
    }

    void plantedLinkFails_data()
    {
        krtest::plantedLinkRows();
    }
    void plantedLinkFails()
    {
        KR_REQUIRE_SYMLINKS();
        QFETCH(bool, dangling);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("desktop.lock"));
        krtest::PlantedLink link;
        QVERIFY(link.plant(path, dangling));
        QString error;
        platform::ExclusiveFile lock;
        QCOMPARE(lock.hold(path, &error), Result::Failed);
        QVERIFY(!lock.isHeld());
        QVERIFY(link.untouched(path));
        // The file the link points at is not held either.
        if (!dangling) {
            platform::ExclusiveFile target;
            QCOMPARE(target.hold(link.target, &error), Result::Held);
        }
    }
};

QTEST_MAIN(TestExclusiveFile)
#include "tst_exclusivefile.moc"
