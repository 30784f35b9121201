#include "app/singleinstance.h"

#include <windows.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTimer>

#include "platform/localchannel.h"
#include "platform/localchannelserver.h"
#include "platform/localpeer.h"

namespace kelvoranth {

namespace {

const QString kTag = QStringLiteral("[SingleInstance]");

// A request is one short line; anything longer is not ours.
constexpr qsizetype kMaxRequestBytes = 256;
// How long a connection may take to deliver its line.
constexpr int kRequestDeadlineMs = 3000;

// The program itself, beside which nothing but its own files lie.
QString ownImage()
{
    return QDir::cleanPath(QCoreApplication::applicationFilePath());
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{}

SingleInstance::~SingleInstance()
{
    delete m_server;
}

QString SingleInstance::channelName()
{
    // Pipe names are machine-wide on Windows: each session's program has its own channel
    // ("ProcessIdToSessionId function").
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        session = 0;
    return QStringLiteral("kelvoranth-desktop-v1-%1").arg(session);
}

QByteArray SingleInstance::requestLine(const QString &panelId)
{
    QJsonObject request{{QStringLiteral("show"), true}};
    if (!panelId.isEmpty())
        request.insert(QStringLiteral("panel"), panelId);
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QString> SingleInstance::parseRequest(const QByteArray &line)
{
    if (line.size() > kMaxRequestBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject request = document.object();
    if (request.value(QStringLiteral("show")) != QJsonValue(true))
        return std::nullopt;
    for (auto it = request.begin(); it != request.end(); ++it)
        if (it.key() != QLatin1String("show") && it.key() != QLatin1String("panel"))
            return std::nullopt;
    if (!request.contains(QStringLiteral("panel")))
        return QString();
    const QJsonValue panel = request.value(QStringLiteral("panel"));
    // Page ids are short lower-case words joined by '-' ("large-files").
    static const QRegularExpression pageId(QStringLiteral("^[a-z][a-z0-9-]{0,31}$"));
    if (!panel.isString() || !pageId.match(panel.toString()).hasMatch())
        return std::nullopt;
    return panel.toString();
}

bool SingleInstance::handOff(const QString &panelId, int timeoutMs)
{
    const QString address = platform::localChannelAddress(channelName());
    if (address.isEmpty())
        return false;
    QLocalSocket socket;
    platform::connectToLocalChannel(socket, address, timeoutMs);
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(timeoutMs))
        return false;
    // A process of the user's that took the channel's name is not the program: this start
    // then runs on its own rather than end on its word. The running program takes the
    // connection on its GUI thread, which is busy while it builds its window: a program
    // still starting is waited for rather than joined by a second one (two writers of the
    // same files).
    if (!platform::checkLocalPeer(socket.socketDescriptor(), {ownImage()}, std::max(timeoutMs, kTakeOverWaitMs))
             .trusted) {
        qWarning().noquote() << kTag << QStringLiteral("通道的另一端不是本程序, 独立运行");
        return false;
    }
    const QByteArray line = requestLine(panelId);
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running program answers once it has the line; a program too busy to answer has it
    // waiting in the channel all the same.
    if (!socket.waitForReadyRead(timeoutMs))
        qWarning().noquote() << kTag << QStringLiteral("已运行的程序暂未应答, 请求已送达");
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(QString *error)
{
    if (m_server)
        return true;
    auto *server = new QLocalServer;
    if (!platform::listenOnLocalChannel(*server, channelName(), error)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    qInfo().noquote() << kTag << QStringLiteral("已监听") << channelName();
    return true;
}

void SingleInstance::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        const platform::LocalPeerCheck peer = platform::checkLocalPeer(socket->socketDescriptor(), {ownImage()});
        if (!peer.trusted) {
            qWarning().noquote()
                << kTag
                << QStringLiteral("拒绝请求: 客户端不是本程序 (PID %1), 已关闭连接").arg(QString::number(peer.pid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kRequestDeadlineMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    const std::optional<QString> panel = parseRequest(socket->readLine(kMaxRequestBytes + 1));
    if (!panel) {
        qWarning().noquote() << kTag << QStringLiteral("忽略无法识别的请求");
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit showRequested(*panel);
}

} // namespace kelvoranth

#include "moc_singleinstance.cpp"
