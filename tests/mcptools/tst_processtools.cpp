// The process and network read tools through the dispatcher, on this machine's real processes
// and sockets: list_processes with its priming pause and cached signatures, get_process_tree
// with a child and grandchild of this test, list_network_connections and find_process_by_port
// on sockets this test opens, their argument checks and the services' failure texts.
#include <windows.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "inventory/signatureservice.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "standin.h"
#include "testenv.h"
#include "toolcall.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// Returns the first listed process with this PID, or an empty object, so callers test isEmpty() or
// compare a field that an empty object cannot satisfy.
QJsonObject findProcess(const QJsonArray &processes, qint64 pid)
{
    for (const QJsonValue &value : processes)
        if (value.toObject().value(QStringLiteral("pid")).toInteger() == pid)
            return value.toObject();
    return QJsonObject();
}

// The node of `pid` anywhere in the tree, and how many nodes the tree holds.
QJsonObject findNode(const QJsonArray &nodes, qint64 pid)
{
    for (const QJsonValue &value : nodes) {
        const QJsonObject node = value.toObject();
        // The search is depth first: a node is tested before its children, and a whole branch
        // before the next sibling. A nonzero PID that matches never yields an empty object, so an
        // empty one can serve as "not in this branch".
        if (node.value(QStringLiteral("pid")).toInteger() == pid)
            return node;
        const QJsonObject inner = findNode(node.value(QStringLiteral("children")).toArray(), pid);
        if (!inner.isEmpty())
            return inner;
    }
    return QJsonObject();
}

// Counts each node plus everything below it: a process with one child and one grandchild gives 3.
// A process hung into the tree twice would be counted twice, which is what the comparison with the
// tool's total relies on.
int countNodes(const QJsonArray &nodes)
{
    int count = 0;
    for (const QJsonValue &value : nodes)
        count += 1 + countNodes(value.toObject().value(QStringLiteral("children")).toArray());
    return count;
}

QString ownName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString helperName()
{
    return QFileInfo(krtest::helperProgram()).fileName();
}

// Builds the dispatcher's complete error text around a service's message. Both markers are filled
// in one pass, so a percent sign inside the message stays as it is.
QString failureText(const char *tool, const QString &message)
{
    return QStringLiteral("Tool '%1' failed: %2").arg(QLatin1String(tool), message);
}

// The same text is expected for every bad port, whether it is absent, of the wrong type or out of
// range.
const QString kPortMessage = QStringLiteral("参数 port 缺失或非法 — 必须是 1-65535 的整数");

// The endpoint listing leaves out a table that grew between its size probe and its read, so
// under parallel load a listing can miss sockets of this test: call again, a bounded number of
// times, until the reply shows what the test set up.
krtest::ToolReply callUntil(McpServer &server, const QString &tool, const QJsonValue &arguments,
                            const std::function<bool(const QJsonObject &)> &ready)
{
    krtest::ToolReply reply;
    // With 50 ms after each unsuccessful attempt, the waiting adds up to about a second at most,
    // on top of the calls themselves.
    for (int attempt = 0; attempt < 20; ++attempt) {
        reply = krtest::callTool(server, tool, arguments);
        // An error reply ends the loop at once, so a real failure reaches the caller instead of
        // being retried away. If no attempt succeeds, the last reply is returned, and the caller's
        // checks fail on what was really listed.
        if (reply.isError || ready(reply.object))
            break;
        QTest::qWait(50);
    }
    return reply;
}

} // namespace

// All tests share one server and, through it, the process-wide services behind the tools. What one
// test leaves there, the CPU baseline and the cached signatures, is still there for the next, so
// the order of the slots matters.
class TestProcessTools : public QObject
{
    Q_OBJECT

    McpServer m_server;

private slots:
    void initTestCase() { registerKelvoRanthTools(m_server); }

    // Also drops failures that a test armed but did not use up, as the eight per function in
    // unreadableTablesAreNoFailure may be.
    void cleanup() { standin::clearFaults(); }

    // Must stay the first test: it needs a process service without a baseline.
    void listProcessesPrimesTheFirstListing()
    {
        QElapsedTimer timer;
        timer.start();
        const krtest::ToolReply first = krtest::callTool(m_server, QStringLiteral("list_processes"));
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(!first.isError, qPrintable(first.text));
        // A CPU share is the difference between two listings, so the first call has to pause
        // between them. Only the lower limit is checked, because a loaded machine may take much
        // longer.
        QVERIFY2(elapsed >= 500, qPrintable(QString::number(elapsed)));

        const QJsonArray processes = first.object.value(QStringLiteral("processes")).toArray();
        QCOMPARE(first.object.value(QStringLiteral("total")).toInt(), processes.size());
        // The test's own process is the one entry that is certain to exist and to be readable, so
        // the detailed checks are made on it.
        const QJsonObject self = findProcess(processes, QCoreApplication::applicationPid());
        QVERIFY(!self.isEmpty());
        QCOMPARE(self.keys(), (QStringList{"cpu_display", "cpu_percent", "exe_path", "memory_bytes", "memory_display",
                                           "name", "parent_pid", "pid", "signature"}));
        QCOMPARE(self.value("name").toString(), ownName());
        // Canonical paths are compared because the tool and Qt may write the same file
        // differently, for example with other separators. An empty exe_path stays empty and fails.
        QCOMPARE(QFileInfo(self.value("exe_path").toString()).canonicalFilePath(),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        // The priming listing gives this process a real share even on the first call.
        const double cpu = self.value("cpu_percent").toDouble();
        // Rules out the negative value that marks an unknown share, and a share above 100 on a
        // machine with several cores.
        QVERIFY2(cpu >= 0.0 && cpu <= 100.0, qPrintable(QString::number(cpu)));
        // Rebuilt from the number in the same reply, with one decimal: 12.34 has to appear as
        // 12.3%.
        QCOMPARE(self.value("cpu_display").toString(), QString::number(cpu, 'f', 1) + QLatin1Char('%'));
        QVERIFY(self.value("memory_bytes").toInteger() > 0);
        // Accepts whole megabytes or one decimal, so 85 MB and 85.3 MB pass while 85.25 MB and
        // 1.20 GB do not.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+(\\.\\d)? MB$"))
                    .match(self.value("memory_display").toString())
                    .hasMatch());
        // No signature has been verified in this run yet, so even the test's own image shows the
        // dash.
        QCOMPARE(self.value("signature").toString(), QStringLiteral("—"));
        // Processes that could not be read must show a dash and not a made-up 0. The rule is
        // checked in this direction only, and on a machine where everything is readable neither
        // condition applies.
        for (const QJsonValue &value : processes) {
            const QJsonObject process = value.toObject();
            if (process.value("cpu_percent").toDouble() < 0)
                QCOMPARE(process.value("cpu_display").toString(), QStringLiteral("—"));
            if (process.value("memory_bytes").toInteger() == 0)
                QCOMPARE(process.value("memory_display").toString(), QStringLiteral("—"));
        }
        const QJsonObject summary = first.object.value(QStringLiteral("signature_summary")).toObject();
        QCOMPARE(summary.value("note").toString(),
                 QStringLiteral("签名仅返回 panel/MCP 已查询过的缓存值;KelvoRanth GUI 里点「验签可见行」会触发实际 "
                                "WinVerifyTrust"));

        // The failure is armed for a single snapshot. If this call still made a priming listing,
        // that one would take the failure and be discarded, and the real listing would succeed; an
        // error reply therefore proves that only one listing was made.
        if (standin::available()) {
            // With a baseline in place the next call lists exactly once: a failing snapshot is
            // not hidden behind a discarded priming listing.
            standin::failNext("CreateToolhelp32Snapshot", ERROR_ACCESS_DENIED, 1);
            const krtest::ToolReply second = krtest::callTool(m_server, QStringLiteral("list_processes"));
            QVERIFY(second.isError);
            QCOMPARE(second.text,
                     failureText("list_processes", QStringLiteral("CreateToolhelp32Snapshot 失败 (lastError=5)")));
        }
    }

    void listProcessesReportsCachedSignaturesOnly()
    {
        KR_REQUIRE_STANDIN();
        QProcess helper;
        // The helper sleeps for 30 seconds, long enough to be present in both listings below.
        helper.start(krtest::helperProgram(), {QStringLiteral("sleep"), QStringLiteral("30000")});
        QVERIFY(helper.waitForStarted(10000));
        // The helper's image is trusted, this test's own is unsigned; both verdicts are cached.
        QVERIFY(standin::setSignature(krtest::helperProgram(), 0, QStringLiteral("KelvoRanth 测试签名")));
        SignatureService &signatures = Singleton<SignatureService>::instance();
        // Cleared after the helper's signature is set up, so that no earlier verdict survives. The
        // verify() that follows then leaves exactly one cached verdict, which the counts further
        // down rely on.
        signatures.clearCache();
        QCOMPARE(signatures.verify(krtest::helperProgram()), SignatureStatus::Trusted);
        const QString ownPath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        // The count is taken after the helper has been verified. If it is unchanged after the
        // listing, the tool answered from the cache and checked no file itself.
        const int checksBefore = standin::signatureChecks();

        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("list_processes"));
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(standin::signatureChecks(), checksBefore);
        const QJsonArray processes = reply.object.value(QStringLiteral("processes")).toArray();
        const QJsonObject helperProcess = findProcess(processes, helper.processId());
        QCOMPARE(helperProcess.value("signature").toString(), QStringLiteral("已签名 ✓"));
        // Not verified yet: shown as not checked and left out of the counts.
        QCOMPARE(findProcess(processes, QCoreApplication::applicationPid()).value("signature").toString(),
                 QStringLiteral("—"));
        // Other processes may run the same helper image and share its verdict, so the expected
        // number is counted from the rows and not fixed at 1.
        int trustedShown = 0;
        for (const QJsonValue &value : processes)
            trustedShown += value.toObject().value("signature").toString() == QStringLiteral("已签名 ✓");
        const QJsonObject summary = reply.object.value(QStringLiteral("signature_summary")).toObject();
        QCOMPARE(summary.value("trusted_cached").toInt(), trustedShown);
        QVERIFY(trustedShown >= 1);
        // The only verdict cached so far is the helper's trusted one.
        QCOMPARE(summary.value("unsigned_cached").toInt(), 0);

        // Verifying the test's own image adds a second verdict. The next listing has to show it
        // without any other step, which proves that the cache is read again on each call.
        QCOMPARE(signatures.verify(ownPath), SignatureStatus::Unsigned);
        const krtest::ToolReply after = krtest::callTool(m_server, QStringLiteral("list_processes"));
        const QJsonObject self =
            findProcess(after.object.value("processes").toArray(), QCoreApplication::applicationPid());
        QCOMPARE(self.value("signature").toString(), QStringLiteral("未签名"));
        QVERIFY(after.object.value("signature_summary").toObject().value("unsigned_cached").toInt() >= 1);
        // Ends the helper long before its 30 seconds are over. If a check above returns early, the
        // QProcess destructor kills it instead.
        helper.kill();
        helper.waitForFinished(5000);
    }

    void processToolsFailWithTheListingText_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        // The two functions fail at different stages of a listing, and the codes vary between the
        // rows, so a message with a fixed number would not pass them all.
        QTest::newRow("list_processes, no snapshot")
            << "list_processes"
            << "CreateToolhelp32Snapshot" << 5 << "CreateToolhelp32Snapshot 失败 (lastError=5)";
        QTest::newRow("list_processes, first entry unreadable")
            << "list_processes"
            << "Process32FirstW" << 31 << "Process32FirstW 失败 (lastError=31)";
        QTest::newRow("get_process_tree, no snapshot")
            << "get_process_tree"
            << "CreateToolhelp32Snapshot" << 8 << "CreateToolhelp32Snapshot 失败 (lastError=8)";
        QTest::newRow("get_process_tree, first entry unreadable")
            << "get_process_tree"
            << "Process32FirstW" << 5 << "Process32FirstW 失败 (lastError=5)";
    }

    void processToolsFailWithTheListingText()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, tool);
        QFETCH(QString, function);
        QFETCH(int, error);
        QFETCH(QString, message);
        // One failure is enough only because listProcessesPrimesTheFirstListing has already left a
        // baseline. Without one, a discarded priming listing could use it up and list_processes
        // would succeed.
        standin::failNext(function.toLatin1().constData(), static_cast<DWORD>(error), 1);
        const krtest::ToolReply reply = krtest::callTool(m_server, tool);
        QVERIFY(reply.isError);
        QCOMPARE(reply.text, failureText(tool.toLatin1().constData(), message));
        // The server goes on serving.
        QVERIFY(!krtest::callTool(m_server, tool).isError);
    }

    // The helper started here launches a further helper and prints that one's PID, which gives a
    // known chain of three: this test, its child and its grandchild. The test takes the tree while
    // all three are alive and then looks for the chain in it.
    void processTreeNestsChildren()
    {
        QProcess parent;
        parent.start(krtest::helperProgram(), {QStringLiteral("parent-of")});
        QVERIFY(parent.waitForStarted(10000));
        QVERIFY(parent.waitForReadyRead(10000));
        // toLongLong() returns 0 for a text that is not a number, so the check below also catches
        // unexpected output.
        const qint64 grandchild = parent.readLine().trimmed().toLongLong();
        QVERIFY(grandchild > 0);
        const qint64 child = parent.processId();

        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("get_process_tree"));
        // Closing its input is what lets the helper finish. This comes before the reply is
        // checked, so a failed check does not leave the processes running.
        parent.closeWriteChannel();
        QVERIFY(parent.waitForFinished(10000));
        QVERIFY2(!reply.isError, qPrintable(reply.text));

        const QJsonArray roots = reply.object.value(QStringLiteral("roots")).toArray();
        QCOMPARE(reply.object.keys(), (QStringList{"roots", "total"}));
        // Without loops among the recorded parents every process appears exactly once.
        QCOMPARE(countNodes(roots), reply.object.value(QStringLiteral("total")).toInt());

        // Where this test sits depends on what started it, so it is searched for in the whole
        // tree. The next searches begin at the children of the node just found, which proves the
        // nesting and not just the presence.
        const QJsonObject self = findNode(roots, QCoreApplication::applicationPid());
        QCOMPARE(self.value("name").toString(), ownName());
        const QJsonObject childNode = findNode(self.value("children").toArray(), child);
        QCOMPARE(childNode.value("name").toString(), helperName());
        // (On Windows a console helper may also have its console host below it.)
        const QJsonObject grandchildNode = findNode(childNode.value("children").toArray(), grandchild);
        // A leaf carries its PID and name and nothing else.
        QCOMPARE(grandchildNode, (QJsonObject{{"pid", grandchild}, {"name", helperName()}}));
    }

    void portOwnersOfRealSockets_data() { krtest::addIntegerFormRows(); }

    void portOwnersOfRealSockets()
    {
        QFETCH(QString, form);
        QTcpServer server;
        // Port 0 lets the system choose a free port, so tests running in parallel do not compete
        // for a fixed one.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        std::vector<QTcpSocket *> accepted;
        // Two connections, so that the port has several rows of the same kind and a reply that
        // keeps only one of them is noticed.
        for (int i = 0; i < 2; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(clients.back()->waitForConnected(5000));
            // The connection may already have been taken in while the client was waiting. Waiting
            // for a new one would then run into the timeout, so the pending ones are asked for
            // first.
            QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
            accepted.push_back(server.nextPendingConnection());
        }
        // UDP ports are a space of their own; the same number is usually free there.
        QUdpSocket udp;
        // Another program may hold the number for UDP. The test then goes on without that row, and
        // withUdp adjusts the expected counts.
        const bool withUdp = udp.bind(QHostAddress::LocalHost, port);

        const QJsonValue portValue = krtest::integerInForm(port, form);
        // One listener and two accepted ends make 3 rows, and the UDP socket makes 4.
        const int expected = withUdp ? 4 : 3;
        // Waits for at least this many rows, not exactly this many, because rows of other programs
        // may be among them. The exact count is made after they have been filtered out.
        const krtest::ToolReply reply =
            callUntil(m_server, QStringLiteral("find_process_by_port"), QJsonObject{{"port", portValue}},
                      [&](const QJsonObject &result) { return result.value("matches").toInt() >= expected; });
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        QCOMPARE(reply.object.value("port").toInt(), static_cast<int>(port));
        // The listener and the two accepted ends; the clients' ends only have it as remote port.
        // Rows of others are listed too and left out here: a socket of another program on the
        // same number over IPv6, and the closing rows (TIME_WAIT and the like) of an earlier
        // connection of another program that had this number, which Qt's listener may take
        // over while they last. (Under Wine no row names its process, so they are told apart
        // by address and state.)
        const QString local = QStringLiteral("127.0.0.1:%1").arg(port);
        const QJsonArray listed = reply.object.value("connections").toArray();
        QCOMPARE(reply.object.value("matches").toInt(), listed.size());
        // The states the test's own rows can have: listening, established, and the dash that UDP
        // shows because it has no connection state.
        const QStringList ourStates{QStringLiteral("监听中"), QStringLiteral("已建立"), QStringLiteral("—")};
        QJsonArray connections;
        for (const QJsonValue &value : listed) {
            const QJsonObject row = value.toObject();
            if (row.value("ip_version").toString() == QLatin1String("IPv4") &&
                ourStates.contains(row.value("state").toString()))
                connections.append(value);
        }
        // On a mismatch the complete unfiltered list is printed, so that the row that is missing
        // or too many can be identified.
        QVERIFY2(connections.size() == expected, QJsonDocument(listed).toJson(QJsonDocument::Compact).constData());

        int listeners = 0;
        int established = 0;
        int udpRows = 0;
        for (const QJsonValue &value : connections) {
            const QJsonObject connection = value.toObject();
            QCOMPARE(connection.keys(),
                     (QStringList{"ip_version", "local", "pid", "process_name", "protocol", "remote", "state"}));
            // This also shows that the port is matched on the local side only: a client's end
            // would carry its own port here and the searched one under remote.
            QCOMPARE(connection.value("local").toString(), local);
            QCOMPARE(connection.value("ip_version").toString(), QStringLiteral("IPv4"));
            if (!krtest::runningUnderWine()) { // Wine's owner-PID tables report PID 0 for every endpoint
                QCOMPARE(connection.value("pid").toInteger(), QCoreApplication::applicationPid());
                QCOMPARE(connection.value("process_name").toString(), ownName());
            }
            const QString state = connection.value("state").toString();
            if (connection.value("protocol").toString() == QLatin1String("UDP")) {
                ++udpRows;
                QCOMPARE(state, QStringLiteral("—"));
                QCOMPARE(connection.value("remote").toString(), QStringLiteral("—"));
            } else if (state == QStringLiteral("监听中")) {
                ++listeners;
                QCOMPARE(connection.value("protocol").toString(), QStringLiteral("TCP"));
                QCOMPARE(connection.value("remote").toString(), QStringLiteral("—"));
            } else {
                ++established;
                QCOMPARE(state, QStringLiteral("已建立"));
                QVERIFY(connection.value("remote").toString().startsWith(QStringLiteral("127.0.0.1:")));
                // The far end is on the same address but has the client's port, so equal texts
                // would mean that the local end was reported twice.
                QVERIFY(connection.value("remote").toString() != local);
            }
        }
        // The sum was right already; these three show how it is made up, so that a lost connection
        // cannot be made good by a second listener.
        QCOMPARE(listeners, 1);
        QCOMPARE(established, 2);
        QCOMPARE(udpRows, withUdp ? 1 : 0);
    }

    void portOnIpv6Loopback()
    {
        QTcpServer server;
        // A machine without IPv6 is no failure of the tool, so the test is skipped there.
        if (!server.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback on this machine");
        const krtest::ToolReply reply =
            callUntil(m_server, QStringLiteral("find_process_by_port"), QJsonObject{{"port", server.serverPort()}},
                      [](const QJsonObject &result) { return result.value("matches").toInt() >= 1; });
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // The number is ours on ::1 only: another program may hold the same number on an IPv4
        // address at the same time, and its row is rightly listed too.
        const QString local = QStringLiteral("[::1]:%1").arg(server.serverPort());
        QJsonArray ours;
        for (const QJsonValue &value : reply.object.value("connections").toArray()) {
            if (value.toObject().value("local").toString() == local)
                ours.append(value);
        }
        QCOMPARE(ours.size(), 1);
        const QJsonObject listener = ours.at(0).toObject();
        QCOMPARE(listener.value("ip_version").toString(), QStringLiteral("IPv6"));
        QCOMPARE(listener.value("state").toString(), QStringLiteral("监听中"));
    }

    void portWithoutOwner()
    {
        // Bind and release: the number is then very likely unused.
        quint16 port = 0;
        {
            // The inner block destroys the server, and that closes the port before the tool is
            // called. No connection was ever made to it, so no closing row is left behind either.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const krtest::ToolReply reply =
            krtest::callTool(m_server, QStringLiteral("find_process_by_port"), QJsonObject{{"port", port}});
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // A port nobody uses is a normal result: the number is repeated with 0 matches and an
        // empty array, and nothing else.
        QCOMPARE(reply.object, (QJsonObject{{"port", port}, {"matches", 0}, {"connections", QJsonArray()}}));
    }

    void badPortArguments_data()
    {
        QTest::addColumn<QJsonValue>("arguments");
        QTest::newRow("no arguments") << QJsonValue(QJsonValue::Undefined);
        // Has an arguments object, but with another member, so a number under the wrong name must
        // not be taken for the port.
        QTest::newRow("port absent") << QJsonValue(QJsonObject{{"pid", 80}});
        QTest::newRow("null") << QJsonValue(QJsonObject{{"port", QJsonValue::Null}});
        QTest::newRow("zero") << QJsonValue(QJsonObject{{"port", 0}});
        // Narrowed to 16 bits, -80 would become 65456, a valid port, and 65536 in the next row
        // would become 0. The range therefore has to be checked on the full number.
        QTest::newRow("negative") << QJsonValue(QJsonObject{{"port", -80}});
        QTest::newRow("above 65535") << QJsonValue(QJsonObject{{"port", 65536}});
        QTest::newRow("huge") << QJsonValue(QJsonObject{{"port", 1e15}});
        QTest::newRow("text") << QJsonValue(QJsonObject{{"port", "abc"}});
        // Must be refused as a wrong type, or as the 0 it might be converted to; the expected
        // message is the same for both.
        QTest::newRow("false") << QJsonValue(QJsonObject{{"port", false}});
        QTest::newRow("object") << QJsonValue(QJsonObject{{"port", QJsonObject{{"value", 80}}}});
    }

    void badPortArguments()
    {
        QFETCH(QJsonValue, arguments);
        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("find_process_by_port"), arguments);
        QVERIFY(reply.isError);
        QCOMPARE(reply.text, failureText("find_process_by_port", kPortMessage));
    }

    void connectionListCountsWhatItLists()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString local = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        // Asks for both the address and the state, so that a closing row of an older connection on
        // the same number is not taken for the listener.
        auto isOwnListener = [&local](const QJsonValue &value) {
            const QJsonObject connection = value.toObject();
            return connection.value("local").toString() == local &&
                   connection.value("state").toString() == QStringLiteral("监听中");
        };
        // The argument is one the tool does not read; sending it shows that unknown members do not
        // make the call fail.
        const krtest::ToolReply reply = callUntil(m_server, QStringLiteral("list_network_connections"),
                                                  QJsonObject{{"ignored", true}}, [&](const QJsonObject &result) {
                                                      const QJsonArray all = result.value("connections").toArray();
                                                      return std::any_of(all.begin(), all.end(), isOwnListener);
                                                  });
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        const QJsonArray connections = reply.object.value("connections").toArray();
        // callUntil() also returns when its attempts have run out, so the condition is checked
        // once more on the reply that is used.
        QVERIFY(std::any_of(connections.begin(), connections.end(), isOwnListener));
        int tcp = 0;
        int udp = 0;
        int ipv6 = 0;
        for (const QJsonValue &value : connections) {
            const QJsonObject connection = value.toObject();
            // Whatever is not TCP is counted as UDP, so the two counts add up to the total. IPv6
            // cuts across both: an IPv6 listener counts once under tcp and once under ipv6.
            const bool isTcp = connection.value("protocol").toString() == QLatin1String("TCP");
            tcp += isTcp;
            udp += !isTcp;
            ipv6 += connection.value("ip_version").toString() == QLatin1String("IPv6");
        }
        QCOMPARE(reply.object.value("total").toInt(), connections.size());
        QCOMPARE(reply.object.value("tcp_count").toInt(), tcp);
        QCOMPARE(reply.object.value("udp_count").toInt(), udp);
        QCOMPARE(reply.object.value("ipv6_count").toInt(), ipv6);
    }

    void unreadableTablesAreNoFailure()
    {
        KR_REQUIRE_STANDIN();
        // Eight failures for each function, so that a listing which calls it several times, for
        // the size probe and the read of more than one table, does not get through to a working
        // call.
        standin::failNext("GetExtendedTcpTable", ERROR_NOT_SUPPORTED, 8);
        standin::failNext("GetExtendedUdpTable", ERROR_NOT_SUPPORTED, 8);
        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("list_network_connections"));
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // Unlike the process and service tools, which pass on the failure text, this one leaves
        // out tables it cannot read; with all of them gone the reply is a complete object of
        // zeros.
        QCOMPARE(
            reply.object,
            (QJsonObject{
                {"total", 0}, {"tcp_count", 0}, {"udp_count", 0}, {"ipv6_count", 0}, {"connections", QJsonArray()}}));
    }
};

// Provides the QCoreApplication whose path and PID identify this test's own process in the
// listings, without needing a GUI.
QTEST_GUILESS_MAIN(TestProcessTools)
#include "tst_processtools.moc"
