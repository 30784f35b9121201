// Restarting the desktop shell: which processes a restart ends (only the Windows folder's
// explorer.exe, only in this program's session), when the shell counts as back, and what is
// started after the wait (nothing, the shell with the saved unelevated token, or nothing at
// all without one). On the stand-in also the real listing, ending and starting: a program of
// that name elsewhere keeps running, no token is saved without a running shell, and the new
// shell starts without the stand-in's elevation.
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "platform/deelevation.h"
#include "platform/shellrestart.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "standinshell.h"
#include "testenv.h"

using namespace kelvoranth;
using platform::ShellCandidate;
using platform::ShellStart;
namespace standin = krtest::standin;

Q_DECLARE_METATYPE(kelvoranth::platform::ShellCandidate)
Q_DECLARE_METATYPE(kelvoranth::platform::ShellStart)

namespace {

const QString kShell = QStringLiteral("C:/Windows/explorer.exe");

ShellCandidate process(quint32 pid, quint32 session, const QString &image)
{
    ShellCandidate candidate;
    candidate.pid = pid;
    candidate.sessionId = session;
    candidate.imagePath = image;
    return candidate;
}

int explorerStarts()
{
    int count = 0;
    for (const QJsonObject &call : standin::calls(QStringLiteral("program")))
        count += call.value(QStringLiteral("program")).toString() == QLatin1String("explorer.exe");
    return count;
}

} // namespace

class TestShellRestart : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        standin::clearFaults();
        standin::clearCalls();
    }

    void processesToEnd_data()
    {
        QTest::addColumn<QList<ShellCandidate>>("processes");
        QTest::addColumn<QString>("shellImage");
        QTest::addColumn<QList<quint32>>("ended");
        const QString shell = QStringLiteral("C:\\Windows\\explorer.exe");
        QTest::newRow("the shell of this session")
            << QList<ShellCandidate>{process(10, 1, shell)} << kShell << QList<quint32>{10};
        QTest::newRow("another user's shell")
            << QList<ShellCandidate>{process(11, 2, shell)} << kShell << QList<quint32>{};
        QTest::newRow("the services' session")
            << QList<ShellCandidate>{process(12, 0, shell)} << kShell << QList<quint32>{};
        QTest::newRow("ours among others', folder windows too")
            << QList<ShellCandidate>{process(20, 2, shell), process(21, 1, shell), process(22, 3, shell),
                                     process(23, 1, shell)}
            << kShell << QList<quint32>{21, 23};
        QTest::newRow("the name elsewhere")
            << QList<ShellCandidate>{process(30, 1, QStringLiteral("C:\\Users\\me\\Downloads\\explorer.exe"))} << kShell
            << QList<quint32>{};
        QTest::newRow("case and separators")
            << QList<ShellCandidate>{process(31, 1, QStringLiteral("c:/WINDOWS/Explorer.EXE"))} << kShell
            << QList<quint32>{31};
        QTest::newRow("dot segments") << QList<ShellCandidate>{process(
                                             32, 1, QStringLiteral("C:\\Windows\\System32\\..\\explorer.exe"))}
                                      << kShell << QList<quint32>{32};
        QTest::newRow("longer name") << QList<ShellCandidate>{process(33, 1, shell + QStringLiteral(".bak"))} << kShell
                                     << QList<quint32>{};
        QTest::newRow("image unknown") << QList<ShellCandidate>{process(34, 1, QString())} << kShell
                                       << QList<quint32>{};
        QTest::newRow("PID 0") << QList<ShellCandidate>{process(0, 1, shell)} << kShell << QList<quint32>{};
        QTest::newRow("no shell image known")
            << QList<ShellCandidate>{process(35, 1, shell)} << QString() << QList<quint32>{};
    }
    void processesToEnd()
    {
        QFETCH(QList<ShellCandidate>, processes);
        QFETCH(QString, shellImage);
        QTEST(platform::shellProcessesToEnd(processes, 1, shellImage), "ended");
    }

    void cameBack_data()
    {
        QTest::addColumn<quint32>("shellPid");
        QTest::addColumn<QList<quint32>>("ended");
        QTest::addColumn<bool>("back");
        QTest::newRow("no shell") << quint32(0) << QList<quint32>{40} << false;
        QTest::newRow("the ended shell's window, not yet gone") << quint32(40) << QList<quint32>{40} << false;
        QTest::newRow("one of several ended") << quint32(41) << QList<quint32>{40, 41} << false;
        QTest::newRow("a new shell") << quint32(42) << QList<quint32>{40, 41} << true;
        QTest::newRow("nothing was ended, a shell runs") << quint32(43) << QList<quint32>{} << true;
    }
    void cameBack()
    {
        QFETCH(quint32, shellPid);
        QFETCH(QList<quint32>, ended);
        QTEST(platform::shellCameBack(shellPid, ended), "back");
    }

    void startAfterWaiting_data()
    {
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("token");
        QTest::addColumn<ShellStart>("start");
        QTest::newRow("back, token saved") << true << true << ShellStart::NotNeeded;
        QTest::newRow("back, no token") << true << false << ShellStart::NotNeeded;
        QTest::newRow("not back, token saved") << false << true << ShellStart::WithSavedToken;
        QTest::newRow("not back, no token: never our own") << false << false << ShellStart::Refused;
    }
    void startAfterWaiting()
    {
        QFETCH(bool, back);
        QFETCH(bool, token);
        QTEST(platform::shellStartAfterWaiting(back, token), "start");
    }

    void handOffCommandLine_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("problem");
        const QString prefix = QStringLiteral("\"C:\\Windows\\explorer.exe\" ");
        QTest::newRow("folder") << QStringLiteral("C:\\Users\\a b\\x") << false
                                << prefix + QStringLiteral("\"C:\\Users\\a b\\x\"") << QString();
        QTest::newRow("drive root: its backslash doubled")
            << QStringLiteral("C:\\") << false << prefix + QStringLiteral("\"C:\\\\\"") << QString();
        QTest::newRow("two trailing backslashes")
            << QStringLiteral("D:\\x\\\\") << false << prefix + QStringLiteral("\"D:\\x\\\\\\\\\"") << QString();
        QTest::newRow("inner backslashes stay") << QStringLiteral("\\\\server\\share\\f") << false
                                                << prefix + QStringLiteral("\"\\\\server\\share\\f\"") << QString();
        QTest::newRow("address") << QStringLiteral("https://example.test/?q=a%22b") << false
                                 << prefix + QStringLiteral("\"https://example.test/?q=a%22b\"") << QString();
        QTest::newRow("recycle bin") << QStringLiteral("shell:RecycleBinFolder") << false
                                     << prefix + QStringLiteral("\"shell:RecycleBinFolder\"") << QString();
        QTest::newRow("file to select, commas and spaces kept")
            << QStringLiteral("C:\\a, b\\c d.bin") << true << prefix + QStringLiteral("/select,\"C:\\a, b\\c d.bin\"")
            << QString();
        QTest::newRow("a quote would end the argument: refused")
            << QStringLiteral("x\" /c calc") << false << QString() << "路径含有双引号, 无法安全地交给资源管理器";
        QTest::newRow("empty") << QString() << false << QString() << "没有可交给资源管理器的路径";
        // "CreateProcessWithTokenW function": at most 1 024 characters with the terminating null.
        const int room = 1023 - prefix.size() - 2;
        QTest::newRow("longest line") << QStringLiteral("C:\\") + QString(room - 3, QLatin1Char('a')) << false
                                      << prefix + QStringLiteral("\"C:\\") + QString(room - 3, QLatin1Char('a')) +
                                             QLatin1Char('"')
                                      << QString();
        QTest::newRow("one character more")
            << QStringLiteral("C:\\") + QString(room - 2, QLatin1Char('a')) << false << QString()
            << "路径过长: 交给资源管理器的命令行有 1024 个字符, 超过系统允许的 1023 个字符";
        QTest::newRow("doubled backslash counts")
            << QStringLiteral("C:\\") + QString(room - 4, QLatin1Char('a')) + QLatin1Char('\\') << false << QString()
            << "路径过长: 交给资源管理器的命令行有 1024 个字符, 超过系统允许的 1023 个字符";
    }
    void handOffCommandLine()
    {
        QFETCH(QString, argument);
        QFETCH(bool, select);
        QString problem = QStringLiteral("stale");
        QTEST(platform::shellHandOffCommandLine(QStringLiteral("C:\\Windows\\explorer.exe"), argument,
                                                select ? platform::ShellHandOff::Select : platform::ShellHandOff::Open,
                                                &problem),
              "commandLine");
        QTEST(problem, "problem");
    }

    // Without a running shell there is no token to save, and nothing is started with it.
    void noTokenWithoutAShell()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Windows\\explorer.exe")).isEmpty());
        QCOMPARE(platform::desktopShellPid(), quint32(0));
        const platform::SavedShellToken token = platform::SavedShellToken::take();
        QVERIFY(!token.isValid());
        QVERIFY(!token.startShell(platform::windowsFolder() + QStringLiteral("/explorer.exe")));
        QCOMPARE(explorerStarts(), 0);
    }

    // The token is saved while the shell runs; ending takes exactly the system's shell of
    // this session and waits for it; the saved token then starts the new shell unelevated.
    void endsOnlyTheShellAndStartsWithTheSavedToken()
    {
        KR_REQUIRE_STANDIN();
        krtest::StandinShell elsewhere;
        QVERIFY(elsewhere.start(QStringLiteral("C:\\Users\\Public\\Downloads\\explorer.exe")));
        krtest::StandinShell shell;
        QVERIFY(shell.start());
        QCOMPARE(platform::desktopShellPid(), shell.pid());

        // Both are listed, in this session (other tests' stand-in shells may be listed too).
        quint32 session = 0;
        QVERIFY(platform::ownSessionId(&session));
        int listed = 0;
        for (const ShellCandidate &candidate : platform::runningShellCandidates()) {
            if (candidate.pid != shell.pid() && candidate.pid != elsewhere.pid())
                continue;
            ++listed;
            QCOMPARE(candidate.sessionId, session);
        }
        QCOMPARE(listed, 2);

        const platform::SavedShellToken token = platform::SavedShellToken::take();
        QVERIFY(token.isValid());
        standin::clearCalls();
        const platform::EndedShells ended = platform::endOwnSessionShells(10000);
        QCOMPARE(ended.ended, QList<quint32>{shell.pid()});
        QVERIFY(ended.failed.isEmpty());
        QCOMPARE(platform::desktopShellPid(), quint32(0));
        QVERIFY(elsewhere.running());
        const QList<QJsonObject> terminated = standin::calls(QStringLiteral("TerminateProcess"));
        QCOMPARE(terminated.size(), 1);
        QCOMPARE(terminated.first().value(QStringLiteral("targetPid")).toInteger(), qint64(shell.pid()));

        QVERIFY(token.startShell(platform::windowsFolder() + QStringLiteral("/explorer.exe")));
        QTRY_COMPARE(explorerStarts(), 1);
        const QJsonObject started = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(started.value(QStringLiteral("path")).toString(),
                 standin::hostPath(QStringLiteral("C:\\Windows\\explorer.exe")));
        QCOMPARE(started.value(QStringLiteral("args")).toArray().size(), 0);
        QCOMPARE(started.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")),
                 QJsonValue(QStringLiteral("0")));
    }
};

QTEST_GUILESS_MAIN(TestShellRestart)
#include "tst_shellrestart.moc"
