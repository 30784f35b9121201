#pragma once
// The Streamable HTTP transport: a minimal HTTP/1.1 server on one McpServer, one POST to "/"
// per connection, answered with a JSON body or a short event stream. The protocol work is
// done by McpHttpParser and McpHttpExchange; this class only moves bytes.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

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

    // A connection that has not delivered a whole request by then is aborted without answer.
    static constexpr int ConnectionTimeoutMs = 5000;

private:
    void onNewConnection();
    bool parseHttpRequest(QTcpSocket *socket, const QByteArray &buffer, QByteArray &method, QByteArray &path,
                          QHash<QByteArray, QByteArray> &headers, QByteArray &body);
    void handleClient(QTcpSocket *socket);

    McpServer *mcpServer;
    QTcpServer *tcpServer;
    QByteArray bearerToken;
};

} // namespace kelvoranth
