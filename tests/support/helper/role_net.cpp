// Network roles for the endpoint pages:
//
//   bind-port <port> [exec-when <file> <program> [args…]]
//       binds <port> (0: a free one) on 127.0.0.1 and ::1, a TCP listener and a UDP socket on
//       each, prints the port and whether the IPv6 pair is bound ("8080 1"), and keeps them
//       until ended. With exec-when it runs <program> in
//       its own place once <file> exists (the same PID, another image; not on Windows).
//   open-endpoints <count>
//       opens <count> UDP sockets on 127.0.0.1, prints "ready" and keeps them until ended.
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "role.h"

namespace {

#ifndef _WIN32
[[noreturn]] void runInstead(const QStringList &command)
{
    std::vector<QByteArray> storage;
    for (const QString &part : command)
        storage.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::perror("execv");
    ::_exit(127);
}
#endif

int bindPort(const QStringList &arguments)
{
    QTcpServer tcp4;
    QTcpServer tcp6;
    QUdpSocket udp4;
    QUdpSocket udp6;
    if (!tcp4.listen(QHostAddress::LocalHost, static_cast<quint16>(arguments.value(0).toUInt())))
        return 2;
    const quint16 port = tcp4.serverPort();
    if (!udp4.bind(QHostAddress::LocalHost, port))
        return 3;
    // Without IPv6 on the host the IPv4 pair is all there is.
    const bool ipv6 = tcp6.listen(QHostAddress::LocalHostIPv6, port) && udp6.bind(QHostAddress::LocalHostIPv6, port);
    std::printf("%u %d\n", static_cast<unsigned>(port), ipv6 ? 1 : 0);
    std::fflush(stdout);
    const bool execWhen = arguments.value(1) == QLatin1String("exec-when") && arguments.size() >= 4;
    for (;;) {
#ifndef _WIN32
        if (execWhen && QFile::exists(arguments.at(2)))
            runInstead(arguments.mid(3));
#endif
        QThread::msleep(execWhen ? 10 : 1000);
    }
}
KR_TEST_ROLE("bind-port", bindPort);

int openEndpoints(const QStringList &arguments)
{
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    const int count = arguments.value(0).toInt();
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(QHostAddress::LocalHost, 0))
            return 2;
        sockets.push_back(std::move(socket));
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
KR_TEST_ROLE("open-endpoints", openEndpoints);

} // namespace
