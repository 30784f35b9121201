// The stand-in's performance counters and IP helper tables at the level of the Win32 calls:
// paths, the two-collection rule, the buffer-size protocols, row layouts and byte orders,
// and counter overrides.
#include <windows.h>

#include <iphlpapi.h>
#include <pdh.h>
#include <pdhmsg.h>
#include <ws2tcpip.h>

#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstring>
#include <vector>

#include "kr_standin.h"
#include "kr_standin_pdh.h"

namespace {

const wchar_t *const kCpu = L"\\Processor(_Total)\\% Processor Time";
const wchar_t *const kNetRecv = L"\\Network Interface(*)\\Bytes Received/sec";

struct Query {
    PDH_HQUERY handle = nullptr;
    Query() { PdhOpenQueryW(nullptr, 0, &handle); }
    ~Query()
    {
        if (handle)
            PdhCloseQuery(handle);
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
};

QList<QPair<QString, double>> arrayItems(PDH_HCOUNTER counter, PDH_STATUS *status)
{
    QList<QPair<QString, double>> items;
    DWORD size = 0;
    DWORD count = 0;
    *status = PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE, &size, &count, nullptr);
    if (*status != PDH_MORE_DATA)
        return items;
    std::vector<unsigned char> buffer(size, 0);
    auto *item = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W *>(buffer.data());
    *status = PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE, &size, &count, item);
    for (DWORD i = 0; *status == ERROR_SUCCESS && i < count; ++i) {
        // The names live inside the caller's buffer.
        const auto *name = reinterpret_cast<const unsigned char *>(item[i].szName);
        if (name < buffer.data() || name >= buffer.data() + buffer.size())
            return {};
        items.append(qMakePair(QString::fromWCharArray(item[i].szName), item[i].FmtValue.doubleValue));
    }
    return items;
}

} // namespace

class TestStandinCounters : public QObject
{
    Q_OBJECT

private slots:
    void counterPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<PDH_STATUS>("status");
        QTest::newRow("processor") << QString::fromWCharArray(kCpu) << PDH_STATUS(ERROR_SUCCESS);
        QTest::newRow("other case") << QStringLiteral("\\processor(_total)\\% processor time")
                                    << PDH_STATUS(ERROR_SUCCESS);
        QTest::newRow("disk write") << QStringLiteral("\\PhysicalDisk(_Total)\\Disk Write Bytes/sec")
                                    << PDH_STATUS(ERROR_SUCCESS);
        QTest::newRow("network, wildcard") << QString::fromWCharArray(kNetRecv) << PDH_STATUS(ERROR_SUCCESS);
        QTest::newRow("this machine named")
            << QStringLiteral("\\\\HOST\\Processor(_Total)\\% Processor Time") << PDH_STATUS(ERROR_SUCCESS);
        QTest::newRow("unknown object") << QStringLiteral("\\Cache\\Copy Reads/sec") << PDH_CSTATUS_NO_OBJECT;
        QTest::newRow("unknown counter") << QStringLiteral("\\Processor(_Total)\\% Idle Time")
                                         << PDH_CSTATUS_NO_COUNTER;
        QTest::newRow("not a path") << QStringLiteral("Processor") << PDH_CSTATUS_BAD_COUNTERNAME;
    }
    void counterPaths()
    {
        QFETCH(QString, path);
        QFETCH(PDH_STATUS, status);
        Query query;
        QVERIFY(query.handle);
        PDH_HCOUNTER counter = nullptr;
        QCOMPARE(PdhAddEnglishCounterW(query.handle, path.toStdWString().c_str(), 0, &counter), status);
    }

    void valuesNeedTwoCollections()
    {
        Query query;
        PDH_HCOUNTER cpu = nullptr;
        QCOMPARE(PdhAddEnglishCounterW(query.handle, kCpu, 0, &cpu), PDH_STATUS(ERROR_SUCCESS));
        PDH_FMT_COUNTERVALUE value;
        std::memset(&value, 0, sizeof value);
        QCOMPARE(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, nullptr, &value), PDH_NO_DATA);
        QCOMPARE(PdhCollectQueryData(query.handle), PDH_STATUS(ERROR_SUCCESS));
        QCOMPARE(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, nullptr, &value), PDH_INVALID_DATA);
        QCOMPARE(value.CStatus, DWORD(PDH_CSTATUS_INVALID_DATA));
        QThread::msleep(60);
        QCOMPARE(PdhCollectQueryData(query.handle), PDH_STATUS(ERROR_SUCCESS));
        QCOMPARE(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, nullptr, &value), PDH_STATUS(ERROR_SUCCESS));
        QVERIFY(value.doubleValue >= 0 && value.doubleValue <= 100);
        QCOMPARE(PdhGetFormattedCounterValue(cpu, PDH_FMT_LONG, nullptr, &value), PDH_STATUS(ERROR_SUCCESS));
        QVERIFY(value.longValue >= 0 && value.longValue <= 100);
    }

    void wildcardArrayProtocol()
    {
        Query query;
        PDH_HCOUNTER net = nullptr;
        QCOMPARE(PdhAddEnglishCounterW(query.handle, kNetRecv, 0, &net), PDH_STATUS(ERROR_SUCCESS));
        PdhCollectQueryData(query.handle);
        PDH_STATUS status = 0;
        const auto first = arrayItems(net, &status);
        QCOMPARE(status, PDH_STATUS(ERROR_SUCCESS));
        bool loopback = false;
        for (const auto &item : first) {
            loopback = loopback || item.first == krstandin::loopbackInstanceName();
            QCOMPARE(item.second, 0.0); // one collection: no rate yet
        }
        QVERIFY(loopback);

        // A buffer one byte short asks again for the full size.
        DWORD size = 0;
        DWORD count = 0;
        QCOMPARE(PdhGetFormattedCounterArrayW(net, PDH_FMT_DOUBLE, &size, &count, nullptr), PDH_MORE_DATA);
        QVERIFY(size > count * sizeof(PDH_FMT_COUNTERVALUE_ITEM_W));
        std::vector<unsigned char> buffer(size, 0);
        DWORD shortSize = size - 1;
        QCOMPARE(PdhGetFormattedCounterArrayW(net, PDH_FMT_DOUBLE, &shortSize, &count,
                                              reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W *>(buffer.data())),
                 PDH_MORE_DATA);
        QCOMPARE(shortSize, size);
    }

    void overridesReachEveryQuery()
    {
        krstandin::setCounterOverride(QString::fromWCharArray(kCpu), 180.5);
        krstandin::setCounterInstancesOverride(QString::fromWCharArray(kNetRecv),
                                               {qMakePair(QStringLiteral("eth9"), 2048.0)});
        Query query;
        PDH_HCOUNTER cpu = nullptr;
        PDH_HCOUNTER net = nullptr;
        PdhAddEnglishCounterW(query.handle, kCpu, 0, &cpu);
        PdhAddEnglishCounterW(query.handle, kNetRecv, 0, &net);
        PdhCollectQueryData(query.handle);
        PdhCollectQueryData(query.handle);
        PDH_FMT_COUNTERVALUE value;
        std::memset(&value, 0, sizeof value);
        QCOMPARE(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, nullptr, &value), PDH_STATUS(ERROR_SUCCESS));
        QCOMPARE(value.doubleValue, 180.5); // delivered as given, not capped
        PDH_STATUS status = 0;
        const auto items = arrayItems(net, &status);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().first, QStringLiteral("eth9"));
        QCOMPARE(items.first().second, 2048.0);

        krstandin::clearCounterOverrides();
        PdhCollectQueryData(query.handle);
        QCOMPARE(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, nullptr, &value), PDH_STATUS(ERROR_SUCCESS));
        QVERIFY(value.doubleValue <= 100);
    }

    void closingTheQueryClosesItsCounters()
    {
        PDH_HQUERY query = nullptr;
        QCOMPARE(PdhOpenQueryW(nullptr, 0, &query), PDH_STATUS(ERROR_SUCCESS));
        PDH_HCOUNTER cpu = nullptr;
        PdhAddEnglishCounterW(query, kCpu, 0, &cpu);
        QCOMPARE(PdhCloseQuery(query), PDH_STATUS(ERROR_SUCCESS));
        PDH_FMT_COUNTERVALUE value;
        QCOMPARE(PdhGetFormattedCounterValue(cpu, PDH_FMT_DOUBLE, nullptr, &value), PDH_INVALID_HANDLE);
        QCOMPARE(PdhCollectQueryData(query), PDH_INVALID_HANDLE);
        QCOMPARE(PdhCloseQuery(query), PDH_INVALID_HANDLE);
    }

    void tcpTableLayoutAndSizing()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();

        DWORD size = 0;
        QCOMPARE(GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0),
                 DWORD(ERROR_INSUFFICIENT_BUFFER));
        QVERIFY(size >= sizeof(MIB_TCPTABLE_OWNER_PID));
        std::vector<unsigned char> buffer(size + 10 * sizeof(MIB_TCPROW_OWNER_PID), 0);
        size = static_cast<DWORD>(buffer.size());
        QCOMPARE(GetExtendedTcpTable(buffer.data(), &size, TRUE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0),
                 DWORD(NO_ERROR));
        DWORD count = 0;
        std::memcpy(&count, buffer.data(), sizeof count);
        const auto *rows = reinterpret_cast<const MIB_TCPROW_OWNER_PID *>(buffer.data() + sizeof(DWORD));
        bool found = false;
        for (DWORD i = 0; i < count; ++i) {
            QCOMPARE(rows[i].dwState, DWORD(MIB_TCP_STATE_LISTEN));
            if (i > 0)
                QVERIFY(ntohl(rows[i - 1].dwLocalAddr) <= ntohl(rows[i].dwLocalAddr)); // ordered
            if (rows[i].dwLocalPort == htons(port)) {
                found = true;
                const auto *address = reinterpret_cast<const unsigned char *>(&rows[i].dwLocalAddr);
                QCOMPARE(int(address[0]), 127);
                QCOMPARE(int(address[3]), 1);
                QCOMPARE(rows[i].dwOwningPid, GetCurrentProcessId());
                QCOMPARE(rows[i].dwLocalPort & 0xFFFF0000u, DWORD(0));
            }
        }
        QVERIFY(found);

        QCOMPARE(GetExtendedTcpTable(nullptr, &size, FALSE, 12345, TCP_TABLE_OWNER_PID_ALL, 0),
                 DWORD(ERROR_INVALID_PARAMETER));
        QCOMPARE(GetExtendedTcpTable(nullptr, nullptr, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0),
                 DWORD(ERROR_INVALID_PARAMETER));
        size = 0;
        QCOMPARE(GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET6, UDP_TABLE_OWNER_PID, 0),
                 DWORD(ERROR_INSUFFICIENT_BUFFER));
        QVERIFY(size >= sizeof(MIB_UDP6TABLE_OWNER_PID));
        krstandin::failNext("GetExtendedUdpTable", ERROR_NOT_SUPPORTED);
        QCOMPARE(GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0),
                 DWORD(ERROR_NOT_SUPPORTED));
    }
};

QTEST_MAIN(TestStandinCounters)
#include "tst_standin_counters.moc"
