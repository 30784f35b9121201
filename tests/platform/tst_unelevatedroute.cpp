// How the elevated program starts a program with the desktop user's rights: with a copy of
// the shell's token, or, when that token is closed to it (elevated with another account's
// password), with the shell as the new process's parent where the environment is given or
// does not matter, and otherwise not at all; the program named by its full path, a line the
// token start does not take refused in words, and a failure of the shell-as-parent start
// named for what it is. A thread that cannot stop acting as the user ends the program.
#include <QProcess>
#include <QTest>

#include "platform/revertfailure.h"
#include "platform/unelevatedroute.h"
#include "testenv.h"

using namespace kelvoranth::platform;

Q_DECLARE_METATYPE(ShellTokenCopy)
Q_DECLARE_METATYPE(UnelevatedRoute)
Q_DECLARE_METATYPE(ShellParentStep)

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

    // The program handed to the start as its application, so that the system searches for
    // nothing: the quoted first token, or what an unquoted line starts, and only by a full path.
    void tokenApplicationName_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("files"); // what exists
        QTest::addColumn<QString>("application");
        const QString explorer = QStringLiteral("C:\\Windows\\explorer.exe");
        QTest::newRow("quoted, with arguments")
            << QStringLiteral("\"C:\\Windows\\explorer.exe\" /select,\"D:\\a b\\c.txt\"") << QStringList() << explorer;
        QTest::newRow("quoted, without an extension")
            << QStringLiteral("\"C:\\Tools\\My App\\uninst\" /S") << QStringList()
            << QStringLiteral("C:\\Tools\\My App\\uninst.exe");
        QTest::newRow("a dot in a folder only")
            << QStringLiteral("\"C:\\v1.2\\uninst\"") << QStringList() << QStringLiteral("C:\\v1.2\\uninst.exe");
        QTest::newRow("unquoted, as the system tries it")
            << QStringLiteral("C:\\Program Files\\App\\u /S") << QStringList{"C:\\Program Files\\App\\u.exe"}
            << QStringLiteral("C:\\Program Files\\App\\u.exe");
        QTest::newRow("a share") << QStringLiteral("\"\\\\server\\tools\\u.exe\"") << QStringList()
                                 << QStringLiteral("\\\\server\\tools\\u.exe");
        QTest::newRow("forward slashes") << QStringLiteral("\"C:/Tools/u.exe\" x") << QStringList()
                                         << QStringLiteral("C:/Tools/u.exe");
        // Searched for in folders and the PATH: never.
        QTest::newRow("a bare name") << QStringLiteral("explorer.exe /n") << QStringList() << QString();
        QTest::newRow("a quoted bare name") << QStringLiteral("\"explorer.exe\"") << QStringList() << QString();
        QTest::newRow("relative to the drive's current folder")
            << QStringLiteral("\"C:Tools\\u.exe\"") << QStringList() << QString();
        QTest::newRow("relative to the current drive")
            << QStringLiteral("\"\\Tools\\u.exe\"") << QStringList() << QString();
        QTest::newRow("empty") << QString() << QStringList() << QString();
    }
    void tokenApplicationName()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, files);
        const auto isFile = [&files](const QString &path) { return files.contains(path); };
        QTEST(kelvoranth::platform::tokenApplicationName(commandLine, isFile), "application");
    }

    void tokenCommandLineProblem()
    {
        const QString longest(kLongestTokenCommandLine, QLatin1Char('x'));
        QCOMPARE(kelvoranth::platform::tokenCommandLineProblem(longest), QString());
        QCOMPARE(kelvoranth::platform::tokenCommandLineProblem(longest + QLatin1Char('x')),
                 QStringLiteral("命令行有 1024 个字符, 超过以桌面用户的权限启动时系统允许的 1023 个字符"));
    }

    // Only a failure that means the user's rights are out of reach is reported as a refused
    // token; a missing program is named by its own error.
    void shellParentFailure_data()
    {
        QTest::addColumn<ShellParentStep>("step");
        QTest::addColumn<quint32>("error");
        QTest::addColumn<bool>("refusal");
        QTest::newRow("shell closed to us") << ShellParentStep::OpenShell << quint32(5) << true;
        QTest::newRow("shell gone meanwhile") << ShellParentStep::OpenShell << quint32(87) << false;
        QTest::newRow("attributes") << ShellParentStep::Attributes << quint32(8) << false;
        QTest::newRow("program missing") << ShellParentStep::Create << quint32(2) << false;
        QTest::newRow("folder missing") << ShellParentStep::Create << quint32(3) << false;
        QTest::newRow("program's file refused") << ShellParentStep::Create << quint32(5) << false;
        QTest::newRow("took our token") << ShellParentStep::CheckToken << quint32(5) << true;
        QTest::newRow("not resumed") << ShellParentStep::Resume << quint32(6) << false;
    }
    void shellParentFailure()
    {
        QFETCH(ShellParentStep, step);
        QFETCH(quint32, error);
        QTEST(shellParentFailureIsRefusal(step, error), "refusal");
    }

    // "RevertToSelf function": a thread that cannot come back from the user's token must not
    // go on; the program ends at once and says why.
    void failedRevertEndsTheProgram()
    {
        QProcess helper;
        helper.start(krtest::helperProgram(), {QStringLiteral("end-after-failed-revert"), QStringLiteral("1314")});
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitCode(), int(kRevertFailedExitCode));
        const QString said = QString::fromUtf8(helper.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("RevertToSelf failed (error 1314)")), qPrintable(said));
        // Nothing after the call ran.
        QVERIFY(!helper.readAllStandardOutput().contains("went on"));
    }
};

QTEST_GUILESS_MAIN(TestUnelevatedRoute)
#include "tst_unelevatedroute.moc"
