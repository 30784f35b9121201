#include "vorazeza/overlaywindow.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "platform/localchannel.h"
#include "platform/localpeer.h"
#include "platform/sessiondrives.h"

namespace kelvoranth {

namespace {

constexpr qreal kIdleOpacity = 0.08;
constexpr qreal kHoverOpacity = 0.35;
constexpr int kVerifyPollMs = 20;

} // namespace

OverlayWindow::OverlayWindow(const Options &options, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_options(options),
      m_giveUp([] { QCoreApplication::quit(); })
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(kIdleOpacity);
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("KelvoRanth DropOverlay"));

    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, [this] { onConnected(); });
    connect(m_socket, &QLocalSocket::readyRead, this, [this] { onReadyRead(); });
    connect(m_socket, &QLocalSocket::disconnected, this, [this] { onDisconnected(); });
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this] {
        if (!m_offline.isValid())
            m_offline.start();
    });

    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(m_options.reconnectMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, [this] { onReconnectTick(); });
    m_verifyTimer = new QTimer(this);
    m_verifyTimer->setInterval(kVerifyPollMs);
    connect(m_verifyTimer, &QTimer::timeout, this, [this] { onVerifyTick(); });
}

OverlayWindow::~OverlayWindow()
{
    // The socket, a child, goes after this window's members and says "disconnected" on its
    // way out; nothing of this window may hear it.
    disconnect(m_socket, nullptr, this, nullptr);
}

void OverlayWindow::start()
{
    // The time until the first accepted connection counts as offline.
    m_offline.start();
    m_reconnectTimer->start();
    onReconnectTick();
}

void OverlayWindow::onReconnectTick()
{
    if (m_socket->state() == QLocalSocket::ConnectedState)
        return;
    if (m_offline.isValid() && m_offline.elapsed() > m_options.offlineLimitMs) {
        m_reconnectTimer->stop();
        if (m_giveUp)
            m_giveUp();
        return;
    }
    if (m_options.channelAddress.isEmpty() || m_socket->state() == QLocalSocket::ConnectingState)
        return;
    // All pipe instances busy: tried again on the next tick rather than waited for here.
    platform::connectToLocalChannel(*m_socket, m_options.channelAddress, 0);
}

void OverlayWindow::onConnected()
{
    // Nothing leaves this host, not even its key, before the server has shown who it is.
    // Its end of the connection exists once it has accepted, so the check is repeated for a
    // short while without blocking the window.
    m_verified = false;
    m_accepted = false;
    m_buffer.clear();
    m_verifyDeadline.setRemainingTime(m_options.verifyMs);
    onVerifyTick();
    if (!m_verified && m_socket->state() == QLocalSocket::ConnectedState)
        m_verifyTimer->start();
}

void OverlayWindow::onVerifyTick()
{
    if (m_socket->state() != QLocalSocket::ConnectedState) {
        m_verifyTimer->stop();
        return;
    }
    const platform::LocalPeerCheck server =
        platform::checkLocalPeer(m_socket->socketDescriptor(), m_options.trustedServers);
    if (server.trusted) {
        m_verifyTimer->stop();
        m_verified = true;
        m_socket->write(drop::encodeKey(m_options.key) + '\n');
        m_socket->flush();
        // What the server sent while it was being checked.
        onReadyRead();
        return;
    }
    if (m_verifyDeadline.hasExpired()) {
        m_verifyTimer->stop();
        // Not the desktop program: leave, and try again later.
        m_socket->abort();
    }
}

void OverlayWindow::onDisconnected()
{
    m_verifyTimer->stop();
    m_verified = false;
    m_accepted = false;
    m_buffer.clear();
    if (!m_offline.isValid())
        m_offline.start();
    // An overlay without a broker would swallow drops and clicks that nobody receives.
    setHovering(false);
    if (isVisible())
        hide();
}

void OverlayWindow::onReadyRead()
{
    if (!m_verified) {
        // Kept until the server is proven; an unproven server that keeps talking is left.
        m_buffer.append(m_socket->readAll());
        if (m_buffer.pendingBytes() > drop::kMaxPendingLineBytes)
            m_socket->abort();
        return;
    }
    m_buffer.append(m_socket->readAll());
    QByteArray line;
    while (m_buffer.takeLine(&line)) {
        QJsonObject message;
        if (drop::messageType(line, &message) != QLatin1String("geometry"))
            continue;
        if (!m_accepted) {
            m_accepted = true;
            m_offline.invalidate();
        }
        applyGeometry(drop::decodeGeometry(message));
    }
    if (m_buffer.pendingBytes() > drop::kMaxPendingLineBytes)
        m_socket->abort();
}

void OverlayWindow::applyGeometry(const drop::Geometry &geometry)
{
    if (!geometry.bg.isEmpty()) {
        const QColor colour(geometry.bg);
        if (colour.isValid() && colour != m_idleColour) {
            m_idleColour = colour;
            if (!m_hovering)
                update();
        }
    }
    if (geometry.visible && geometry.w > 0 && geometry.h > 0) {
        setGeometry(geometry.x, geometry.y, geometry.w, geometry.h);
        if (isHidden()) {
            show();
            raise();
        }
    } else if (isVisible()) {
        hide();
    }
}

bool OverlayWindow::sendPaths(const QStringList &paths)
{
    // Only to a broker that has taken this connection on (it placed the overlay): after a lost
    // connection the host may be connected again before the broker has read its key, and a
    // drop then belongs to nobody.
    if (paths.isEmpty() || !m_verified || !m_accepted || m_socket->state() != QLocalSocket::ConnectedState)
        return false;
    // The program runs elevated, in a logon session of its own with drive letters of its own: a
    // subst or mapped drive of this session is not there, or stands for something else. Each
    // path goes named as this session names it, by its folder or its share.
    QStringList named;
    for (const QString &path : paths)
        named << platform::withoutSessionDrive(path);
    m_socket->write(drop::encodePaths(named) + '\n');
    m_socket->flush();
    return true;
}

void OverlayWindow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    setWindowOpacity(hovering ? kHoverOpacity : kIdleOpacity);
    update();
}

QString OverlayWindow::pickerFolder() const
{
    return m_lastFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : m_lastFolder;
}

void OverlayWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        const QString folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("选择被占用的文件夹"),
                                                                 pickerFolder(), QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty()) {
            m_lastFolder = QFileInfo(QDir::cleanPath(folder)).absolutePath();
            sendPaths({folder});
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const QStringList files = QFileDialog::getOpenFileNames(nullptr, QStringLiteral("选择被占用的文件"),
                                                                pickerFolder(), QStringLiteral("所有文件 (*.*)"));
        if (!files.isEmpty()) {
            m_lastFolder = QFileInfo(files.first()).absolutePath();
            sendPaths(files);
        }
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OverlayWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_hovering ? QColor(0, 120, 215) : m_idleColour);
    if (m_hovering) {
        QPen pen(Qt::white, 3, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(2, 2, width() - 4, height() - 4), 8, 8, Qt::AbsoluteSize);
    }
}

void OverlayWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setHovering(true);
}

void OverlayWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void OverlayWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    setHovering(false);
    event->accept();
}

void OverlayWindow::dropEvent(QDropEvent *event)
{
    setHovering(false);
    QStringList paths;
    if (event->mimeData()) {
        for (const QUrl &url : event->mimeData()->urls()) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
    }
    event->acceptProposedAction();
    sendPaths(paths);
}

} // namespace kelvoranth
