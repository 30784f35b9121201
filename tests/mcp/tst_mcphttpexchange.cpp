// The HTTP transport's answers, from request to response bytes without sockets: Origin and
// bearer checks, method and path, JSON and event-stream replies, notifications.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <stdexcept>

#include "mcp/mcphttpexchange.h"
#include "mcp/mcpserver.h"

using namespace kelvoranth;

namespace {

// The default token of answerPieces() and answerOf(); a test that wants another setting passes its
// own.
const QByteArray kToken = "s3cret-token";
// The id makes this a request that is owed a reply, and ping needs no tool, so a 200 answer shows
// that the checks before dispatch were passed.
const QByteArray kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Callers here write header names in lower case: the map's keys compare byte for byte, so "Origin"
// and "origin" would be two entries.
McpHttpRequest request(const QByteArray &method, const QByteArray &path, const QByteArray &body,
                       QHash<QByteArray, QByteArray> headers = {})
{
    McpHttpRequest r;
    r.method = method;
    r.path = path;
    r.body = body;
    r.headers = std::move(headers);
    return r;
}

// Adds the right credentials to a copy of the given headers, replacing an "authorization" entry if
// there is one.
QHash<QByteArray, QByteArray> authorized(QHash<QByteArray, QByteArray> headers = {})
{
    headers.insert("authorization", "Bearer " + kToken);
    return headers;
}

QByteArray statusLine(const QByteArray &response)
{
    // Without a line end indexOf() gives -1 and the result is empty, so a malformed answer fails
    // the comparison.
    return response.left(response.indexOf("\r\n"));
}
QByteArray headOf(const QByteArray &response)
{
    // The 4 takes in the blank line itself, so headOf() and bodyOf() split a response without
    // losing or repeating a byte.
    return response.left(response.indexOf("\r\n\r\n") + 4);
}
QByteArray bodyOf(const QByteArray &response)
{
    // The first blank line ends the head; later ones belong to the body.
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

} // namespace

// Feeds hand-made requests to McpHttpExchange::answer() and compares the bytes it writes. One
// server, with its tools registered once in initTestCase(), serves all the cases; the counter of
// tool runs is the state that changes between them and is reset in init().
class TestMcpHttpExchange : public QObject
{
    Q_OBJECT

    McpServer server;
    // Counts runs of the "touch" tool, so a test can tell whether a request got as far as running
    // a tool, whatever the answer says.
    int sideEffects = 0;

    // Keeps each write as its own element, because the number and order of writes are part of what
    // eventStream() and noReplyIsAccepted() check. The callback refers to a local list, so this
    // relies on answer() having finished writing when it returns.
    QList<QByteArray> answerPieces(const McpHttpRequest &r, const QByteArray &token = kToken)
    {
        QList<QByteArray> pieces;
        McpHttpExchange::answer(server, token, r, [&pieces](const QByteArray &bytes) { pieces.append(bytes); });
        return pieces;
    }

    // For cases where just the bytes matter, not how they were split into writes.
    QByteArray answerOf(const McpHttpRequest &r, const QByteArray &token = kToken)
    {
        const QList<QByteArray> pieces = answerPieces(r, token);
        return pieces.join();
    }

private slots:
    void initTestCase()
    {
        server.registerTool("progress", "", QJsonObject{},
                            [](const QJsonObject &arguments, const McpServer::ProgressCallback &progress) {
                                // A call without "steps" gives 0: no progress events, and a result
                                // of 0.
                                const int steps = arguments.value("steps").toInt();
                                for (int i = 1; i <= steps; ++i) {
                                    if (progress)
                                        progress(QJsonObject{{"step", i}});
                                }
                                return QJsonObject{{"steps", steps}};
                            });
        server.registerTool("touch", "", QJsonObject{},
                            [this](const QJsonObject &, const McpServer::ProgressCallback &) {
                                ++sideEffects;
                                return QJsonObject{};
                            });
    }

    // Qt Test calls this before each data row as well as each plain test, so a count never carries
    // over from one row to the next.
    void init() { sideEffects = 0; }

    void makeResponseLayout()
    {
        // The whole response is compared, so header order counts as well as content. An empty
        // origin leaves out the Access-Control lines.
        QCOMPARE(McpHttpExchange::makeResponse(200, "OK", "{}", QByteArray()),
                 QByteArray("HTTP/1.1 200 OK\r\n"
                            "Content-Type: application/json; charset=utf-8\r\n"
                            "Content-Length: 2\r\n"
                            "Cache-Control: no-store\r\n"
                            "Connection: close\r\n"
                            "\r\n"
                            "{}"));
        // A response without a body still states its type and a length of 0. The Access-Control
        // lines follow Connection, and the origin is repeated with its port.
        QCOMPARE(McpHttpExchange::makeResponse(204, "No Content", QByteArray(), "http://localhost:5173"),
                 QByteArray("HTTP/1.1 204 No Content\r\n"
                            "Content-Type: application/json; charset=utf-8\r\n"
                            "Content-Length: 0\r\n"
                            "Cache-Control: no-store\r\n"
                            "Connection: close\r\n"
                            "Access-Control-Allow-Origin: http://localhost:5173\r\n"
                            "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
                            "Access-Control-Allow-Headers: Content-Type, Mcp-Session-Id\r\n"
                            "Access-Control-Max-Age: 3600\r\n"
                            "\r\n"));
    }

    void origin_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("localhost") << QByteArray("http://localhost") << true;
        QTest::newRow("localhost with port") << QByteArray("http://localhost:3000") << true;
        QTest::newRow("https loopback v4 with port") << QByteArray("https://127.0.0.1:8443") << true;
        QTest::newRow("loopback v6") << QByteArray("http://[::1]:1") << true;
        QTest::newRow("https loopback v6") << QByteArray("https://[::1]") << true;
        QTest::newRow("https localhost") << QByteArray("https://localhost:65535") << true;
        // This row and the next three begin with the text of an allowed origin but go on to
        // something else, so a check of the prefix alone would let them in. In the "user info
        // trick" row, what stands before the @ is a user name and the host is example.org.
        QTest::newRow("longer host name") << QByteArray("http://localhost.example.org") << false;
        QTest::newRow("longer v4 name") << QByteArray("http://127.0.0.1.example.org") << false;
        QTest::newRow("user info trick") << QByteArray("http://localhost@example.org") << false;
        QTest::newRow("port then host") << QByteArray("http://localhost:80.example.org") << false;
        QTest::newRow("empty port") << QByteArray("http://localhost:") << false;
        // One above the highest port, which the "https localhost" row accepts.
        QTest::newRow("port out of range") << QByteArray("http://localhost:65536") << false;
        QTest::newRow("trailing slash") << QByteArray("http://localhost/") << false;
        // Matching is by exact bytes. Browsers send the scheme and host of an origin in lower
        // case, so they do not depend on this form.
        QTest::newRow("upper case") << QByteArray("HTTP://LOCALHOST") << false;
        // Browsers send the word "null" for an origin they will not name, such as that of a
        // sandboxed frame.
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("other scheme") << QByteArray("ftp://localhost") << false;
        QTest::newRow("foreign host") << QByteArray("http://example.org") << false;
        QTest::newRow("other loopback address") << QByteArray("http://127.0.0.2") << false;
    }

    void origin()
    {
        QFETCH(QByteArray, origin);
        QFETCH(bool, allowed);
        QCOMPARE(McpHttpExchange::isAllowedOrigin(origin), allowed);

        // The token is right in each row, so a 403 can come from the origin check alone.
        const QByteArray answer = answerOf(request("POST", "/", kPing, authorized({{"origin", origin}})));
        if (allowed) {
            QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 200 OK"));
            // The caller's own origin is sent back, not a wildcard.
            QVERIFY(answer.contains("\r\nAccess-Control-Allow-Origin: " + origin + "\r\n"));
        } else {
            // The refusal is built with an empty origin, so it has no Access-Control lines and a
            // browser will not let the page read it.
            QCOMPARE(answer, McpHttpExchange::makeResponse(403, "Forbidden", R"({"error":"Origin not allowed"})",
                                                           QByteArray()));
        }
    }

    void authorization_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right token") << "Bearer " + kToken << true;
        // The scheme is matched with its case and exactly one blank after it, so this row and the
        // next fail although the token is right.
        QTest::newRow("lower-case scheme") << "bearer " + kToken << false;
        QTest::newRow("two blanks") << "Bearer  " + kToken << false;
        QTest::newRow("other scheme") << "Basic " + kToken << false;
        // The token has 12 bytes. These three rows try 13, 11 and again 12 bytes: the last is
        // "s3cret-tokeX", which a comparison of lengths or of a prefix would miss.
        QTest::newRow("longer token") << "Bearer " + kToken + "x" << false;
        QTest::newRow("shorter token") << "Bearer " + kToken.chopped(1) << false;
        QTest::newRow("same length, last byte differs") << "Bearer " + kToken.chopped(1) + "X" << false;
        QTest::newRow("scheme only") << QByteArray("Bearer ") << false;
        // An empty value stands for no header: the request below is then sent without an
        // "authorization" entry.
        QTest::newRow("missing") << QByteArray() << false;
    }

    void authorization()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, accepted);
        // The check is tried on its own first, then through a whole request, so a failure shows
        // whether the comparison or its use in answer() went wrong.
        QCOMPARE(McpHttpExchange::isAuthorized(header, kToken), accepted);

        QHash<QByteArray, QByteArray> headers;
        if (!header.isEmpty())
            headers.insert("authorization", header);
        const QByteArray answer = answerOf(request("POST", "/", kPing, headers));
        if (accepted) {
            QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 200 OK"));
            return;
        }
        QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 401 Unauthorized"));
        // The challenge is the last header line, just before the blank line.
        QVERIFY(headOf(answer).endsWith("Connection: close\r\nWWW-Authenticate: Bearer realm=\"mcp\"\r\n\r\n"));
        QCOMPARE(bodyOf(answer), QByteArray(R"({"error":"missing or invalid Bearer token"})"));
    }

    void noTokenMeansNoAuthentication()
    {
        // The empty second argument is the server's token, not the client's: with none configured,
        // a request without credentials is served.
        QCOMPARE(statusLine(answerOf(request("POST", "/", kPing), QByteArray())), QByteArray("HTTP/1.1 200 OK"));
    }

    void routing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArray>("head"); // the expected response head

        const QByteArray cors = "Access-Control-Allow-Origin: http://localhost:6274\r\n"
                                "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
                                "Access-Control-Allow-Headers: Content-Type, Mcp-Session-Id\r\n"
                                "Access-Control-Max-Age: 3600\r\n";
        const QByteArray common = "Content-Type: application/json; charset=utf-8\r\n";
        // The length is that of {"error":"MCP endpoint is POST /"}: 9 bytes up to the colon, 24
        // for the quoted text and 1 for the closing brace make 34. Changing the text means
        // changing the number here and in the 405 head.
        const QByteArray notFound = "HTTP/1.1 404 Not Found\r\n" + common +
                                    "Content-Length: 34\r\nCache-Control: no-store\r\nConnection: close\r\n";
        const QByteArray notAllowed = "HTTP/1.1 405 Method Not Allowed\r\n" + common +
                                      "Content-Length: 34\r\nCache-Control: no-store\r\nConnection: close\r\n";
        const QByteArray noContent = "HTTP/1.1 204 No Content\r\n" + common +
                                     "Content-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n";

        // A browser's preflight carries no credentials, so it has to be answered without a token,
        // or the real request would never be sent.
        QTest::newRow("OPTIONS, any path, no token")
            << QByteArray("OPTIONS") << QByteArray("/anything") << QByteArray("http://localhost:6274")
            << noContent + cors + "\r\n";
        QTest::newRow("OPTIONS without origin")
            << QByteArray("OPTIONS") << QByteArray("/") << QByteArray() << noContent + "\r\n";
        // GET and DELETE on "/" give 405 with an Allow line, which comes after the Access-Control
        // lines where there are some. PUT and other paths give 404 without it.
        QTest::newRow("GET /") << QByteArray("GET") << QByteArray("/") << QByteArray()
                               << notAllowed + "Allow: POST, OPTIONS\r\n\r\n";
        QTest::newRow("DELETE / with origin")
            << QByteArray("DELETE") << QByteArray("/") << QByteArray("http://localhost:6274")
            << notAllowed + cors + "Allow: POST, OPTIONS\r\n\r\n";
        QTest::newRow("GET /mcp") << QByteArray("GET") << QByteArray("/mcp") << QByteArray() << notFound + "\r\n";
        QTest::newRow("POST /mcp") << QByteArray("POST") << QByteArray("/mcp") << QByteArray() << notFound + "\r\n";
        // The path is compared with its query still attached, so "/?x=1" is not "/".
        QTest::newRow("POST with a query") << QByteArray("POST") << QByteArray("/?x=1")
                                           << QByteArray("http://localhost:6274") << notFound + cors + "\r\n";
        // HTTP methods are case-sensitive, so "post" is not POST.
        QTest::newRow("lower-case post") << QByteArray("post") << QByteArray("/") << QByteArray() << notFound + "\r\n";
        QTest::newRow("PUT /") << QByteArray("PUT") << QByteArray("/") << QByteArray() << notFound + "\r\n";
    }

    void routing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, origin);
        QFETCH(QByteArray, head);
        QHash<QByteArray, QByteArray> headers;
        if (!origin.isEmpty())
            headers.insert("origin", origin);
        // Routing comes before authentication: no token is sent.
        const QByteArray answer = answerOf(request(method, path, kPing, headers));
        QCOMPARE(headOf(answer), head);
        // The 404 and 405 answers share one body; the 204 has none to compare.
        if (!statusLine(answer).contains("204"))
            QCOMPARE(bodyOf(answer), QByteArray(R"({"error":"MCP endpoint is POST /"})"));
    }

    void bodyThatIsNoObject_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("code");
        // Tool calls that would each leave a trace: a refused batch runs none of them.
        const QByteArray call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"touch"}})";
        QByteArray bigBatch = "[";
        // The comma goes before each call but the first, so the batch is valid JSON and is refused
        // for being an array, not for its syntax.
        for (int i = 0; i < 10000; ++i)
            bigBatch += (i ? "," : "") + call;
        bigBatch += "]";
        // An array gives -32600 (Invalid Request) even when it is empty, since it does parse. Text
        // that does not parse gives -32700.
        const QByteArray notServed = "Invalid Request: batch requests are not supported";
        QTest::newRow("batch") << QByteArray("[" + kPing + "," + call + "]") << notServed << -32600;
        QTest::newRow("batch of 10 000 requests") << bigBatch << notServed << -32600;
        QTest::newRow("empty batch") << QByteArray("[]") << notServed << -32600;
        // What follows "Parse error: " is the wording of Qt's JSON parser, so these two rows
        // depend on it.
        QTest::newRow("missing body") << QByteArray() << QByteArray("Parse error: illegal value") << -32700;
        QTest::newRow("truncated") << QByteArray(R"({"id":)") << QByteArray("Parse error: unterminated object")
                                   << -32700;
    }

    void bodyThatIsNoObject()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, message);
        QFETCH(int, code);
        // Token and origin are both good, so the request reaches the body check. The 400 must
        // still name the origin, or a page could not read the error.
        const QByteArray answer = answerOf(request("POST", "/", body, authorized({{"origin", "http://127.0.0.1"}})));
        QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 400 Bad Request"));
        QVERIFY(answer.contains("Access-Control-Allow-Origin: http://127.0.0.1\r\n"));
        // Members are in alphabetical order because QJsonObject keeps its keys sorted: "code"
        // before "message", and "error", "id", "jsonrpc" outside. The id is null because no single
        // request was read that could supply one.
        QCOMPARE(bodyOf(answer), R"({"error":{"code":)" + QByteArray::number(code) + R"(,"message":")" + message +
                                     R"("},"id":null,"jsonrpc":"2.0"})");
        // The batches hold calls of "touch", so a count of 0 shows that they were refused as a
        // whole and not after running some.
        QCOMPARE(sideEffects, 0);
    }

    void jsonReply()
    {
        const QByteArray answer = answerOf(request("POST", "/", kPing, authorized({{"accept", "application/json"}})));
        // The id is echoed as the number it was, and the sorted keys put it before "jsonrpc".
        QCOMPARE(answer,
                 McpHttpExchange::makeResponse(200, "OK", R"({"id":1,"jsonrpc":"2.0","result":{}})", QByteArray()));
    }

    void noReplyIsAccepted_data()
    {
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("sideEffects");
        const QByteArray initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
        const QByteArray call = R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"touch"}})";
        QTest::newRow("initialized, JSON") << QByteArray("application/json") << initialized << 0;
        QTest::newRow("initialized, event stream")
            << QByteArray("application/json, text/event-stream") << initialized << 0;
        // An id does not turn this method into a request: it is still treated as a notification
        // and gets no reply.
        QTest::newRow("initialized with an id")
            << QByteArray("text/event-stream") << QByteArray(R"({"id":3,"method":"notifications/initialized"})") << 0;
        // The other way round: a method that normally has a result gets no reply when the id is
        // missing.
        QTest::newRow("ping without id") << QByteArray("text/event-stream")
                                         << QByteArray(R"({"jsonrpc":"2.0","method":"ping"})") << 0;
        // The tool runs once though its result is sent to nobody, hence the expected count of 1.
        QTest::newRow("tool call notification still runs") << QByteArray("text/event-stream") << call << 1;
        QTest::newRow("cancelled notification")
            << QByteArray() << QByteArray(R"({"method":"notifications/cancelled","params":{}})") << 0;
    }

    void noReplyIsAccepted()
    {
        QFETCH(QByteArray, accept);
        QFETCH(QByteArray, body);
        // This local hides the member of the same name, which is why the comparison below needs
        // this->.
        QFETCH(int, sideEffects);
        const QList<QByteArray> pieces = answerPieces(request("POST", "/", body, authorized({{"accept", accept}})));
        // One write, even for clients that accept an event stream: with no reply due, a plain 202
        // is sent and no stream is opened.
        QCOMPARE(pieces.size(), 1);
        QCOMPARE(pieces.first(), McpHttpExchange::makeResponse(202, "Accepted", QByteArray(), QByteArray()));
        QCOMPARE(this->sideEffects, sideEffects);
    }

    void eventStream_data()
    {
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<QByteArray>("origin");
        QTest::newRow("both types listed") << QByteArray("application/json, text/event-stream") << QByteArray();
        // The media type in Accept is matched without regard to case.
        QTest::newRow("upper case, with origin") << QByteArray("TEXT/EVENT-STREAM") << QByteArray("http://[::1]:9");
    }

    void eventStream()
    {
        QFETCH(QByteArray, accept);
        QFETCH(QByteArray, origin);
        QHash<QByteArray, QByteArray> headers = authorized({{"accept", accept}});
        if (!origin.isEmpty())
            headers.insert("origin", origin);
        // The id is a string here, and must come back as a string in the final event.
        const QList<QByteArray> pieces = answerPieces(request(
            "POST", "/",
            R"({"jsonrpc":"2.0","id":"p","method":"tools/call","params":{"name":"progress","arguments":{"steps":2}}})",
            headers));

        // There is no Content-Length, because the head is sent before the length can be known.
        // "X-Accel-Buffering: no" asks proxies such as nginx to pass events on at once instead of
        // collecting them.
        QByteArray head = "HTTP/1.1 200 OK\r\n"
                          "Content-Type: text/event-stream; charset=utf-8\r\n"
                          "Cache-Control: no-store\r\n"
                          "Connection: keep-alive\r\n"
                          "X-Accel-Buffering: no\r\n";
        // A stream's head names the allowed origin but not the methods, headers and max-age lines
        // that makeResponse() adds.
        if (!origin.isEmpty())
            head += "Access-Control-Allow-Origin: " + origin + "\r\n";
        head += "\r\n";
        // Four writes for two steps: head, two progress events, reply. A blank line ends each
        // event. The tool's result travels as indented JSON inside a string, where its line breaks
        // are escaped as \n, so the data stays on the single line the event format needs.
        const QList<QByteArray> expected{
            head, "event: progress\ndata: {\"step\":1}\n\n", "event: progress\ndata: {\"step\":2}\n\n",
            "event: message\n"
            "data: {\"id\":\"p\",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\n    \\\"steps\\\": "
            "2\\n}\\n\",\"type\":\"text\"}],\"isError\":false}}"
            "\n\n"};
        // The head leaves before the tool runs, each progress event as it happens, and the
        // stream holds nothing after the reply.
        QCOMPARE(pieces, expected);
    }

    void jsonModeCarriesNoProgress()
    {
        // No Accept header is sent, which selects the plain JSON reply.
        const QByteArray answer = answerOf(request(
            "POST", "/", R"({"id":1,"method":"tools/call","params":{"name":"progress","arguments":{"steps":3}}})",
            authorized()));
        QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 200 OK"));
        // The quote right after "step" keeps this from matching the result's "steps", where an s
        // comes first; it would match an event such as {"step":1}.
        QVERIFY(!answer.contains("step\":"));
        // The backslashes are part of the expected bytes: the result is JSON text within a JSON
        // string, so its quotes arrive escaped.
        QVERIFY(answer.contains("\\\"steps\\\": 3"));
    }
};

QTEST_GUILESS_MAIN(TestMcpHttpExchange)
#include "tst_mcphttpexchange.moc"
