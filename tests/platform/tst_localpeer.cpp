// The peer check of a local channel: the client end's check, waiting for the server to
// accept; a peer that runs another program is not believed, and on Linux neither is a process
// that made the connection and then handed it to a forked child before running the expected
// program itself. (The server end's check of an honest client is in the shell and power
// tests, through the pipe-client test built on it.)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "platform/deelevation.h"
#include "platform/localpeer.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

// Listens under a name of this test's own.
bool listenUnique(QLocalServer &server, const char *what)
{
    const QString name = krtest::localServerName(
        QStringLiteral("kr-localpeer-%1-%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid()));
    QLocalServer::removeServer(name);
    return server.listen(name);
}

#ifndef Q_OS_WIN
bool readReady(QProcess &process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    return process.readLine().trimmed() == "ready";
}
#endif

} // namespace

class TestLocalPeer : public QObject
{
    Q_OBJECT

private slots:
    void invalidHandles()
    {
        for (const qintptr handle : {qintptr(0), qintptr(-1)}) {
            const platform::LocalPeerCheck check = platform::checkLocalPeer(handle, {krtest::helperProgram()});
            QVERIFY(!check.trusted);
            QCOMPARE(check.pid, DWORD(0));
        }
    }

    void imageComparison_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("matches");
        const QString helper = krtest::helperProgram();
        const QFileInfo info(helper);
        const QString detour =
            info.absolutePath() + QStringLiteral("/../") + info.dir().dirName() + QLatin1Char('/') + info.fileName();
        QTest::newRow("same path") << helper << QStringList{helper} << true;
        QTest::newRow("dot-dot spelling") << detour << QStringList{helper} << true;
#ifdef Q_OS_WIN
        // Only where file names ignore case does another spelling name the same file.
        QTest::newRow("letter case ignored") << helper << QStringList{helper.toUpper()} << true;
#endif
        QTest::newRow("second of two") << helper << QStringList{QCoreApplication::applicationFilePath(), helper}
                                       << true;
        QTest::newRow("another program") << helper << QStringList{QCoreApplication::applicationFilePath()} << false;
        QTest::newRow("nothing expected") << helper << QStringList{} << false;
        QTest::newRow("missing image") << QDir::tempPath() + QStringLiteral("/gone.exe")
                                       << QStringList{QDir::tempPath() + QStringLiteral("/gone.exe")} << false;
        QTest::newRow("empty image") << QString() << QStringList{helper} << false;
    }
    void imageComparison()
    {
        QFETCH(QString, image);
        QFETCH(QStringList, expected);
        QFETCH(bool, matches);
        QCOMPARE(platform::isExpectedImage(image, expected), matches);
    }

    // The client end checks the server, here this very process.
    void clientChecksServer()
    {
        QLocalServer server;
        QVERIFY(listenUnique(server, "server"));
        QLocalSocket socket;
        socket.connectToServer(server.fullServerName());
        QVERIFY(socket.waitForConnected(5000));
#ifndef Q_OS_WIN
        // The server's end of a Unix socket exists once it is accepted; until then the
        // check waits as long as it is told, then refuses.
        // The server is named all the same, and the refusal says it was the wait that ran out.
        QElapsedTimer timer;
        timer.start();
        const platform::LocalPeerCheck early =
            platform::checkLocalPeer(socket.socketDescriptor(), {QCoreApplication::applicationFilePath()}, 150);
        QVERIFY(!early.trusted);
        QVERIFY(early.waitedOut);
        QCOMPARE(early.pid, DWORD(QCoreApplication::applicationPid()));
        QVERIFY(timer.elapsed() >= 140);
#endif
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        const platform::LocalPeerCheck check =
            platform::checkLocalPeer(socket.socketDescriptor(), {QCoreApplication::applicationFilePath()}, 1000);
        QVERIFY(check.trusted);
        QVERIFY(!check.waitedOut);
        QCOMPARE(check.pid, DWORD(QCoreApplication::applicationPid()));
        const platform::LocalPeerCheck another =
            platform::checkLocalPeer(socket.socketDescriptor(), {krtest::helperProgram()});
        QVERIFY(!another.trusted);
        QVERIFY(!another.waitedOut);
    }

#ifndef Q_OS_WIN
    // A server that takes the connection and closes it at once (one that turns the client
    // away) is not waited for until the client's wait runs out, however briefly it held it.
    void serverTurnsTheClientAway()
    {
        QLocalServer server;
        QVERIFY(listenUnique(server, "away"));
        QLocalSocket socket;
        socket.connectToServer(server.fullServerName());
        QVERIFY(socket.waitForConnected(5000));
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        accepted->abort();
        delete accepted;

        QElapsedTimer timer;
        timer.start();
        const platform::LocalPeerCheck check =
            platform::checkLocalPeer(socket.socketDescriptor(), {QCoreApplication::applicationFilePath()}, 20000);
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!check.trusted);
        QVERIFY(!check.waitedOut);
        QVERIFY(check.turnedAway);
        QCOMPARE(check.pid, DWORD(QCoreApplication::applicationPid()));
    }
#endif

    // What a process may do: this one's, and a child's of the same user, which is the same
    // unless (on Linux) the stand-in's elevation switch was off when it started: the copy of a
    // program started without elevation. A process that is gone is unknown.
    void processStanding_data()
    {
        QTest::addColumn<QString>("elevationSwitch");
        QTest::addColumn<bool>("same");
        QTest::newRow("started as we were") << QString() << true;
#ifndef Q_OS_WIN
        QTest::newRow("started without elevation") << QStringLiteral("0") << false;
        QTest::newRow("started with the switch on") << QStringLiteral("1") << true;
#endif
    }
    void processStanding()
    {
        QFETCH(QString, elevationSwitch);
        QFETCH(bool, same);
        const platform::ProcessStanding own = platform::processStanding(DWORD(QCoreApplication::applicationPid()));
        QVERIFY(own.known);
        QVERIFY(!own.user.isEmpty());

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!elevationSwitch.isEmpty())
            environment.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), elevationSwitch);
        child.setProcessEnvironment(environment);
        child.start(krtest::helperProgram(), {QStringLiteral("sleep"), QStringLiteral("30000")});
        QVERIFY(child.waitForStarted(5000));
        const DWORD pid = DWORD(child.processId());
        // Started means its program is being loaded; what it may do is known once it is.
        QTRY_VERIFY(platform::processStanding(pid).known);
        const platform::ProcessStanding standing = platform::processStanding(pid);
        QCOMPARE(standing.user, own.user);
        QCOMPARE(platform::sameStanding(standing, own), same);
        child.kill();
        QVERIFY(child.waitForFinished(5000));
#ifndef Q_OS_WIN
        // (A Windows process object, and its token, outlive the process while anyone holds a
        // handle to it.)
        QVERIFY(!platform::processStanding(pid).known);
#endif
        QVERIFY(!platform::processStanding(0).known);
    }

    // A client connects, forks, and runs the expected program in its own place: the
    // credentials name that program, but the connection is (also) in another program's hands.
    void forkedClient_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("closed on exec: only the child holds it") << "closed" << false;
        QTest::newRow("inherited: the child holds it as well") << "inherited" << false;
        QTest::newRow("inherited, the child gone: an honest holder") << "inherited-alone" << true;
    }
    void forkedClient()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no fork and exec: a pipe's client is the process that opened it, and its program is fixed");
#else
        QFETCH(QString, how);
        QFETCH(bool, trusted);
        const QString program = QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath();
        if (program.isEmpty())
            QSKIP("needs /bin/sleep as the program run in the impostor's place");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QLocalServer server;
        QVERIFY(listenUnique(server, "forked"));

        QProcess impostor;
        impostor.start(krtest::helperProgram(), {QStringLiteral("impostor-client"), server.fullServerName(),
                                                 folder.path(), how, program, QStringLiteral("30")});
        QVERIFY(impostor.waitForStarted(5000));
        QVERIFY(readReady(impostor));
        // Checked once the credentials' process runs the expected program.
        QTRY_COMPARE_WITH_TIMEOUT(
            QFileInfo(platform::processImagePath(DWORD(impostor.processId()))).canonicalFilePath(), program, 10000);
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket *socket = server.nextPendingConnection();
        QVERIFY(socket);
        const platform::LocalPeerCheck check = platform::checkLocalPeer(socket->socketDescriptor(), {program});
        QCOMPARE(check.pid, DWORD(impostor.processId()));
        QCOMPARE(check.trusted, trusted);

        // The child ends by itself once the connection is gone.
        socket->abort();
        impostor.kill();
        impostor.waitForFinished(5000);
#endif
    }
};

QTEST_MAIN(TestLocalPeer)
#include "tst_localpeer.moc"
