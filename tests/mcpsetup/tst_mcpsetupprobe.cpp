// The sidecar self-test against stand-in sidecars (kr-testhelper roles) and, once it is
// built, against the real sidecar beside the test program.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"
#include "mcpsetuptestsupport.h"
#include "testenv.h"

using namespace kelvoranth::mcpsetup;

namespace {

// A time-out no working child comes near, even on a loaded machine or under Wine: the rows
// that must not time out use it, and pass by ending on their own long before it.
constexpr int kAmpleTimeoutMs = 30000;

struct Timed {
    McpProbeResult result;
    qint64 callMs = 0;
};

Timed probeHelper(const QStringList &roleArguments, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    Timed timed;
    timed.result = probeProgram(krtest::helperProgram(), roleArguments, timeoutMs);
    timed.callMs = clock.elapsed();
    return timed;
}

QString earlyExit(bool initialize, bool toolsList)
{
    return QStringLiteral("MCP 子进程提前退出或响应异常 (initialize=%1 tools/list=%2)")
        .arg(initialize ? QStringLiteral("✓") : QStringLiteral("✗"),
             toolsList ? QStringLiteral("✓") : QStringLiteral("✗"));
}

// True once the heartbeat file of a stand-in sidecar has stopped changing.
bool heartbeatStopped(const QString &file)
{
    const QByteArray before = mcpsetuptest::readBytes(file);
    QThread::msleep(150);
    const QByteArray after = mcpsetuptest::readBytes(file);
    if (before != after)
        qWarning("heartbeat went on: %s -> %s", before.constData(), after.constData());
    return QFileInfo::exists(file) && after == before;
}

} // namespace

class TestMcpSetupProbe : public QObject
{
    Q_OBJECT

private slots:
    void workingSidecarsPass_data()
    {
        QTest::addColumn<QStringList>("role");
        QTest::addColumn<int>("tools");
        QTest::newRow("21 tools") << QStringList{"mcp-answer", "tools=21"} << 21;
        QTest::newRow("no tools") << QStringList{"mcp-answer", "tools=0"} << 0;
        QTest::newRow("reversed, crlf, noise between replies")
            << QStringList{"mcp-answer", "tools=3", "order=reverse", "crlf", "noise"} << 3;
        QTest::newRow("replies cut into small pieces") << QStringList{"mcp-answer", "tools=3", "split"} << 3;
        QTest::newRow("answers and exits at once") << QStringList{"mcp-answer", "tools=5", "then=exit"} << 5;
    }
    void workingSidecarsPass()
    {
        QFETCH(QStringList, role);
        QFETCH(int, tools);
        const QTemporaryDir dir;
        const QString heartbeat = dir.filePath("heartbeat");
        const Timed timed = probeHelper(role + QStringList{"heartbeat=" + heartbeat}, kAmpleTimeoutMs);
        const McpProbeResult &r = timed.result;
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.error, QString());
        QCOMPARE(r.toolCount, tools);
        QCOMPARE(r.protocolVersion, QStringLiteral("2024-11-05"));
        QCOMPARE(r.serverName, QStringLiteral("fake-sidecar"));
        QVERIFY2(r.elapsedMs >= 0 && r.elapsedMs < kAmpleTimeoutMs / 2, qPrintable(QString::number(r.elapsedMs)));
        QVERIFY(timed.callMs < kAmpleTimeoutMs / 2);
        QVERIFY(heartbeatStopped(heartbeat)); // the child has ended by the time the call returns
    }

    void requestsAreTheTwoCompactLines()
    {
        const QTemporaryDir dir;
        const QString record = dir.filePath("requests");
        QVERIFY(probeHelper({"mcp-answer", "record=" + record}, kAmpleTimeoutMs).result.ok);
        QCOMPARE(
            mcpsetuptest::readBytes(record),
            QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
                       R"("clientInfo":{"name":"kelvoranth-selftest","version":"1.0"},"protocolVersion":"2024-11-05"}})"
                       "\n"
                       R"({"id":2,"jsonrpc":"2.0","method":"tools/list"})"
                       "\n"));
    }

    void failuresGiveTheirReason_data()
    {
        QTest::addColumn<QStringList>("role");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("protocolVersion");
        QTest::addColumn<int>("tools");
        QTest::addColumn<bool>("timesOut"); // else it must end well before the time-out

        QTest::newRow("exits at once") << QStringList{"mcp-exit", "3"} << kAmpleTimeoutMs << earlyExit(false, false)
                                       << QString() << 0 << false;
        QTest::newRow("answers garbage, then exits")
            << QStringList{"mcp-garbage"} << kAmpleTimeoutMs << earlyExit(false, false) << QString() << 0 << false;
        QTest::newRow("answers only initialize, then exits")
            << QStringList{"mcp-answer", "answer=initialize", "then=exit"} << kAmpleTimeoutMs << earlyExit(true, false)
            << "2024-11-05" << 0 << false;
        QTest::newRow("answers only tools/list, then exits")
            << QStringList{"mcp-answer", "answer=tools/list", "tools=4", "then=exit"} << kAmpleTimeoutMs
            << earlyExit(false, true) << QString() << 4 << false;
        QTest::newRow("error reply to initialize")
            << QStringList{"mcp-answer", "error=initialize", "tools=6"} << kAmpleTimeoutMs
            << "MCP 子进程返回错误 (initialize):database is locked" << QString() << 6 << false;
        QTest::newRow("error reply to tools/list") << QStringList{"mcp-answer", "error=tools/list"} << kAmpleTimeoutMs
                                                   << "MCP 子进程返回错误 (tools/list):database is locked"
                                                   << "2024-11-05" << 0 << false;
        QTest::newRow("never answers") << QStringList{"mcp-silent"} << 600 << "MCP 握手超时(600ms)" << QString() << 0
                                       << true;
        QTest::newRow("answers garbage, then stays")
            << QStringList{"mcp-garbage", "then=wait"} << 700 << "MCP 握手超时(700ms)" << QString() << 0 << true;
        // Long enough for the child to start and answer initialize first, also under Wine on
        // a loaded machine, where starting a program can take seconds.
        QTest::newRow("answers only initialize, then stays")
            << QStringList{"mcp-answer", "answer=initialize"} << 10000 << "MCP 握手超时(10000ms)"
            << "2024-11-05" << 0 << true;
    }
    void failuresGiveTheirReason()
    {
        QFETCH(QStringList, role);
        QFETCH(int, timeout);
        QFETCH(QString, error);
        QFETCH(QString, protocolVersion);
        QFETCH(int, tools);
        QFETCH(bool, timesOut);
        const QTemporaryDir dir;
        const QString eofMarker = dir.filePath(QStringLiteral("eof"));
        if (timesOut)
            role << QStringLiteral("eof=") + eofMarker;
        const Timed timed = probeHelper(role, timeout);
        const McpProbeResult &r = timed.result;
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        QCOMPARE(r.protocolVersion, protocolVersion);
        QCOMPARE(r.serverName, protocolVersion.isEmpty() ? QString() : QStringLiteral("fake-sidecar"));
        QCOMPARE(r.toolCount, tools);
        if (timesOut) {
            QVERIFY2(r.elapsedMs >= timeout, qPrintable(QString::number(r.elapsedMs)));
            // After the time-out the probe closes the child's input, which a sidecar ends on
            // (how soon it then ends is up to the machine: a loaded one, or Wine, can take
            // seconds); the call is not stuck, well within the bound of a hung call.
            QTRY_VERIFY(QFileInfo::exists(eofMarker));
            QVERIFY2(timed.callMs < timeout + 2000 + kAmpleTimeoutMs / 2, qPrintable(QString::number(timed.callMs)));
        } else {
            QVERIFY2(r.elapsedMs < timeout / 2, qPrintable(QString::number(r.elapsedMs)));
        }
    }

    // A child that ignores the end of its input is killed before the call returns.
    void stubbornChildIsKilled()
    {
        const QTemporaryDir dir;
        const QString heartbeat = dir.filePath("heartbeat");
        const Timed timed = probeHelper({"mcp-silent", "ignore-eof", "heartbeat=" + heartbeat}, 300);
        QCOMPARE(timed.result.error, QStringLiteral("MCP 握手超时(300ms)"));
        QVERIFY2(timed.callMs >= 300 + 2000, qPrintable(QString::number(timed.callMs)));
        // Not stuck after the kill: well within the bound of a hung call.
        QVERIFY2(timed.callMs < 300 + 2000 + kAmpleTimeoutMs / 2, qPrintable(QString::number(timed.callMs)));
        QVERIFY(heartbeatStopped(heartbeat));
    }

    void programThatCannotStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << "missing/kelvoranth-mcp";
        QTest::newRow("not executable") << "plain-file";
    }
    void programThatCannotStart()
    {
        QFETCH(QString, program);
        const QTemporaryDir dir;
        QVERIFY(mcpsetuptest::writeBytes(dir.filePath("plain-file"), "not a program"));
        // A start failure, not the probe's time-out (its text would differ).
        const McpProbeResult r = probeProgram(dir.filePath(program), {}, 8000);
        QVERIFY(!r.ok);
        QCOMPARE(r.elapsedMs, 0);
        const QString prefix = QStringLiteral("无法启动 MCP sidecar 子进程 (kelvoranth-mcp):");
        QVERIFY2(r.error.startsWith(prefix) && r.error.size() > prefix.size(), qPrintable(r.error));
    }

    void realSidecarPasses()
    {
#ifdef KR_REAL_SIDECAR
        QVERIFY2(QFileInfo(sidecarExePath()).isFile(), "the sidecar is copied beside the test program");
        const McpProbeResult r = probeMcpServer(kAmpleTimeoutMs);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.toolCount, 21);
        QCOMPARE(r.protocolVersion, QStringLiteral("2024-11-05"));
        QCOMPARE(r.serverName, QStringLiteral("kelvo-ranth"));
        QVERIFY(r.elapsedMs < kAmpleTimeoutMs);
#else
        QSKIP("the sidecar program kelvoranth-mcp is not part of this build yet");
#endif
    }
};

QTEST_GUILESS_MAIN(TestMcpSetupProbe)
#include "tst_mcpsetupprobe.moc"
