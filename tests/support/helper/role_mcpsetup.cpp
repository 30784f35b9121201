// Stand-ins for the MCP sidecar in the installer's self-test, and a reporter of the
// installer's naming as seen from wherever this program is placed.
//
//   mcp-answer  [tools=N] [order=reverse] [crlf] [noise] [split] [answer=initialize]
//               [error=initialize|tools/list] [then=exit|wait] [ignore-eof] [heartbeat=FILE]
//               [record=FILE] [eof=FILE]
//   mcp-silent  [ignore-eof] [heartbeat=FILE] [eof=FILE]
//                                               reads the requests, never answers
//   mcp-exit    [code]                          exits at once, reading nothing
//   mcp-garbage [then=exit|wait] [eof=FILE]     answers with lines that are no usable replies
//   (eof=FILE: once the input has ended, FILE is written before the process ends)
//   mcpsetup-report <home>                      prints the installer's naming as JSON
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "mcp/mcpsetup.h"
#include "role.h"

using namespace kelvoranth;

namespace {

QString option(const QStringList &arguments, const QString &name, const QString &fallback = QString())
{
    for (const QString &argument : arguments)
        if (argument.startsWith(name + QLatin1Char('=')))
            return argument.mid(name.size() + 1);
    return fallback;
}

bool flag(const QStringList &arguments, const QString &name)
{
    return arguments.contains(name);
}

void writeOut(const QByteArray &bytes, bool split)
{
    if (!split) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return;
    }
    // Small pieces with pauses, so the reader sees replies cut at arbitrary bytes.
    for (qsizetype i = 0; i < bytes.size(); i += 7) {
        const QByteArray piece = bytes.mid(i, 7);
        std::fwrite(piece.constData(), 1, size_t(piece.size()), stdout);
        std::fflush(stdout);
        QThread::msleep(3);
    }
}

// Proves to the test that this process still runs: a counter rewritten every 20 ms.
class Heartbeat
{
public:
    explicit Heartbeat(const QString &path) : m_path(path)
    {
        if (m_path.isEmpty())
            return;
        beat(0); // the file exists however soon the process ends
        m_thread = std::thread([this] { run(); });
    }
    ~Heartbeat()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void beat(qint64 count)
    {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(count));
    }
    void run()
    {
        for (qint64 count = 1; !m_stop; ++count) {
            QThread::msleep(20);
            beat(count);
        }
    }
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Reads request lines until both requests are in or the input ends; with a record file,
// the lines are kept there as received (a carriage return would stay visible).
QList<QJsonObject> readRequests(int wanted, const QString &recordFile = QString())
{
    QList<QJsonObject> requests;
    QByteArray received;
    std::string line;
    while (requests.size() < wanted && std::getline(std::cin, line)) {
        received += QByteArray::fromStdString(line) + '\n';
        requests.append(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    }
    if (!recordFile.isEmpty()) {
        QFile file(recordFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(received);
    }
    return requests;
}

// After answering: a real sidecar reads on until its input ends.
int finish(const QStringList &arguments)
{
    if (option(arguments, QStringLiteral("then")) == QLatin1String("exit"))
        return 0;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    // Tells the test that the input was closed, however long this process then takes to end.
    if (const QString marker = option(arguments, QStringLiteral("eof")); !marker.isEmpty()) {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly))
            file.write("eof");
    }
    if (flag(arguments, QStringLiteral("ignore-eof")))
        QThread::msleep(60000); // ended by the test's kill long before this passes
    return 0;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

int answer(const QStringList &arguments)
{
    const Heartbeat heartbeat(option(arguments, QStringLiteral("heartbeat")));
    const QList<QJsonObject> requests = readRequests(2, option(arguments, QStringLiteral("record")));
    const QByteArray eol = flag(arguments, QStringLiteral("crlf")) ? "\r\n" : "\n";
    const bool noise = flag(arguments, QStringLiteral("noise"));
    const QString onlyMethod = option(arguments, QStringLiteral("answer"));
    const QString failingMethod = option(arguments, QStringLiteral("error"));
    const int toolCount = option(arguments, QStringLiteral("tools"), QStringLiteral("21")).toInt();

    QList<QByteArray> replies;
    for (const QJsonObject &request : requests) {
        const QString method = request.value(QStringLiteral("method")).toString();
        if (!onlyMethod.isEmpty() && method != onlyMethod)
            continue;
        QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                          {QStringLiteral("id"), request.value(QStringLiteral("id"))}};
        if (method == failingMethod) {
            reply.insert(QStringLiteral("error"),
                         QJsonObject{{QStringLiteral("code"), -32603},
                                     {QStringLiteral("message"), QStringLiteral("database is locked")}});
        } else if (method == QLatin1String("initialize")) {
            reply.insert(
                QStringLiteral("result"),
                QJsonObject{
                    {QStringLiteral("protocolVersion"),
                     request.value(QStringLiteral("params")).toObject().value(QStringLiteral("protocolVersion"))},
                    {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}}},
                    {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("fake-sidecar")},
                                                               {QStringLiteral("version"), QStringLiteral("9.9")}}}});
        } else if (method == QLatin1String("tools/list")) {
            QJsonArray tools;
            for (int i = 0; i < toolCount; ++i)
                tools.append(QJsonObject{
                    {QStringLiteral("name"), QStringLiteral("tool_%1").arg(i)},
                    {QStringLiteral("description"), QStringLiteral("fake")},
                    {QStringLiteral("inputSchema"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}}}});
            reply.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("tools"), tools}});
        } else {
            continue;
        }
        replies.append(compact(reply));
    }
    if (option(arguments, QStringLiteral("order")) == QLatin1String("reverse"))
        std::reverse(replies.begin(), replies.end());

    QByteArray out;
    const QByteArray notification =
        compact(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), QStringLiteral("notifications/message")},
                            {QStringLiteral("params"), QJsonObject()}});
    for (const QByteArray &reply : replies) {
        if (noise)
            out += eol + "   " + eol + notification + eol + R"({"jsonrpc":"2.0","id":7,"result":{}})" + eol;
        out += reply + eol;
    }
    writeOut(out, flag(arguments, QStringLiteral("split")));
    return finish(arguments);
}
KR_TEST_ROLE("mcp-answer", answer);

int silent(const QStringList &arguments)
{
    const Heartbeat heartbeat(option(arguments, QStringLiteral("heartbeat")));
    readRequests(2);
    return finish(arguments);
}
KR_TEST_ROLE("mcp-silent", silent);

int exitAtOnce(const QStringList &arguments)
{
    return arguments.value(0).toInt();
}
KR_TEST_ROLE("mcp-exit", exitAtOnce);

int garbage(const QStringList &arguments)
{
    readRequests(2);
    // Not JSON, not an object, ids of the wrong type or not whole, and a last reply
    // that never gets its line feed.
    writeOut("this is not json\n"
             "[1,2]\n"
             "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":{\"protocolVersion\":\"2024-11-05\"}}\n"
             "{\"jsonrpc\":\"2.0\",\"id\":1.5,\"result\":{}}\n"
             "{\"jsonrpc\":\"2.0\",\"id\":4294967297,\"result\":{}}\n"
             "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"tools\":[]}}",
             false);
    return finish(arguments.isEmpty() ? QStringList{QStringLiteral("then=exit")} : arguments);
}
KR_TEST_ROLE("mcp-garbage", garbage);

int report(const QStringList &arguments)
{
    QJsonObject out{{QStringLiteral("devBuild"), mcpsetup::isDevBuild()},
                    {QStringLiteral("entryName"), mcpsetup::serverEntryName()},
                    {QStringLiteral("sidecar"), mcpsetup::sidecarExePath()},
                    {QStringLiteral("claudeCodeConfig"), mcpsetup::claudeCodeConfigPath()}};
    for (const mcpsetup::McpClient &client : mcpsetup::knownClients()) {
        QJsonArray targets;
        for (const mcpsetup::McpTarget &target : mcpsetup::discoverTargets(client, arguments.value(0)))
            targets.append(QJsonObject{{QStringLiteral("label"), target.label},
                                       {QStringLiteral("configPath"), target.configPath},
                                       {QStringLiteral("isDefault"), target.isDefault}});
        out.insert(client.id, targets);
    }
    const QByteArray bytes = QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}
KR_TEST_ROLE("mcpsetup-report", report);

} // namespace
