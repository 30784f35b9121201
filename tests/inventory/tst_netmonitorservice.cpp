// Network endpoints on real sockets of this process (listeners, an established pair, UDP),
// the endpoint texts, the TCP state labels and the risk judgement.
#include <windows.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include "inventory/netmonitorservice.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

quint32 ownPid()
{
    return static_cast<quint32>(QCoreApplication::applicationPid());
}

// A port whose two bytes differ, so that a byte-order mistake cannot go unnoticed.
bool distinctBytes(quint16 port)
{
    return (port >> 8) != (port & 0xFF);
}

std::unique_ptr<QTcpServer> listenOn(const QHostAddress &address)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(address, 0))
            return nullptr;
        if (distinctBytes(server->serverPort()))
            return server;
    }
    return nullptr;
}

std::unique_ptr<QUdpSocket> bindUdp(const QHostAddress &address)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(address, 0))
            return nullptr;
        if (distinctBytes(socket->localPort()))
            return socket;
    }
    return nullptr;
}

const NetConnection *find(const QList<NetConnection> &list, int protocol, int family, quint16 localPort,
                          quint16 remotePort = 0, bool anyRemote = true)
{
    for (const NetConnection &c : list) {
        if (c.protocol == protocol && c.family == family && c.localPort == localPort &&
            (anyRemote || c.remotePort == remotePort))
            return &c;
    }
    return nullptr;
}

// The row of the simulated endpoint at this local address and port: the machine's own rows
// (tests run in parallel) may use the same port on another address.
const NetConnection *findAt(const QList<NetConnection> &list, int protocol, int family, const QString &address,
                            quint16 localPort)
{
    for (const NetConnection &c : list) {
        if (c.protocol == protocol && c.family == family && c.localAddress == address && c.localPort == localPort)
            return &c;
    }
    return nullptr;
}

// Lists until every wanted endpoint is there. Tests run in parallel and open sockets all
// the time; a table that grows between its sizing call and its read is left out of that
// listing, so one listing may miss a whole table.
template <typename Wanted, typename Before = void (*)()>
QList<NetConnection> listUntil(
    const NetMonitorService &service, Wanted wanted, Before before = [] {})
{
    QList<NetConnection> list;
    for (int attempt = 0; attempt < 10; ++attempt) {
        before();
        list = service.listAll();
        if (wanted(list))
            break;
    }
    return list;
}

NetConnection tcp(TcpState state, const QString &remote, int family = 0)
{
    NetConnection c;
    c.family = family;
    c.localAddress = family == 1 ? QStringLiteral("::1") : QStringLiteral("10.0.0.2");
    c.localPort = 50000;
    c.remoteAddress = remote;
    c.remotePort = 443;
    c.state = state;
    return c;
}

} // namespace

class TestNetMonitorService : public QObject
{
    Q_OBJECT

private slots:
    void stateLabels_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("label");
        const char *labels[] = {"已关闭",     "监听中",     "SYN_SENT",   "SYN_RCVD", "已建立",
                                "FIN_WAIT_1", "FIN_WAIT_2", "CLOSE_WAIT", "CLOSING",  "LAST_ACK",
                                "TIME_WAIT",  "DELETE_TCB", "UNKNOWN"};
        for (int i = 0; i < 13; ++i)
            QTest::addRow("%d", i) << i << QString::fromUtf8(labels[i]);
        QTest::newRow("13") << 13 << QString();
        QTest::newRow("-1") << -1 << QString();
    }
    void stateLabels()
    {
        QFETCH(int, state);
        QFETCH(QString, label);
        QCOMPARE(tcpStateLabel(static_cast<TcpState>(state)), label);
    }

    void endpointTexts_data()
    {
        QTest::addColumn<NetConnection>("connection");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("remote");

        NetConnection listener = tcp(TcpState::Listen, QStringLiteral("0.0.0.0"));
        listener.localAddress = QStringLiteral("0.0.0.0");
        listener.localPort = 8080;
        listener.remotePort = 0;
        QTest::newRow("IPv4 listener") << listener << QStringLiteral("0.0.0.0:8080") << QStringLiteral("—");

        NetConnection v6 = tcp(TcpState::Listen, QStringLiteral("::"), 1);
        v6.localAddress = QStringLiteral("::");
        v6.localPort = 445;
        QTest::newRow("IPv6 listener") << v6 << QStringLiteral("[::]:445") << QStringLiteral("—");

        NetConnection udp;
        udp.protocol = 1;
        udp.localAddress = QStringLiteral("127.0.0.1");
        udp.localPort = 53;
        udp.remoteAddress = QStringLiteral("8.8.8.8"); // ignored for UDP
        udp.remotePort = 53;
        QTest::newRow("UDP") << udp << QStringLiteral("127.0.0.1:53") << QStringLiteral("—");

        QTest::newRow("TIME_WAIT shows its remote end")
            << tcp(TcpState::TimeWait, QStringLiteral("93.184.216.34")) << QStringLiteral("10.0.0.2:50000")
            << QStringLiteral("93.184.216.34:443");
        QTest::newRow("IPv6 established") << tcp(TcpState::Established, QStringLiteral("2001:db8::1"), 1)
                                          << QStringLiteral("[::1]:50000") << QStringLiteral("[2001:db8::1]:443");
        QTest::newRow("placeholder-like text stays") << tcp(TcpState::Established, QStringLiteral("%1"))
                                                     << QStringLiteral("10.0.0.2:50000") << QStringLiteral("%1:443");
    }
    void endpointTexts()
    {
        QFETCH(NetConnection, connection);
        QFETCH(QString, local);
        QFETCH(QString, remote);
        QCOMPARE(connection.localEndpoint(), local);
        QCOMPARE(connection.remoteEndpoint(), remote);
    }

    // A table read while sockets change may list one socket twice; a repeat leaves, every
    // row that differs in anything stays, in order.
    void repeatedRowsLeave()
    {
        const NetConnection established = tcp(TcpState::Established, QStringLiteral("127.0.0.1"));
        NetConnection otherRemotePort = established;
        otherRemotePort.remotePort = 444;
        NetConnection otherState = established;
        otherState.state = TcpState::TimeWait;
        NetConnection otherOwner = established;
        otherOwner.pid = 77;
        NetConnection udp = established;
        udp.protocol = 1;
        udp.state = TcpState::Unknown;
        NetConnection v6 = established;
        v6.family = 1;
        const QList<NetConnection> rows{established, otherRemotePort, established, otherState, otherOwner, udp, udp,
                                        v6,          otherRemotePort};
        const QList<NetConnection> kept = withoutRepeatedRows(rows);
        const QList<NetConnection> expected{established, otherRemotePort, otherState, otherOwner, udp, v6};
        QCOMPARE(kept.size(), expected.size());
        for (qsizetype i = 0; i < kept.size(); ++i) {
            QCOMPARE(kept.at(i).remotePort, expected.at(i).remotePort);
            QCOMPARE(kept.at(i).state, expected.at(i).state);
            QCOMPARE(kept.at(i).pid, expected.at(i).pid);
            QCOMPARE(kept.at(i).protocol, expected.at(i).protocol);
            QCOMPARE(kept.at(i).family, expected.at(i).family);
        }
    }

    void riskLabels_data()
    {
        QTest::addColumn<NetConnection>("connection");
        QTest::addColumn<QString>("label");

        auto established = [](const QString &remote, SignatureStatus signature, const QString &path = QString()) {
            NetConnection c = tcp(TcpState::Established, remote, remote.contains(QLatin1Char(':')) ? 1 : 0);
            c.signature = signature;
            c.processPath = path;
            return c;
        };
        NetConnection udp;
        udp.protocol = 1;
        udp.remoteAddress = QStringLiteral("8.8.8.8");
        QTest::newRow("UDP, whatever its address") << udp << QStringLiteral("UDP 端点");
        QTest::newRow("listener") << tcp(TcpState::Listen, QStringLiteral("0.0.0.0")) << QStringLiteral("监听");
        QTest::newRow("TIME_WAIT") << tcp(TcpState::TimeWait, QStringLiteral("8.8.8.8")) << QStringLiteral("正常");
        QTest::newRow("CLOSE_WAIT") << tcp(TcpState::CloseWait, QStringLiteral("8.8.8.8")) << QStringLiteral("正常");

        QTest::newRow("global, not checked")
            << established(QStringLiteral("8.8.8.8"), SignatureStatus::NotChecked) << QStringLiteral("关注");
        QTest::newRow("global, unknown") << established(QStringLiteral("8.8.8.8"), SignatureStatus::Unknown)
                                         << QStringLiteral("关注");
        QTest::newRow("global, trusted") << established(QStringLiteral("8.8.8.8"), SignatureStatus::Trusted)
                                         << QStringLiteral("正常");
        QTest::newRow("global, unsigned")
            << established(QStringLiteral("8.8.8.8"), SignatureStatus::Unsigned) << QStringLiteral("可疑");
        QTest::newRow("global, untrusted")
            << established(QStringLiteral("8.8.8.8"), SignatureStatus::Untrusted) << QStringLiteral("可疑");
        NetConnection synSent = established(QStringLiteral("8.8.8.8"), SignatureStatus::NotChecked);
        synSent.state = TcpState::SynSent;
        QTest::newRow("SYN_SENT is judged like established") << synSent << QStringLiteral("关注");

        QTest::newRow("private 192.168/16 counts as global")
            << established(QStringLiteral("192.168.1.10"), SignatureStatus::NotChecked) << QStringLiteral("关注");
        QTest::newRow("private 10/8") << established(QStringLiteral("10.1.2.3"), SignatureStatus::Unsigned)
                                      << QStringLiteral("可疑");
        QTest::newRow("private 172.16/12")
            << established(QStringLiteral("172.31.255.1"), SignatureStatus::NotChecked) << QStringLiteral("关注");
        QTest::newRow("unique-local IPv6")
            << established(QStringLiteral("fd00::1"), SignatureStatus::NotChecked) << QStringLiteral("关注");
        QTest::newRow("global IPv6") << established(QStringLiteral("2001:4860:4860::8888"), SignatureStatus::Trusted)
                                     << QStringLiteral("正常");
        QTest::newRow("IPv4-mapped global")
            << established(QStringLiteral("::ffff:8.8.8.8"), SignatureStatus::Unsigned) << QStringLiteral("可疑");

        const struct {
            const char *name;
            const char *address;
        } local[] = {
            {"loopback", "127.0.0.1"},         {"loopback 127/8", "127.8.9.10"},
            {"IPv6 loopback", "::1"},          {"link-local", "169.254.10.20"},
            {"IPv6 link-local", "fe80::1"},    {"IPv6 link-local, upper half", "febf::1"},
            {"multicast", "224.0.0.251"},      {"IPv6 multicast", "ff02::1"},
            {"broadcast", "255.255.255.255"},  {"reserved 240/4", "240.1.2.3"},
            {"this network 0/8", "0.1.2.3"},   {"unspecified", "0.0.0.0"},
            {"IPv6 unspecified", "::"},        {"IPv4-mapped loopback", "::ffff:127.0.0.1"},
            {"not an address", "example.com"}, {"empty", ""},
        };
        for (const auto &row : local)
            QTest::newRow(row.name) << established(QString::fromLatin1(row.address), SignatureStatus::Unsigned)
                                    << QStringLiteral("正常");

        const QString tempPath = QStringLiteral("C:/Users/someone/AppData/Local/Temp/dropper.exe");
        QTest::newRow("temp folder beats a trusted signature")
            << established(QStringLiteral("8.8.8.8"), SignatureStatus::Trusted, tempPath) << QStringLiteral("可疑");
        QTest::newRow("temp folder, backslashes, other case")
            << established(QStringLiteral("8.8.8.8"), SignatureStatus::Trusted,
                           QStringLiteral("C:\\WINDOWS\\TEMP\\x.exe"))
            << QStringLiteral("可疑");
        QTest::newRow("temp folder does not matter for loopback")
            << established(QStringLiteral("127.0.0.1"), SignatureStatus::Trusted, tempPath) << QStringLiteral("正常");
        QTest::newRow("a folder merely named like Temp")
            << established(QStringLiteral("8.8.8.8"), SignatureStatus::Trusted, QStringLiteral("C:/Temporary/x.exe"))
            << QStringLiteral("正常");
    }
    void riskLabels()
    {
        QFETCH(NetConnection, connection);
        QFETCH(QString, label);
        QCOMPARE(netConnectionRiskLabel(connection), label);
    }

    // One placing for the judgement and for the words: judged or not, and for a judged
    // address whether it is on the local network.
    void addressScopes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("scope");
        const struct {
            const char *address;
            AddressScope scope;
        } rows[] = {
            {"127.0.0.1", AddressScope::Local},
            {"169.254.1.1", AddressScope::Local},
            {"224.0.0.251", AddressScope::Local},
            {"fe80::1", AddressScope::Local},
            {"::1", AddressScope::Local},
            {"not an address", AddressScope::Local},
            {"10.0.0.1", AddressScope::Private},
            {"10.255.255.255", AddressScope::Private},
            {"172.16.0.1", AddressScope::Private},
            {"172.31.255.254", AddressScope::Private},
            {"192.168.1.20", AddressScope::Private},
            {"fd00::1", AddressScope::Private},
            {"fc00::1", AddressScope::Private},
            {"::ffff:192.168.1.20", AddressScope::Private},
            {"172.15.255.255", AddressScope::Public},
            {"172.32.0.0", AddressScope::Public},
            {"192.169.0.1", AddressScope::Public},
            {"11.0.0.1", AddressScope::Public},
            {"100.64.0.1", AddressScope::Public},
            {"8.8.8.8", AddressScope::Public},
            {"2001:db8::1", AddressScope::Public},
            {"fe00::1", AddressScope::Public},
            {"::ffff:8.8.8.8", AddressScope::Public},
        };
        for (const auto &row : rows)
            QTest::newRow(row.address) << QString::fromLatin1(row.address) << int(row.scope);
    }

    void addressScopes()
    {
        QFETCH(QString, address);
        QFETCH(int, scope);
        QCOMPARE(int(addressScope(address)), scope);
        QCOMPARE(isGlobalAddress(address), scope != int(AddressScope::Local));
    }

    void socketsOfThisProcessAppear()
    {
        auto v4 = listenOn(QHostAddress::LocalHost);
        QVERIFY(v4);
        auto v6 = listenOn(QHostAddress::LocalHostIPv6); // null where the host has no IPv6
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, v4->serverPort());
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(v4->waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> accepted(v4->nextPendingConnection());
        QVERIFY(accepted);
        auto udp = bindUdp(QHostAddress::LocalHost);
        QVERIFY(udp);

        NetMonitorService service;
        const QList<NetConnection> list = listUntil(service, [&](const QList<NetConnection> &l) {
            return find(l, 0, 0, v4->serverPort()) && find(l, 1, 0, udp->localPort()) &&
                   (!v6 || find(l, 0, 1, v6->serverPort()));
        });
        QVERIFY(service.lastError().isEmpty());
        const bool checkOwner = !krtest::runningUnderWine();
        const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

        const quint16 port = v4->serverPort();
        const NetConnection *listener = nullptr;
        for (const NetConnection &c : list) {
            if (c.protocol == 0 && c.family == 0 && c.localPort == port && c.state == TcpState::Listen)
                listener = &c;
        }
        QVERIFY(listener);
        QCOMPARE(listener->localAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(listener->localEndpoint(), QStringLiteral("127.0.0.1:%1").arg(port));
        QCOMPARE(listener->remoteAddress, QStringLiteral("0.0.0.0"));
        QCOMPARE(listener->remotePort, quint16(0));
        QCOMPARE(listener->remoteEndpoint(), QStringLiteral("—"));
        QCOMPARE(netConnectionRiskLabel(*listener), QStringLiteral("监听"));
        QVERIFY(listener->processPath.isEmpty());
        QCOMPARE(listener->signature, SignatureStatus::NotChecked);
        if (checkOwner) {
            QCOMPARE(listener->pid, ownPid());
            QCOMPARE(listener->processName.toLower(), ownName.toLower());
        }

        const NetConnection *outgoing = find(list, 0, 0, client.localPort(), port, false);
        QVERIFY(outgoing);
        QCOMPARE(outgoing->state, TcpState::Established);
        QCOMPARE(outgoing->remoteEndpoint(), QStringLiteral("127.0.0.1:%1").arg(port));
        QCOMPARE(netConnectionRiskLabel(*outgoing), QStringLiteral("正常"));
        const NetConnection *incoming = find(list, 0, 0, port, client.localPort(), false);
        QVERIFY(incoming);
        QCOMPARE(incoming->state, TcpState::Established);
        QCOMPARE(incoming->remoteAddress, QStringLiteral("127.0.0.1"));
        if (checkOwner) {
            QCOMPARE(outgoing->pid, ownPid());
            QCOMPARE(incoming->pid, ownPid());
        }

        const NetConnection *datagram = find(list, 1, 0, udp->localPort());
        QVERIFY(datagram);
        QCOMPARE(datagram->localAddress, QStringLiteral("127.0.0.1"));
        QVERIFY(datagram->remoteAddress.isEmpty());
        QCOMPARE(datagram->remotePort, quint16(0));
        QCOMPARE(datagram->state, TcpState::Unknown);
        QCOMPARE(datagram->remoteEndpoint(), QStringLiteral("—"));
        QCOMPARE(netConnectionRiskLabel(*datagram), QStringLiteral("UDP 端点"));
        if (checkOwner)
            QCOMPARE(datagram->pid, ownPid());

        if (v6) {
            const NetConnection *listener6 = find(list, 0, 1, v6->serverPort());
            QVERIFY(listener6);
            QCOMPARE(listener6->localAddress, QStringLiteral("::1"));
            QCOMPARE(listener6->localEndpoint(), QStringLiteral("[::1]:%1").arg(v6->serverPort()));
            QCOMPARE(listener6->state, TcpState::Listen);
            if (checkOwner)
                QCOMPARE(listener6->pid, ownPid());
        }
        if (!checkOwner)
            QSKIP("Wine's owner-PID tables report PID 0 for every endpoint");
    }

    void listenersOnAllInterfaces()
    {
        auto v4 = listenOn(QHostAddress::AnyIPv4);
        QVERIFY(v4);
        auto v6 = listenOn(QHostAddress::AnyIPv6);
        NetMonitorService service;
        const QList<NetConnection> list = listUntil(service, [&](const QList<NetConnection> &l) {
            return find(l, 0, 0, v4->serverPort()) && (!v6 || find(l, 0, 1, v6->serverPort()));
        });
        const NetConnection *any4 = find(list, 0, 0, v4->serverPort());
        QVERIFY(any4);
        QCOMPARE(any4->localAddress, QStringLiteral("0.0.0.0"));
        QCOMPARE(any4->remoteAddress, QStringLiteral("0.0.0.0"));
        QCOMPARE(any4->remotePort, quint16(0));
        QCOMPARE(any4->state, TcpState::Listen);
        if (v6) {
            const NetConnection *any6 = find(list, 0, 1, v6->serverPort());
            QVERIFY(any6);
            QCOMPARE(any6->localAddress, QStringLiteral("::"));
            QCOMPARE(any6->localEndpoint(), QStringLiteral("[::]:%1").arg(v6->serverPort()));
        }
    }

    // The stand-in's simulated peers (addresses a test must not reach) come after the
    // machine's own sockets, in every table.
    void simulatedRowsJoinTheMachinesOwn()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(krtest::standin::setSimulatedEndpoints({
            {false, QStringLiteral("192.168.7.2"), 50100, QStringLiteral("203.0.113.5"), 443, 5, ownPid()},
            {false, QStringLiteral("fd00::2"), 50101, QStringLiteral("2001:db8::9"), 80, 3, ownPid()},
            {false, QStringLiteral("192.168.7.2"), 50102, QString(), 0, 2, ownPid()},
            {true, QStringLiteral("192.168.7.2"), 50103, QString(), 0, 0, ownPid()},
        }));
        NetMonitorService service;
        const QList<NetConnection> list = service.listAll();
        const NetConnection *v4 = findAt(list, 0, 0, QStringLiteral("192.168.7.2"), 50100);
        QVERIFY(v4);
        QCOMPARE(v4->remoteEndpoint(), QStringLiteral("203.0.113.5:443"));
        QCOMPARE(v4->state, TcpState::Established);
        QCOMPARE(v4->pid, ownPid());
        QCOMPARE(v4->processName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const NetConnection *v6 = findAt(list, 0, 1, QStringLiteral("fd00::2"), 50101);
        QVERIFY(v6);
        QCOMPARE(v6->remoteEndpoint(), QStringLiteral("[2001:db8::9]:80"));
        QCOMPARE(v6->state, TcpState::SynSent);
        QVERIFY(findAt(list, 0, 0, QStringLiteral("192.168.7.2"), 50102) &&
                findAt(list, 0, 0, QStringLiteral("192.168.7.2"), 50102)->state == TcpState::Listen);
        QVERIFY(findAt(list, 1, 0, QStringLiteral("192.168.7.2"), 50103));

        QVERIFY(krtest::standin::setSimulatedEndpoints({}));
        QVERIFY(!findAt(service.listAll(), 0, 0, QStringLiteral("192.168.7.2"), 50100));
    }

    void unreadableTableIsLeftOut_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("tcp4");
        QTest::addColumn<bool>("udp4");
        QTest::newRow("TCP IPv4 table") << QStringLiteral("GetExtendedTcpTable") << 1 << false << true;
        QTest::newRow("UDP IPv4 table") << QStringLiteral("GetExtendedUdpTable") << 1 << true << false;
    }
    void unreadableTableIsLeftOut()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, function);
        QFETCH(int, failures);
        QFETCH(bool, tcp4);
        QFETCH(bool, udp4);
        auto listener = listenOn(QHostAddress::LocalHost);
        QVERIFY(listener);
        auto listener6 = listenOn(QHostAddress::LocalHostIPv6);
        auto udp = bindUdp(QHostAddress::LocalHost);
        QVERIFY(udp);
        auto udp6 = bindUdp(QHostAddress::LocalHostIPv6);
        NetMonitorService service;
        const QList<NetConnection> list = listUntil(
            service,
            [&](const QList<NetConnection> &l) {
                return (tcp4 ? find(l, 0, 0, listener->serverPort()) != nullptr : true) &&
                       (udp4 ? find(l, 1, 0, udp->localPort()) != nullptr : true) &&
                       (!listener6 || find(l, 0, 1, listener6->serverPort())) &&
                       (!udp6 || find(l, 1, 1, udp6->localPort()));
            },
            [&] {
                krtest::standin::clearFaults();
                krtest::standin::failNext(function.toLatin1().constData(), ERROR_ACCESS_DENIED, failures);
            });
        krtest::standin::clearFaults();
        QVERIFY(service.lastError().isEmpty());
        QCOMPARE(find(list, 0, 0, listener->serverPort()) != nullptr, tcp4);
        QCOMPARE(find(list, 1, 0, udp->localPort()) != nullptr, udp4);
        // Only the first table of that function failed: the IPv6 one is still there.
        if (listener6)
            QVERIFY(find(list, 0, 1, listener6->serverPort()));
        if (udp6)
            QVERIFY(find(list, 1, 1, udp6->localPort()));
        if (!tcp4) {
            for (const NetConnection &c : list)
                QVERIFY(!(c.protocol == 0 && c.family == 0));
        }
    }

    // A table that grew between the sizing call and the read answers the read with
    // ERROR_INSUFFICIENT_BUFFER and its new size: it is read again (with room to grow), eight
    // times at most.
    void tableThatGrewIsReadAgain_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("grownCalls");
        QTest::addColumn<bool>("listed");
        QTest::newRow("TCP grew once") << QStringLiteral("GetExtendedTcpTable") << 2 << true;
        QTest::newRow("UDP grew three times") << QStringLiteral("GetExtendedUdpTable") << 4 << true;
        QTest::newRow("TCP grew seven times") << QStringLiteral("GetExtendedTcpTable") << 8 << true;
        QTest::newRow("TCP keeps growing") << QStringLiteral("GetExtendedTcpTable") << 9 << false;
    }
    void tableThatGrewIsReadAgain()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, function);
        QFETCH(int, grownCalls);
        QFETCH(bool, listed);
        const bool tcp = function.contains(QLatin1String("Tcp"));
        auto listener = listenOn(QHostAddress::LocalHost);
        QVERIFY(listener);
        auto udp = bindUdp(QHostAddress::LocalHost);
        QVERIFY(udp);
        const quint16 port = tcp ? listener->serverPort() : udp->localPort();
        NetMonitorService service;
        const QList<NetConnection> list = listUntil(
            service, [&](const QList<NetConnection> &l) { return !listed || find(l, tcp ? 0 : 1, 0, port) != nullptr; },
            [&] {
                krtest::standin::clearFaults();
                krtest::standin::failNext(function.toLatin1().constData(), ERROR_INSUFFICIENT_BUFFER, grownCalls);
            });
        krtest::standin::clearFaults();
        QVERIFY(service.lastError().isEmpty());
        QCOMPARE(find(list, tcp ? 0 : 1, 0, port) != nullptr, listed);
    }

    void nothingReadableIsAnEmptyListWithoutError()
    {
        KR_REQUIRE_STANDIN();
        krtest::standin::failNext("GetExtendedTcpTable", ERROR_NOT_SUPPORTED, 2);
        krtest::standin::failNext("GetExtendedUdpTable", ERROR_NOT_SUPPORTED, 2);
        krtest::standin::failNext("CreateToolhelp32Snapshot", ERROR_ACCESS_DENIED, 1);
        NetMonitorService service;
        QVERIFY(service.listAll().isEmpty());
        QVERIFY(service.lastError().isEmpty());
        krtest::standin::clearFaults();
    }

    void recordIsAMetaTypeWithItsDefaults()
    {
        NetMonitorService service; // registers its record
        const QMetaType type = QMetaType::fromName("kelvoranth::NetConnection");
        QVERIFY(type.isValid());
        const NetConnection value = QVariant(type).value<NetConnection>();
        QCOMPARE(value.state, TcpState::Unknown);
        QCOMPARE(value.signature, SignatureStatus::NotChecked);
        QCOMPARE(value.protocol, 0);
    }
};

QTEST_MAIN(TestNetMonitorService)
#include "tst_netmonitorservice.moc"
