// Roles for the MCP write tools:
//
//   consent-server <address> <folder>   serves the consent channel at <address>, prints "ready",
//       and answers each connection as "<folder>/mode" says at that moment; every request line
//       is appended to "<folder>/requests.jsonl" as received. Modes:
//         grant                   {"granted":true,"message":""}
//         grant-when-gone <pid>   the same, once process <pid> has ended (at most 20 s)
//         grant-bare              {"granted":true}
//         refuse <message>        {"granted":false,"message":<message>}
//         refuse-bare             {"granted":false}
//         granted-as-text         {"granted":"true"}
//         garbage                 a line that is no JSON object
//         split                   a granting reply in several writes, then a refusing line
//         silent                  reads the request and never answers
//         close                   reads the request and disconnects without a reply
//       Ends after 60 s without a connection.
//   hold-file-until <path> <file>   opens the file, prints "ready", exits once <file> exists
//       (at most 60 s).
//   listen-tcp                       listens on one free TCP port over IPv4 and IPv6, prints
//       the port and keeps listening until ended.
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QThread>

#include <cstdio>

#include "platform/deelevation.h"
#include "role.h"

namespace {

QByteArray readRequestLine(QLocalSocket &socket)
{
    QByteArray buffer;
    while (!buffer.contains('\n')) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
            return QByteArray();
        buffer += socket.readAll();
    }
    return buffer.left(buffer.indexOf('\n'));
}

void send(QLocalSocket &socket, const QByteArray &bytes)
{
    if (socket.state() != QLocalSocket::ConnectedState)
        return;
    socket.write(bytes);
    socket.flush();
    if (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(3000);
}

void answer(QLocalSocket &socket, const QString &folder)
{
    const QByteArray line = readRequestLine(socket);
    if (line.isEmpty())
        return; // the client left without asking
    QFile record(folder + QStringLiteral("/requests.jsonl"));
    if (record.open(QIODevice::Append)) {
        record.write(line + '\n');
        record.close();
    }
    QFile modeFile(folder + QStringLiteral("/mode"));
    const QString mode =
        modeFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(modeFile.readAll()).trimmed() : QStringLiteral("grant");
    const QString word = mode.section(QLatin1Char(' '), 0, 0);
    const QString rest = mode.section(QLatin1Char(' '), 1);

    if (word == QLatin1String("grant")) {
        send(socket, "{\"granted\":true,\"message\":\"\"}\n");
    } else if (word == QLatin1String("grant-when-gone")) {
        QDeadlineTimer deadline(20000);
        while (!kelvoranth::platform::processImagePath(rest.toULong()).isEmpty() && !deadline.hasExpired())
            QThread::msleep(50);
        send(socket, "{\"granted\":true,\"message\":\"\"}\n");
    } else if (word == QLatin1String("grant-bare")) {
        send(socket, "{\"granted\":true}\n");
    } else if (word == QLatin1String("refuse")) {
        send(socket, "{\"granted\":false,\"message\":\"" + rest.toUtf8() + "\"}\n");
    } else if (word == QLatin1String("refuse-bare")) {
        send(socket, "{\"granted\":false}\n");
    } else if (word == QLatin1String("granted-as-text")) {
        send(socket, "{\"granted\":\"true\"}\n");
    } else if (word == QLatin1String("garbage")) {
        send(socket, "granted\n");
    } else if (word == QLatin1String("split")) {
        const QList<QByteArray> pieces = {"{\"gra", "nted\":tr", "ue,\"message\":\"\"}", "\n{\"granted\":false}\n"};
        for (const QByteArray &piece : pieces) {
            send(socket, piece);
            QThread::msleep(60);
        }
    } else if (word == QLatin1String("silent")) {
        socket.waitForDisconnected(30000);
        return;
    }
    // "close" and every answered mode end the connection here.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(3000);
}

int consentServer(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return 2;
    QLocalServer server;
    QLocalServer::removeServer(arguments.at(0));
    if (!server.listen(arguments.at(0))) {
        std::fprintf(stderr, "listen failed: %s\n", qPrintable(server.errorString()));
        return 3;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (server.waitForNewConnection(60000)) {
        while (QLocalSocket *socket = server.nextPendingConnection()) {
            answer(*socket, arguments.at(1));
            delete socket;
        }
    }
    return 0;
}
KR_TEST_ROLE("consent-server", consentServer);

int holdFileUntil(const QStringList &arguments)
{
    QFile file(arguments.value(0));
    if (!file.open(QIODevice::ReadWrite))
        return 3;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(arguments.value(1)) && !deadline.hasExpired())
        QThread::msleep(20);
    return 0;
}
KR_TEST_ROLE("hold-file-until", holdFileUntil);

int listenTcp(const QStringList &)
{
    QTcpServer v4;
    QTcpServer v6;
    if (!v4.listen(QHostAddress::AnyIPv4, 0))
        return 2;
    // Without IPv6 on the host one listener is all there is.
    v6.listen(QHostAddress::AnyIPv6, v4.serverPort());
    std::printf("%u\n", static_cast<unsigned>(v4.serverPort()));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
KR_TEST_ROLE("listen-tcp", listenTcp);

} // namespace
