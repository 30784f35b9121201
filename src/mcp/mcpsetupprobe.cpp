// The sidecar self-test: start the sidecar exactly as an AI client does, run the opening
// MCP exchange over its standard streams and report what came back.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <limits>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"
#include "platform/processlaunch.h"

namespace kelvoranth::mcpsetup {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("mcpsetup", text);
}

QByteArray requestLines()
{
    const QJsonObject initialize{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("initialize")},
        {QStringLiteral("params"),
         QJsonObject{
             {QStringLiteral("protocolVersion"), QStringLiteral("2024-11-05")},
             {QStringLiteral("capabilities"), QJsonObject()},
             {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("kelvoranth-selftest")},
                                                        {QStringLiteral("version"), QStringLiteral("1.0")}}}}},
    };
    const QJsonObject toolsList{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), 2},
        {QStringLiteral("method"), QStringLiteral("tools/list")},
    };
    return QJsonDocument(initialize).toJson(QJsonDocument::Compact) + '\n' +
           QJsonDocument(toolsList).toJson(QJsonDocument::Compact) + '\n';
}

int replyId(const QJsonObject &reply)
{
    const QJsonValue id = reply.value(QStringLiteral("id"));
    if (!id.isDouble())
        return -1;
    const double value = id.toDouble();
    if (value != static_cast<double>(static_cast<qint64>(value)) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

// The server's own words from an error reply; empty when the reply is no error.
QString errorTextOf(const QJsonObject &reply)
{
    if (!reply.contains(QStringLiteral("error")))
        return QString();
    const QJsonValue error = reply.value(QStringLiteral("error"));
    QString text = error.toObject().value(QStringLiteral("message")).toString().trimmed();
    if (text.isEmpty() && error.toObject().contains(QStringLiteral("code")))
        text = QString::number(error.toObject().value(QStringLiteral("code")).toInteger());
    if (text.isEmpty())
        text = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact));
    return text;
}

} // namespace

McpProbeResult probeProgram(const QString &program, const QStringList &arguments, int timeoutMs)
{
    McpProbeResult result;
    QElapsedTimer clock;
    clock.start();

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With our rights, so with the machine's environment and working folder, never ours; a
    // program that cannot be given them is not started.
    if (platform::useMachineEnvironment(process))
        process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(qMin(timeoutMs, 3000))) {
        result.error = tr("无法启动 MCP sidecar 子进程 (kelvoranth-mcp):%1").arg(process.errorString());
        process.kill();
        process.waitForFinished(1000);
        return result;
    }

    process.write(requestLines());
    process.waitForBytesWritten(2000);

    QByteArray buffer;
    bool initializeSeen = false;
    bool toolsListSeen = false;
    QString initializeError;
    QString toolsListError;
    for (;;) {
        const qint64 elapsed = clock.elapsed();
        if (elapsed >= timeoutMs)
            break;
        const bool readyRead = process.waitForReadyRead(static_cast<int>(qMax<qint64>(timeoutMs - elapsed, 50)));
        // A child that answers and exits at once may end the wait with its last replies
        // already buffered: take them before deciding that nothing came.
        const QByteArray chunk = process.readAllStandardOutput();
        if (chunk.isEmpty() && !readyRead)
            break;
        buffer += chunk;

        int newline;
        while ((newline = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(newline).trimmed();
            buffer.remove(0, newline + 1);
            if (line.isEmpty())
                continue;
            const QJsonObject reply = QJsonDocument::fromJson(line).object();
            const QJsonObject body = reply.value(QStringLiteral("result")).toObject();
            const int id = replyId(reply);
            if (id == 1) {
                result.protocolVersion = body.value(QStringLiteral("protocolVersion")).toString();
                result.serverName =
                    body.value(QStringLiteral("serverInfo")).toObject().value(QStringLiteral("name")).toString();
                initializeError = errorTextOf(reply);
                initializeSeen = true;
            } else if (id == 2) {
                result.toolCount = body.value(QStringLiteral("tools")).toArray().size();
                toolsListError = errorTextOf(reply);
                toolsListSeen = true;
            }
        }
        if (initializeSeen && toolsListSeen)
            break;
    }
    result.elapsedMs = clock.elapsed();

    process.closeWriteChannel();
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(1000);
    }

    // An error reply means the server is there but unusable: report its own words
    // rather than a success with 0 tools.
    if (!initializeError.isEmpty() || !toolsListError.isEmpty()) {
        result.error = initializeError.isEmpty() ? tr("MCP 子进程返回错误 (tools/list):%1").arg(toolsListError)
                                                 : tr("MCP 子进程返回错误 (initialize):%1").arg(initializeError);
        return result;
    }
    if (initializeSeen && toolsListSeen) {
        result.ok = true;
        return result;
    }
    if (clock.elapsed() < timeoutMs) {
        const QString yes = QStringLiteral("\u2713");
        const QString no = QStringLiteral("\u2717");
        result.error = tr("MCP 子进程提前退出或响应异常 (initialize=%1 tools/list=%2)")
                           .arg(initializeSeen ? yes : no, toolsListSeen ? yes : no);
    } else {
        result.error = tr("MCP 握手超时(%1ms)").arg(timeoutMs);
    }
    return result;
}

McpProbeResult probeMcpServer(int timeoutMs)
{
    return probeProgram(sidecarExePath(), QStringList(), timeoutMs);
}

} // namespace kelvoranth::mcpsetup
