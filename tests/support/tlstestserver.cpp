#include "tlstestserver.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

#include "testenv.h"

namespace krtest {

namespace {

constexpr qint64 kChunk = 64 * 1024;
// Kept small so a generated body streams instead of piling up in the socket's buffers.
constexpr qint64 kMaxBuffered = 256 * 1024;

QByteArray readFile(const QString &relative)
{
    QFile file(sourcePath(QStringLiteral("tests/support/tls/") + relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

TlsTestServer::TlsTestServer(QObject *parent) : QObject(parent)
{}

TlsTestServer::~TlsTestServer() = default;

bool TlsTestServer::trustTestAuthority()
{
    if (!QSslSocket::supportsSsl())
        return false;
    const QList<QSslCertificate> authority = QSslCertificate::fromData(readFile(QStringLiteral("ca.pem")));
    if (authority.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

char TlsTestServer::generatedByte(qint64 index)
{
    return static_cast<char>((index * 131 + (index >> 12)) & 0xff);
}

bool TlsTestServer::listen()
{
    if (!QSslSocket::supportsSsl()) {
        m_error = QStringLiteral("no TLS backend");
        return false;
    }
    const QList<QSslCertificate> certificate = QSslCertificate::fromData(readFile(QStringLiteral("server.pem")));
    const QSslKey key(readFile(QStringLiteral("server.key")), QSsl::Rsa);
    if (certificate.isEmpty() || key.isNull()) {
        m_error = QStringLiteral("test certificate or key unreadable");
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate.first());
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(configuration);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &TlsTestServer::onConnection);
    connect(m_server, &QSslServer::errorOccurred, this, [this] { ++m_handshakeErrors; });
    connect(m_server, &QSslServer::sslErrors, this, [this] { ++m_handshakeErrors; });
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 TlsTestServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString TlsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QString TlsTestServer::probe()
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(baseUrl() + QStringLiteral("/.probe"))));
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
    QString error;
    if (!finished)
        error = QStringLiteral("no answer over TLS within 20 s");
    else if (reply->error() != QNetworkReply::ContentNotFoundError) // the 404 of an unknown path
        error = reply->errorString();
    m_requested.removeAll(QStringLiteral("/.probe"));
    delete reply;
    return error;
}

void TlsTestServer::setAnswer(const QString &path, const Answer &answer)
{
    m_answers.insert(path, answer);
}

void TlsTestServer::onConnection()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket] { pump(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void TlsTestServer::onReadable(QSslSocket *socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("head", head);
        return;
    }
    head.truncate(end);
    socket->setProperty("answered", true);
    m_heads.append(head);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    m_requested.append(path);

    const auto found = m_answers.constFind(path);
    if (found == m_answers.constEnd()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const Answer &answer = found.value();
    if (answer.stall)
        return;
    if (!answer.location.isEmpty()) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + answer.location +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const qint64 length = answer.generatedBytes >= 0 ? answer.generatedBytes : answer.body.size();
    const qint64 declared = answer.declaredLength >= 0 ? answer.declaredLength : length;
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) +
                  "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(declared) +
                  "\r\nConnection: close\r\n\r\n");
    if (answer.generatedBytes >= 0) {
        socket->setProperty("generatedTotal", answer.generatedBytes);
        socket->setProperty("generatedSent", qint64(0));
        pump(socket);
        return;
    }
    if (answer.trickleMs > 0) {
        auto *timer = new QTimer(socket);
        const QByteArray body = answer.body;
        connect(timer, &QTimer::timeout, socket, [socket, timer, body] {
            const qint64 sent = socket->property("trickled").toLongLong();
            if (sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(sent, 1));
            socket->setProperty("trickled", sent + 1);
        });
        timer->start(answer.trickleMs);
        return;
    }
    socket->write(answer.body);
    socket->disconnectFromHost();
}

void TlsTestServer::pump(QSslSocket *socket)
{
    const QVariant total = socket->property("generatedTotal");
    if (!total.isValid())
        return;
    qint64 sent = socket->property("generatedSent").toLongLong();
    const qint64 end = total.toLongLong();
    while (sent < end && socket->bytesToWrite() + socket->encryptedBytesToWrite() < kMaxBuffered) {
        const qint64 size = qMin(kChunk, end - sent);
        QByteArray chunk(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            chunk[i] = generatedByte(sent + i);
        socket->write(chunk);
        sent += size;
    }
    socket->setProperty("generatedSent", sent);
    if (sent >= end) {
        socket->setProperty("generatedTotal", QVariant());
        socket->disconnectFromHost();
    }
}

} // namespace krtest
