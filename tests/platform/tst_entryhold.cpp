// An entry held by a handle of its own: opened as itself (a link as the link), where the system
// says it is now, renamed and deleted through the handle (never over something there, never
// through a link swapped in), and refused while another program holds it without delete
// sharing. Under Wine the system's own share modes and final paths answer; on Linux the
// stand-in's.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <memory>

#include "plantedlink.h"
#include "platform/entryhold.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestEntryHold : public QObject
{
    Q_OBJECT

private slots:
    void opensWhatIsThere_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void opensWhatIsThere()
    {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("entry"));
        QVERIFY(folder ? QDir().mkpath(path) : writeFile(path, "x"));
        platform::EntryHold held;
        quint32 error = 1;
        QVERIFY(held.open(path, &error));
        QCOMPARE(error, quint32(ERROR_SUCCESS));
        QVERIFY(held.isOpen());
        QCOMPARE(held.isDirectory(), folder);
        QVERIFY(!held.isLink());
        QVERIFY(held.identity().valid);
        QVERIFY2(held.isAt(path), qPrintable(held.location()));
        QVERIFY(held.isAt(QDir::toNativeSeparators(path)));
        QVERIFY(!held.isAt(dir.filePath(QStringLiteral("other"))));

        QVERIFY(!held.open(dir.filePath(QStringLiteral("missing")), &error));
        QCOMPARE(error, quint32(ERROR_FILE_NOT_FOUND));
        QVERIFY(!held.isOpen());
        QVERIFY(held.location().isEmpty());
    }

    // The entry moves, to a full path or into a held folder, and never over what is there.
    void movesThroughItsHandle()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        const QString into = dir.filePath(QStringLiteral("into"));
        QVERIFY(writeFile(path, "a"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("taken.txt")), "taken"));
        QVERIFY(QDir().mkpath(into));
        platform::EntryHold held;
        quint32 error = 0;
        QVERIFY(held.open(path, &error));

        QVERIFY(!held.moveTo(dir.filePath(QStringLiteral("taken.txt")), &error));
        QCOMPARE(error, quint32(ERROR_ALREADY_EXISTS));
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("taken.txt"))), QByteArray("taken"));

        QVERIFY(held.moveTo(dir.filePath(QStringLiteral("b.txt")), &error));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY2(held.isAt(dir.filePath(QStringLiteral("b.txt"))), qPrintable(held.location()));

        platform::EntryHold folder;
        QVERIFY(folder.open(into, &error));
        QVERIFY(held.moveInto(folder, QStringLiteral("c.txt"), &error));
        QVERIFY2(held.isAt(into + QStringLiteral("/c.txt")), qPrintable(held.location()));
        // Opened with delete access, the file and the folder keep out every open that does not
        // share delete, as a plain read does: let go first.
        held.release();
        folder.release();
        QCOMPARE(contentOf(into + QStringLiteral("/c.txt")), QByteArray("a"));
    }

    // What the handle holds moves, wherever its folder went meanwhile.
    void followsTheEntryNotThePath()
    {
        KR_SKIP_UNDER_WINE("the final path of an open file keeps the name it was opened by when a folder above it "
                           "is renamed");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("old"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/x.txt"), "x"));
        platform::EntryHold held;
        quint32 error = 0;
        QVERIFY(held.open(folder + QStringLiteral("/x.txt"), &error));
        QVERIFY(QDir().rename(folder, dir.filePath(QStringLiteral("new"))));
        QVERIFY(!held.isAt(folder + QStringLiteral("/x.txt")));
        QVERIFY2(held.isAt(dir.filePath(QStringLiteral("new/x.txt"))), qPrintable(held.location()));
        QVERIFY(held.moveTo(dir.filePath(QStringLiteral("x.txt")), &error));
        QCOMPARE(contentOf(dir.filePath(QStringLiteral("x.txt"))), QByteArray("x"));
    }

    // A file another program has open without FILE_SHARE_DELETE refuses the delete access a
    // move needs ("CreateFileW function").
    void aHeldFileIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("held.txt"));
        auto holder = std::make_unique<QProcess>();
        holder->start(krtest::helperProgram(), {QStringLiteral("hold-file"), path});
        QVERIFY(holder->waitForStarted(30000) && holder->waitForReadyRead(30000));
        standin::holdWithoutDeleteSharing(path, true);
        const auto release = qScopeGuard([&] {
            standin::holdWithoutDeleteSharing(path, false);
            holder->kill();
            holder->waitForFinished(30000);
        });
        platform::EntryHold held;
        quint32 error = 0;
        QVERIFY(!held.open(path, &error));
        QCOMPARE(error, quint32(ERROR_SHARING_VIOLATION));
        QVERIFY(!held.isOpen());
    }

    // A link is held as the link: it moves, and what it leads to stays.
    void aLinkIsHeldAsItself()
    {
        KR_REQUIRE_SYMLINKS();
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(writeFile(target + QStringLiteral("/keep.txt"), "keep"));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        platform::EntryHold held;
        quint32 error = 0;
        QVERIFY(held.open(link, &error));
        QVERIFY(held.isLink());
        QVERIFY2(held.isAt(link), qPrintable(held.location()));
        QVERIFY(held.moveTo(dir.filePath(QStringLiteral("moved")), &error));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("moved"))).isSymLink());
        QCOMPARE(contentOf(target + QStringLiteral("/keep.txt")), QByteArray("keep"));

        // Through a link on the way, the entry is elsewhere than the path says.
        QVERIFY(held.open(dir.filePath(QStringLiteral("moved/keep.txt")), &error));
        QVERIFY(!held.isAt(dir.filePath(QStringLiteral("moved/keep.txt"))));
        QVERIFY(held.isAt(target + QStringLiteral("/keep.txt")));
    }

    // Deleting through the handle takes what it holds: a link as the link, and the file it was
    // opened on even once its folder was swapped for a link to another with the same names. A
    // folder that still holds something stays, and so does the hold.
    void removesWhatItHolds_data()
    {
        QTest::addColumn<QString>("kind"); // "file", "link" or "swapped"
        QTest::newRow("a file") << "file";
        QTest::newRow("a link, as the link") << "link";
        QTest::newRow("its folder swapped for a link") << "swapped";
    }
    void removesWhatItHolds()
    {
        QFETCH(QString, kind);
        if (kind != QLatin1String("file"))
            KR_REQUIRE_SYMLINKS();
        if (kind == QLatin1String("swapped"))
            KR_SKIP_UNDER_WINE("a file is deleted at its last close by the name it was opened by");
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(victim));
        QVERIFY(writeFile(victim + QStringLiteral("/x.txt"), "keep"));
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        QString path = folder + QStringLiteral("/x.txt");
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(victim + QStringLiteral("/x.txt"), path));
        else
            QVERIFY(writeFile(path, "doomed"));
        platform::EntryHold held;
        quint32 error = 0;
        QVERIFY(held.open(path, &error));
        if (kind == QLatin1String("swapped")) {
            QVERIFY(QDir().rename(folder, dir.filePath(QStringLiteral("moved"))));
            QVERIFY(QFile::link(victim, folder));
        }
        QVERIFY(held.remove(&error));
        QCOMPARE(error, quint32(ERROR_SUCCESS));
        QVERIFY(!held.isOpen());
        QCOMPARE(contentOf(victim + QStringLiteral("/x.txt")), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("moved/x.txt"))));
        if (kind != QLatin1String("swapped"))
            QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());

        QVERIFY(held.open(victim, &error));
        QVERIFY(!held.remove(&error));
        QCOMPARE(error, quint32(ERROR_DIR_NOT_EMPTY));
        QVERIFY(held.isOpen());
        QCOMPARE(contentOf(victim + QStringLiteral("/x.txt")), QByteArray("keep"));
    }
};

QTEST_GUILESS_MAIN(TestEntryHold)
#include "tst_entryhold.moc"
