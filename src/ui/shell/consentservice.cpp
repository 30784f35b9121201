#include "ui/shell/consentservice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

#include "mcp/consentclient.h"
#include "platform/localchannelserver.h"
#include "platform/localpeer.h"
#include "ui/widgets/consentdialog.h"

namespace kelvoranth {

namespace {

const QString kTag = QStringLiteral("[ConsentService]");

QString channelName()
{
    return QString::fromLatin1(consent::kChannelName);
}

// `name` beside this program, with this program's own file suffix (".exe" on Windows).
QString programBesideUs(const QString &name)
{
    const QFileInfo self(QCoreApplication::applicationFilePath());
    QString file = name;
    if (!self.suffix().isEmpty())
        file += QLatin1Char('.') + self.suffix();
    return QDir(QCoreApplication::applicationDirPath()).filePath(file);
}

QByteArray replyLine(bool granted, const QString &message)
{
    const QJsonObject reply{{QStringLiteral("granted"), granted}, {QStringLiteral("message"), message}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

// What the two handlers of one accepted connection share.
struct ConsentService::Connection {
    explicit Connection(int &pending) : pending(pending) { ++pending; }
    ~Connection() { release(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    // No longer counted among the connections that wait for their request line.
    void release()
    {
        if (counted)
            --pending;
        counted = false;
    }

    int &pending;
    bool counted = true;
    QByteArray buffer;
    // The request line was taken (or the connection aborted for length): further data is
    // ignored and the first-line deadline no longer applies.
    bool handled = false;
};

ConsentService::ConsentService()
    : m_trustedClients{programBesideUs(QStringLiteral("kelvoranth-mcp")),
                       programBesideUs(QStringLiteral("kelvo-ranth"))}
{}

ConsentService::~ConsentService()
{
    delete m_dialog.data();
    // The server and the connections it owns go while this service's members still exist.
    delete m_server;
    m_server = nullptr;
}

bool ConsentService::isListening() const
{
    return m_server && m_server->isListening();
}

bool ConsentService::start()
{
    if (m_server)
        return true;
    m_server = new QLocalServer(this);
    QString error;
    if (!platform::listenOnLocalChannel(*m_server, channelName(), &error)) {
        qWarning().noquote() << kTag << QStringLiteral("监听失败:") << error
                             << QStringLiteral("— MCP 写操作授权将不可用");
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &ConsentService::onNewConnection);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_server)
                m_server->close();
        });
    }
    qInfo().noquote() << kTag << QStringLiteral("已监听") << channelName();
    return true;
}

bool ConsentService::clientIsTrusted(QLocalSocket *socket) const
{
    // The client has connected, so its end exists: nothing to wait for.
    const platform::LocalPeerCheck peer = platform::checkLocalPeer(socket->socketDescriptor(), m_trustedClients);
    if (peer.trusted)
        return true;
    qWarning().noquote() << kTag
                         << QStringLiteral("拒绝授权请求: 客户端不是 KelvoRanth 程序 (PID %1, %2), 已关闭连接")
                                .arg(QString::number(peer.pid),
                                     peer.image.isEmpty() ? QStringLiteral("未知程序") : peer.image);
    return false;
}

void ConsentService::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        if (m_pending >= kMaxPendingConnections) {
            qWarning().noquote() << kTag << QStringLiteral("等待请求的连接过多, 已断开新连接");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (!clientIsTrusted(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_shared<Connection>(m_pending);
        // Released with the socket at the latest; the service outlives its sockets' handlers.
        connect(socket, &QObject::destroyed, this, [connection] { connection->release(); });

        const auto reader = [this, socket, connection] {
            if (connection->handled)
                return;
            connection->buffer += socket->readAll();
            const qsizetype lineEnd = connection->buffer.indexOf('\n');
            if (lineEnd >= 0) {
                connection->handled = true;
                connection->release();
                const QByteArray line = connection->buffer.left(lineEnd);
                connection->buffer.clear();
                handleLine(socket, connection, line);
            } else if (connection->buffer.size() > kMaxLineBytes) {
                connection->handled = true;
                connection->release();
                connection->buffer.clear();
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, socket, reader);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // Nobody waits for the answer any more: a waiting request is dropped with its
            // socket, a shown one closes its dialog unanswered.
            if (m_shown.socket == socket && m_dialog)
                m_dialog->reject();
            socket->deleteLater();
        });
        QTimer::singleShot(m_limits.firstLineMs, socket, [socket, connection] {
            if (!connection->handled && socket->state() == QLocalSocket::ConnectedState)
                socket->abort();
        });
        // Data that came with the connection itself, before anyone listened for it.
        if (socket->bytesAvailable() > 0)
            reader();
    }
}

void ConsentService::handleLine(QLocalSocket *socket, const std::shared_ptr<Connection> &connection,
                                const QByteArray &line)
{
    const consent::Request request = consent::decodeRequest(line);
    if (request.action.isEmpty()) {
        answer(socket, false, QStringLiteral("授权请求格式无效"));
        return;
    }
    if (int(m_waiting.size()) >= kMaxWaiting) {
        qWarning().noquote() << kTag << QStringLiteral("等待中的授权请求过多, 已拒绝:") << request.action;
        answer(socket, false, QStringLiteral("等待用户确认的授权请求过多, 已拒绝此操作"));
        return;
    }
    m_waiting.push_back(Waiting{socket, connection, request});
    showNext();
}

void ConsentService::showNext()
{
    if (m_dialog)
        return;
    while (!m_waiting.empty()) {
        Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (!next.socket || next.socket->state() != QLocalSocket::ConnectedState) {
            qInfo().noquote() << kTag << QStringLiteral("客户端已断开, 丢弃请求:") << next.request.action;
            continue;
        }
        m_shown = std::move(next);
        auto *dialog = new ConsentDialog(m_shown.request);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setArmDelay(m_limits.armMs);
        m_dialog = dialog;
        QTimer::singleShot(m_limits.dialogMs, dialog, &QDialog::reject);
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            const bool granted = dialog->granted();
            const Waiting shown = std::exchange(m_shown, Waiting{});
            m_dialog = nullptr;
            if (!shown.socket || shown.socket->state() != QLocalSocket::ConnectedState) {
                qInfo().noquote() << kTag << QStringLiteral("客户端已断开, 丢弃答复:") << shown.request.action;
            } else {
                answer(shown.socket, granted, granted ? QString() : QStringLiteral("用户拒绝了此操作"));
                // The client acts once it reads the answer, in its own process: a page that shows
                // what it changes reads the machine again when it is next shown. (One shown now
                // reads it at once, perhaps just before the write; its switches read the
                // state again at a press.)
                if (const auto area = granted ? consent::changedArea(shown.request.action) : std::nullopt)
                    Singleton<MachineChanges>::instance().announce(*area);
            }
            // The next dialog comes up once this one's loop and events are done.
            QTimer::singleShot(0, this, &ConsentService::showNext);
        });
        // Modal to the whole program, as the pages' own consent dialogs are.
        dialog->show();
        return;
    }
}

void ConsentService::answer(QLocalSocket *socket, bool granted, const QString &message)
{
    socket->write(replyLine(granted, message));
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace kelvoranth

#include "moc_consentservice.cpp"
