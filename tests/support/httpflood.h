#pragma once
// Loads for the MCP HTTP server, shared by its tests and its benchmark: clients that ask for
// a large answer and never read it, and clients without a token that send a whole body.
// Header only: the benchmarks include it without the test support library.
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace krtest {

inline QByteArray httpPost(const QByteArray &body, const QByteArray &token, const QByteArray &extraHeaders = {})
{
    QByteArray head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty())
        head += "Authorization: Bearer " + token + "\r\n";
    return head + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A tools/call of the "big" tool of the test servers, whose answer holds `bytes` characters.
inline QByteArray bigAnswerRequest(int id, qint64 bytes, const QByteArray &token)
{
    return httpPost(R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) +
                        R"(,"method":"tools/call","params":{"name":"big","arguments":{"bytes":)" +
                        QByteArray::number(bytes) + "}}}",
                    token);
}

// Clients that send their request and then read nothing: the server's answer waits in its
// queues. `read` finds out, much later, how much of the answer each one could still get.
class NonReadingClients
{
public:
    bool open(quint16 port, int count, const QByteArray &request)
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            // Qt would otherwise read everything on its own; one byte and it stops.
            socket->setReadBufferSize(1);
            socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            if (!socket->waitForConnected(5000))
                return false;
            // Nor may the system take in the answer on the client's behalf.
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
            socket->write(request);
            if (!socket->waitForBytesWritten(5000))
                return false;
            m_sockets.push_back(std::move(socket));
        }
        return true;
    }

    // Reads what each connection still delivers until it ends or `timeoutMs` passes; the
    // bytes received per client, -1 for one still open at the end.
    std::vector<qint64> read(int timeoutMs)
    {
        std::vector<qint64> received;
        for (auto &socket : m_sockets) {
            socket->setReadBufferSize(0);
            qint64 total = socket->bytesAvailable();
            socket->readAll();
            QElapsedTimer timer;
            timer.start();
            while (socket->state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
                socket->waitForReadyRead(100);
                total += socket->readAll().size();
            }
            total += socket->readAll().size();
            received.push_back(socket->state() == QAbstractSocket::ConnectedState ? -1 : total);
        }
        return received;
    }

    void close() { m_sockets.clear(); }

private:
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
};

struct FloodResult {
    int unauthorized = 0; // answered 401
    int unavailable = 0;  // answered 503
    int other = 0;        // answered with another status
    int cut = 0;          // closed without a whole status line
    qint64 elapsedMs = 0;
};

// `count` requests without a token, each with a body of `bodyBytes`, at most `parallel` of
// them open at once; each client sends everything (in pieces, as the server takes them) and
// reads until the server closes. Gives up after `timeoutMs`, counting only the clients that
// had finished by then.
inline FloodResult floodUnauthenticated(quint16 port, int count, int parallel, qint64 bodyBytes, int timeoutMs = 120000)
{
    static constexpr qint64 piece = 64 * 1024;
    FloodResult result;
    const QByteArray head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(bodyBytes) + "\r\n\r\n";
    const QByteArray filler(piece, 'x');
    QEventLoop loop;
    int started = 0;
    int finished = 0;
    // Set once the flood is over: sockets torn down afterwards count for nothing.
    bool stopping = false;
    QElapsedTimer timer;
    timer.start();

    std::function<void()> startOne;
    // Declared last, so its sockets go first, while everything their handlers use still exists.
    QObject owner;
    startOne = [&] {
        if (stopping || started >= count)
            return;
        ++started;
        auto *socket = new QTcpSocket(&owner);
        auto received = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto sent = std::make_shared<qint64>(0);
        const auto finish = [&, socket, received, done] {
            if (stopping || *done)
                return;
            *done = true;
            *received += socket->readAll();
            const QByteArray status = received->mid(9, 3);
            if (!received->startsWith("HTTP/1.1 ") || !received->contains("\r\n"))
                ++result.cut;
            else if (status == "401")
                ++result.unauthorized;
            else if (status == "503")
                ++result.unavailable;
            else
                ++result.other;
            socket->deleteLater();
            if (++finished == count)
                loop.quit();
            else
                startOne();
        };
        // The body goes out a piece at a time, so the flood costs this process little memory.
        const auto sendMore = [socket, sent, bodyBytes, &filler] {
            while (*sent < bodyBytes && socket->bytesToWrite() < piece &&
                   socket->state() == QAbstractSocket::ConnectedState) {
                const qint64 size = qMin(piece, bodyBytes - *sent);
                socket->write(filler.constData(), size);
                *sent += size;
            }
        };
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, &head, sendMore] {
            socket->write(head);
            sendMore();
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, sendMore);
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [socket, received] { *received += socket->readAll(); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, finish);
        // A reset while sending still leaves what arrived before it to be read.
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, finish);
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    };
    for (int i = 0; i < parallel && i < count; ++i)
        startOne();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (count > 0)
        loop.exec();
    stopping = true;
    result.elapsedMs = timer.elapsed();
    return result;
}

} // namespace krtest
