#include "mcp/consentclient.h"

#include <windows.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>

#include "platform/localchannel.h"
#include "platform/localpeer.h"

namespace kelvoranth::consent {

namespace {

constexpr int kConnectMs = 3000;
// The desktop program accepts a connection from its event loop, which a large page or scan
// can keep busy for seconds; a listening desktop that is slow to accept is still running.
constexpr int kAcceptMs = 15000;
constexpr int kSendMs = 3000;
constexpr int kReplyWaitMs = 130000;

struct TestOverrides {
    QMutex mutex;
    QString desktopProgram;
    int replyWaitMs = 0;
};

TestOverrides &overrides()
{
    static TestOverrides instance;
    return instance;
}

int replyWaitMs()
{
    TestOverrides &o = overrides();
    QMutexLocker lock(&o.mutex);
    return o.replyWaitMs > 0 ? o.replyWaitMs : kReplyWaitMs;
}

// The desktop program: "kelvo-ranth" beside this program, with this program's own file
// suffix (".exe" on Windows, none elsewhere).
QString desktopProgram()
{
    {
        TestOverrides &o = overrides();
        QMutexLocker lock(&o.mutex);
        if (!o.desktopProgram.isEmpty())
            return o.desktopProgram;
    }
    const QFileInfo self(QCoreApplication::applicationFilePath());
    QString name = QStringLiteral("kelvo-ranth");
    if (!self.suffix().isEmpty())
        name += QLatin1Char('.') + self.suffix();
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// Anyone can create a pipe or socket under the channel's name before the desktop program
// does, or hand one it made to another program; a "granted" is worth something only from the
// desktop program itself, holding this connection.
bool servedByDesktopProgram(const QLocalSocket &socket, int waitMs)
{
    const platform::LocalPeerCheck peer =
        platform::checkLocalPeer(socket.socketDescriptor(), {desktopProgram()}, waitMs);
    if (peer.trusted) {
        // The desktop program may sit in the tray, and Windows lets a background process take
        // the foreground only when the foreground process allows it: the AI client that
        // started us is in front, and passes that on through us ("AllowSetForegroundWindow"),
        // so the consent dialog comes up in front instead of timing out behind the client.
        AllowSetForegroundWindow(peer.pid);
        return true;
    }
    qWarning().noquote() << QStringLiteral("[ConsentClient] 授权通道的服务端不是 KelvoRanth 主程序 (PID %1, %2),已忽略")
                                .arg(QString::number(peer.pid),
                                     peer.image.isEmpty() ? QStringLiteral("未知程序") : peer.image);
    return false;
}

Decision refusal(const QString &message)
{
    return Decision{false, message};
}

} // namespace

QString notRunningMessage()
{
    return QStringLiteral("KelvoRanth 主程序未运行 — 写操作必须经主程序弹窗授权。请先启动 KelvoRanth 桌面程序, "
                          "再让 AI 执行此操作。");
}

QString sendFailedMessage()
{
    return QStringLiteral("授权请求发送失败。");
}

QString timedOutMessage()
{
    return QStringLiteral("用户授权超时 — 已默认拒绝。");
}

QByteArray encodeRequest(const Request &request)
{
    const QJsonObject object{
        {QStringLiteral("action"), request.action},   {QStringLiteral("title"), request.title},
        {QStringLiteral("summary"), request.summary}, {QStringLiteral("detail"), request.detail},
        {QStringLiteral("reason"), request.reason},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Request decodeRequest(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    Request request;
    request.action = object.value(QLatin1String("action")).toString();
    request.title = object.value(QLatin1String("title")).toString();
    request.summary = object.value(QLatin1String("summary")).toString();
    request.detail = object.value(QLatin1String("detail")).toString();
    request.reason = object.value(QLatin1String("reason")).toString();
    return request;
}

Decision requestConsent(const Request &request)
{
    const QString address = platform::localChannelAddress(QString::fromLatin1(kChannelName));
    if (address.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[ConsentClient] %1,不连接授权通道")
                                    .arg(platform::localChannelProblem(QString::fromLatin1(kChannelName)));
        return refusal(notRunningMessage());
    }
    const QDeadlineTimer connectDeadline(kConnectMs);
    QLocalSocket socket;
    platform::connectToLocalChannel(socket, address, kConnectMs);
    if (!socket.waitForConnected(static_cast<int>(connectDeadline.remainingTime())))
        return refusal(notRunningMessage());
    // Checked before the request leaves: a stranger learns nothing of what is asked. The
    // server's end exists once it has accepted.
    if (!servedByDesktopProgram(socket, kAcceptMs))
        return refusal(notRunningMessage());

    const QByteArray line = encodeRequest(request) + '\n';
    if (socket.write(line) != line.size())
        return refusal(sendFailedMessage());
    const QDeadlineTimer sendDeadline(kSendMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(sendDeadline.remainingTime())))
            return refusal(sendFailedMessage());
    }

    // The limit holds for each wait, so a reply that trickles in is still read whole.
    const int waitMs = replyWaitMs();
    QByteArray buffer;
    qsizetype lineEnd = -1;
    while ((lineEnd = buffer.indexOf('\n')) < 0) {
        if (socket.bytesAvailable() > 0) {
            buffer += socket.readAll();
            continue;
        }
        // A server that closed without a full line will never send the rest.
        if (socket.state() != QLocalSocket::ConnectedState || !socket.waitForReadyRead(waitMs)) {
            buffer += socket.readAll();
            if (buffer.indexOf('\n') >= 0)
                continue;
            return refusal(timedOutMessage());
        }
    }
    socket.disconnectFromServer();

    const QJsonObject reply = QJsonDocument::fromJson(buffer.left(lineEnd)).object();
    Decision decision;
    decision.granted = reply.value(QLatin1String("granted")).toBool(false);
    decision.message = reply.value(QLatin1String("message")).toString();
    return decision;
}

namespace testing {

void setDesktopProgram(const QString &path)
{
    TestOverrides &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.desktopProgram = path;
}

void setReplyWaitMs(int ms)
{
    TestOverrides &o = overrides();
    QMutexLocker lock(&o.mutex);
    o.replyWaitMs = ms;
}

} // namespace testing

} // namespace kelvoranth::consent
