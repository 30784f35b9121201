#pragma once
// The Streamable HTTP transport: a minimal HTTP/1.1 server on one McpServer, one POST to "/"
// per connection, answered with a JSON body or a short event stream. The protocol work is
// done by McpHttpParser and McpHttpExchange; this class only moves bytes, and keeps what
// every connection may cost bounded in time and memory.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;

namespace kelvoranth {

class McpServer;

class McpHttpServer : public QObject
{
    Q_OBJECT

public:
    // `server` must outlive this object.
    explicit McpHttpServer(McpServer *server, QObject *parent = nullptr);
    ~McpHttpServer() override;

    // Listens and returns the bound port (the current one when already listening), or 0.
    quint16 start(quint16 port, const QHostAddress &address);
    quint16 actualPort() const;
    // Stored trimmed as UTF-8; an empty or blank token switches authentication off.
    void setBearerToken(const QString &token);
    // The bytes a request's token is compared with.
    QByteArray tokenBytes() const;
    // Connections open at the moment (for tests and the benchmark).
    int openConnections() const;

    // A connection that has not delivered a whole request by then is aborted without answer.
    static constexpr int ConnectionTimeoutMs = 5000;
    // Once answered, the client has this long to take the answer; then the connection is
    // aborted, whatever is still queued for it.
    static constexpr int DrainTimeoutMs = 10000;
    // Connections beyond this many are answered 503 and closed at once.
    static constexpr int MaxConnections = 64;
    // At most this much of an answer is handed to a socket at a time; the rest waits, shared
    // with the answer itself, until the client has taken what went before.
    static constexpr qint64 SocketQueueBytes = 256 * 1024;
    // An event stream whose client reads nothing is aborted once this much waits for it.
    static constexpr qint64 MaxQueuedBytes = 64 * 1024 * 1024;

private:
    struct Connection;

    void onNewConnection();
    void handleClient(QTcpSocket *socket);
    Connection *connectionOf(QTcpSocket *socket);
    // Queues answer bytes for the connection and hands the socket what it may take now.
    void send(QTcpSocket *socket, const QByteArray &bytes);
    void pump(QTcpSocket *socket);
    // Answers with `response` and closes without reading further.
    void answerAndClose(QTcpSocket *socket, const QByteArray &response);
    // From now on the connection only drains its answer, then closes.
    void closeWhenSent(QTcpSocket *socket);
    void forget(QTcpSocket *socket);

    McpServer *mcpServer;
    QTcpServer *tcpServer;
    QByteArray bearerToken;
    std::unordered_map<QTcpSocket *, std::unique_ptr<Connection>> m_connections;
    // Request and answer bytes held since memory was last handed back.
    qint64 m_bufferedSinceRelease = 0;
};

} // namespace kelvoranth
