// Which folders count as the desktop user's own: the rule that keeps a user's folder inside
// that user's profile, and the folders themselves against the environment.
#include <QDir>
#include <QTest>

#include "platform/systemfolders.h"
#include "testenv.h"

using namespace kelvoranth;

class TestSystemFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { krtest::standInDesktopShellUnderWine(); }

    void liesBelow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("below");
        QTest::newRow("a folder of the profile") << "C:/Users/u/AppData/Local"
                                                 << "C:/Users/u" << true;
        QTest::newRow("native separators") << "C:\\Users\\u\\AppData\\Local"
                                           << "C:\\Users\\u" << true;
        QTest::newRow("letters in another case") << "c:/users/U/AppData"
                                                 << "C:/Users/u" << true;
        QTest::newRow("a trailing separator") << "C:/Users/u/AppData/"
                                              << "C:/Users/u/" << true;
        QTest::newRow("the folder itself") << "C:/Users/u"
                                           << "C:/Users/u" << false;
        QTest::newRow("a longer name beside it") << "C:/Users/u2/AppData"
                                                 << "C:/Users/u" << false;
        QTest::newRow("out through '..'") << "C:/Users/u/../Public/AppData"
                                          << "C:/Users/u" << false;
        QTest::newRow("'..' that stays inside") << "C:/Users/u/x/../AppData"
                                                << "C:/Users/u" << true;
        QTest::newRow("the Windows folder") << "C:/Windows/System32"
                                            << "C:/Users/u" << false;
        QTest::newRow("a relative path") << "Users/u/AppData"
                                         << "C:/Users/u" << false;
        QTest::newRow("no path") << ""
                                 << "C:/Users/u" << false;
        QTest::newRow("no folder") << "C:/Users/u/AppData"
                                   << "" << false;
    }
    void liesBelow()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, below);
        QCOMPARE(platform::liesBelow(path, folder), below);
    }

    // Nothing of the environment moves a folder of the desktop user.
    void userFoldersIgnoreTheEnvironment()
    {
        const QString profile = platform::desktopUserFolder(platform::KnownFolder::Profile);
        const QString local = platform::desktopUserFolder(platform::KnownFolder::LocalAppData);
        const QString roaming = platform::desktopUserFolder(platform::KnownFolder::RoamingAppData);
        QVERIFY(!profile.isEmpty());
        QVERIFY(platform::liesBelow(local, profile));
        QVERIFY(platform::liesBelow(roaming, profile));
        const char *const variables[] = {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "HOME"};
        QList<QByteArray> saved;
        for (const char *name : variables) {
            saved.append(qgetenv(name));
            qputenv(name, QDir::toNativeSeparators(QDir::tempPath()).toLocal8Bit());
        }
        const QStringList again = {platform::desktopUserFolder(platform::KnownFolder::Profile),
                                   platform::desktopUserFolder(platform::KnownFolder::LocalAppData),
                                   platform::desktopUserFolder(platform::KnownFolder::RoamingAppData)};
        for (int i = 0; i < saved.size(); ++i)
            qputenv(variables[i], saved.at(i));
        QCOMPARE(again, QStringList({profile, local, roaming}));
    }
};

QTEST_GUILESS_MAIN(TestSystemFolders)
#include "tst_systemfolders.moc"
