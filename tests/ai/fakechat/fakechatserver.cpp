#include "fakechatserver.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace fakechat {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 418:
        return "I'm a teapot";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QJsonObject usage(int input, int output)
{
    return QJsonObject{{QStringLiteral("input_tokens"), input}, {QStringLiteral("output_tokens"), output}};
}

} // namespace

Answer Answer::json(int status, const QJsonObject &body)
{
    Answer answer;
    answer.status = status;
    answer.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return answer;
}

Answer Answer::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = contentType;
    return answer;
}

Answer Answer::redirect(int status, const QByteArray &location)
{
    Answer answer = raw(status, "moved");
    answer.headers.append("Location: " + location);
    return answer;
}

Answer Answer::trickled(int intervalMs) const
{
    Answer answer = *this;
    answer.kind = Kind::Trickle;
    answer.trickleMs = intervalMs;
    return answer;
}

Answer Answer::stall()
{
    Answer answer;
    answer.kind = Kind::Stall;
    return answer;
}

Answer Answer::close()
{
    Answer answer;
    answer.kind = Kind::Close;
    return answer;
}

Answer Answer::held() const
{
    Answer answer = *this;
    answer.kind = Kind::Hold;
    return answer;
}

QByteArray Request::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

bool Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

Server::Server(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &Server::onNewConnection);
}

Server::~Server() = default;

bool Server::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 Server::port() const
{
    return m_server->serverPort();
}

QString Server::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void Server::enqueue(const Answer &answer)
{
    m_queue.enqueue(answer);
}

void Server::enqueueFor(const QString &userText, const Answer &answer)
{
    m_answersFor.append({userText, answer});
}

void Server::release(int requestIndex)
{
    for (Connection &connection : m_connections) {
        if (connection.requestIndex == requestIndex && connection.answer.kind == Answer::Kind::Hold &&
            !connection.answered) {
            connection.answer.kind = Answer::Kind::Reply;
            answer(connection);
            return;
        }
    }
}

void Server::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        Connection connection;
        connection.socket = socket;
        m_connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const auto it = m_connections.constFind(socket);
            if (it != m_connections.constEnd() && !it->answered)
                ++m_aborted;
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void Server::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &connection = it.value();
    connection.buffer += socket->readAll();
    if (connection.requestIndex >= 0)
        return; // one request per connection; anything after it is ignored
    const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray value = line.mid(colon + 1);
        if (value.startsWith(' '))
            value.remove(0, 1);
        request.headers.append({line.left(colon), value});
        if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.trimmed().toLongLong();
    }
    const qsizetype bodyStart = headEnd + 4;
    if (connection.buffer.size() - bodyStart < contentLength)
        return;
    request.body = connection.buffer.mid(bodyStart, contentLength);

    connection.requestIndex = m_requests.size();
    m_requests.append(request);
    // Both dialects end "messages" with the user's new turn.
    const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
    const QString userText = messages.isEmpty() ? QString() : messages.last()[QStringLiteral("content")].toString();
    const auto keyed =
        std::find_if(m_answersFor.begin(), m_answersFor.end(),
                     [&userText](const QPair<QString, Answer> &entry) { return entry.first == userText; });
    if (keyed != m_answersFor.end()) {
        // Kept for a request sent again: the network layer sends a request once more when
        // its connection closed before the answer was seen (as a loaded Wine does), and that
        // copy must get the same answer, not the default one.
        connection.answer = keyed->second;
    } else if (!m_queue.isEmpty()) {
        connection.answer = m_queue.dequeue();
    } else if (request.target.endsWith("/chat/completions")) {
        connection.answer = Answer::json(200, completionReply(QStringLiteral("fake reply")));
    } else {
        connection.answer = Answer::json(200, messagesReply(QStringLiteral("fake reply")));
    }
    const int index = connection.requestIndex;
    switch (connection.answer.kind) {
    case Answer::Kind::Reply:
        answer(connection);
        break;
    case Answer::Kind::Close:
        connection.answered = true;
        socket->disconnectFromHost();
        break;
    case Answer::Kind::Trickle:
        trickle(connection);
        break;
    case Answer::Kind::Stall:
    case Answer::Kind::Hold:
        break;
    }
    emit requestReceived(index);
}

QByteArray Server::head(const Answer &answer)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    response += "Content-Type: " + answer.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const QByteArray &line : answer.headers)
        response += line + "\r\n";
    response += "Connection: close\r\n\r\n";
    return response;
}

void Server::trickle(Connection &connection)
{
    QPointer<QTcpSocket> socket = connection.socket;
    if (!socket)
        return;
    socket->write(head(connection.answer));
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    const QByteArray body = connection.answer.body;
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(connection.answer.trickleMs);
}

void Server::answer(Connection &connection)
{
    if (!connection.socket)
        return;
    const Answer &answer = connection.answer;
    QByteArray response = head(answer);
    response += answer.body;
    connection.answered = true;
    connection.socket->write(response);
    connection.socket->disconnectFromHost();
}

QJsonObject messagesReplyWithBlocks(const QJsonArray &blocks)
{
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("msg_fake_0001")},
                       {QStringLiteral("type"), QStringLiteral("message")},
                       {QStringLiteral("role"), QStringLiteral("assistant")},
                       {QStringLiteral("model"), QStringLiteral("fake-model")},
                       {QStringLiteral("content"), blocks},
                       {QStringLiteral("stop_reason"), QStringLiteral("end_turn")},
                       {QStringLiteral("stop_sequence"), QJsonValue::Null},
                       {QStringLiteral("usage"), usage(12, 34)}};
}

QJsonObject messagesReply(const QString &text)
{
    return messagesReplyWithBlocks(
        QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}});
}

QJsonObject completionReplyWithChoices(const QJsonValue &choices)
{
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("chatcmpl-fake0001")},
                       {QStringLiteral("object"), QStringLiteral("chat.completion")},
                       {QStringLiteral("created"), 1765000000},
                       {QStringLiteral("model"), QStringLiteral("fake-model")},
                       {QStringLiteral("choices"), choices},
                       {QStringLiteral("usage"), QJsonObject{{QStringLiteral("prompt_tokens"), 12},
                                                             {QStringLiteral("completion_tokens"), 34},
                                                             {QStringLiteral("total_tokens"), 46}}}};
}

QJsonObject completionReply(const QString &text)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
    return completionReplyWithChoices(
        QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                               {QStringLiteral("message"), message},
                               {QStringLiteral("finish_reason"), QStringLiteral("stop")}}});
}

QJsonObject messagesError(const QString &type, const QString &message)
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("error")},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("message"), message}}}};
}

QJsonObject completionError(const QString &type, const QString &message)
{
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message},
                                                             {QStringLiteral("type"), type},
                                                             {QStringLiteral("param"), QJsonValue::Null},
                                                             {QStringLiteral("code"), QJsonValue::Null}}}};
}

} // namespace fakechat
