// Round-trip times of the MCP server: ping and tools/list over standard streams and over
// Streamable HTTP, median and 99th percentile, next to the reference server of the official
// SDK project (server-everything) driven by the same client.
//
//   bench_mcp [--requests N] [--no-reference] [--source-dir DIR] [--build-dir DIR]
//
// The reference is installed on first use with npm into <build>/npm/mcp-reference from the
// lock file kept in tests/mcp/reference; without npm or node it is left out.
// Internal: bench_mcp --serve stdio | http  runs our server with a 21-tool sample registry.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "mcp/mcphttpserver.h"
#include "mcp/mcpserver.h"

using namespace kelvoranth;

namespace {

const QByteArray kToken = "bench-token";
constexpr int kWarmup = 200;

// ---------------------------------------------------------------------------------------
// Our server, as the bench starts it.

void registerSampleTools(McpServer &server)
{
    // As many tools as the product's catalogue, with schemas of a similar size.
    for (int i = 1; i <= 21; ++i) {
        const QString name = QStringLiteral("sample_tool_%1").arg(i, 2, 10, QLatin1Char('0'));
        const QJsonObject schema{
            {"type", "object"},
            {"properties",
             QJsonObject{{"pid", QJsonObject{{"type", "integer"}, {"description", "进程 ID (process id)"}}},
                         {"filter", QJsonObject{{"type", "string"}, {"description", "按名称过滤, 不区分大小写"}}},
                         {"limit", QJsonObject{{"type", "integer"}, {"description", "最多返回的条数, 默认 50"}}}}}};
        server.registerTool(
            name,
            QStringLiteral("样例工具 %1: 列出本机的一类信息, 返回 JSON 对象 (sample tool of the benchmark)").arg(i),
            schema, [](const QJsonObject &arguments, const McpServer::ProgressCallback &) {
                return QJsonObject{{"arguments", arguments}};
            });
    }
}

int serve(const QString &mode)
{
    McpServer server;
    registerSampleTools(server);
    if (mode == QLatin1String("stdio"))
        return server.runStdio();
    McpHttpServer http(&server);
    http.setBearerToken(QString::fromLatin1(kToken));
    const quint16 port = http.start(0, QHostAddress(QHostAddress::LocalHost));
    if (port == 0)
        return 2;
    std::printf("port %u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// ---------------------------------------------------------------------------------------
// The client.

struct Stats {
    double medianUs = 0;
    double p99Us = 0;
    int failures = 0;
    qsizetype replyBytes = 0;
};

Stats summarise(std::vector<qint64> &ns, int failures, qsizetype replyBytes)
{
    Stats stats;
    stats.failures = failures;
    stats.replyBytes = replyBytes;
    if (ns.empty())
        return stats;
    std::sort(ns.begin(), ns.end());
    stats.medianUs = ns[ns.size() / 2] / 1000.0;
    stats.p99Us = ns[std::min(ns.size() - 1, static_cast<size_t>(ns.size() * 0.99))] / 1000.0;
    return stats;
}

QJsonObject request(int id, const QString &method, const QJsonObject &params = {})
{
    QJsonObject message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.isEmpty())
        message.insert("params", params);
    return message;
}

QJsonObject initializeParams()
{
    return QJsonObject{{"protocolVersion", "2024-11-05"},
                       {"capabilities", QJsonObject{}},
                       {"clientInfo", QJsonObject{{"name", "bench_mcp"}, {"version", "1"}}}};
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class Transport
{
public:
    virtual ~Transport() = default;
    // Sends one message; for a request, waits for the reply with its id and returns its size.
    virtual qsizetype roundTrip(const QJsonObject &message) = 0;
};

bool isReplyTo(const QJsonObject &reply, const QJsonObject &message)
{
    return reply.value("id") == message.value("id") && (reply.contains("result") || reply.contains("error"));
}

class StdioTransport : public Transport
{
public:
    StdioTransport(const QString &program, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            qFatal("cannot start %s: %s", qPrintable(program), qPrintable(process.errorString()));
    }
    ~StdioTransport() override
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    qsizetype roundTrip(const QJsonObject &message) override
    {
        process.write(compact(message) + '\n');
        if (!message.contains("id"))
            return 0;
        for (;;) {
            while (!process.canReadLine()) {
                if (!process.waitForReadyRead(10000))
                    return -1;
            }
            const QByteArray line = process.readLine();
            // The reference server may send notifications of its own in between.
            if (isReplyTo(QJsonDocument::fromJson(line).object(), message))
                return line.size();
        }
    }

private:
    QProcess process;
};

// One connection per request ("Connection: close"), as our server requires, so both servers
// see exactly the same client.
class HttpTransport : public Transport
{
public:
    HttpTransport(quint16 port, QByteArray path) : port(port), path(std::move(path)) {}

    qsizetype roundTrip(const QJsonObject &message) override
    {
        const QByteArray body = compact(message);
        QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                          "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                          "Authorization: Bearer " +
                          kToken + "\r\nMCP-Protocol-Version: 2024-11-05\r\nConnection: close\r\n";
        if (!sessionId.isEmpty())
            head += "Mcp-Session-Id: " + sessionId + "\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return -1;
        socket.write(head + body);
        QByteArray response;
        while (!isComplete(response) && socket.state() == QAbstractSocket::ConnectedState) {
            if (!socket.waitForReadyRead(10000))
                break;
            response += socket.readAll();
        }
        response += socket.readAll();
        return parse(response, message);
    }

private:
    // A server may keep the connection open after its answer, so the answer's own framing
    // decides where it ends: Content-Length, the last chunk, or else the server's close.
    static bool isComplete(const QByteArray &response)
    {
        const qsizetype headEnd = response.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QByteArray head = response.left(headEnd).toLower();
        const qsizetype bodySize = response.size() - headEnd - 4;
        const qsizetype lengthAt = head.indexOf("\ncontent-length:");
        if (lengthAt >= 0) {
            const qsizetype lineEnd = head.indexOf('\r', lengthAt + 1);
            return bodySize >= head.mid(lengthAt + 16, lineEnd - lengthAt - 16).trimmed().toLongLong();
        }
        if (head.contains("\ntransfer-encoding: chunked"))
            return response.endsWith("\r\n0\r\n\r\n") || (bodySize == 5 && response.endsWith("0\r\n\r\n"));
        return false;
    }

    qsizetype parse(const QByteArray &response, const QJsonObject &message)
    {
        const qsizetype headEnd = response.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return -1;
        const QList<QByteArray> headLines = response.left(headEnd).split('\n');
        const QByteArray status = headLines.value(0).trimmed();
        bool chunked = false;
        for (const QByteArray &line : headLines) {
            const QByteArray lower = line.trimmed().toLower();
            if (lower.startsWith("mcp-session-id:"))
                sessionId = line.mid(line.indexOf(':') + 1).trimmed();
            if (lower.startsWith("transfer-encoding:") && lower.contains("chunked"))
                chunked = true;
        }
        QByteArray body = response.mid(headEnd + 4);
        if (chunked)
            body = dechunk(body);
        if (!message.contains("id"))
            return status.contains(" 202") || status.contains(" 200") ? 0 : -1;
        if (!status.contains(" 200"))
            return -1;
        // A JSON body, or an event stream whose "data:" lines carry the messages.
        if (isReplyTo(QJsonDocument::fromJson(body).object(), message))
            return body.size();
        for (const QByteArray &line : body.split('\n')) {
            if (line.startsWith("data: ") && isReplyTo(QJsonDocument::fromJson(line.mid(6)).object(), message))
                return line.size() - 6;
        }
        return -1;
    }

    static QByteArray dechunk(const QByteArray &chunked)
    {
        QByteArray out;
        qsizetype at = 0;
        while (at < chunked.size()) {
            const qsizetype lineEnd = chunked.indexOf("\r\n", at);
            if (lineEnd < 0)
                break;
            bool ok = false;
            const qsizetype size = chunked.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size == 0)
                break;
            out += chunked.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        return out;
    }

    quint16 port;
    QByteArray path;
    QByteArray sessionId;
};

Stats measure(Transport &transport, const QString &method, int requests)
{
    static int nextId = 100;
    std::vector<qint64> ns;
    ns.reserve(static_cast<size_t>(requests));
    int failures = 0;
    qsizetype replyBytes = 0;
    for (int i = 0; i < kWarmup + requests; ++i) {
        const QJsonObject message = request(++nextId, method);
        QElapsedTimer timer;
        timer.start();
        const qsizetype bytes = transport.roundTrip(message);
        const qint64 elapsed = timer.nsecsElapsed();
        if (bytes < 0) {
            ++failures;
            continue;
        }
        replyBytes = bytes;
        if (i >= kWarmup)
            ns.push_back(elapsed);
    }
    return summarise(ns, failures, replyBytes);
}

bool handshake(Transport &transport)
{
    if (transport.roundTrip(request(1, "initialize", initializeParams())) < 0)
        return false;
    transport.roundTrip(QJsonObject{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return true;
}

void report(const char *server, const char *transport, const QString &method, const Stats &stats)
{
    std::printf("%-18s %-6s %-11s median %8.1f us   p99 %8.1f us   reply %6lld bytes%s\n", server, transport,
                qPrintable(method), stats.medianUs, stats.p99Us, static_cast<long long>(stats.replyBytes),
                stats.failures ? qPrintable(QStringLiteral("   FAILURES %1").arg(stats.failures)) : "");
    std::fflush(stdout);
}

void runSuite(const char *server, Transport &stdio, Transport &http, int requests)
{
    if (!handshake(stdio) || !handshake(http)) {
        std::printf("%-18s handshake failed\n", server);
        return;
    }
    for (const QString &method : {QStringLiteral("ping"), QStringLiteral("tools/list")}) {
        report(server, "stdio", method, measure(stdio, method, requests));
        report(server, "http", method, measure(http, method, requests));
    }
}

// A child process that prints "port <n>" once it listens (ours).
quint16 readPort(QProcess &process)
{
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    while (!line.contains('\n') && timer.elapsed() < 10000) {
        process.waitForReadyRead(100);
        line += process.readAllStandardOutput();
    }
    return line.startsWith("port ") ? static_cast<quint16>(line.mid(5).trimmed().toUInt()) : 0;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool waitForListening(quint16 port, QProcess &process)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void stopProcess(QProcess &process)
{
    process.kill();
    process.waitForFinished(5000);
}

// Installs the reference server when needed; returns its entry script or an empty string.
QString installReference(const QString &sourceDir, const QString &buildDir)
{
    const QString npmDir = buildDir + QStringLiteral("/npm/mcp-reference");
    const QString entry =
        npmDir + QStringLiteral("/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start(QStringLiteral("sh"),
                  {sourceDir + QStringLiteral("/tests/mcp/npm-ci.sh"),
                   sourceDir + QStringLiteral("/tests/mcp/reference"), npmDir, buildDir + QStringLiteral("/npm/cache"),
                   QStringLiteral("@modelcontextprotocol/server-everything")});
    if (!install.waitForFinished(600000) || install.exitCode() != 0 || !QFileInfo::exists(entry))
        return QString();
    return entry;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--serve"))
        return serve(arguments.value(2));

    int requests = 10000;
    bool withReference = true;
    // The source tree is where this file was compiled from; the build tree is above bench/.
    QString sourceDir = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral(".."));
    QString buildDir = QDir(app.applicationDirPath()).absoluteFilePath(QStringLiteral(".."));
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--requests"))
            requests = std::max(1, arguments.value(++i).toInt());
        else if (arguments.at(i) == QLatin1String("--no-reference"))
            withReference = false;
        else if (arguments.at(i) == QLatin1String("--source-dir"))
            sourceDir = arguments.value(++i);
        else if (arguments.at(i) == QLatin1String("--build-dir"))
            buildDir = arguments.value(++i);
    }
    sourceDir = QDir::cleanPath(sourceDir);
    buildDir = QDir::cleanPath(buildDir);

    std::printf("MCP round trips: %d requests per figure after %d warm-up; HTTP opens one connection per "
                "request (Connection: close) for both servers\n",
                requests, kWarmup);

    {
        StdioTransport stdio(app.applicationFilePath(), {"--serve", "stdio"});
        QProcess httpServer;
        httpServer.setStandardErrorFile(QProcess::nullDevice());
        httpServer.start(app.applicationFilePath(), {"--serve", "http"});
        const quint16 port = httpServer.waitForStarted(10000) ? readPort(httpServer) : 0;
        if (port == 0) {
            std::printf("kelvo-ranth: the HTTP server did not start\n");
            return 1;
        }
        HttpTransport http(port, "/");
        runSuite("kelvo-ranth", stdio, http, requests);
        stopProcess(httpServer);
    }

    if (!withReference)
        return 0;
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        std::printf("server-everything: left out, node is not installed\n");
        return 0;
    }
    const QString entry = installReference(sourceDir, buildDir);
    if (entry.isEmpty()) {
        std::printf("server-everything: left out, it could not be installed (see above)\n");
        return 0;
    }
    const QString loopback = sourceDir + QStringLiteral("/tests/mcp/reference/loopback.mjs");
    StdioTransport stdio(node, {entry, QStringLiteral("stdio")});
    QProcess httpServer;
    httpServer.setStandardOutputFile(QProcess::nullDevice());
    httpServer.setStandardErrorFile(QProcess::nullDevice());
    const quint16 port = freeLoopbackPort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PORT"), QString::number(port));
    httpServer.setProcessEnvironment(environment);
    httpServer.start(node, {QStringLiteral("--import"), QUrl::fromLocalFile(loopback).toString(), entry,
                            QStringLiteral("streamableHttp")});
    if (!httpServer.waitForStarted(10000) || !waitForListening(port, httpServer)) {
        std::printf("server-everything: the HTTP server did not start\n");
        return 1;
    }
    HttpTransport http(port, "/mcp");
    runSuite("server-everything", stdio, http, requests);
    stopProcess(httpServer);
    return 0;
}
