// kr-mcp-testserver: the MCP server with a handful of test tools, for the transport tests and
// the SDK client test.
//   kr-mcp-testserver stdio
//   kr-mcp-testserver http [token]   prints "port <n>" on standard output once listening
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <stdexcept>

#include "../support/mcpservermodes.h"
#include "mcp/mcpserver.h"

using namespace kelvoranth;

namespace {

// Builds a JSON Schema of type "object" around a map of argument names. It sets no "required"
// list, so the schema lets a call leave an argument out; "fail", "progress" and "sleep" fall back
// to a default then.
QJsonObject objectSchema(const QJsonObject &properties)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
}

// The type is read as Latin-1, which suits the plain schema keywords passed here; the description
// is decoded as UTF-8 and may hold other characters.
QJsonObject property(const char *type, const char *description)
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                       {QStringLiteral("description"), QString::fromUtf8(description)}};
}

void registerTestTools(McpServer &server)
{
    // The whole arguments object comes back nested under "arguments", so members the schema does
    // not declare are returned too.
    server.registerTool(QStringLiteral("echo"), QStringLiteral("Returns its arguments"),
                        objectSchema({{QStringLiteral("text"), property("string", "any text")}}),
                        [](const QJsonObject &arguments, const McpServer::ProgressCallback &) {
                            return QJsonObject{{QStringLiteral("arguments"), arguments}};
                        });
    server.registerTool(QStringLiteral("fail"), QStringLiteral("Always throws"),
                        objectSchema({{QStringLiteral("message"), property("string", "the error text")}}),
                        [](const QJsonObject &arguments, const McpServer::ProgressCallback &) -> QJsonObject {
                            // The default text is used when "message" is missing or not a string;
                            // an empty string is kept. Its non-ASCII characters also take the
                            // error path through UTF-8.
                            const QString message =
                                arguments.value(QStringLiteral("message")).toString(QStringLiteral("磁盘读取失败"));
                            throw std::runtime_error(message.toStdString());
                        });
    server.registerTool(
        QStringLiteral("progress"), QStringLiteral("Reports progress steps, then returns"),
        objectSchema({{QStringLiteral("steps"), property("integer", "how many steps")}}),
        [](const QJsonObject &arguments, const McpServer::ProgressCallback &progress) {
            // A missing or non-numeric value gives 3. The range is then 0 to 100: 250 reports 100
            // steps, and -4 reports none and returns 0.
            const int steps = qBound(0, arguments.value(QStringLiteral("steps")).toInt(3), 100);
            for (int step = 1; step <= steps; ++step) {
                // The callback can be empty, so it is tested before it is called.
                if (progress)
                    progress(QJsonObject{{QStringLiteral("step"), step}, {QStringLiteral("total"), steps}});
            }
            return QJsonObject{{QStringLiteral("steps"), steps}};
        });
    server.registerTool(QStringLiteral("sleep"), QStringLiteral("Blocks for a while, then returns"),
                        objectSchema({{QStringLiteral("ms"), property("integer", "milliseconds, at most 10000")}}),
                        [](const QJsonObject &arguments, const McpServer::ProgressCallback &) {
                            const int ms = qBound(0, arguments.value(QStringLiteral("ms")).toInt(100), 10000);
                            // Blocks the thread the handler runs on. The lower bound of 0 matters
                            // for the cast, which would turn a negative number into a huge wait.
                            QThread::msleep(static_cast<unsigned long>(ms));
                            return QJsonObject{{QStringLiteral("slept_ms"), ms}};
                        });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    McpServer server;
    // Tools are registered before serving starts, so the first request already finds them.
    registerTestTools(server);
    return krtest::serveMcpTestServer(app, server, "kr-mcp-testserver");
}
