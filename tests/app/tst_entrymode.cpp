// The main program's mode choice from the raw command line.
#include <QTest>

#include <vector>

#include "app/entrymode.h"

using namespace kelvoranth;

Q_DECLARE_METATYPE(EntryMode::Kind)

class TestEntryMode : public QObject
{
    Q_OBJECT

private slots:
    void fromArguments_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<EntryMode::Kind>("kind");
        QTest::addColumn<int>("port");

        using K = EntryMode::Kind;
        QTest::newRow("nothing") << QByteArrayList{} << K::Desktop << 0;
        QTest::newRow("desktop options") << QByteArrayList{"--minimized", "--shot", "x.png"} << K::Desktop << 0;
        QTest::newRow("stdio") << QByteArrayList{"--mcp-stdio"} << K::McpStdio << 0;
        QTest::newRow("http before stdio") << QByteArrayList{"--mcp-http", "--mcp-stdio"} << K::McpHttp << 0;
        QTest::newRow("stdio before http") << QByteArrayList{"--mcp-stdio", "--mcp-http", "80"} << K::McpStdio << 0;
        QTest::newRow("minimized before stdio") << QByteArrayList{"--minimized", "--mcp-stdio"} << K::McpStdio << 0;
        QTest::newRow("other arguments first")
            << QByteArrayList{"x", "--panel", "processes", "--mcp-http", "8765"} << K::McpHttp << 8765;
        QTest::newRow("http last") << QByteArrayList{"--mcp-http"} << K::McpHttp << 0;
        QTest::newRow("port 0") << QByteArrayList{"--mcp-http", "0"} << K::McpHttp << 0;
        QTest::newRow("port 1") << QByteArrayList{"--mcp-http", "1"} << K::McpHttp << 1;
        QTest::newRow("port 65535") << QByteArrayList{"--mcp-http", "65535"} << K::McpHttp << 65535;
        QTest::newRow("port 65536") << QByteArrayList{"--mcp-http", "65536"} << K::McpHttp << 0;
        QTest::newRow("port -5") << QByteArrayList{"--mcp-http", "-5"} << K::McpHttp << 0;
        QTest::newRow("port a word") << QByteArrayList{"--mcp-http", "eighty"} << K::McpHttp << 0;
        QTest::newRow("port hexadecimal") << QByteArrayList{"--mcp-http", "0x50"} << K::McpHttp << 0;
        QTest::newRow("port huge") << QByteArrayList{"--mcp-http", "4294967376"} << K::McpHttp << 0;
        QTest::newRow("port empty") << QByteArrayList{"--mcp-http", ""} << K::McpHttp << 0;
        QTest::newRow("option after http is no port") << QByteArrayList{"--mcp-http", "--minimized"} << K::McpHttp << 0;
        QTest::newRow("second http ignored")
            << QByteArrayList{"--mcp-http", "x", "--mcp-http", "9000"} << K::McpHttp << 0;
        QTest::newRow("case matters") << QByteArrayList{"--MCP-STDIO", "--Mcp-Http"} << K::Desktop << 0;
        QTest::newRow("no = form") << QByteArrayList{"--mcp-http=8080"} << K::Desktop << 0;
        QTest::newRow("no abbreviation") << QByteArrayList{"--mcp"} << K::Desktop << 0;
    }

    void fromArguments()
    {
        QFETCH(QByteArrayList, arguments);
        std::vector<const char *> argv{"kelvo-ranth"};
        for (const QByteArray &argument : arguments)
            argv.push_back(argument.constData());
        const EntryMode mode = EntryMode::fromArguments(static_cast<int>(argv.size()), argv.data());
        QTEST(mode.kind(), "kind");
        QTEST(int(mode.port()), "port");
    }
};

QTEST_APPLESS_MAIN(TestEntryMode)
#include "tst_entrymode.moc"
