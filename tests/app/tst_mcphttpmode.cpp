// kelvo-ranth as a process: the mode its command line selects, the HTTP mode's standard output
// and token, the bearer check it serves with, and a port it cannot have.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "base/appidentity.h"
#include "platform/dpapi.h"

using namespace kelvoranth;

namespace {

const QString kMainProgram = QStringLiteral(KR_MAIN_PROGRAM);
const QByteArray kFirstRunLine = "MCP_HTTP_TOKEN_FIRST_RUN=1  # token 已自动生成并持久化, 下次启动会读同一 token\n";
const QRegularExpression kTokenPattern(QStringLiteral("^[0-9a-f]{64}$"));

// The mode's lines are formatted output on text-mode streams, which end them with CR LF on
// Windows.
QByteArray textLines(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\r\n", "\n");
#endif
    return bytes;
}

// The HTTP mode, started and read until it has said where it listens.
struct HttpMode {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;
    quint16 port = 0;
    QByteArray token;

    bool start(const QStringList &arguments)
    {
        process->start(kMainProgram, arguments);
        if (!process->waitForStarted(-1))
            return false;
        // The lines come with one flush; the token line is the last that always comes. The
        // program's own lines or its end are waited for, however slow its start (a loaded
        // machine, a sanitizer build); Qt Test's watchdog stands guard against a hang.
        static const QRegularExpression lines(QStringLiteral("^MCP_HTTP_PORT=(\\d+)\nMCP_HTTP_TOKEN=(.*)\n"));
        for (;;) {
            read();
            const QRegularExpressionMatch match = lines.match(QString::fromUtf8(output));
            if (match.hasMatch()) {
                port = static_cast<quint16>(match.captured(1).toUInt());
                token = match.captured(2).toUtf8();
                return true;
            }
            if (process->state() == QProcess::NotRunning)
                return false;
            process->waitForReadyRead(-1);
        }
    }

    // Reads until `text` has come. One flush of the program's lines can reach the pipe in
    // several writes (the C runtime's text mode on Windows), so a line after the token line
    // may not have come yet when start() returns.
    bool waitForOutput(const QByteArray &text)
    {
        read();
        while (!output.contains(text) && process->state() != QProcess::NotRunning) {
            process->waitForReadyRead(-1);
            read();
        }
        return output.contains(text);
    }

    // Everything it wrote, once it is ended from outside (it has no other way to end).
    QByteArray stop()
    {
        process->kill();
        process->waitForFinished(-1);
        read();
        return output;
    }

    void read() { output += textLines(process->readAllStandardOutput()); }
};

struct HttpReply {
    int status = 0;
    QByteArray body;
};

HttpReply post(quint16 port, const QByteArray &body, const QByteArray &token)
{
    HttpReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(5000))
        return reply;
    QByteArray request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Accept: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray response;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 20000) {
        socket.waitForReadyRead(200);
        response += socket.readAll();
    }
    response += socket.readAll();
    const int headEnd = response.indexOf("\r\n\r\n");
    if (!response.startsWith("HTTP/1.1 ") || headEnd < 0)
        return reply;
    reply.status = response.mid(9, 3).toInt();
    reply.body = response.mid(headEnd + 4);
    return reply;
}

QByteArray rpc(int id, const char *method, const QJsonObject &params = QJsonObject())
{
    QJsonObject message{{"jsonrpc", "2.0"}, {"id", id}, {"method", QString::fromLatin1(method)}};
    if (!params.isEmpty())
        message.insert("params", params);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QString storedToken()
{
    return QString::fromUtf8(platform::Dpapi::unprotect(QSettings().value("mcp/httpToken").toString().toLatin1()));
}

} // namespace

class TestMcpHttpMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program's own names: this test and the program share one settings store.
        applyApplicationIdentity();
    }

    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    void firstStartMakesTheTokenNextStartReusesIt()
    {
        HttpMode first;
        QVERIFY2(first.start({"--mcp-http", "0"}), first.output.constData());
        QVERIFY(first.port != 0);
        QVERIFY2(kTokenPattern.match(QString::fromLatin1(first.token)).hasMatch(), first.token.constData());
        QVERIFY2(first.waitForOutput(kFirstRunLine), first.output.constData());
        QCOMPARE(first.stop(), "MCP_HTTP_PORT=" + QByteArray::number(first.port) + "\nMCP_HTTP_TOKEN=" + first.token +
                                   "\n" + kFirstRunLine);
        // Kept protected, never in clear.
        QCOMPARE(storedToken(), QString::fromLatin1(first.token));
        QVERIFY(!QSettings().value("mcp/httpToken").toString().contains(QString::fromLatin1(first.token)));

        HttpMode second;
        QVERIFY2(second.start({"--mcp-http"}), second.output.constData());
        QCOMPARE(second.token, first.token);
        QCOMPARE(second.stop(),
                 "MCP_HTTP_PORT=" + QByteArray::number(second.port) + "\nMCP_HTTP_TOKEN=" + first.token + "\n");
    }

    void storedTokenThatCannotServeIsReplaced_data()
    {
        QTest::addColumn<QString>("storedValue");
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("undecryptable") << QStringLiteral("bm90IGEgcHJvdGVjdGVkIGJsb2I=");
        QTest::newRow("clear text") << QStringLiteral("0123456789abcdef");
        QTest::newRow("protected blank") << QString::fromLatin1(platform::Dpapi::protect(" \t "));
    }

    void storedTokenThatCannotServeIsReplaced()
    {
        QFETCH(QString, storedValue);
        QSettings().setValue("mcp/httpToken", storedValue);
        HttpMode mode;
        QVERIFY2(mode.start({"--mcp-http", "0"}), mode.output.constData());
        QVERIFY2(kTokenPattern.match(QString::fromLatin1(mode.token)).hasMatch(), mode.token.constData());
        QVERIFY2(mode.waitForOutput(kFirstRunLine), mode.output.constData());
        QVERIFY(mode.stop().endsWith("\n" + kFirstRunLine));
        QCOMPARE(storedToken(), QString::fromLatin1(mode.token));
    }

    // The printed token is the one the server takes, whatever characters the stored one holds.
    void storedTokenIsServedTrimmed_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("ASCII") << QStringLiteral("  chosen-token \n") << QByteArray("chosen-token");
        QTest::newRow("beyond Latin-1") << QStringLiteral(" 令牌-κλειδί ") << QStringLiteral("令牌-κλειδί").toUtf8();
        QTest::newRow("Latin-1 letters") << QStringLiteral("clé-très-sûre") << QStringLiteral("clé-très-sûre").toUtf8();
    }
    void storedTokenIsServedTrimmed()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, served);
        QSettings().setValue("mcp/httpToken", QString::fromLatin1(platform::Dpapi::protect(stored.toUtf8())));
        HttpMode mode;
        QVERIFY2(mode.start({"--mcp-http", "0"}), mode.output.constData());
        QCOMPARE(mode.token, served);
        QCOMPARE(post(mode.port, rpc(1, "ping"), mode.token).status, 200);
        QVERIFY(!mode.stop().contains("FIRST_RUN"));
    }

    void servesOnlyWithTheToken()
    {
        HttpMode mode;
        QVERIFY2(mode.start({"--mcp-http", "0"}), mode.output.constData());

        QCOMPARE(post(mode.port, rpc(1, "tools/list"), QByteArray()).status, 401);
        QCOMPARE(post(mode.port, rpc(1, "tools/list"), mode.token + "x").status, 401);

        const HttpReply list = post(mode.port, rpc(2, "tools/list"), mode.token);
        QCOMPARE(list.status, 200);
        const QJsonArray tools =
            QJsonDocument::fromJson(list.body).object().value("result").toObject().value("tools").toArray();
        QCOMPARE(tools.size(), 21);

        const HttpReply call =
            post(mode.port, rpc(3, "tools/call", {{"name", "get_app_info"}, {"arguments", QJsonObject()}}), mode.token);
        QCOMPARE(call.status, 200);
        const QJsonObject result = QJsonDocument::fromJson(call.body).object().value("result").toObject();
        QCOMPARE(result.value("isError").toBool(true), false);
        const QJsonObject info =
            QJsonDocument::fromJson(
                result.value("content").toArray().at(0).toObject().value("text").toString().toUtf8())
                .object();
        QCOMPARE(info.value("name").toString(), QStringLiteral("KelvoRanth"));
        mode.stop();
    }

    void takenPortEndsWithCode2()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
        QProcess process;
        process.start(kMainProgram, {"--mcp-http", QString::number(holder.serverPort())});
        QVERIFY2(process.waitForFinished(-1), qPrintable(process.errorString()));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QVERIFY(textLines(process.readAllStandardError()).contains("Failed to start MCP HTTP server\n"));
        // The token made for this start was kept all the same.
        QVERIFY(kTokenPattern.match(storedToken()).hasMatch());
    }

    // The mode the whole command line selects, seen from outside.
    void modeSelection_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mode");

        QTest::newRow("http before stdio") << QStringList{"--mcp-http", "--mcp-stdio"} << "http";
        QTest::newRow("stdio before http") << QStringList{"--mcp-stdio", "--mcp-http", "0"} << "stdio";
        QTest::newRow("minimized before stdio") << QStringList{"--minimized", "--mcp-stdio"} << "stdio";
        QTest::newRow("port missing") << QStringList{"--mcp-http"} << "http";
        QTest::newRow("port 0") << QStringList{"--mcp-http", "0"} << "http";
        QTest::newRow("port 65536") << QStringList{"--mcp-http", "65536"} << "http";
        QTest::newRow("port -5") << QStringList{"--mcp-http", "-5"} << "http";
        QTest::newRow("port a word") << QStringList{"--mcp-http", "port"} << "http";
        QTest::newRow("no options") << QStringList{} << "desktop";
        QTest::newRow("desktop options only") << QStringList{"--minimized", "--panel", "processes"} << "desktop";
        QTest::newRow("options compared exactly") << QStringList{"--MCP-STDIO", "--mcp-http=0"} << "desktop";
    }

    void modeSelection()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mode);
        if (mode == QLatin1String("http")) {
            HttpMode http;
            QVERIFY2(http.start(arguments), http.output.constData());
            // 0 and every invalid port ask the system for a free one.
            QVERIFY(http.port != 0);
            QCOMPARE(post(http.port, rpc(1, "ping"), http.token).status, 200);
            http.stop();
            return;
        }
        // The desktop program ends by itself after a screenshot; the picture shows that it
        // was the desktop program that ran.
        const QString shot = QDir::temp().filePath(QStringLiteral("mode-%1.png").arg(QTest::currentDataTag()));
        QFile::remove(shot);
        if (mode == QLatin1String("desktop"))
            arguments << QStringLiteral("--shot") << shot;
        QProcess process;
        process.start(kMainProgram, arguments);
        QVERIFY2(process.waitForStarted(-1), qPrintable(process.errorString()));
        if (mode == QLatin1String("stdio"))
            process.write(rpc(7, "ping") + '\n');
        process.closeWriteChannel();
        // The program's own end is waited for, however long its start takes on a loaded
        // machine or in a sanitizer build; Qt Test's watchdog stands guard against a hang.
        QVERIFY2(process.waitForFinished(-1), qPrintable(process.errorString()));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        if (mode == QLatin1String("stdio")) {
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(process.readAllStandardOutput(), QByteArray(R"({"id":7,"jsonrpc":"2.0","result":{}})"
                                                                 "\n"));
        } else {
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(process.readAllStandardOutput(), QByteArray());
            QVERIFY2(QImage(shot).width() >= 1120, process.readAllStandardError().constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestMcpHttpMode)
#include "tst_mcphttpmode.moc"
