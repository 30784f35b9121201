// The consent client against a consent server of the test's own: the answers it believes,
// the refusals it makes up itself (no server, a stranger serving the channel, no reply, a
// closed connection), reply lines in pieces, and the request line's encoding and decoding.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "consenttestserver.h"
#include "mcp/consentclient.h"

using namespace kelvoranth;

namespace {

consent::Request sampleRequest()
{
    return consent::Request{QStringLiteral("kill_process"), QStringLiteral("结束进程"),
                            QStringLiteral("AI 请求强制结束进程「a%2b.exe」(PID 42)"),
                            QStringLiteral("第一行\n第二行 \"引号\" \\ 反斜杠\t制表"), QStringLiteral("理由 %1")};
}

} // namespace

class TestConsent : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        consent::testing::setDesktopProgram(QString());
        consent::testing::setReplyWaitMs(0);
    }

    void answersOfTheDesktopProgram_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("message");
        QTest::newRow("granted") << "grant" << true << "";
        QTest::newRow("granted without message") << "grant-bare" << true << "";
        QTest::newRow("refused with message") << "refuse 用户拒绝了此操作" << false << "用户拒绝了此操作";
        QTest::newRow("refused without message") << "refuse-bare" << false << "";
        QTest::newRow("granted as a string") << "granted-as-text" << false << "";
        QTest::newRow("not a JSON object") << "garbage" << false << "";
        QTest::newRow("reply in pieces, then more") << "split" << true << "";
    }
    void answersOfTheDesktopProgram()
    {
        QFETCH(QString, mode);
        QFETCH(bool, granted);
        QFETCH(QString, message);
        krtest::ConsentTestServer server;
        QVERIFY(server.start(mode));
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QCOMPARE(decision.granted, granted);
        QCOMPARE(decision.message, message);
        QCOMPARE(server.requestLines().size(), 1);
    }

    // The request arrives as one line whatever its fields hold, and decodes to itself.
    void requestArrivesIntact()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start());
        const consent::Request sent = sampleRequest();
        QVERIFY(consent::requestConsent(sent).granted);
        const QList<QByteArray> lines = server.requestLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), consent::encodeRequest(sent));
        const consent::Request received = server.requests().first();
        QCOMPARE(received.action, sent.action);
        QCOMPARE(received.title, sent.title);
        QCOMPARE(received.summary, sent.summary);
        QCOMPARE(received.detail, sent.detail);
        QCOMPARE(received.reason, sent.reason);
    }

    void noDesktopProgram()
    {
        QElapsedTimer timer;
        timer.start();
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, consent::notRunningMessage());
        QVERIFY(decision.message.startsWith(QStringLiteral("KelvoRanth 主程序未运行 — ")));
        QVERIFY(timer.elapsed() < 5000);
    }

    // Whoever else serves the channel hears nothing and is not believed.
    void strangerServingTheChannel()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start(QStringLiteral("grant")));
        consent::testing::setDesktopProgram(QCoreApplication::applicationFilePath());
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, consent::notRunningMessage());
        QVERIFY(server.requestLines().isEmpty());

        // Without any test override the desktop program is kelvo-ranth beside this program.
        consent::testing::setDesktopProgram(QString());
        QCOMPARE(consent::requestConsent(sampleRequest()).message, consent::notRunningMessage());
        QVERIFY(server.requestLines().isEmpty());
    }

    void serverNeverAnswers()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start(QStringLiteral("silent")));
        consent::testing::setReplyWaitMs(400);
        QElapsedTimer timer;
        timer.start();
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, QStringLiteral("用户授权超时 — 已默认拒绝。"));
        QVERIFY(timer.elapsed() >= 350);
        QVERIFY(timer.elapsed() < 10000);
    }

    // A closed connection ends the wait at once, not after the reply limit.
    void serverClosesWithoutReply()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start(QStringLiteral("close")));
        QElapsedTimer timer;
        timer.start();
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, consent::timedOutMessage());
        QVERIFY(timer.elapsed() < 10000);
    }

    void decodeRequest_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("fields");
        const QStringList empty(5, QString());
        QTest::newRow("empty line") << QByteArray() << empty;
        QTest::newRow("array") << QByteArray("[\"a\"]") << empty;
        QTest::newRow("not JSON") << QByteArray("action=kill") << empty;
        QTest::newRow("non-string members")
            << QByteArray(R"({"action":1,"title":null,"summary":true,"detail":["x"],"reason":{}})") << empty;
        QTest::newRow("some members") << QByteArray(R"({"action":"clean_junk","reason":"空间不足","extra":"ignored"})")
                                      << QStringList{QStringLiteral("clean_junk"), QString(), QString(), QString(),
                                                     QStringLiteral("空间不足")};
    }
    void decodeRequest()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, fields);
        const consent::Request request = consent::decodeRequest(line);
        QCOMPARE((QStringList{request.action, request.title, request.summary, request.detail, request.reason}), fields);
    }

    void encodeRequestWritesAllFiveMembers()
    {
        const QByteArray line = consent::encodeRequest(consent::Request{});
        QCOMPARE(line, QByteArray(R"({"action":"","detail":"","reason":"","summary":"","title":""})"));
    }
};

QTEST_MAIN(TestConsent)
#include "tst_consent.moc"
