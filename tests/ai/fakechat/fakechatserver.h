#pragma once
// A fake chat-model API for the AI client's tests and for manual runs: an HTTP/1.1 server on
// 127.0.0.1 (a port of the system's choice) that records every request as it arrived and
// answers each from a scripted queue, one request per connection.
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace fakechat {

struct Answer {
    enum class Kind {
        Reply,  // status line, headers and body, then the connection is closed
        Stall,  // the request is read and nothing is ever sent back
        Close,  // the request is read and the connection closed without a byte of answer
        Hold,   // like Reply, but only when the test calls release() for the request
        Trickle // like Reply, the body one byte every `trickleMs`
    };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // Further header lines, "Name: value" without the line end.
    QList<QByteArray> headers;
    int trickleMs = 0;

    static Answer json(int status, const QJsonObject &body);
    static Answer raw(int status, const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8");
    // A redirect with the given status to `location`.
    static Answer redirect(int status, const QByteArray &location);
    static Answer stall();
    static Answer close();
    // This answer, withheld until release().
    Answer held() const;
    // This answer with its body sent one byte every `intervalMs`.
    Answer trickled(int intervalMs) const;
};

struct Request {
    QByteArray method;
    QByteArray target;
    // In the order received; values exactly as sent after the colon and one blank.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first value of a header (name compared without case); a null array when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QJsonObject json() const;
};

class Server : public QObject
{
    Q_OBJECT

public:
    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    // Answers are used in order, one per request; with the queue empty a request is answered
    // with a success of the dialect its path names.
    void enqueue(const Answer &answer);
    // The answer for the one request whose last message says `userText`, whenever it arrives:
    // requests sent side by side go out on connections of their own, and the order in which
    // they reach the server is not the order in which they were sent. Taken before the queue,
    // and kept: a request the network layer sends again gets the same answer.
    void enqueueFor(const QString &userText, const Answer &answer);
    void release(int requestIndex);

    QList<Request> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    // Connections closed by the client before an answer was sent (an aborted request).
    int abortedCount() const { return m_aborted; }

signals:
    void requestReceived(int index);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        int requestIndex = -1;
        Answer answer;
        bool answered = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(Connection &connection);
    void trickle(Connection &connection);
    static QByteArray head(const Answer &answer);

    QTcpServer *m_server = nullptr;
    QQueue<Answer> m_queue;
    QList<QPair<QString, Answer>> m_answersFor;
    QList<Request> m_requests;
    QHash<QTcpSocket *, Connection> m_connections;
    int m_aborted = 0;
};

// Success bodies shaped after the public documentation of the two dialects.
QJsonObject messagesReply(const QString &text);
QJsonObject messagesReplyWithBlocks(const QJsonArray &blocks);
QJsonObject completionReply(const QString &text);
QJsonObject completionReplyWithChoices(const QJsonValue &choices);
// Error bodies: {"type": "error", "error": {"type", "message"}} and {"error": {"message", "type", "code"}}.
QJsonObject messagesError(const QString &type, const QString &message);
QJsonObject completionError(const QString &type, const QString &message);

} // namespace fakechat
