// Which step of a path in the user's data folder is a link: the file itself, a folder on the
// way, the data folder itself or a folder above it in the user's home, nothing.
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
};

QTEST_APPLESS_MAIN(TestLinkFreePath)
#include "tst_linkfreepath.moc"
