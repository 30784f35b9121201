#pragma once
// The drop host's only window: an almost transparent, frameless, always-on-top window that
// the desktop program keeps over its drop zone. It takes the drops and picker choices that
// land on it and sends their local paths over the drop channel, but only to the desktop
// program itself: before anything is sent the channel's server must prove to run kelvo-ranth
// from this program's folder.
#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "base/dropchannel.h"

class QLocalSocket;
class QTimer;

namespace kelvoranth {

class OverlayWindow : public QWidget
{
public:
    struct Options {
        // The channel's address; empty when the user has no private runtime folder, and then
        // the host never connects.
        QString channelAddress;
        // The programs that may serve the channel.
        QStringList trustedServers;
        // The key the broker gave this host when it started it.
        QByteArray key;
        int reconnectMs = 1000;
        // Without an accepted connection for longer than this, the host ends.
        int offlineLimitMs = 6000;
        // How long the server may take to accept before its identity counts as unproven.
        int verifyMs = 3000;
    };

    explicit OverlayWindow(const Options &options, QWidget *parent = nullptr);
    ~OverlayWindow() override;

    // Starts the clocks and the first connection attempt.
    void start();
    // Called instead of quitting the application when the offline limit is passed (tests).
    void setGiveUp(std::function<void()> giveUp) { m_giveUp = std::move(giveUp); }

    // The server proved its identity and this host sent its key.
    bool isVerified() const { return m_verified; }
    // The broker took this host: it sent a geometry message after the key.
    bool isAccepted() const { return m_accepted; }
    QColor idleColour() const { return m_idleColour; }
    bool isHovering() const { return m_hovering; }
    // Sends a paths message when the channel is verified, each path on a subst or mapped drive
    // named by the folder or share it stands for here; false when nothing was sent.
    bool sendPaths(const QStringList &paths);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void onReconnectTick();
    void onVerifyTick();
    void applyGeometry(const drop::Geometry &geometry);
    void setHovering(bool hovering);
    QString pickerFolder() const;

    Options m_options;
    QLocalSocket *m_socket = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_verifyTimer = nullptr;
    QElapsedTimer m_offline;
    QDeadlineTimer m_verifyDeadline;
    drop::LineBuffer m_buffer;
    bool m_verified = false;
    bool m_accepted = false;
    bool m_hovering = false;
    QColor m_idleColour{245, 246, 248};
    QString m_lastFolder;
    std::function<void()> m_giveUp;
};

} // namespace kelvoranth
