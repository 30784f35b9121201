#pragma once
// The transport-free heart of the MCP tool server: the tool registry and the JSON-RPC 2.0
// dispatcher for the methods this server serves. Transports parse each message into a JSON
// object, pass it to handleRequest and send back what comes out.
#include <QHash>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kelvoranth {

class McpServer : public QObject
{
    Q_OBJECT

public:
    // Receives the progress objects a tool reports while it runs; may be empty.
    using ProgressCallback = std::function<void(const QJsonObject &progress)>;
    // A tool: arguments in, result object out; failure only by throwing a std::exception
    // whose what() is UTF-8 text.
    using ToolHandler = std::function<QJsonObject(const QJsonObject &arguments, const ProgressCallback &progress)>;

    struct ToolEntry {
        QString description;
        QJsonObject inputSchema; // shown to clients, never used to validate
        ToolHandler handler;
    };

    McpServer();
    ~McpServer() override;

    // Stores the tool under its exact name; a second registration replaces the first whole.
    void registerTool(const QString &name, const QString &description, const QJsonObject &inputSchema,
                      ToolHandler handler);

    // Dispatches one JSON-RPC message and returns the reply envelope, or an empty object when
    // no reply is due. `progress` goes to the handler of a tools/call and nowhere else.
    QJsonObject handleRequest(const QJsonObject &request, const ProgressCallback &progress);

    // Whether handleRequest answers this message: JSON-RPC never answers a notification (no
    // "id", or a null one), and the initialized notification is never answered either.
    static bool repliesTo(const QJsonObject &message);

    // What a transport received: one message, or the reply that refuses it.
    struct Received {
        bool isMessage = false; // true: `object` is the message; false: it is the refusal
        QJsonObject object;
    };
    // The one rule of both transports for the bytes of one message: a JSON object is a message;
    // a batch (a JSON array, also an empty one) gets batchRefusalReply, since both serve one
    // message at a time; anything else gets parseErrorReply.
    static Received receive(const QByteArray &bytes);

    // The reply to input that is not one JSON object: id null, code -32700.
    static QJsonObject parseErrorReply(const QJsonParseError &error);
    // The reply to a JSON-RPC batch: id null, code -32600 (Invalid Request), "Invalid Request:
    // batch requests are not supported".
    static QJsonObject batchRefusalReply();
    // The reply to a message longer than a transport takes, which it never reads whole: id
    // null, code -32600, "Invalid Request: message larger than <maxBytes> bytes".
    static QJsonObject oversizedReply(qsizetype maxBytes);

    // Serves standard input and output, one JSON message per line, until input ends;
    // returns the event loop's exit code. Needs a QCoreApplication and the main thread.
    int runStdio();

private slots:
    // runStdio: answers the request the reader of standard input has put into the exchange.
    void answerStdioRequest();

private:
    struct StdioExchange;

    QJsonObject onInitialize(const QJsonObject &params);
    QJsonObject onToolsList();
    QJsonObject onToolsCall(const QJsonObject &params, const ProgressCallback &progress);

    QHash<QString, ToolEntry> registry;
    std::unique_ptr<StdioExchange> stdioExchange;
};

} // namespace kelvoranth
