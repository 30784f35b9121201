#pragma once
// The server end of the consent channel in the desktop program: one request line per
// connection from our own MCP programs, shown to the user in a ConsentDialog, answered with
// one line that carries the decision. Requests wait in a queue and are shown one at a time, so
// a click meant for one dialog never lands on another opened over it.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <memory>

#include "mcp/consentrequest.h"

#include "base/singleton.h"

class QDialog;
class QLocalServer;
class QLocalSocket;

namespace kelvoranth {

class ConsentService : public QObject, public Singleton<ConsentService>
{
    Q_OBJECT

public:
    // Time limits of one connection; tests shrink them, the program keeps these.
    struct Limits {
        int firstLineMs = 10000; // the request line must be complete by then
        int dialogMs = 120000;   // an unanswered dialog refuses by itself
        int armMs = 1000;        // how long 允许 waits after its dialog comes to the front
    };
    // Longest request line accepted (without its line feed).
    static constexpr qsizetype kMaxLineBytes = 65536;
    // Requests that may wait behind the dialog on screen; further ones are refused at once.
    static constexpr int kMaxWaiting = 8;
    // Connections whose request line has not come yet, at most; further ones are closed at
    // once, before their peer is looked at (which reads the descriptors of processes).
    static constexpr int kMaxPendingConnections = 8;

    // The program uses Singleton<ConsentService>::instance(); tests build their own.
    ConsentService();
    ~ConsentService() override;

    // Listens on "kelvoranth-consent-v1"; true when listening (also when it already was).
    // Never takes the channel from another running desktop program.
    bool start();
    bool isListening() const;

    void setLimits(const Limits &limits) { m_limits = limits; }
    // Requests read and waiting behind the dialog on screen.
    int waitingCount() const { return int(m_waiting.size()); }
    // The programs whose connections are served; by default kelvoranth-mcp and kelvo-ranth in
    // this program's own folder. Any other client is closed without a dialog.
    void setTrustedClients(const QStringList &programs) { m_trustedClients = programs; }
    QStringList trustedClients() const { return m_trustedClients; }

public slots:
    void onNewConnection();

private:
    struct Connection;
    struct Waiting {
        QPointer<QLocalSocket> socket;
        std::shared_ptr<Connection> connection;
        consent::Request request;
    };
    void handleLine(QLocalSocket *socket, const std::shared_ptr<Connection> &connection, const QByteArray &line);
    void showNext();
    void answer(QLocalSocket *socket, bool granted, const QString &message);
    bool clientIsTrusted(QLocalSocket *socket) const;

    QLocalServer *m_server = nullptr;
    int m_pending = 0;
    std::deque<Waiting> m_waiting;
    // The dialog on screen and the request it shows.
    QPointer<QDialog> m_dialog;
    Waiting m_shown;
    Limits m_limits;
    QStringList m_trustedClients;
};

} // namespace kelvoranth
