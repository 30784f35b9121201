// Fuzz target: the lines an MCP client writes to the stdio transport. Besides not crashing, the
// transport must keep what it promises: every reply is one compact JSON object on a line of its
// own that says "jsonrpc" 2.0, no line of input gets more than one reply, and a refusal has a
// null id.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzzseed.h"
#include "mcp/mcpserver.h"
#include "mcp/mcpstdioframing.h"

using namespace kelvoranth;

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

QJsonValue randomId(QRandomGenerator &random)
{
    switch (random.bounded(4)) {
    case 0:
        return random.bounded(1000);
    case 1:
        return QStringLiteral("id-%1").arg(random.bounded(1000));
    case 2:
        return QJsonValue::Null;
    default:
        return QJsonValue::Undefined;
    }
}

QJsonObject randomMessage(QRandomGenerator &random)
{
    static const char *methods[] = {"initialize", "ping", "tools/list", "tools/call", "notifications/initialized",
                                    "nope"};
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("method"), QString::fromLatin1(methods[random.bounded(6)])}};
    const QJsonValue id = randomId(random);
    if (!id.isUndefined())
        message.insert(QStringLiteral("id"), id);
    if (random.bounded(2))
        message.insert(
            QStringLiteral("params"),
            QJsonObject{{QStringLiteral("name"), random.bounded(2) ? QStringLiteral("echo") : QStringLiteral("x")},
                        {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("k"), QStringLiteral("值")}}}});
    return message;
}
} // namespace

// A few lines: messages, a batch of them, blank lines, CR LF line ends.
QByteArray krFuzzSeed(QRandomGenerator &random)
{
    QByteArray input;
    const int lines = random.bounded(1, 6);
    for (int i = 0; i < lines; ++i) {
        switch (random.bounded(5)) {
        case 0:
            input +=
                QJsonDocument(QJsonArray{randomMessage(random), randomMessage(random)}).toJson(QJsonDocument::Compact);
            break;
        case 1:
            break; // an empty line
        default:
            input += QJsonDocument(randomMessage(random)).toJson(QJsonDocument::Compact);
            break;
        }
        input += random.bounded(4) ? "\n" : "\r\n";
    }
    return input;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    McpServer server;
    server.registerTool(QStringLiteral("echo"), QString(), QJsonObject{},
                        [](const QJsonObject &arguments, const McpServer::ProgressCallback &) { return arguments; });
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    int replies = 0;
    McpStdioFraming::pump(
        in, [&server](const QJsonObject &message) { return server.handleRequest(message, {}); },
        [&replies](const QJsonObject &reply) {
            ++replies;
            const QByteArray line = McpStdioFraming::encodeLine(reply);
            check(line.endsWith('\n') && line.count('\n') == 1);
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            check(error.error == QJsonParseError::NoError && document.isObject());
            const QJsonObject object = document.object();
            check(object.value(QStringLiteral("jsonrpc")).toString() == QLatin1String("2.0"));
            check(object.contains(QStringLiteral("result")) != object.contains(QStringLiteral("error")));
            const int code = object.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt();
            if (code == -32700 || (code == -32600 && object.value(QStringLiteral("id")).isNull()))
                check(object.contains(QStringLiteral("id")) && object.value(QStringLiteral("id")).isNull());
        });
    // One reply at most for each line (the input's line feeds, and a last line without one).
    check(replies <=
          int(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)).count('\n')) + 1);
    return 0;
}
