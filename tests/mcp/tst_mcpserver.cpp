// The dispatcher: the five served methods, envelopes and ids, notifications, tool results and
// tool failures, registry replacement.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <stdexcept>

#include "mcp/mcpserver.h"

using namespace kelvoranth;

namespace {

// Only a syntax error stops the run, and it stops the whole test program, not just one row. Text
// that is valid JSON but no object, such as an array, comes back as an empty object without
// complaint. Empty text is a syntax error, so dispatch() must not pass an empty reply column here.
QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in the test table: %s", json.constData());
    return object;
}

// QJsonObject keeps its keys sorted, so the tables may write members in any order: a reply written
// as jsonrpc, id, result comes out as id, jsonrpc, result. Comparing the text instead of the
// objects makes a failed row print both sides in full.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The expected tool result envelope, built by hand so that the check does not rest on the server's
// own code for it.
QJsonObject textResult(const QString &text, bool isError)
{
    return QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}, {"isError", isError}};
}

// Serves both as the schema given at registration and as the value expected back from tools/list,
// so the two cannot drift apart.
QJsonObject objectSchema()
{
    return QJsonObject{{"type", "object"}, {"properties", QJsonObject{{"x", QJsonObject{{"type", "integer"}}}}}};
}

} // namespace

// One server lives through the whole run. initTestCase() fills its registry once, and init()
// clears the records left by the "counted" tool before every test function and every data row. A
// test that needs another registry builds its own server, because a tool added to the shared one
// would stay for the tests after it.
class TestMcpServer : public QObject
{
    Q_OBJECT

    McpServer server;
    // Written by the "counted" handler and cleared by init(), so each row can expect exactly 1.
    int callsOfCounted = 0;
    QJsonObject lastArguments;
    bool lastHadProgress = false;

private slots:
    // Qt Test runs this once, before the first test function. The tool names matter to the tables:
    // "answer" is lower case for the case-sensitivity row, and no tool here has an empty name,
    // which the row without params relies on.
    void initTestCase()
    {
        server.registerTool("answer", "one integer", objectSchema(),
                            [](const QJsonObject &, const McpServer::ProgressCallback &) {
                                return QJsonObject{{"value", 42}};
                            });
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void.
        server.registerTool("boom", "throws", QJsonObject{},
                            [](const QJsonObject &arguments, const McpServer::ProgressCallback &) -> QJsonObject {
                                // A missing "message" reads as an empty string, so a call without
                                // arguments throws with an empty text. toStdString() encodes as
                                // UTF-8, which is what the row with the Chinese message expects to
                                // get back.
                                throw std::runtime_error(arguments.value("message").toString().toStdString());
                            });
        // Filling "Tool '%1' failed: %2" with one arg() call after another would go wrong for this
        // name: the first call gives "Tool 'x%2y' failed: %2", and the second then replaces both
        // places, giving "Tool 'xbady' failed: bad".
        server.registerTool("x%2y", "a name with a placeholder in it", QJsonObject{},
                            [](const QJsonObject &, const McpServer::ProgressCallback &) -> QJsonObject {
                                throw std::runtime_error("bad");
                            });
        // The captured this stays valid as long as the handler does, since the server that holds
        // the handler is a member of the same object.
        server.registerTool("counted", "records its call", QJsonObject{},
                            [this](const QJsonObject &arguments, const McpServer::ProgressCallback &progress) {
                                ++callsOfCounted;
                                lastArguments = arguments;
                                lastHadProgress = static_cast<bool>(progress);
                                // Most tests dispatch with an empty callback, so it is called only
                                // when one was given.
                                if (progress)
                                    progress(QJsonObject{{"done", 1}});
                                // As indented JSON an empty object is "{", a line feed, "}" and a
                                // line feed. toolCallArguments() expects exactly that text.
                                return QJsonObject{};
                            });
    }

    void init()
    {
        callsOfCounted = 0;
        // A marker no request sends. Were this an empty object, the rows that expect empty
        // arguments would pass even if the handler had stored nothing.
        lastArguments = QJsonObject{{"unset", true}};
        lastHadProgress = false;
    }

    // Each row pairs a request with the full reply. Both are parsed before the comparison, so
    // spacing and member order in these texts are free, while values and the set of members must
    // match exactly.
    void dispatch_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // empty: no reply is due

        QTest::newRow("ping") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")
                              << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{}})");
        QTest::newRow("ping without id is a notification")
            << QByteArray(R"({"jsonrpc":"2.0","method":"ping"})") << QByteArray();
        // A null id counts as no id at all, so the request gets no reply even though ping is a
        // served method.
        QTest::newRow("ping with null id is a notification")
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"ping"})") << QByteArray();
        // Errors are held back from notifications too. The next row sends the same method with id
        // 5 and does get the error.
        QTest::newRow("unknown method, null id")
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"resources/list"})") << QByteArray();
        QTest::newRow("unknown method, id 5")
            << QByteArray(R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: resources/list"}})");
        // Here the method name decides, not the id: this message gets no reply even when it
        // carries one.
        QTest::newRow("initialized notification with an id")
            << QByteArray(R"({"jsonrpc":"2.0","id":2,"method":"notifications/initialized"})") << QByteArray();
        QTest::newRow("initialized notification")
            << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})") << QByteArray();
        QTest::newRow("method names are case-sensitive: Initialize")
            << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"Initialize"})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: Initialize"}})");
        QTest::newRow("method names are case-sensitive: TOOLS/LIST")
            << QByteArray(R"({"jsonrpc":"2.0","id":3,"method":"TOOLS/LIST"})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: TOOLS/LIST"}})");
        // A message without a method name is no request at all (-32600), which is not the same
        // as a method the server does not serve (-32601).
        const QByteArray invalidRequest(
            R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request"}})");
        // The five rows from here share one expected reply. The id is still readable in each of
        // them, so the error carries 4 and not null.
        QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":4})") << invalidRequest;
        QTest::newRow("method a number") << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":7})") << invalidRequest;
        QTest::newRow("method null") << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":null})") << invalidRequest;
        QTest::newRow("method an object")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":{"name":"ping"}})") << invalidRequest;
        QTest::newRow("method an array") << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":["ping"]})")
                                         << invalidRequest;
        // An empty string is still a string, so it passes the type check that a number or null
        // fails and goes on to the method lookup. The message then ends in a colon and a blank.
        QTest::newRow("empty method name is a method not served")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"method":""})")
            << QByteArray(R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found: "}})");
        // The missing id outweighs the missing method: a malformed message without an id gets
        // silence, not -32600.
        QTest::newRow("no method in a notification") << QByteArray(R"({"jsonrpc":"2.0","params":{}})") << QByteArray();
        QTest::newRow("method a number in a notification")
            << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":7})") << QByteArray();
        // The jsonrpc member of the request is not checked. Whether it is absent or "1.0", the
        // request is served and the reply says "2.0".
        QTest::newRow("no jsonrpc member")
            << QByteArray(R"({"id":6,"method":"ping"})") << QByteArray(R"({"jsonrpc":"2.0","id":6,"result":{}})");
        QTest::newRow("other jsonrpc version") << QByteArray(R"({"jsonrpc":"1.0","id":6,"method":"ping"})")
                                               << QByteArray(R"({"jsonrpc":"2.0","id":6,"result":{}})");
        QTest::newRow("string id") << QByteArray(R"({"jsonrpc":"2.0","id":"abc","method":"ping"})")
                                   << QByteArray(R"({"jsonrpc":"2.0","id":"abc","result":{}})");
        // The id must travel as a JSON value. Passing it through an integer would turn 1.5 into 1,
        // and the client could not match the reply.
        QTest::newRow("fractional id") << QByteArray(R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})")
                                       << QByteArray(R"({"jsonrpc":"2.0","id":1.5,"result":{}})");
        // JSON-RPC allows only strings, numbers and null as ids, yet an object is copied back
        // whole and not refused.
        QTest::newRow("object id") << QByteArray(R"({"jsonrpc":"2.0","id":{"a":[1]},"method":"ping"})")
                                   << QByteArray(R"({"jsonrpc":"2.0","id":{"a":[1]},"result":{}})");
        // The server answers with the version it speaks and does not echo the one asked for. The
        // client's capabilities and name leave no trace in the reply.
        QTest::newRow("initialize asking for a newer version")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{"sampling":{}},"clientInfo":{"name":"c","version":"9"}}})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":7,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"kelvo-ranth","version":"0.3.0"}}})");
        QTest::newRow("initialize without params")
            << QByteArray(R"({"jsonrpc":"2.0","id":8,"method":"initialize"})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":8,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"kelvo-ranth","version":"0.3.0"}}})");
        QTest::newRow("initialize as a notification")
            << QByteArray(R"({"jsonrpc":"2.0","method":"initialize","params":{}})") << QByteArray();
        QTest::newRow("tools/list as a notification")
            << QByteArray(R"({"jsonrpc":"2.0","method":"tools/list"})") << QByteArray();
        // A tool that does not exist is reported inside a normal result with isError set, not as a
        // JSON-RPC error like an unknown method.
        QTest::newRow("unregistered tool")
            << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"list_services"}})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"Unknown tool: list_services"}],"isError":true}})");
        QTest::newRow("tool names are case-sensitive")
            << QByteArray(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"Answer"}})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"Unknown tool: Answer"}],"isError":true}})");
        // Missing params read as an empty tool name, hence the message that ends after the colon.
        QTest::newRow("tools/call without params")
            << QByteArray(R"({"jsonrpc":"2.0","id":10,"method":"tools/call"})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":10,"result":{"content":[{"type":"text","text":"Unknown tool: "}],"isError":true}})");
        // The tool's object travels as text indented by four blanks with a line feed at the end.
        // The four blanks before "value" are split over the two string literals here, two in each.
        QTest::newRow("tool result as indented text")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"answer","arguments":{}}})")
            << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":11,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"{\\n  "
                          "  \\\"value\\\": 42\\n}\\n\"}],\"isError\":false}}");
        QTest::newRow("throwing tool")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"boom","arguments":{"message":"磁盘读取失败"}}})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":12,"result":{"content":[{"type":"text","text":"Tool 'boom' failed: 磁盘读取失败"}],"isError":true}})");
        QTest::newRow("throwing tool with an empty message")
            << QByteArray(R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"boom"}})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":13,"result":{"content":[{"type":"text","text":"Tool 'boom' failed: "}],"isError":true}})");
        QTest::newRow("placeholder in the tool name is not expanded")
            << QByteArray(R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"x%2y"}})")
            << QByteArray(
                   R"({"jsonrpc":"2.0","id":14,"result":{"content":[{"type":"text","text":"Tool 'x%2y' failed: bad"}],"isError":true}})");
    }

    // Each row makes three checks: the reply itself, the static prediction by repliesTo(), and a
    // ping afterwards on the same server. The last one turns a row that damages the shared server
    // into a failure of that row and not of a later one.
    void dispatch()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        const QJsonObject message = parse(request);
        const QJsonObject actual = server.handleRequest(message, McpServer::ProgressCallback());
        // An empty object is how handleRequest() says that no reply is due. The branch also keeps
        // the empty column away from parse(), which would end the program.
        if (reply.isEmpty())
            QVERIFY2(actual.isEmpty(), compact(actual).constData());
        else
            QCOMPARE(compact(actual), compact(parse(reply)));
        // The HTTP transport decides between 202 and a reply before it dispatches.
        QCOMPARE(McpServer::repliesTo(message), !actual.isEmpty());
        // A failure never leaves the server unable to serve the next request.
        QCOMPARE(compact(server.handleRequest(parse(R"({"id":99,"method":"ping"})"), {})),
                 QByteArray(R"({"id":99,"jsonrpc":"2.0","result":{}})"));
    }

    // Id 0 is the edge case: code that tests the id for being non-zero would take this request for
    // a notification and drop the reply.
    void absentIdIsNeverWritten()
    {
        // Only a request carries an id, and the error envelope copies it exactly.
        const QJsonObject reply = server.handleRequest(parse(R"({"id":0,"method":"nope"})"), {});
        QVERIFY(reply.contains("id"));
        QCOMPARE(reply.value("id"), QJsonValue(0));
    }

    // The second column is what the handler must receive, not what was sent: anything but an
    // object arrives as an empty object and the tool still runs.
    void toolCallArguments_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("absent") << QByteArray(R"({"name":"counted"})") << QByteArray("{}");
        QTest::newRow("not an object") << QByteArray(R"({"name":"counted","arguments":"x"})") << QByteArray("{}");
        QTest::newRow("array") << QByteArray(R"({"name":"counted","arguments":[1]})") << QByteArray("{}");
        QTest::newRow("object") << QByteArray(R"({"name":"counted","arguments":{"pid":4,"s":"汉"}})")
                                << QByteArray(R"({"pid":4,"s":"汉"})");
    }

    void toolCallArguments()
    {
        QFETCH(QByteArray, params);
        QFETCH(QByteArray, arguments);
        QJsonObject request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", parse(params)}};
        const QJsonObject reply = server.handleRequest(request, {});
        // Exactly 1 rules out both a handler that was skipped and one that ran twice. It relies on
        // init() running before each row.
        QCOMPARE(callsOfCounted, 1);
        QCOMPARE(lastArguments, parse(arguments));
        QCOMPARE(reply.value("result").toObject(), textResult("{\n}\n", false));
    }

    // Leaving out the id suppresses only the reply. The tool runs with all its effects, so a
    // client cannot use a notification to avoid them.
    void notificationToolCallStillRuns()
    {
        const QJsonObject reply =
            server.handleRequest(parse(R"({"method":"tools/call","params":{"name":"counted"}})"), {});
        QVERIFY(reply.isEmpty());
        QCOMPARE(callsOfCounted, 1);
    }

    void progressReachesTheHandlerUnchanged()
    {
        const QJsonObject request = parse(R"({"id":1,"method":"tools/call","params":{"name":"counted"}})");
        QList<QJsonObject> seen;
        // The callback runs before handleRequest() returns, so the captured local list is
        // complete, and still alive, when it is checked below.
        server.handleRequest(request, [&seen](const QJsonObject &progress) { seen.append(progress); });
        QVERIFY(lastHadProgress);
        QCOMPARE(seen, (QList<QJsonObject>{QJsonObject{{"done", 1}}}));

        // An empty callback reaches the handler as empty, and the handler leaves it alone.
        server.handleRequest(request, McpServer::ProgressCallback());
        // The first call left this flag true, so finding it false also proves that the handler ran
        // a second time.
        QVERIFY(!lastHadProgress);
    }

    void toolsListShowsEveryToolOnce()
    {
        // A server of its own, since the shared one already holds four tools and the first check
        // needs an empty registry.
        McpServer fresh;
        // With nothing registered the "tools" member is still there, as an empty array.
        QCOMPARE(fresh.handleRequest(parse(R"({"id":1,"method":"tools/list"})"), {}).value("result").toObject(),
                 QJsonObject({{"tools", QJsonArray{}}}));

        const auto handler = [](const QJsonObject &, const McpServer::ProgressCallback &) { return QJsonObject{}; };
        fresh.registerTool("a", "first", QJsonObject{{"type", "object"}}, handler);
        fresh.registerTool("b", "other", objectSchema(), handler);
        // Registering a name again replaces the earlier entry, description and schema alike. Four
        // registrations under three names therefore leave three tools.
        fresh.registerTool("a", "second", objectSchema(), handler);
        // Nothing is validated: an empty name and an empty schema are kept as given.
        fresh.registerTool("", "", QJsonObject{}, McpServer::ToolHandler());

        // The cursor is ignored: the whole list comes in one reply.
        const QJsonArray tools =
            fresh.handleRequest(parse(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})"), {})
                .value("result")
                .toObject()
                .value("tools")
                .toArray();
        // Looking tools up by name leaves their order in the list open.
        QMap<QString, QJsonObject> byName;
        for (const QJsonValue &tool : tools) {
            const QJsonObject object = tool.toObject();
            QCOMPARE(object.keys(), (QStringList{"description", "inputSchema", "name"}));
            byName.insert(object.value("name").toString(), object);
        }
        // Counts the array and not the map, because the map would merge two entries named "a" and
        // hide the duplicate.
        QCOMPARE(tools.size(), 3);
        QCOMPARE(byName.value("a").value("description").toString(), QString("second"));
        QCOMPARE(byName.value("a").value("inputSchema").toObject(), objectSchema());
        QCOMPARE(byName.value("b").value("description").toString(), QString("other"));
        QCOMPARE(byName.value("").value("inputSchema").toObject(), QJsonObject{});
    }

    // Text that cannot be parsed yields no id to copy, so the reply carries an explicit null. The
    // words after "Parse error: " are Qt's own description of the error.
    void parseErrorReplyHasNullId()
    {
        QJsonParseError error;
        QJsonDocument::fromJson("{\"a\":", &error);
        QCOMPARE(
            compact(McpServer::parseErrorReply(error)),
            QByteArray(
                R"({"error":{"code":-32700,"message":"Parse error: unterminated object"},"id":null,"jsonrpc":"2.0"})"));
    }
};

QTEST_GUILESS_MAIN(TestMcpServer)
#include "tst_mcpserver.moc"
