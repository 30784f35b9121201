// Memory of the MCP HTTP server under two floods: clients that ask for a large answer and
// never read it, and clients without a token that each send a body of 1 MiB. Prints the
// server's working set before, at the peak of, and after each flood.
//
//   bench_mcpflood [--readers N] [--answer-mib M] [--requests N] [--parallel N]
//
// Internal: bench_mcpflood http <token>  runs the server (one "big" tool) and prints its port.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>

#include "../tests/support/httpflood.h"
#include "../tests/support/mcpservermodes.h"
#include "../tests/support/processmemory.h"
#include "mcp/mcphttpserver.h"
#include "mcp/mcpserver.h"

using namespace kelvoranth;

namespace {

const QByteArray kToken = "bench-token";
constexpr double MiB = 1024.0 * 1024.0;

void registerBigTool(McpServer &server)
{
    server.registerTool(QStringLiteral("big"), QStringLiteral("A text of the given size"), QJsonObject{},
                        [](const QJsonObject &arguments, const McpServer::ProgressCallback &) {
                            const qint64 bytes =
                                qBound(qint64(0), arguments.value("bytes").toInteger(), qint64(1) << 26);
                            return QJsonObject{{"text", QString(bytes, QLatin1Char('x'))}};
                        });
}

struct Server {
    QProcess process;
    quint16 port = 0;

    bool start()
    {
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("http"), QString::fromLatin1(kToken)});
        if (!process.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.endsWith('\n') && process.waitForReadyRead(10000))
            line += process.readAllStandardOutput();
        port = static_cast<quint16>(line.mid(5).trimmed().toUInt());
        return line.startsWith("port ") && port != 0;
    }
    ~Server()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    krtest::ProcessMemory memory() { return krtest::processMemory(process.processId()); }
};

// Samples the server's working set until `done` says the flood is over, and keeps the largest.
template <typename Done> quint64 sampleUntil(Server &server, Done done, int timeoutMs)
{
    quint64 largest = 0;
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        largest = qMax(largest, server.memory().current);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return qMax(largest, server.memory().peak);
}

void printRow(const char *flood, quint64 before, quint64 peak, quint64 after, qint64 afterMs)
{
    std::printf("%-34s %10.1f %10.1f %10.1f   (after: %lld ms later)\n", flood, before / MiB, peak / MiB, after / MiB,
                static_cast<long long>(afterMs));
}

int argument(const QStringList &arguments, const char *name, int fallback)
{
    const qsizetype at = arguments.indexOf(QLatin1String(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("http")) {
        McpServer server;
        registerBigTool(server);
        return krtest::serveMcpTestServer(app, server, "bench_mcpflood");
    }
    const int readers = argument(arguments, "--readers", 20);
    const int answerMib = argument(arguments, "--answer-mib", 10);
    const int requests = argument(arguments, "--requests", 2000);
    const int parallel = argument(arguments, "--parallel", 2000);

    std::printf("MCP HTTP server memory (working set, MiB); connection limit %d, drain limit %d ms\n",
                McpHttpServer::MaxConnections, McpHttpServer::DrainTimeoutMs);
    std::printf("%-34s %10s %10s %10s\n", "flood", "before", "peak", "after");

    {
        Server server;
        if (!server.start()) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        const quint64 before = server.memory().current;
        krtest::NonReadingClients clients;
        QElapsedTimer timer;
        timer.start();
        if (!clients.open(server.port, readers, krtest::bigAnswerRequest(1, qint64(answerMib) * 1024 * 1024, kToken)))
            std::fprintf(stderr, "could not open every non-reading client\n");
        // The server has answered and holds the answers; the drain limit ends them.
        const quint64 limit = before + 8 * 1024 * 1024;
        const quint64 peak = sampleUntil(
            server, [&] { return timer.elapsed() > 1000 && server.memory().current < limit; },
            readers * 5000 + McpHttpServer::DrainTimeoutMs + 10000);
        const quint64 after = server.memory().current;
        const QByteArray name =
            QByteArray::number(readers) + " non-readers x " + QByteArray::number(answerMib) + " MiB";
        printRow(name.constData(), before, peak, after, timer.elapsed());
        clients.close();
    }
    {
        Server server;
        if (!server.start()) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        const quint64 before = server.memory().current;
        QElapsedTimer timer;
        timer.start();
        const krtest::FloodResult flood = krtest::floodUnauthenticated(server.port, requests, parallel, 1024 * 1024);
        const quint64 peak = server.memory().peak;
        const qint64 floodMs = timer.elapsed();
        // Memory is handed back once the last connection is gone.
        while (timer.elapsed() < floodMs + 5000 && server.memory().current > before + 8 * 1024 * 1024)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QByteArray name = QByteArray::number(requests) + " unauthenticated x 1 MiB";
        printRow(name.constData(), before, peak, server.memory().current, timer.elapsed() - floodMs);
        std::printf("  %d answered 401, %d answered 503, %d cut off, %d other; %lld ms\n", flood.unauthorized,
                    flood.unavailable, flood.cut, flood.other, static_cast<long long>(flood.elapsedMs));
    }
    return 0;
}
