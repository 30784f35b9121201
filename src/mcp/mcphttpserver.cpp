#include "mcp/mcphttpserver.h"

#include <QDebug>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

#include "mcp/mcphttpexchange.h"
#include "mcp/mcphttpparser.h"
#include "mcp/mcpserver.h"
#include "platform/stdstreams.h"

namespace kelvoranth {

namespace {

const char *const kBufferProperty = "buf";
// Set once the connection's request has been answered: later bytes are never parsed again.
const char *const kAnsweredProperty = "mcpAnswered";

void writeIfConnected(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(bytes);
    socket->flush();
}

} // namespace

McpHttpServer::McpHttpServer(McpServer *server, QObject *parent)
    : QObject(parent), mcpServer(server), tcpServer(new QTcpServer(this))
{
    connect(tcpServer, &QTcpServer::newConnection, this, &McpHttpServer::onNewConnection);
}

McpHttpServer::~McpHttpServer() = default;

quint16 McpHttpServer::start(quint16 port, const QHostAddress &address)
{
    if (tcpServer->isListening())
        return tcpServer->serverPort();
    // A client that goes away mid-answer must not take the server down with it.
    platform::ignoreBrokenPipeSignal();
    if (!tcpServer->listen(address, port)) {
        qWarning() << "[McpHttpServer] listen failed:" << tcpServer->errorString();
        return 0;
    }
    qInfo().nospace() << "[McpHttpServer] listening on " << address.toString() << ":" << tcpServer->serverPort()
                      << " (MCP Streamable HTTP, POST /)";
    return tcpServer->serverPort();
}

quint16 McpHttpServer::actualPort() const
{
    return tcpServer->isListening() ? tcpServer->serverPort() : 0;
}

void McpHttpServer::setBearerToken(const QString &token)
{
    bearerToken = token.trimmed().toUtf8();
}

void McpHttpServer::onNewConnection()
{
    while (tcpServer->hasPendingConnections()) {
        QTcpSocket *socket = tcpServer->nextPendingConnection();
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->abort();
        });
        timer->start(ConnectionTimeoutMs);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleClient(socket); });
    }
}

bool McpHttpServer::parseHttpRequest(QTcpSocket *socket, const QByteArray &buffer, QByteArray &method, QByteArray &path,
                                     QHash<QByteArray, QByteArray> &headers, QByteArray &body)
{
    McpHttpParser::Outcome outcome = McpHttpParser::parse(buffer);
    switch (outcome.status) {
    case McpHttpParser::Status::Incomplete:
        return false;
    case McpHttpParser::Status::Rejected:
        socket->setProperty(kAnsweredProperty, true);
        socket->setProperty(kBufferProperty, QByteArray());
        writeIfConnected(socket, outcome.response);
        socket->disconnectFromHost();
        return false;
    case McpHttpParser::Status::Complete:
        break;
    }
    method = std::move(outcome.request.method);
    path = std::move(outcome.request.path);
    headers = std::move(outcome.request.headers);
    body = std::move(outcome.request.body);
    // One request per connection: whatever follows its body is dropped.
    socket->setProperty(kBufferProperty, QByteArray());
    return true;
}

void McpHttpServer::handleClient(QTcpSocket *socket)
{
    if (socket->property(kAnsweredProperty).toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property(kBufferProperty).toByteArray();
    buffer += socket->readAll();
    socket->setProperty(kBufferProperty, buffer);

    McpHttpRequest request;
    if (!parseHttpRequest(socket, buffer, request.method, request.path, request.headers, request.body))
        return;
    socket->setProperty(kAnsweredProperty, true);

    // The tool runs inside answer(); should it spin an event loop, the socket may go away
    // meanwhile, so each piece is written through a guarded pointer.
    QPointer<QTcpSocket> guarded(socket);
    McpHttpExchange::answer(*mcpServer, bearerToken, request,
                            [guarded](const QByteArray &bytes) { writeIfConnected(guarded.data(), bytes); });
    if (guarded)
        guarded->disconnectFromHost();
}

} // namespace kelvoranth
