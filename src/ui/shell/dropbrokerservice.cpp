#include "ui/shell/dropbrokerservice.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>

#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

#include <memory>

#include "base/untrustedtext.h"
#include "platform/deelevation.h"
#include "platform/localchannelserver.h"
#include "platform/localpeer.h"
#include "ui/shell/dropoverlayrule.h"
#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

const QString kTag = QStringLiteral("[DropBroker]");
const QString kRefused = QStringLiteral("[DropBroker] 拒绝非受信客户端 (镜像非 kelvoranth-drophost)");
// Keys of hosts that never came are forgotten beyond this many.
constexpr int kMaxOpenKeys = 4;

QString channelName()
{
    return QString::fromLatin1(drop::kChannelName);
}

// The part of `zone` its parents do not clip (a page scrolled part of it away), in the
// coordinates of its window; empty when nothing of it is inside the window.
QRect unclippedPart(const QWidget *zone, const QWidget *window)
{
    QRect part(zone->mapTo(window, QPoint(0, 0)), zone->size());
    for (const QWidget *parent = zone->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        part &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    return part & window->rect();
}

bool isForeground(const QWidget *window)
{
    const quintptr id = window->internalWinId();
    return id != 0 && platform::mainWindowIsForeground(id);
}

} // namespace

// What the handlers of one accepted connection share.
struct DropBrokerService::Connection {
    drop::LineBuffer buffer;
    DWORD pid = 0;
    // The connection proved its key: its paths are taken and it may become the client.
    bool keyed = false;
};

namespace {

// A connection that has not proved its key, counted against the limit until it does or goes.
class UnkeyedCount
{
public:
    explicit UnkeyedCount(int &count) : m_count(count) { ++m_count; }
    ~UnkeyedCount() { release(); }
    UnkeyedCount(const UnkeyedCount &) = delete;
    UnkeyedCount &operator=(const UnkeyedCount &) = delete;
    void release()
    {
        if (m_held)
            --m_count;
        m_held = false;
    }

private:
    int &m_count;
    bool m_held = true;
};

} // namespace

DropBrokerService::DropBrokerService(QObject *parent)
    : QObject(parent), m_windowInFront(isForeground), m_programFolder(QCoreApplication::applicationDirPath())
{
    m_clock.start();
    m_pushSoon = new QTimer(this);
    m_pushSoon->setSingleShot(true);
    m_pushSoon->setInterval(0);
    connect(m_pushSoon, &QTimer::timeout, this, &DropBrokerService::pushGeometry);
}

DropBrokerService::~DropBrokerService()
{
    // The server and the connections it owns go while this broker's members still exist.
    delete m_server;
    m_server = nullptr;
}

void DropBrokerService::setTrackedWidget(QWidget *widget)
{
    if (m_tracked == widget)
        return;
    if (m_tracked)
        m_tracked->removeEventFilter(this);
    m_tracked = widget;
    if (widget) {
        widget->installEventFilter(this);
        // A zone that goes (its page is built anew) takes the overlay away with it.
        connect(widget, &QObject::destroyed, this, &DropBrokerService::pushGeometrySoon);
    }
    followZoneWindow();
    pushGeometrySoon();
}

void DropBrokerService::setWindowInFrontCheck(std::function<bool(const QWidget *window)> check)
{
    m_windowInFront = check ? std::move(check) : isForeground;
}

void DropBrokerService::followZoneWindow()
{
    // The zone's own events are watched already; its window is watched besides when it is
    // another widget. A page is put into the main window after its zone was handed over, so
    // the window is looked up again whenever the zone is shown or moved.
    QWidget *window = m_tracked ? m_tracked->window() : nullptr;
    if (window == m_tracked)
        window = nullptr;
    if (window == m_trackedWindow)
        return;
    if (m_trackedWindow && m_trackedWindow != m_tracked)
        m_trackedWindow->removeEventFilter(this);
    m_trackedWindow = window;
    if (window)
        window->installEventFilter(this);
}

bool DropBrokerService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched && (watched == m_tracked || watched == m_trackedWindow)) {
        switch (event->type()) {
        // The window placed or moved by the window manager, resized, shown, hidden, minimised
        // or brought back; the zone moved within it, resized, or shown and hidden with its page.
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ParentChange:
            followZoneWindow();
            pushGeometrySoon();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DropBrokerService::pushGeometrySoon()
{
    if (hasCurrentClient())
        m_pushSoon->start();
}

void DropBrokerService::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_hostStarts = drop::HostStarts(m_timing.respawnMs);
    if (m_geometryTimer)
        m_geometryTimer->setInterval(m_timing.geometryMs);
    if (m_supervisionTimer)
        m_supervisionTimer->setInterval(m_timing.superviseMs);
}

bool DropBrokerService::isListening() const
{
    return m_server && m_server->isListening();
}

bool DropBrokerService::hasCurrentClient() const
{
    return m_client && m_client->state() == QLocalSocket::ConnectedState;
}

QString DropBrokerService::hostProgram() const
{
    // With this program's own file suffix (".exe" on Windows, none elsewhere).
    QString name = QStringLiteral("kelvoranth-vorazeza");
    const QString suffix = QFileInfo(QCoreApplication::applicationFilePath()).suffix();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return QDir(m_programFolder).filePath(name);
}

bool DropBrokerService::start()
{
    if (m_server)
        return true;
    m_server = new QLocalServer(this);
    // Only this user's processes can reach the channel (a pipe for the user with a label
    // the unelevated host may write to; an owner-only socket elsewhere), never everyone.
    QString error;
    if (!platform::listenOnLocalChannel(*m_server, channelName(), &error)) {
        qWarning().noquote() << QStringLiteral("[DropBroker] 监听失败:") << error
                             << QStringLiteral("— 拖放接力将不可用");
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &DropBrokerService::onNewConnection);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_server)
                m_server->close();
        });
    }
    m_geometryTimer = new QTimer(this);
    m_geometryTimer->setInterval(m_timing.geometryMs);
    connect(m_geometryTimer, &QTimer::timeout, this, &DropBrokerService::pushGeometry);
    m_geometryTimer->start();
    m_supervisionTimer = new QTimer(this);
    m_supervisionTimer->setInterval(m_timing.superviseMs);
    connect(m_supervisionTimer, &QTimer::timeout, this, &DropBrokerService::superviseTick);
    m_supervisionTimer->start();
    qInfo().noquote() << QStringLiteral("[DropBroker] 已监听") << channelName();
    return true;
}

void DropBrokerService::refuse(QLocalSocket *socket, const QString &why)
{
    qWarning().noquote() << kRefused << why;
    socket->abort();
    socket->deleteLater();
}

void DropBrokerService::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        // Connections that wait for their key are held only so many at a time: a flood of
        // them cannot hold memory or make the broker look at each peer.
        if (m_unkeyed >= kMaxUnkeyedConnections) {
            qWarning().noquote() << kTag << QStringLiteral("等待启动密钥的连接过多, 已断开新连接");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The host program in this program's folder, run by the desktop's user; whatever else
        // connects is turned away before it can say anything.
        const platform::LocalPeerCheck peer = platform::checkLocalPeer(socket->socketDescriptor(), {hostProgram()});
        const QString who =
            QStringLiteral("PID %1, %2")
                .arg(QString::number(peer.pid), peer.image.isEmpty() ? QStringLiteral("未知程序") : peer.image);
        if (!peer.trusted) {
            refuse(socket, who);
            continue;
        }
        if (!platform::localPeerIsDesktopUser(socket->socketDescriptor())) {
            refuse(socket, who + QStringLiteral(", 不是当前用户"));
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->pid = peer.pid;
        // Released when the key is proved or the socket goes; the broker outlives its sockets.
        auto unkeyed = std::make_shared<UnkeyedCount>(m_unkeyed);
        connect(socket, &QObject::destroyed, this, [unkeyed] { unkeyed->release(); });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, connection, unkeyed] {
            onReadyRead(socket, *connection);
            if (connection->keyed)
                unkeyed->release();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A copy of the host started by someone else has no key and waits here in vain.
        QTimer::singleShot(m_timing.keyWaitMs, socket, [this, socket, connection, who] {
            if (!connection->keyed && socket->state() == QLocalSocket::ConnectedState)
                refuse(socket, who + QStringLiteral(", 未出示启动密钥"));
        });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket, *connection);
    }
}

void DropBrokerService::onReadyRead(QLocalSocket *socket, Connection &connection)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    connection.buffer.append(socket->readAll());
    QByteArray line;
    while (connection.buffer.takeLine(&line)) {
        handleLine(socket, connection, line);
        if (socket->state() != QLocalSocket::ConnectedState)
            return;
    }
    if (!connection.keyed && connection.buffer.pendingBytes() > drop::kMaxKeyLineBytes) {
        refuse(socket,
               QStringLiteral("PID %1, 启动密钥行超过 %2 字节").arg(connection.pid).arg(drop::kMaxKeyLineBytes));
        return;
    }
    if (connection.buffer.pendingBytes() > drop::kMaxPendingLineBytes) {
        qWarning().noquote() << kTag
                             << QStringLiteral("连接发送超过 %1 字节仍无换行, 已断开").arg(drop::kMaxPendingLineBytes);
        connection.buffer.clear();
        socket->abort();
    }
}

void DropBrokerService::handleLine(QLocalSocket *socket, Connection &connection, const QByteArray &line)
{
    QJsonObject message;
    const QString type = drop::messageType(line, &message);
    if (!connection.keyed) {
        // The first line must be the key of a host this broker started.
        const QByteArray key = line.size() <= drop::kMaxKeyLineBytes ? drop::decodeKey(message) : QByteArray();
        for (qsizetype i = 0; i < m_openKeys.size(); ++i) {
            if (drop::keysMatch(key, m_openKeys.at(i))) {
                m_openKeys.removeAt(i);
                connection.keyed = true;
                break;
            }
        }
        if (!connection.keyed) {
            refuse(socket, QStringLiteral("PID %1, 启动密钥不符").arg(connection.pid));
            return;
        }
        acceptClient(socket, connection);
        return;
    }
    if (type != QLatin1String("paths"))
        return;
    QStringList paths;
    QStringList refused;
    for (const QString &path : drop::decodePaths(message))
        (drop::isAcceptablePath(path) ? paths : refused).append(path);
    if (!refused.isEmpty()) {
        QStringList shown;
        for (const QString &path : refused)
            shown.append(untrustedText(path));
        qWarning().noquote() << kTag << QStringLiteral("拒绝不是本地磁盘完整路径的拖放项:")
                             << shown.join(QStringLiteral(", "));
        emit pathsRefused(refused);
    }
    if (paths.isEmpty())
        return;
    const int allowed = maxPaths();
    if (paths.size() > allowed) {
        const int requested = static_cast<int>(paths.size());
        paths = paths.mid(0, allowed);
        emit tooManyPaths(requested, allowed);
    }
    emit pathsReceived(paths);
}

void DropBrokerService::acceptClient(QLocalSocket *socket, Connection &connection)
{
    if (m_client && m_client != socket) {
        // The replaced host hides its overlay first, so nothing stale stays on screen.
        QLocalSocket *old = m_client;
        if (old->state() == QLocalSocket::ConnectedState) {
            old->write(drop::encodeGeometry(drop::Geometry()) + '\n');
            old->flush();
            old->disconnectFromServer();
        }
    }
    m_client = socket;
    m_clientPid = connection.pid;
    m_hostStarts.connected();
    m_sent = false;
    qInfo().noquote() << kTag << QStringLiteral("drophost 已连接 (PID %1)").arg(connection.pid);
    // The new host learns its place now, not one tick later.
    pushGeometry();
}

int DropBrokerService::maxPaths() const
{
    if (m_tracked) {
        bool ok = false;
        const int limit = m_tracked->property("maxFiles").toInt(&ok);
        if (ok && limit > 0)
            return limit;
    }
    return kDefaultMaxPaths;
}

drop::Geometry DropBrokerService::overlayGeometry() const
{
    // Without a zone (its page is being rebuilt) the overlay hides rather than staying where
    // the old zone was.
    QWidget *zone = m_tracked;
    QWidget *top = zone ? zone->window() : nullptr;
    if (!zone || !top)
        return drop::Geometry();
    drop::OverlayFacts facts;
    // A window not yet exposed may not have been placed by the window manager: where it
    // lies is not known yet, and the overlay waits.
    const QWindow *handle = top->windowHandle();
    facts.zoneShown = zone->isVisible() && !top->isMinimized() && handle && handle->isExposed();
    // Where the window lies is read now, from the window system (the platform's mapping
    // asks it), never remembered from before the window manager placed or moved it.
    const QRect part = unclippedPart(zone, top);
    facts.zone = part.isEmpty() ? QRect() : QRect(top->mapToGlobal(part.topLeft()), part.size());
    facts.background = QString::fromLatin1(theme::bgWindow());
    const DWORD hostPid = m_clientPid;
    facts.dialogOrPopupOpen = [] { return QApplication::activeModalWidget() || QApplication::activePopupWidget(); };
    const QPointer<QWidget> window(top);
    facts.windowInFront = [this, window] { return window && m_windowInFront(window); };
    facts.buttonDown = [] { return platform::leftMouseButtonDown(); };
    facts.cursor = [] { return QCursor::pos(); };
    facts.pointerOverOwnOrHost = [hostPid] { return platform::cursorOverOwnOrPid(hostPid); };
    return drop::decideOverlay(facts);
}

void DropBrokerService::pushGeometry()
{
    if (!hasCurrentClient())
        return;
    followZoneWindow();
    const drop::Geometry geometry = overlayGeometry();
    if (m_sent && geometry == m_lastSent)
        return;
    m_lastSent = geometry;
    m_sent = true;
    m_client->write(drop::encodeGeometry(geometry) + '\n');
    m_client->flush();
    emit geometrySent(geometry.x, geometry.y, geometry.w, geometry.h, geometry.visible);
}

void DropBrokerService::superviseTick()
{
    if (!m_launched)
        return;
    switch (m_hostStarts.tick(m_clock.elapsed(), hasCurrentClient())) {
    case drop::HostStarts::Step::Wait:
        return;
    case drop::HostStarts::Step::GiveUp:
        qWarning().noquote() << kTag
                             << QStringLiteral("drophost 连续 %1 次启动后都未连接, 不再重拉; 拖放接力不可用")
                                    .arg(m_hostStarts.unanswered());
        return;
    case drop::HostStarts::Step::Start:
        qInfo().noquote() << QStringLiteral("[DropBroker] drophost 不在线, 重拉");
        spawnVorazeza();
        return;
    }
}

void DropBrokerService::spawnVorazeza()
{
    // Counted before anything else, so that a failed attempt counts as well.
    m_hostStarts.started(m_clock.elapsed());
    const QString path = hostProgram();
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << QStringLiteral("[DropBroker] 找不到 drophost:") << path;
        return;
    }
    // A fresh key for every start, in the host's environment (which only the user's own
    // processes can read): a copy of the host that someone else starts cannot show one. The
    // rest of that environment is the desktop user's own, not this elevated program's.
    const QByteArray key = drop::newKey();
    QProcessEnvironment environment;
    environment.insert(QString::fromLatin1(drop::kKeyVariable), QString::fromLatin1(key));
    if (platform::launchDeElevated(path, environment)) {
        m_openKeys.append(key);
        while (m_openKeys.size() > kMaxOpenKeys)
            m_openKeys.removeFirst();
        qInfo().noquote() << QStringLiteral("[DropBroker] 已降权启动 drophost:") << path;
    } else {
        qWarning().noquote() << QStringLiteral("[DropBroker] 降权启动 drophost 失败");
    }
}

void DropBrokerService::launchBroker()
{
    if (m_launched)
        return;
    if (m_launchHeld) {
        m_launchWaiting = true;
        return;
    }
    m_launched = true;
    spawnVorazeza();
}

void DropBrokerService::holdLaunch(bool held)
{
    m_launchHeld = held;
    if (!held && std::exchange(m_launchWaiting, false))
        launchBroker();
}

} // namespace kelvoranth

#include "moc_dropbrokerservice.cpp"
