#include "mcp/mcphttpserver.h"

#include <QDebug>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "mcp/mcphttpexchange.h"
#include "mcp/mcphttpparser.h"
#include "mcp/mcphttprequest.h"
#include "mcp/mcpserver.h"
#include "platform/freememory.h"
#include "platform/stdstreams.h"

namespace kelvoranth {

namespace {

// What Qt reads from the system for a connection before the server has taken it: a client
// cannot make the server hold more of its bytes than the parser lets it.
constexpr qint64 kReadChunkBytes = 64 * 1024;
// After this much has passed through request and answer buffers, the allocator is asked to
// give its free pages back once no connection is left.
constexpr qint64 kReleaseAfterBytes = 4 * 1024 * 1024;

} // namespace

// What the server keeps of one connection, from accepting it until its socket is gone.
struct McpHttpServer::Connection {
    // The request so far; once its head has been checked, only the body.
    QByteArray buffer;
    // Where the blank line ending the head may begin at the earliest.
    qsizetype headSearchFrom = 0;
    bool headDone = false;
    McpHttpRequest request;
    int contentLength = 0;
    // Answered (or refused): whatever the client sends from now on is dropped.
    bool answered = false;
    // The answer is complete; the connection closes once it has gone out.
    bool closing = false;
    // Answer pieces not yet handed to the socket, the first one from `queueOffset` on.
    QList<QByteArray> queue;
    qsizetype queueOffset = 0;
    qint64 queuedBytes = 0;
    // Bounds the wait for the request, then the wait for the client to take the answer.
    QTimer *timer = nullptr;
};

McpHttpServer::McpHttpServer(McpServer *server, QObject *parent)
    : QObject(parent), mcpServer(server), tcpServer(new QTcpServer(this))
{
    connect(tcpServer, &QTcpServer::newConnection, this, &McpHttpServer::onNewConnection);
}

McpHttpServer::~McpHttpServer()
{
    // The sockets are the listening server's children; they go first, while the connection
    // table they are removed from still exists.
    delete tcpServer;
    tcpServer = nullptr;
}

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

QByteArray McpHttpServer::tokenBytes() const
{
    return bearerToken;
}

int McpHttpServer::openConnections() const
{
    return static_cast<int>(m_connections.size());
}

void McpHttpServer::onNewConnection()
{
    while (tcpServer->hasPendingConnections()) {
        QTcpSocket *socket = tcpServer->nextPendingConnection();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (static_cast<int>(m_connections.size()) >= MaxConnections) {
            // Nothing of it is read or kept: the answer goes out with this one write.
            socket->write(McpHttpExchange::makeResponse(503, "Service Unavailable",
                                                        R"({"error":"Too many connections"})", QByteArray()));
            socket->flush();
            socket->abort();
            socket->deleteLater();
            continue;
        }

        socket->setReadBufferSize(kReadChunkBytes);
        // The system's own queue for the answer stays small too; the rest waits in the
        // connection's queue, shared with the answer rather than copied.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, static_cast<int>(SocketQueueBytes));
        auto connection = std::make_unique<Connection>();
        connection->timer = new QTimer(socket);
        connection->timer->setSingleShot(true);
        // Fires while the request is incomplete, or while an answered client leaves its answer
        // untaken: either way the connection has had its time.
        connect(connection->timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connection->timer->start(ConnectionTimeoutMs);
        m_connections.emplace(socket, std::move(connection));

        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleClient(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
    }
}

McpHttpServer::Connection *McpHttpServer::connectionOf(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void McpHttpServer::handleClient(QTcpSocket *socket)
{
    Connection *connection = connectionOf(socket);
    if (!connection || connection->answered) {
        socket->skip(socket->bytesAvailable());
        return;
    }
    const QByteArray incoming = socket->readAll();
    connection->buffer += incoming;
    m_bufferedSinceRelease += incoming.size();

    if (!connection->headDone) {
        McpHttpParser::Outcome head = McpHttpParser::parseHead(connection->buffer, connection->headSearchFrom);
        switch (head.status) {
        case McpHttpParser::Status::Incomplete:
            // The blank line may straddle this piece and the next.
            connection->headSearchFrom = qMax<qsizetype>(0, connection->buffer.size() - 3);
            return;
        case McpHttpParser::Status::Rejected:
            answerAndClose(socket, head.response);
            return;
        case McpHttpParser::Status::Complete:
            break;
        }
        // Decided on the head alone: a client without the token never gets its body read.
        const QByteArray rejection = McpHttpExchange::rejectHead(head.request, bearerToken);
        if (!rejection.isEmpty()) {
            answerAndClose(socket, rejection);
            return;
        }
        connection->headDone = true;
        connection->request = std::move(head.request);
        connection->contentLength = head.contentLength;
        connection->buffer.remove(0, head.bodyStart);
    }

    if (connection->contentLength >= 0 && connection->buffer.size() < connection->contentLength)
        return;
    McpHttpRequest request = std::move(connection->request);
    // One request per connection: whatever follows its body is dropped.
    request.body =
        connection->contentLength >= 0 ? connection->buffer.left(connection->contentLength) : connection->buffer;
    connection->buffer = QByteArray();
    connection->answered = true;
    connection->timer->stop();

    // The tool runs inside answer(); should it spin an event loop, the connection may go away
    // meanwhile, so every piece is sent through a guarded pointer and a fresh look-up.
    QPointer<QTcpSocket> guarded(socket);
    McpHttpExchange::answer(*mcpServer, bearerToken, request, [this, guarded](const QByteArray &bytes) {
        if (guarded)
            send(guarded.data(), bytes);
    });
    if (guarded)
        closeWhenSent(guarded.data());
}

void McpHttpServer::send(QTcpSocket *socket, const QByteArray &bytes)
{
    Connection *connection = connectionOf(socket);
    if (!connection || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // A stream whose client takes nothing would queue without end; one answer of any size is
    // always let through.
    if (!connection->queue.isEmpty() && connection->queuedBytes + bytes.size() > MaxQueuedBytes) {
        socket->abort();
        return;
    }
    connection->queue.append(bytes);
    connection->queuedBytes += bytes.size();
    m_bufferedSinceRelease += bytes.size();
    pump(socket);
}

void McpHttpServer::pump(QTcpSocket *socket)
{
    Connection *connection = connectionOf(socket);
    if (!connection)
        return;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        connection->queue.clear();
        connection->queueOffset = 0;
        connection->queuedBytes = 0;
        return;
    }
    while (!connection->queue.isEmpty() && socket->bytesToWrite() < SocketQueueBytes) {
        const QByteArray &front = connection->queue.first();
        const qint64 room = SocketQueueBytes - socket->bytesToWrite();
        const qint64 take = qMin<qint64>(room, front.size() - connection->queueOffset);
        socket->write(front.constData() + connection->queueOffset, take);
        connection->queueOffset += take;
        connection->queuedBytes -= take;
        if (connection->queueOffset == front.size()) {
            connection->queue.removeFirst();
            connection->queueOffset = 0;
        }
    }
    // Progress events go out while the tool still runs, when no event loop would send them.
    socket->flush();
    if (connection->closing && connection->queue.isEmpty() && socket->state() == QAbstractSocket::ConnectedState)
        socket->disconnectFromHost();
}

void McpHttpServer::answerAndClose(QTcpSocket *socket, const QByteArray &response)
{
    Connection *connection = connectionOf(socket);
    if (!connection)
        return;
    connection->answered = true;
    connection->buffer = QByteArray();
    send(socket, response);
    closeWhenSent(socket);
}

void McpHttpServer::closeWhenSent(QTcpSocket *socket)
{
    Connection *connection = connectionOf(socket);
    if (!connection)
        return;
    connection->answered = true;
    connection->closing = true;
    // Until the client has taken the answer the socket stays open; this bounds that wait
    // (the system keeps a closing socket with unsent data for as long as the client likes).
    connection->timer->start(DrainTimeoutMs);
    pump(socket);
}

void McpHttpServer::forget(QTcpSocket *socket)
{
    m_connections.erase(socket);
    if (!m_connections.empty() || m_bufferedSinceRelease < kReleaseAfterBytes)
        return;
    // Queued, so the last socket's own buffers are freed before the pages are handed back.
    QTimer::singleShot(0, this, [this] {
        if (!m_connections.empty())
            return;
        m_bufferedSinceRelease = 0;
        platform::releaseFreeMemory();
    });
}

} // namespace kelvoranth

#include "moc_mcphttpserver.cpp"
