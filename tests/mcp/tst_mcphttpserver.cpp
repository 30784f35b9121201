// The HTTP transport on real sockets: the test server program on a loopback port (status
// lines, event streams, split requests, the connection timer, clients that go away, clients
// that never read their answer, floods without a token, too many connections), and the
// listening rules of McpHttpServer itself.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include "httpflood.h"
#include "mcp/mcphttpserver.h"
#include "mcp/mcpserver.h"
#include "processmemory.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

const QByteArray kToken = "process-test-token";

QByteArray post(const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
{
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
           "\r\nContent-Type: application/json\r\n" + extraHeaders +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray statusLine(const QByteArray &response)
{
    return response.left(response.indexOf("\r\n"));
}
QByteArray bodyOf(const QByteArray &response)
{
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

constexpr quint64 MiB = 1024 * 1024;

// The test server program, started on a free loopback port; `log` receives its standard error.
bool startServer(QProcess &server, quint16 &port, QByteArray *log = nullptr)
{
    // Log lines go to standard error even where no console is attached (Windows).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_FORCE_STDERR_LOGGING", "1");
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(KR_MCP_TESTSERVER), {"http", "  " + QString::fromLatin1(kToken) + "\n"});
    if (!server.waitForStarted(5000))
        return false;
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    while (!line.endsWith('\n') && timer.elapsed() < 10000) {
        server.waitForReadyRead(100);
        line += server.readAllStandardOutput();
    }
    if (!line.startsWith("port "))
        return false;
    port = static_cast<quint16>(line.mid(5).trimmed().toUInt());
    if (log)
        *log += server.readAllStandardError();
    return port != 0;
}

void stopServer(QProcess &server)
{
    server.kill();
    server.waitForFinished(5000);
}

// A sanitizer build does not give back what it freed as a plain one does: AddressSanitizer
// keeps freed blocks in quarantine (256 MiB by default) to catch late uses, and
// ThreadSanitizer keeps the shadow memory of every block it has seen.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KR_TEST_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KR_TEST_SANITIZER 1
#endif
#endif
#ifdef KR_TEST_SANITIZER
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

// The last check of a case: the memory a load held has been given back.
#define VERIFY_MEMORY_GIVEN_BACK(expression, timeoutMs)                                                                \
    if (kSanitizer)                                                                                                    \
        QSKIP("a sanitizer build keeps freed memory: whether it is given back is checked without it");                 \
    QTRY_VERIFY_WITH_TIMEOUT(expression, timeoutMs)

// What the system counts of a process's memory; skipped where it cannot be read.
#define MEMORY_OF(pid, memory)                                                                                         \
    const krtest::ProcessMemory memory = krtest::processMemory(pid);                                                   \
    if ((memory).current == 0)                                                                                         \
        QSKIP("the server's memory cannot be read here");

} // namespace

class TestMcpHttpServer : public QObject
{
    Q_OBJECT

    QProcess server;
    quint16 port = 0;

    // Sends `bytes` in the given pieces and reads until the server closes (bounded).
    QByteArray exchange(const QList<QByteArray> &pieces, int pauseMs = 0, int timeoutMs = 10000)
    {
        return exchange(port, pieces, pauseMs, timeoutMs);
    }

    static QByteArray exchange(quint16 port, const QList<QByteArray> &pieces, int pauseMs = 0, int timeoutMs = 10000)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return "connect failed: " + socket.errorString().toUtf8();
        for (const QByteArray &piece : pieces) {
            socket.write(piece);
            socket.waitForBytesWritten(5000);
            if (pauseMs > 0)
                QTest::qWait(pauseMs);
        }
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
            socket.waitForReadyRead(100);
            received += socket.readAll();
        }
        received += socket.readAll();
        return received;
    }

    QByteArray exchange(const QByteArray &bytes) { return exchange(QList<QByteArray>{bytes}); }
    static QByteArray exchange(quint16 port, const QByteArray &bytes)
    {
        return exchange(port, QList<QByteArray>{bytes});
    }

private slots:
    void initTestCase()
    {
        QByteArray log;
        QVERIFY(startServer(server, port, &log));
        // Standard error is a pipe of its own and may lag behind standard output.
        const QByteArray expectedLog =
            "[McpHttpServer] listening on \"127.0.0.1\":" + QByteArray::number(port) + " (MCP Streamable HTTP, POST /)";
        QElapsedTimer timer;
        timer.start();
        while (!log.contains(expectedLog) && timer.elapsed() < 5000) {
            QTest::qWait(20);
            log += server.readAllStandardError();
        }
        QVERIFY2(log.contains(expectedLog), log.constData());
    }

    void cleanupTestCase() { stopServer(server); }

    void statusLines_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("wrong token (sent trimmed)")
            << QByteArray("POST / HTTP/1.1\r\nAuthorization: Bearer  " + kToken + "\r\nContent-Length: 2\r\n\r\n{}")
            << QByteArray("HTTP/1.1 401 Unauthorized");
        QTest::newRow("foreign origin") << post(R"({"id":1,"method":"ping"})", "Origin: http://localhost.evil.test\r\n")
                                        << QByteArray("HTTP/1.1 403 Forbidden");
        QTest::newRow("GET") << QByteArray("GET / HTTP/1.1\r\nAccept: text/event-stream\r\n\r\n")
                             << QByteArray("HTTP/1.1 405 Method Not Allowed");
        QTest::newRow("other path") << QByteArray("POST /mcp HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                                    << QByteArray("HTTP/1.1 404 Not Found");
        QTest::newRow("malformed request line")
            << QByteArray("POST /\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("body above 1 MiB, before it is sent")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n")
            << QByteArray("HTTP/1.1 413 Payload Too Large");
        QTest::newRow("head above 64 KiB")
            << QByteArray("POST / HTTP/1.1\r\nX-Filler: " + QByteArray(70000, 'a') + "\r\n\r\n")
            << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
        // Decided on the head: neither the 5 s timer nor a body is waited for.
        QTest::newRow("wrong token, body never sent")
            << QByteArray("POST / HTTP/1.1\r\nAuthorization: Bearer wrong\r\nContent-Length: 1000\r\n\r\n")
            << QByteArray("HTTP/1.1 401 Unauthorized");
        QTest::newRow("no token, body never sent") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n")
                                                   << QByteArray("HTTP/1.1 401 Unauthorized");
        QTest::newRow("foreign origin, body never sent")
            << QByteArray("POST / HTTP/1.1\r\nOrigin: http://evil.test\r\nContent-Length: 10\r\n\r\n")
            << QByteArray("HTTP/1.1 403 Forbidden");
        // The body's length must be beyond doubt: refused on the head, no body awaited.
        QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nAuthorization: Bearer " + kToken +
                                                       "\r\nContent-Length: -5\r\n\r\n")
                                         << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nAuthorization: Bearer " + kToken +
                                                   "\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}")
                                     << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("notification") << post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})")
                                      << QByteArray("HTTP/1.1 202 Accepted");
        QTest::newRow("ping") << post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") << QByteArray("HTTP/1.1 200 OK");
    }

    void statusLines()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        // A connection whose time runs out is aborted without a word, so any status line at
        // all was decided before the timer.
        const QByteArray response = exchange(request);
        QCOMPARE(statusLine(response), status);
        if (status.contains("401"))
            QVERIFY(response.contains("\r\nWWW-Authenticate: Bearer realm=\"mcp\"\r\n\r\n"));
        if (status.contains("405"))
            QVERIFY(response.contains("\r\nAllow: POST, OPTIONS\r\n"));
    }

    void jsonAnswer()
    {
        const QByteArray response = exchange(post(
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"fail","arguments":{"message":"坏了"}}})"));
        QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(
            bodyOf(response),
            QByteArray(
                R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"Tool 'fail' failed: 坏了","type":"text"}],"isError":true}})"));
    }

    // A batch, however long, is answered once with an error its sender can read, and none of
    // its requests runs.
    void batchAnswer()
    {
        QByteArray batch = "[";
        for (int i = 0; i < 10000; ++i)
            batch += (i ? "," : "") + QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i) +
                     R"(,"method":"ping"})";
        batch += "]";
        const QByteArray response = exchange(post(batch));
        QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 400 Bad Request"));
        QCOMPARE(
            bodyOf(response),
            QByteArray(
                R"({"error":{"code":-32600,"message":"Invalid Request: batch requests are not supported"},"id":null,"jsonrpc":"2.0"})"));
    }

    void eventStreamAnswer()
    {
        const QByteArray response = exchange(post(
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"progress","arguments":{"steps":3}}})",
            "Accept: application/json, text/event-stream\r\nOrigin: http://localhost:6274\r\n"));
        QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(response.contains("\r\nContent-Type: text/event-stream; charset=utf-8\r\n"));
        QVERIFY(response.contains("\r\nAccess-Control-Allow-Origin: http://localhost:6274\r\n"));
        const QByteArray expected("event: progress\ndata: {\"step\":1,\"total\":3}\n\n"
                                  "event: progress\ndata: {\"step\":2,\"total\":3}\n\n"
                                  "event: progress\ndata: {\"step\":3,\"total\":3}\n\n"
                                  "event: message\n"
                                  "data: {\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n    "
                                  "\\\"steps\\\": 3\\n}\\n\",\"type\":\"text\"}],\"isError\":false}}"
                                  "\n\n");
        QCOMPARE(bodyOf(response), expected);
    }

    void requestInSeveralSegments()
    {
        const QByteArray whole = post(R"({"jsonrpc":"2.0","id":"seg","method":"ping"})");
        const QList<QByteArray> pieces{whole.left(10), whole.mid(10, 40), whole.mid(50, whole.size() - 55),
                                       whole.right(5)};
        const QByteArray response = exchange(pieces, 30);
        QCOMPARE(bodyOf(response), QByteArray(R"({"id":"seg","jsonrpc":"2.0","result":{}})"));
    }

    void onlyTheFirstOfTwoRequestsIsAnswered()
    {
        const QByteArray first = post(R"({"id":1,"method":"ping"})");
        const QByteArray second = post(R"({"id":2,"method":"ping"})");
        // Once together, once with the second arriving after the first was answered.
        QByteArray response = exchange(first + second);
        QCOMPARE(response.count("HTTP/1.1 "), 1);
        QCOMPARE(bodyOf(response), QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{}})"));
        response = exchange(QList<QByteArray>{first, second}, 50);
        QCOMPARE(response.count("HTTP/1.1 "), 1);
    }

    void silentConnectionIsAbortedAfterFiveSeconds()
    {
        QTcpSocket socket;
        QElapsedTimer timer;
        timer.start();
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(5000));
        // With the token, so the head passes and the body is waited for.
        socket.write("POST / HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\nContent-Length: 100\r\n\r\n{");
        QVERIFY(socket.waitForBytesWritten(5000));
        QByteArray received;
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 9000) {
            socket.waitForReadyRead(100);
            received += socket.readAll();
        }
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(received.isEmpty());
        QVERIFY2(timer.elapsed() >= 4500, QByteArray::number(timer.elapsed()).constData());
    }

    void clientGoneDuringToolRun()
    {
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket.waitForConnected(5000));
            socket.write(post(R"({"id":1,"method":"tools/call","params":{"name":"sleep","arguments":{"ms":300}}})",
                              "Accept: text/event-stream\r\n"));
            QVERIFY(socket.waitForBytesWritten(5000));
            socket.abort();
        }
        // The server finished the tool, wrote into a dead connection and is still serving.
        QCOMPARE(bodyOf(exchange(post(R"({"id":3,"method":"ping"})"))),
                 QByteArray(R"({"id":3,"jsonrpc":"2.0","result":{}})"));
        QCOMPARE(server.state(), QProcess::Running);
    }

    // Clients that ask for a large answer and never read it: each connection is aborted once
    // the drain limit has passed, and the memory its answer held is given back. (The server
    // runs in this process, so its connections can be counted.)
    void nonReadingClientsAreClosed()
    {
        constexpr int clients = 8;
        constexpr qint64 answerBytes = 8 * MiB;
        // The answers are made one after the other on the server's thread; all of them must be
        // waiting before the drain limit of the first has passed. Under Wine a large heap block
        // grows by copying into fresh pages, which makes one such answer cost seconds.
        if (krtest::runningUnderWine()) {
            QElapsedTimer made;
            made.start();
            const QByteArray json =
                QJsonDocument(QJsonObject{{"text", QString(int(answerBytes), QLatin1Char('x'))}}).toJson();
            const qint64 ms = made.elapsed();
            if (ms * clients > McpHttpServer::DrainTimeoutMs / 2)
                QSKIP(
                    qPrintable(QStringLiteral("Wine: the JSON of one %1 MiB answer took %2 ms here (large heap blocks "
                                              "grow by copying into fresh pages), so %3 answers made one after the "
                                              "other outlast the drain limit of the first")
                                   .arg(answerBytes / MiB)
                                   .arg(ms)
                                   .arg(clients)));
        }

        McpServer mcp;
        mcp.registerTool("big", "a text of the given size", QJsonObject(),
                         [](const QJsonObject &arguments, const McpServer::ProgressCallback &) {
                             return QJsonObject{{"text", QString(arguments.value("bytes").toInt(), QLatin1Char('x'))}};
                         });
        McpHttpServer http(&mcp);
        http.setBearerToken(QString::fromLatin1(kToken));
        const quint16 serverPort = http.start(0, QHostAddress(QHostAddress::LocalHost));
        QVERIFY(serverPort != 0);
        MEMORY_OF(QCoreApplication::applicationPid(), start);

        krtest::NonReadingClients nonReading;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(nonReading.open(serverPort, clients, krtest::bigAnswerRequest(1, answerBytes, kToken)));
        QTRY_COMPARE_WITH_TIMEOUT(http.openConnections(), clients, 10000);
        // The answers are made one after the other and wait in the server's queues, far more than
        // the system's socket buffers take, until the drain limit ends each connection.
        QTRY_COMPARE_WITH_TIMEOUT(http.openConnections(), 0, clients * 5000 + McpHttpServer::DrainTimeoutMs + 10000);
        QVERIFY2(timer.elapsed() > McpHttpServer::DrainTimeoutMs - 1000,
                 QByteArray::number(timer.elapsed()).constData());

        // Every connection has ended, none with its whole answer.
        const std::vector<qint64> received = nonReading.read(3000);
        for (const qint64 bytes : received) {
            QVERIFY2(bytes >= 0, "a connection is still open");
            QVERIFY2(bytes < answerBytes, QByteArray::number(bytes).constData());
        }
        VERIFY_MEMORY_GIVEN_BACK(
            krtest::processMemory(QCoreApplication::applicationPid()).current < start.current + 16 * MiB, 5000);
    }

    // 2000 clients without a token, each sending a body of 1 MiB: every one is refused on its
    // head, and the server stays within 64 MiB of where it started, at the peak and after.
    void unauthenticatedFloodStaysBounded()
    {
        constexpr int flooders = 2000;
        // Natively the whole flood takes seconds. Under Wine clients refused in the middle of
        // their body may never learn that their connection ended: a sample of the same clients
        // against the shared server shows whether the flood can finish at all.
        if (krtest::runningUnderWine()) {
            constexpr int sample = 20;
            constexpr int sampleMs = 20000;
            const krtest::FloodResult few = krtest::floodUnauthenticated(port, sample, sample, 1024 * 1024, sampleMs);
            if (few.other != 0)
                QFAIL("a client without a token was served");
            const int finished = few.unauthorized + few.unavailable + few.cut;
            if (finished < sample)
                QSKIP(
                    qPrintable(QStringLiteral("Wine: of %1 clients sending 1 MiB each to a server that refuses them on "
                                              "the head, only %2 had seen their connection end after %3 s")
                                   .arg(sample)
                                   .arg(finished)
                                   .arg(sampleMs / 1000)));
        }

        QProcess fresh;
        quint16 freshPort = 0;
        QVERIFY(startServer(fresh, freshPort));
        auto stop = qScopeGuard([&fresh] { stopServer(fresh); });
        MEMORY_OF(fresh.processId(), start);

        const krtest::FloodResult flood = krtest::floodUnauthenticated(freshPort, flooders, flooders, 1024 * 1024);
        QCOMPARE(flood.unauthorized + flood.unavailable + flood.cut + flood.other, flooders);
        // Refused on the head (401), beyond the connection limit (503), or, when the machine is
        // too busy for a client to send its head in time, aborted; never served.
        QCOMPARE(flood.other, 0);

        // A sanitizer build holds freed blocks rather than reusing them, so the peak of an
        // instrumented server counts every request ever refused: checked without it.
        const krtest::ProcessMemory after = krtest::processMemory(fresh.processId());
        if (!kSanitizer)
            QVERIFY2(
                after.peak < start.current + 64 * MiB,
                qPrintable(QStringLiteral("peak %1 MiB, start %2 MiB").arg(after.peak / MiB).arg(start.current / MiB)));
        QCOMPARE(fresh.state(), QProcess::Running);
        QCOMPARE(bodyOf(exchange(freshPort, post(R"({"id":4,"method":"ping"})"))),
                 QByteArray(R"({"id":4,"jsonrpc":"2.0","result":{}})"));
        VERIFY_MEMORY_GIVEN_BACK(krtest::processMemory(fresh.processId()).current < start.current + 16 * MiB, 10000);
    }

    // Beyond the connection limit a client is answered 503 at once; the limit frees up again.
    void tooManyConnections()
    {
        QProcess fresh;
        quint16 freshPort = 0;
        QVERIFY(startServer(fresh, freshPort));
        auto stop = qScopeGuard([&fresh] { stopServer(fresh); });

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < McpHttpServer::MaxConnections; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, freshPort);
            QVERIFY(idle.back()->waitForConnected(5000));
            // Half a request: the server keeps the connection open and waits for the rest.
            idle.back()->write("POST / HTTP/1.1\r\n");
            QVERIFY(idle.back()->waitForBytesWritten(5000));
        }
        // Answered, not left to the timer, which aborts without a word.
        const QByteArray refused = exchange(freshPort, post(R"({"id":5,"method":"ping"})"));
        QCOMPARE(statusLine(refused), QByteArray("HTTP/1.1 503 Service Unavailable"));
        QCOMPARE(bodyOf(refused), QByteArray(R"({"error":"Too many connections"})"));

        idle.clear();
        QTRY_COMPARE_WITH_TIMEOUT(bodyOf(exchange(freshPort, post(R"({"id":6,"method":"ping"})"))),
                                  QByteArray(R"({"id":6,"jsonrpc":"2.0","result":{}})"), 10000);
    }

    void startReportsItsPort()
    {
        McpServer mcp;
        McpHttpServer http(&mcp);
        QCOMPARE(http.actualPort(), quint16(0));
        const quint16 bound = http.start(0, QHostAddress(QHostAddress::LocalHost));
        QVERIFY(bound != 0);
        QCOMPARE(http.actualPort(), bound);
        // A second start only reports where it listens.
        QCOMPARE(http.start(0, QHostAddress(QHostAddress::LocalHost)), bound);

        McpHttpServer clash(&mcp);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(^\[McpHttpServer\] listen failed: ".+"$)"));
        QCOMPARE(clash.start(bound, QHostAddress(QHostAddress::LocalHost)), quint16(0));
        QCOMPARE(clash.actualPort(), quint16(0));
    }
};

QTEST_GUILESS_MAIN(TestMcpHttpServer)
#include "tst_mcphttpserver.moc"
