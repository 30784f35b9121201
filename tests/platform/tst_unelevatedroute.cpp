// How the elevated program starts a program with the desktop user's rights: with a copy of
// the shell's token, or, when that token is closed to it (elevated with another account's
// password), with the shell as the new process's parent where the environment is given or
// does not matter, and otherwise not at all.
#include <QTest>

#include "platform/unelevatedroute.h"

using namespace kelvoranth::platform;

Q_DECLARE_METATYPE(ShellTokenCopy)
Q_DECLARE_METATYPE(UnelevatedRoute)

class TestUnelevatedRoute : public QObject
{
    Q_OBJECT

private slots:
    void route_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<ShellTokenCopy>("copy");
        QTest::addColumn<bool>("environmentGiven");
        QTest::addColumn<bool>("handsToShell");
        QTest::addColumn<UnelevatedRoute>("route");
        QTest::newRow("not elevated") << false << ShellTokenCopy::Refused << false << false
                                      << UnelevatedRoute::OwnToken;
        QTest::newRow("token copied") << true << ShellTokenCopy::Copied << false << false
                                      << UnelevatedRoute::ShellToken;
        QTest::newRow("token copied, environment given")
            << true << ShellTokenCopy::Copied << true << false << UnelevatedRoute::ShellToken;
        QTest::newRow("refused, hand-off to the shell")
            << true << ShellTokenCopy::Refused << false << true << UnelevatedRoute::ShellAsParent;
        QTest::newRow("refused, environment given")
            << true << ShellTokenCopy::Refused << true << false << UnelevatedRoute::ShellAsParent;
        // Our own environment names the other account's profile folders.
        QTest::newRow("refused, a program on its own")
            << true << ShellTokenCopy::Refused << false << false << UnelevatedRoute::Refused;
        QTest::newRow("no shell") << true << ShellTokenCopy::Unavailable << true << true << UnelevatedRoute::Refused;
    }
    void route()
    {
        QFETCH(bool, elevated);
        QFETCH(ShellTokenCopy, copy);
        QFETCH(bool, environmentGiven);
        QFETCH(bool, handsToShell);
        QFETCH(UnelevatedRoute, route);
        QCOMPARE(unelevatedRoute(elevated, copy, environmentGiven, handsToShell), route);
    }

    void commandLineStartsImage_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("starts");
        QTest::newRow("quoted, with an argument")
            << QStringLiteral("\"C:\\Windows\\explorer.exe\" \"D:\\Docs\\\"") << true;
        QTest::newRow("quoted alone") << QStringLiteral("\"C:\\Windows\\explorer.exe\"") << true;
        QTest::newRow("unquoted") << QStringLiteral("C:\\Windows\\explorer.exe shell:RecycleBinFolder") << true;
        QTest::newRow("other case and separators") << QStringLiteral("\"c:/windows/EXPLORER.exe\" x") << true;
        QTest::newRow("another program") << QStringLiteral("\"C:\\Users\\u\\AppData\\Local\\App\\uninstall.exe\" /S")
                                         << false;
        QTest::newRow("same name elsewhere") << QStringLiteral("\"C:\\Temp\\explorer.exe\"") << false;
        QTest::newRow("the image as an argument")
            << QStringLiteral("\"C:\\Tools\\run.exe\" C:\\Windows\\explorer.exe") << false;
        QTest::newRow("longer name") << QStringLiteral("C:\\Windows\\explorer.exe.bak") << false;
        QTest::newRow("unclosed quote") << QStringLiteral("\"C:\\Windows\\explorer.exe") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void commandLineStartsImage()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, starts);
        QCOMPARE(kelvoranth::platform::commandLineStartsImage(commandLine, QStringLiteral("C:/Windows/explorer.exe")),
                 starts);
        QVERIFY(!kelvoranth::platform::commandLineStartsImage(commandLine, QString()));
    }
};

QTEST_GUILESS_MAIN(TestUnelevatedRoute)
#include "tst_unelevatedroute.moc"
