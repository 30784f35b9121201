// The check before an elevated move to the recycle bin: a path still below the folder it was
// found under, with no link, junction or mount point swapped in between, and a found file that
// is still the same regular file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/recycleguard.h"
#include "testenv.h"

using namespace kelvoranth;
using platform::PathCheck;

Q_DECLARE_METATYPE(platform::UserCanReplace)
Q_DECLARE_METATYPE(platform::MoveAs)

namespace {

bool writeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestRecycleGuard : public QObject
{
    Q_OBJECT

    QString base;

    // QFile::link makes a shortcut file on Windows, not a symbolic link.
    bool linksWork() const
    {
        const QString probe = base + QStringLiteral("/probe");
        const bool made = QFile::link(base + QStringLiteral("/elsewhere"), probe) && QFileInfo(probe).isSymbolicLink();
        QFile::remove(probe);
        return made;
    }

private slots:
    void init()
    {
        base = QDir::tempPath() + QStringLiteral("/guard");
        QDir(base).removeRecursively();
        QVERIFY(writeFile(base + QStringLiteral("/root/a/b/file.tmp")));
        QVERIFY(writeFile(base + QStringLiteral("/root/top.tmp")));
        QVERIFY(writeFile(base + QStringLiteral("/elsewhere/b/file.tmp")));
    }

    void pathsBelowTheRoot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("check");
        QTest::newRow("deep") << "/root/a/b/file.tmp" << int(PathCheck::Ok);
        QTest::newRow("folder") << "/root/a" << int(PathCheck::Ok);
        QTest::newRow("directly below") << "/root/top.tmp" << int(PathCheck::Ok);
        QTest::newRow("the root itself") << "/root" << int(PathCheck::NotUnderRoot);
        QTest::newRow("beside") << "/elsewhere/b/file.tmp" << int(PathCheck::NotUnderRoot);
        QTest::newRow("a longer name") << "/rootx/file" << int(PathCheck::NotUnderRoot);
        QTest::newRow("dot-dot out") << "/root/a/../../elsewhere/b/file.tmp" << int(PathCheck::NotUnderRoot);
        QTest::newRow("gone") << "/root/a/b/missing.tmp" << int(PathCheck::Gone);
        QTest::newRow("folder gone") << "/root/x/file.tmp" << int(PathCheck::Gone);
    }

    void pathsBelowTheRoot()
    {
        QFETCH(QString, path);
        QFETCH(int, check);
        const platform::PinnedRoot root = platform::pinRoot(base + QStringLiteral("/root"));
        QCOMPARE(int(platform::checkUnderRoot(root, base + path)), check);
        QCOMPARE(int(platform::checkUnderRoot(root, QDir::toNativeSeparators(base + path))), check);
    }

    void linkSwappedIn()
    {
        if (!linksWork())
            QSKIP("QFile::link makes shortcut files here, not symbolic links");
        const platform::PinnedRoot root = platform::pinRoot(base + QStringLiteral("/root"));
        const QString inside = base + QStringLiteral("/root/a/b/file.tmp");

        // A folder on the way becomes a link to another folder.
        QVERIFY(QDir(base + QStringLiteral("/root/a")).removeRecursively());
        QVERIFY(QFile::link(base + QStringLiteral("/elsewhere"), base + QStringLiteral("/root/a")));
        QCOMPARE(platform::checkUnderRoot(root, inside), PathCheck::Redirected);

        // The path itself may be a link: moving it moves only the link.
        QCOMPARE(platform::checkUnderRoot(root, base + QStringLiteral("/root/a")), PathCheck::Ok);

        // The root itself now leads elsewhere.
        QVERIFY(QDir(base + QStringLiteral("/root")).removeRecursively());
        QVERIFY(QFile::link(base + QStringLiteral("/elsewhere"), base + QStringLiteral("/root")));
        QCOMPARE(platform::checkUnderRoot(root, base + QStringLiteral("/root/b/file.tmp")), PathCheck::RootChanged);
        // A root pinned while it was a link stays valid while it leads to the same place.
        const platform::PinnedRoot linked = platform::pinRoot(base + QStringLiteral("/root"));
        QCOMPARE(platform::checkUnderRoot(linked, base + QStringLiteral("/root/b/file.tmp")), PathCheck::Ok);
    }

    void sameFile()
    {
        const QString path = base + QStringLiteral("/root/top.tmp");
        const platform::PinnedFile pinned = platform::pinFile(path);
        QVERIFY(platform::isSameFile(pinned));
        // Another file under the same name (made while the first still exists, so it is
        // another file and not the first one's number reused).
        QVERIFY(writeFile(path + QStringLiteral(".new")));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
        QVERIFY(!platform::isSameFile(pinned));
        QVERIFY(platform::isSameFile(platform::pinFile(path)));
        // Grown.
        const platform::PinnedFile again = platform::pinFile(path);
        QVERIFY(writeFile(path, "longer"));
        QVERIFY(!platform::isSameFile(again));
        // A folder or a missing file is never a pinned file.
        QVERIFY(!platform::isSameFile(platform::pinFile(base + QStringLiteral("/root/a"))));
        QVERIFY(!platform::isSameFile(platform::pinFile(base + QStringLiteral("/nothing"))));
        if (linksWork()) {
            const platform::PinnedFile target = platform::pinFile(base + QStringLiteral("/elsewhere/b/file.tmp"));
            QVERIFY(QFile::link(target.path, base + QStringLiteral("/root/link.tmp")));
            platform::PinnedFile viaLink = target;
            viaLink.path = base + QStringLiteral("/root/link.tmp");
            QVERIFY(!platform::isSameFile(viaLink));
        }
    }

    void checkedMove()
    {
        if (krtest::runningUnderWine())
            QSKIP("Wine: the shell's file-operation object is a stub, nothing reaches the recycle bin");
        const platform::PinnedRoot root = platform::pinRoot(base + QStringLiteral("/root"));
        const QString top = base + QStringLiteral("/root/top.tmp");
        const QString deep = base + QStringLiteral("/root/a/b/file.tmp");
        const QString outside = base + QStringLiteral("/elsewhere/b/file.tmp");
        const QList<platform::PinnedFile> files = {platform::pinFile(top)};
        // Swapped for another file after it was found.
        QVERIFY(writeFile(top + QStringLiteral(".new")));
        QVERIFY(QFile::remove(top));
        QVERIFY(QFile::rename(top + QStringLiteral(".new"), top));

        const platform::CheckedRecycle outcome =
            platform::recycleChecked({root}, {top, deep, outside, base + QStringLiteral("/root/gone.tmp")}, files);
        QCOMPARE(outcome.moved, QStringList({deep}));
        QCOMPARE(outcome.refused, QStringList({top, outside}));
        QCOMPARE(outcome.present, QStringList({top, outside}));
        QVERIFY(!outcome.result.ok);
        QVERIFY2(outcome.result.message.startsWith(QStringLiteral("已移动 1 项到回收站\n2 项在扫描后路径已变化")),
                 qPrintable(outcome.result.message));
        QVERIFY(!QFileInfo::exists(deep));

        const platform::CheckedRecycle nothing = platform::recycleChecked({root}, {});
        QVERIFY(nothing.result.ok);
        QCOMPARE(nothing.result.message, QStringLiteral("无文件需要删除"));
    }

    // The folder of a long batch is swapped for a link to a victim folder while the moves run,
    // as soon as the first item has reached the recycle bin: every later item is checked again
    // right before its own move, so at most the one item in flight at the swap can follow the
    // link, and the batch reports the rest as refused.
    void rootSwappedDuringTheMoves()
    {
        if (!linksWork())
            QSKIP("QFile::link makes shortcut files here, not symbolic links");
        if (krtest::runningUnderWine())
            QSKIP("Wine: the shell's file-operation object is a stub, nothing reaches the recycle bin");
        constexpr int kFiles = 4000;
        const QString temp = base + QStringLiteral("/root/Temp");
        const QString victim = base + QStringLiteral("/victim");
        QStringList paths;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QStringLiteral("/f%1.tmp").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY(writeFile(temp + name));
            QVERIFY(writeFile(victim + name, "system"));
            paths.append(temp + name);
        }
        const QString firstInTrash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                     QStringLiteral("/Trash/files/f0000.tmp");
        QFile::remove(firstInTrash);
        const platform::PinnedRoot root = platform::pinRoot(base + QStringLiteral("/root"));

        QFuture<platform::CheckedRecycle> moving =
            QtConcurrent::run([root, paths] { return platform::recycleChecked({root}, paths); });
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(firstInTrash) || moving.isFinished(); }, 60000));
        QVERIFY(QDir().rename(temp, temp + QStringLiteral(".old")));
        QVERIFY(QFile::link(victim, temp));
        moving.waitForFinished();
        const platform::CheckedRecycle outcome = moving.result();

        int victimsGone = 0;
        for (int i = 0; i < kFiles; ++i)
            victimsGone += !QFileInfo::exists(victim + QStringLiteral("/f%1.tmp").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY2(victimsGone <= 1, qPrintable(QStringLiteral("%1 files of the victim folder moved").arg(victimsGone)));
        QVERIFY(!outcome.refused.isEmpty());
        // Items checked in the moment between the rename and the link find nothing there and
        // are in neither list; nothing that was not moved is lost.
        QVERIFY(outcome.moved.size() + outcome.refused.size() <= kFiles);
        for (const QString &path : std::as_const(paths))
            if (!outcome.moved.contains(path))
                QVERIFY2(QFileInfo::exists(temp + QStringLiteral(".old/") + QFileInfo(path).fileName()),
                         qPrintable(path));
        QVERIFY(!outcome.result.ok);
        QVERIFY(outcome.result.message.contains(QStringLiteral("项在扫描后路径已变化")));
    }

    // Whose rights a move runs with. The token part cannot be seen under Wine (every program
    // there runs with the same token), so the rule is checked here as a table.
    void moveAs_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<bool>("token");
        QTest::addColumn<platform::UserCanReplace>("replace");
        QTest::addColumn<platform::MoveAs>("moveAs");
        using platform::MoveAs;
        using platform::UserCanReplace;
        QTest::newRow("not elevated: the user's rights already")
            << false << false << UserCanReplace::Yes << MoveAs::Own;
        QTest::newRow("a way the user cannot change") << true << true << UserCanReplace::No << MoveAs::Own;
        QTest::newRow("... also without the user's token") << true << false << UserCanReplace::No << MoveAs::Own;
        QTest::newRow("a folder the user can replace") << true << true << UserCanReplace::Yes << MoveAs::DesktopUser;
        QTest::newRow("could not be asked") << true << true << UserCanReplace::Unknown << MoveAs::DesktopUser;
        QTest::newRow("user's folder, no shell to take the token from")
            << true << false << UserCanReplace::Yes << MoveAs::Refuse;
        QTest::newRow("unknown, no token") << true << false << UserCanReplace::Unknown << MoveAs::Refuse;
    }

    void moveAs()
    {
        QFETCH(bool, elevated);
        QFETCH(bool, token);
        QFETCH(platform::UserCanReplace, replace);
        QTEST(platform::moveAs(elevated, token, replace), "moveAs");
    }
};

QTEST_GUILESS_MAIN(TestRecycleGuard)
#include "tst_recycleguard.moc"
