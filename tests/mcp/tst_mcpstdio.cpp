// The stdio transport: line framing from memory, then the real server program on pipes (exact
// output bytes, order of replies, end of input, a reader that goes away).
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "mcp/mcpserver.h"
#include "mcp/mcpstdioframing.h"

using namespace kelvoranth;

namespace {

// The transport's output is compared byte for byte, so unlike in the dispatcher's table the sorted
// member order and the closing line feed count here.
const QByteArray kPingReply = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                              "\n";

// The detail is pasted in without JSON escaping, so it must not contain quotes or backslashes.
QByteArray parseErrorLine(const char *detail)
{
    return QByteArray(R"({"error":{"code":-32700,"message":"Parse error: )") + detail +
           R"("},"id":null,"jsonrpc":"2.0"})" + "\n";
}

const QByteArray kBatchRefusal =
    R"({"error":{"code":-32600,"message":"Invalid Request: batch requests are not supported"},"id":null,"jsonrpc":"2.0"})"
    "\n";
// The number is 1024 * 1024 written out, while the rows below build their input from
// kMaxLineBytes. If that constant changes, this text must change with it.
const QByteArray kOversized =
    R"({"error":{"code":-32600,"message":"Invalid Request: message larger than 1048576 bytes"},"id":null,"jsonrpc":"2.0"})"
    "\n";

// A ping with id 9 whose line (without its line feed) is `bytes` long.
QByteArray paddedPing(qsizetype bytes)
{
    // Head and tail take 57 and 3 bytes, so a line at the cap of 1048576 gets 1048516 bytes of
    // padding. Asking for fewer than 60 bytes cannot work: the padding would be empty and the line
    // longer than requested.
    const QByteArray head = "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\",\"params\":{\"pad\":\"";
    const QByteArray tail = "\"}}";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

// Input made while it is read: `head`, then `filler` bytes of 'x', then `tail`, so a line of
// hundreds of megabytes costs the test no memory.
class GeneratedInput : public std::streambuf
{
public:
    GeneratedInput(QByteArray head, qint64 filler, QByteArray tail)
        : m_head(std::move(head)), m_filler(filler), m_tail(std::move(tail)), m_chunk(64 * 1024, 'x')
    {}

protected:
    // The stream calls this whenever the bytes handed out last are used up. The tests on m_part
    // fall through on purpose: an empty head or a filler of 0 leads straight to the next part
    // within the same call, since returning without a byte would mean end of input.
    int_type underflow() override
    {
        if (m_part == 0) {
            m_part = 1;
            if (!m_head.isEmpty())
                return serve(m_head.data(), m_head.size());
        }
        if (m_part == 1) {
            if (m_filler > 0) {
                // The last piece may be shorter than the chunk. 200 MiB is served as 3200 pieces
                // of 64 KiB.
                const qint64 size = qMin<qint64>(m_filler, m_chunk.size());
                m_filler -= size;
                return serve(m_chunk.data(), size);
            }
            m_part = 2;
            if (!m_tail.isEmpty())
                return serve(m_tail.data(), m_tail.size());
        }
        // m_part stays at 2 from here on, so every later call reports the end again.
        return traits_type::eof();
    }

private:
    // The stream reads directly from the given array, which must stay alive and unchanged until
    // the next call; members of this object fulfil that. The size must be at least 1 because the
    // first byte is returned. to_int_type() keeps a byte of 0xFF apart from the end-of-file value.
    int_type serve(char *data, qint64 size)
    {
        setg(data, data, data + size);
        return traits_type::to_int_type(*data);
    }

    QByteArray m_head;
    qint64 m_filler;
    QByteArray m_tail;
    // The same 64 KiB are handed out again and again, which keeps memory use constant whatever the
    // filler length.
    QByteArray m_chunk;
    // 0 before the head, 1 during the filler, 2 once the filler is used up.
    int m_part = 0;
};

// The build must define the macro as a string literal, since QStringLiteral accepts nothing else.
QString testServer()
{
    return QStringLiteral(KR_MCP_TESTSERVER);
}

// Used both for the framing in memory and for the real program, so the two must behave alike on
// every row. A tool called here has to exist in both; "echo" is the only one. The function also
// adds the columns, so it runs before any extra rows are added.
void framingTable()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    QTest::newRow("ping") << ping + "\n" << kPingReply;
    QTest::newRow("CRLF line") << ping + "\r\n" << kPingReply;
    QTest::newRow("last line without line feed") << ping << kPingReply;
    QTest::newRow("empty lines are skipped") << "\n\n" + ping + "\n\n" << kPingReply;
    // Lines of white space alone hold no message: skipped like empty ones, no parse error.
    QTest::newRow("carriage return alone") << "\r\n" + ping + "\n" << kPingReply;
    QTest::newRow("blanks alone") << "   \n" + ping + "\n" << kPingReply;
    QTest::newRow("tab alone") << "\t\n" + ping + "\n" << kPingReply;
    QTest::newRow("blanks, tabs and carriage returns") << " \t \r\r\n\t\r\n" + ping + "\n" << kPingReply;
    QTest::newRow("last line of blanks") << ping + "\n  \t" << kPingReply;
    QTest::newRow("not JSON") << QByteArray("hello\n") << parseErrorLine("illegal value");
    QTest::newRow("two objects on a line")
        << QByteArray("{}{}\n") << parseErrorLine("garbage at the end of the document");
    // The object in front is a complete, valid ping, but it is not served: a line is one message
    // or an error as a whole.
    QTest::newRow("object and text") << ping + " x\n" << parseErrorLine("garbage at the end of the document");
    QTest::newRow("empty batch") << QByteArray("[]\n") << kBatchRefusal;
    // The batch gets a single refusal with a null id, and the valid ping inside it is not run.
    QTest::newRow("batch") << "[" + ping + "]\n" << kBatchRefusal;
    const qsizetype cap = McpStdioFraming::kMaxLineBytes;
    // The cap is inclusive and does not count the line feed.
    QTest::newRow("line at the cap") << paddedPing(cap) + "\n"
                                     << QByteArray(R"({"id":9,"jsonrpc":"2.0","result":{}})"
                                                   "\n");
    // One byte too many costs only this line. The rest of it is dropped up to its line feed, and
    // the next request is served as usual.
    QTest::newRow("line over the cap, then a request") << paddedPing(cap + 1) + "\n" + ping + "\n"
                                                       << kOversized + kPingReply;
    // The carriage return of a CR LF line end is no part of the message and does not count.
    QTest::newRow("CRLF line at the cap") << paddedPing(cap) + "\r\n" + ping + "\n"
                                          << QByteArray(R"({"id":9,"jsonrpc":"2.0","result":{}})"
                                                        "\n") +
                                                 kPingReply;
    QTest::newRow("last CR line at the cap") << paddedPing(cap) + "\r"
                                             << QByteArray(R"({"id":9,"jsonrpc":"2.0","result":{}})"
                                                           "\n");
    QTest::newRow("CRLF line over the cap") << paddedPing(cap + 1) + "\r\n" + ping + "\n" << kOversized + kPingReply;
    QTest::newRow("line over the cap by one, no CR") << paddedPing(cap + 1) + "\n" << kOversized;
    // Only one carriage return belongs to the line end. The other counts as content, which makes
    // cap + 1 bytes.
    QTest::newRow("line over the cap ending in CR CR") << paddedPing(cap) + "\r\r\n" << kOversized;
    // Twice the cap and no line feed: the refusal comes at the end of input, and once, not once
    // per cap's worth of bytes.
    QTest::newRow("last line over the cap") << paddedPing(2 * cap) << kOversized;
    QTest::newRow("bare number") << QByteArray("42\n") << parseErrorLine("illegal value");
    QTest::newRow("notification") << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                                "\n")
                                  << QByteArray();
    // An open brace does not carry over to the next line. The line feed ends the message even in
    // the middle of an object.
    QTest::newRow("parse error then request") << "{\n" + ping + "\n"
                                              << parseErrorLine("unterminated object") + kPingReply;
    // A success, an error and a tool call in one input: the error in the middle neither stops the
    // loop nor changes the order.
    QTest::newRow("three requests in order")
        << QByteArray(R"({"id":"a","method":"ping"})"
                      "\n"
                      R"({"id":2,"method":"nope"})"
                      "\n"
                      R"({"id":3,"method":"tools/call","params":{"name":"echo","arguments":{"k":"值"}}})"
                      "\n")
        << QByteArray(R"({"id":"a","jsonrpc":"2.0","result":{}})"
                      "\n"
                      R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":2,"jsonrpc":"2.0"})"
                      "\n"
                      "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n    \\\"arguments\\\": "
                      "{\\n        \\\"k\\\": \\\"值\\\"\\n    }\\n}\\n\",\"type\":\"text\"}],\"isError\":false}}"
                      "\n");
}

} // namespace

// framing() and anEndlessLineIsNotKept() drive the pump in memory with a real dispatcher behind
// it. The tests from server() on start the test program as a child process and reach it only
// through its pipes and exit code.
class TestMcpStdio : public QObject
{
    Q_OBJECT

private slots:
    void framing_data() { framingTable(); }

    // The pump returns at the end of input, so everything is written by the time of the
    // comparison. For the notification row the output must be empty: encoding the dispatcher's
    // empty object would give "{}" and a line feed, so the pump must not hand it to the writer.
    void framing()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        McpServer server;
        // Wraps the arguments in a member of the same name, the shape the last row of the table
        // expects.
        server.registerTool("echo", "", QJsonObject{},
                            [](const QJsonObject &arguments, const McpServer::ProgressCallback &) {
                                return QJsonObject{{"arguments", arguments}};
                            });
        std::istringstream in(input.toStdString());
        QByteArray written;
        McpStdioFraming::pump(
            in, [&server](const QJsonObject &message) { return server.handleRequest(message, {}); },
            [&written](const QJsonObject &reply) { written += McpStdioFraming::encodeLine(reply); });
        QCOMPARE(written, output);
    }

    // A client that never ends its line: the line is passed over as it comes, never kept, and
    // the next line is served.
    void anEndlessLineIsNotKept()
    {
        McpServer server;
        // Without the size rule this would be a valid ping with id 9, so nothing but its length,
        // about 200 times the cap, can have it refused.
        GeneratedInput input("{\"id\":9,\"method\":\"ping\",\"params\":{\"pad\":\"", 200LL * 1024 * 1024,
                             "\"}}\n" + QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + "\n");
        std::istream in(&input);
        QByteArray written;
        McpStdioFraming::pump(
            in, [&server](const QJsonObject &message) { return server.handleRequest(message, {}); },
            [&written](const QJsonObject &reply) { written += McpStdioFraming::encodeLine(reply); });
        QCOMPARE(written, kOversized + kPingReply);
    }

    void encodeLineIsCompactWithOneLineFeed()
    {
        QCOMPARE(McpStdioFraming::encodeLine(QJsonObject{{"b", 1}, {"a", QJsonObject{{"c", "汉"}}}}),
                 QByteArray("{\"a\":{\"c\":\"汉\"},\"b\":1}\n"));
    }

    // The real program: what goes in on standard input and what comes out, byte for byte.
    void server_data()
    {
        framingTable();
        // Tools that only the test server has.
        QTest::newRow("throwing tool")
            << QByteArray(R"({"id":7,"method":"tools/call","params":{"name":"fail","arguments":{"message":"坏了"}}})"
                          "\n")
            << QByteArray(
                   R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"Tool 'fail' failed: 坏了","type":"text"}],"isError":true}})"
                   "\n");
        // Standard output carries replies only. A progress message written there would show up as
        // extra lines and fail the comparison.
        QTest::newRow("progress stays off standard output")
            << QByteArray(R"({"id":8,"method":"tools/call","params":{"name":"progress","arguments":{"steps":4}}})"
                          "\n")
            << QByteArray("{\"id\":8,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n    \\\"steps\\\": "
                          "4\\n}\\n\",\"type\":\"text\"}],\"isError\":false}}"
                          "\n");
    }

    void server()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QProcess process;
        process.start(testServer(), {"stdio"});
        QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
        process.write(input);
        // The program runs until its input ends, so without this the wait below would time out.
        // Data still queued is written before the channel closes.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), output);
    }

    void slowToolHoldsUpLaterLines()
    {
        QProcess process;
        process.start(testServer(), {"stdio"});
        QVERIFY(process.waitForStarted(5000));
        // Everything is sent at once; the ping must still come back after the slow call.
        process.write(R"({"id":1,"method":"tools/call","params":{"name":"sleep","arguments":{"ms":300}}})"
                      "\n"
                      R"({"id":2,"method":"ping"})"
                      "\n");
        QElapsedTimer timer;
        timer.start();
        QByteArray output;
        // Output may arrive in pieces, so the loop counts line feeds and not reads. After ten
        // seconds it gives up, and the check on the number of lines reports the failure.
        while (output.count('\n') < 2 && timer.elapsed() < 10000) {
            process.waitForReadyRead(200);
            output += process.readAllStandardOutput();
        }
        // Trimming removes the last line feed, which would otherwise add an empty third element.
        const QList<QByteArray> lines = output.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(R"({"id":1,)"));
        QCOMPARE(lines.at(1), QByteArray(R"({"id":2,"jsonrpc":"2.0","result":{}})"));
        // The bound lies below the 300 ms of the sleep because the timer starts only after the
        // write.
        QVERIFY(timer.elapsed() >= 250);
        // Still serving: the end of input ends it cleanly.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
    }

    void readerGoneDoesNotKillTheServer()
    {
#ifdef Q_OS_UNIX
        // Standard output is a pipe whose reader is already gone: every reply write fails with
        // a broken pipe, which must not end the process.
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[0]);
        const int writeEnd = fds[1];
        QProcess process;
        // Runs in the child between fork and exec, after QProcess has set up its own pipes, so it
        // replaces the standard output set there. Only async-signal-safe calls are allowed at this
        // point, and dup2 is one.
        process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
        process.start(testServer(), {"stdio"});
        // The result is kept and checked after the close, because a failing QVERIFY returns at
        // once and would leave the descriptor open.
        const bool started = process.waitForStarted(5000);
        ::close(writeEnd);
        QVERIFY(started);
        // Many requests and not one, so that the server has to go on after its first failed write.
        for (int i = 0; i < 50; ++i)
            process.write("{\"id\":1,\"method\":\"ping\"}\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        // A process ended by SIGPIPE would be reported as CrashExit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
#else
        QSKIP("only POSIX systems end a process that writes to a broken pipe");
#endif
    }
};

QTEST_GUILESS_MAIN(TestMcpStdio)
#include "tst_mcpstdio.moc"
