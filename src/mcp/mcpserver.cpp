#include "mcp/mcpserver.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "base/appidentity.h"
#include "mcp/mcpstdioframing.h"
#include "platform/stdstreams.h"

namespace kelvoranth {

namespace {

const QString kJsonRpcVersion = QStringLiteral("2.0");

QJsonObject makeResult(const QJsonValue &id, const QJsonValue &result)
{
    QJsonObject envelope{{QStringLiteral("jsonrpc"), kJsonRpcVersion}, {QStringLiteral("result"), result}};
    // An absent id stays absent: QJsonValue::Undefined is never written, not even as null.
    if (!id.isUndefined())
        envelope.insert(QStringLiteral("id"), id);
    return envelope;
}

QJsonObject makeError(const QJsonValue &id, int code, const QString &message)
{
    QJsonObject envelope{
        {QStringLiteral("jsonrpc"), kJsonRpcVersion},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
    if (!id.isUndefined())
        envelope.insert(QStringLiteral("id"), id);
    return envelope;
}

QJsonObject textContent(const QString &text, bool isError)
{
    return QJsonObject{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
        {QStringLiteral("isError"), isError}};
}

bool isNotification(const QJsonObject &message)
{
    const QJsonValue id = message.value(QStringLiteral("id"));
    return id.isUndefined() || id.isNull();
}

// Every line on standard output goes through here, so no two lines can interleave.
QMutex &stdoutMutex()
{
    static QMutex mutex;
    return mutex;
}

void writeJsonLine(const QJsonObject &object)
{
    const QByteArray line = McpStdioFraming::encodeLine(object);
    QMutexLocker lock(&stdoutMutex());
    // A client that closed its end makes these fail; there is nobody left to tell.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

// One request at a time between the reader of standard input and the main thread, under a lock
// of its own: what the reader puts in and the main thread's reply are ordered by it for both,
// whatever way the wake-up crosses the threads.
struct McpServer::StdioExchange {
    std::mutex lock;
    std::condition_variable replied;
    QJsonObject request;
    QJsonObject reply;
    bool answered = false;
};

McpServer::McpServer() : QObject(nullptr)
{}

McpServer::~McpServer() = default;

void McpServer::registerTool(const QString &name, const QString &description, const QJsonObject &inputSchema,
                             ToolHandler handler)
{
    registry.insert(name, ToolEntry{description, inputSchema, std::move(handler)});
}

bool McpServer::repliesTo(const QJsonObject &message)
{
    return !isNotification(message) &&
           message.value(QStringLiteral("method")).toString() != QLatin1String("notifications/initialized");
}

McpServer::Received McpServer::receive(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    Received received;
    if (error.error != QJsonParseError::NoError) {
        received.object = parseErrorReply(error);
    } else if (document.isArray()) {
        // A batch parses fine, so a parse error would tell its sender nothing true; it is
        // refused once, whole, rather than answered (or run) request by request.
        received.object = batchRefusalReply();
    } else {
        received.isMessage = true;
        received.object = document.object();
    }
    return received;
}

QJsonObject McpServer::parseErrorReply(const QJsonParseError &error)
{
    return makeError(QJsonValue::Null, -32700, QStringLiteral("Parse error: %1").arg(error.errorString()));
}

QJsonObject McpServer::batchRefusalReply()
{
    return makeError(QJsonValue::Null, -32600, QStringLiteral("Invalid Request: batch requests are not supported"));
}

QJsonObject McpServer::oversizedReply(qsizetype maxBytes)
{
    return makeError(QJsonValue::Null, -32600,
                     QStringLiteral("Invalid Request: message larger than %1 bytes").arg(maxBytes));
}

QJsonObject McpServer::handleRequest(const QJsonObject &request, const ProgressCallback &progress)
{
    const QJsonValue id = request.value(QStringLiteral("id"));
    const QJsonValue methodValue = request.value(QStringLiteral("method"));
    const QString method = methodValue.toString();
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    // "jsonrpc" is deliberately not checked: clients that omit it are served all the same.

    // Without a method name the message is no valid request at all, which JSON-RPC tells
    // apart from a method this server does not serve.
    if (!methodValue.isString()) {
        if (!repliesTo(request))
            return {};
        return makeError(id, -32600, QStringLiteral("Invalid Request"));
    }

    QJsonObject result;
    if (method == QLatin1String("initialize")) {
        result = onInitialize(params);
    } else if (method == QLatin1String("notifications/initialized")) {
        return {};
    } else if (method == QLatin1String("tools/list")) {
        result = onToolsList();
    } else if (method == QLatin1String("tools/call")) {
        // A notification's call still runs; only its reply is dropped.
        result = onToolsCall(params, progress);
    } else if (method == QLatin1String("ping")) {
        // The result is an empty object.
    } else {
        if (!repliesTo(request))
            return {};
        return makeError(id, -32601, QStringLiteral("Method not found: %1").arg(method));
    }
    if (!repliesTo(request))
        return {};
    return makeResult(id, result);
}

QJsonObject McpServer::onInitialize(const QJsonObject &)
{
    // No version is negotiated: a client asking for a newer one still gets ours.
    return QJsonObject{{QStringLiteral("protocolVersion"), QStringLiteral("2024-11-05")},
                       {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
                       {QStringLiteral("serverInfo"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("kelvo-ranth")},
                                    {QStringLiteral("version"), QString::fromLatin1(kApplicationVersion)}}}};
}

QJsonObject McpServer::onToolsList()
{
    QJsonArray tools;
    for (auto it = registry.cbegin(); it != registry.cend(); ++it) {
        tools.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                 {QStringLiteral("description"), it->description},
                                 {QStringLiteral("inputSchema"), it->inputSchema}});
    }
    return QJsonObject{{QStringLiteral("tools"), tools}};
}

QJsonObject McpServer::onToolsCall(const QJsonObject &params, const ProgressCallback &progress)
{
    const QString name = params.value(QStringLiteral("name")).toString();
    const QJsonObject arguments = params.value(QStringLiteral("arguments")).toObject();
    const auto it = registry.constFind(name);
    if (it == registry.cend())
        return textContent(QStringLiteral("Unknown tool: %1").arg(name), true);
    try {
        const QJsonObject output = it->handler(arguments, progress);
        return textContent(QString::fromUtf8(QJsonDocument(output).toJson(QJsonDocument::Indented)), false);
    } catch (const std::exception &error) {
        // One pass, so a "%2" inside the tool name is never expanded.
        return textContent(QStringLiteral("Tool '%1' failed: %2").arg(name, QString::fromUtf8(error.what())), true);
    }
}

int McpServer::runStdio()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::fputs("[McpServer] runStdio needs a QCoreApplication\n", stderr);
        return 1;
    }
    platform::setStdStreamsBinary();
    platform::ignoreBrokenPipeSignal();

    // The reader owns standard input; every request is handed to this (the main) thread and its
    // reply waited for, so tools run here one at a time and replies leave in request order.
    stdioExchange = std::make_unique<StdioExchange>();
    StdioExchange *exchange = stdioExchange.get();
    std::thread([this, app, exchange] {
        const auto dispatch = [this, exchange](const QJsonObject &request) {
            std::unique_lock<std::mutex> held(exchange->lock);
            exchange->request = request;
            exchange->answered = false;
            held.unlock();
            QMetaObject::invokeMethod(this, "answerStdioRequest", Qt::QueuedConnection);
            held.lock();
            exchange->replied.wait(held, [exchange] { return exchange->answered; });
            return std::exchange(exchange->reply, QJsonObject());
        };
        McpStdioFraming::pump(std::cin, dispatch, writeJsonLine);
        QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
    }).detach();
    return QCoreApplication::exec();
}

void McpServer::answerStdioRequest()
{
    StdioExchange &exchange = *stdioExchange;
    QJsonObject request;
    {
        const std::lock_guard<std::mutex> held(exchange.lock);
        request = std::exchange(exchange.request, QJsonObject());
    }
    QJsonObject reply = handleRequest(request, ProgressCallback());
    {
        const std::lock_guard<std::mutex> held(exchange.lock);
        exchange.reply = std::move(reply);
        exchange.answered = true;
    }
    exchange.replied.notify_one();
}

} // namespace kelvoranth

#include "moc_mcpserver.cpp"
