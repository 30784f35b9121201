// Which step of a path in the user's data folder is a link: the file itself, a folder on the
// way, nothing; the data folder itself and what lies above it are not looked at.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "plantedlink.h"
#include "platform/linkfreepath.h"

using namespace kelvoranth;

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

        const QString root = top.filePath(QStringLiteral("data"));
        const QString full = folder.path() + QLatin1Char('/') + path;
        const QString expected = link.isEmpty() ? QString() : QDir::toNativeSeparators(top.filePath(link));
        QCOMPARE(platform::linkOnPath(full, root), expected);
    }

    // The data folder itself may lie behind a link (a profile moved to another volume).
    void theRootMayBeALink()
    {
        KR_REQUIRE_SYMLINKS();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir top(folder.path());
        QVERIFY(top.mkpath(QStringLiteral("real")));
        QVERIFY(QFile::link(top.filePath(QStringLiteral("real")), top.filePath(QStringLiteral("data"))));
        const QString root = top.filePath(QStringLiteral("data"));
        QCOMPARE(platform::linkOnPath(root + QStringLiteral("/a.json"), root), QString());
    }
};

QTEST_APPLESS_MAIN(TestLinkFreePath)
#include "tst_linkfreepath.moc"
