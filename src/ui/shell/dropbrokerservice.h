#pragma once
// The desktop program's end of the drop channel. The program runs elevated, and the desktop
// shell cannot drop files onto an elevated window; the drop host, started unelevated, lays
// its almost transparent overlay over the drop zone, takes the drop and sends the paths
// here. The broker listens on the channel, starts and supervises the host, tells it where
// the zone is and whether to show, and hands the paths it sends to the page.
//
// One per process, owned by the main window; the page that shows the drop zone attaches to
// it each time it is built (a theme change builds it anew):
//   broker->setTrackedWidget(dropZone);
//   connect(broker, &DropBrokerService::pathsReceived, page, &Page::onFilesDropped);
//   if (broker->start()) broker->launchBroker();
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

#include <windows.h>

#include "base/dropchannel.h"
#include "ui/shell/drophoststarts.h"

class QEvent;
class QLocalServer;
class QLocalSocket;
class QTimer;
class QWidget;

namespace kelvoranth {

class DropBrokerService : public QObject
{
    Q_OBJECT

public:
    // The host may send at most this many paths per message unless the tracked widget says
    // otherwise through its "maxFiles" property.
    static constexpr int kDefaultMaxPaths = 50;
    // Connections that have not yet proved their key, at most; further ones are closed at
    // once, before their peer is looked at.
    static constexpr int kMaxUnkeyedConnections = 4;

    struct Timing {
        int geometryMs = 150;   // how often the overlay's place is computed
        int superviseMs = 3000; // how often a missing host is looked for
        int respawnMs = 8000;   // least time between two starts of the host
        int keyWaitMs = 5000;   // a connection must prove its key by then
    };

    explicit DropBrokerService(QObject *parent = nullptr);
    ~DropBrokerService() override;

    // The drop zone the overlay covers (may be null); held weakly. The overlay follows the
    // zone: each move, resize, show or hide of the zone or of its window tells the host at once
    // where the zone now lies on screen (or that the overlay hides), besides the periodic check.
    void setTrackedWidget(QWidget *widget);
    QWidget *trackedWidget() const { return m_tracked; }
    // Listens on the drop channel and starts the timers; true when the channel is open.
    bool start();
    bool isListening() const;
    // The first start of the drop host; later calls do nothing. While the launch is held,
    // the start waits until it is let go.
    void launchBroker();
    // Holds the first start of the drop host back (the main window's first frame comes first:
    // starting a process takes tens of milliseconds), or lets it go, starting the host then if
    // it was asked for meanwhile.
    void holdLaunch(bool held);

    // Where the host program lives; this program's folder unless a test says otherwise.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString hostProgram() const;
    void setTiming(const Timing &timing);
    // Whether a host is connected, has proved its key and receives the overlay's place.
    bool hasCurrentClient() const;
    quint32 currentClientPid() const { return m_clientPid; }
    // Where the overlay lies now and whether it shows, as the host would be told.
    drop::Geometry overlayGeometry() const;
    // How the broker asks whether the zone's window is in front: by default, whether it is the
    // desktop's foreground window (a window offscreen never is; tests give their own answer).
    void setWindowInFrontCheck(std::function<bool(const QWidget *window)> check);
    // True once the host was started drop::HostStarts::kMaxUnanswered times in a row without
    // ever connecting: the broker starts it no more.
    bool gaveUpStartingHost() const { return m_hostStarts.gaveUp(); }

signals:
    // The paths of one paths message: only non-empty strings, in the host's order, at most
    // the drop zone's maximum.
    void pathsReceived(const QStringList &paths);
    // A paths message held more paths than the drop zone takes; the first `maxAllowed`
    // went on through pathsReceived.
    void tooManyPaths(int requested, int maxAllowed);
    // The paths of a paths message that name no file on a local drive by its full path (see
    // drop::isAcceptablePath), as they came; none of them went on through pathsReceived.
    void pathsRefused(const QStringList &paths);
    // A geometry message went to the current host (for watchers of the overlay).
    void geometrySent(int x, int y, int w, int h, bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(QLocalSocket *socket, Connection &connection);
    void handleLine(QLocalSocket *socket, Connection &connection, const QByteArray &line);
    void acceptClient(QLocalSocket *socket, Connection &connection);
    void refuse(QLocalSocket *socket, const QString &why);
    void pushGeometry();
    void pushGeometrySoon();
    void followZoneWindow();
    void superviseTick();
    void spawnVorazeza();
    int maxPaths() const;

    QLocalServer *m_server = nullptr;
    QPointer<QLocalSocket> m_client;
    DWORD m_clientPid = 0;
    QPointer<QWidget> m_tracked;
    // The zone's window as last seen: its moves and resizes move the zone on screen.
    QPointer<QWidget> m_trackedWindow;
    std::function<bool(const QWidget *window)> m_windowInFront;
    // Gathers the moves, resizes and shows of one turn of the event loop into one message.
    QTimer *m_pushSoon = nullptr;
    QTimer *m_geometryTimer = nullptr;
    QTimer *m_supervisionTimer = nullptr;
    // Since the broker was made: the clock of the host's starts.
    QElapsedTimer m_clock;
    drop::HostStarts m_hostStarts{Timing().respawnMs};
    drop::Geometry m_lastSent;
    bool m_sent = false;
    bool m_launched = false;
    bool m_launchHeld = false;
    bool m_launchWaiting = false;
    int m_unkeyed = 0;
    // The keys of the hosts started and not yet connected, newest last; each is good once.
    QByteArrayList m_openKeys;
    QString m_programFolder;
    Timing m_timing;
};

} // namespace kelvoranth
