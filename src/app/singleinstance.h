#pragma once
// One desktop program per user's data. Two programs would show two tray icons, fight over the
// global hotkeys and, each saving its whole journal, clipboard history and chats from memory,
// overwrite each other's records.
//
// What decides it is a lock on a file in the data folder, held open by the program alone until
// it ends: no process can take it away by listening under a name first, and a program that is
// stopped or hung keeps it. A later start that cannot have it looks for the running program
// on the session's local channel, hands it the page it was asked for and ends; when no program
// of ours takes the request in time, it says so to the user and ends too, before it has read
// or written any of the stores.
//
// Only a request to show the window, with an optional page id, is understood; it is taken
// only from this very program (the image beside us) running as the same user at the same
// elevation, and only the user's own processes reach the channel at all.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "platform/linkfreepath.h"

class QLocalServer;
class QLocalSocket;

namespace kelvoranth {

namespace platform {
class ExclusiveFile;
}

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The channel of this user's desktop program in this session.
    static QString channelName();
    // The channel's name for the session `session` and the user `userSid` (empty: not known).
    // Pipe names are one namespace for the whole machine on Windows: each user's program in
    // each session has a name of its own, so that neither another session nor another user
    // meets it by chance. No name is secret from the user's own processes; the peer checks
    // and the lock are what hold against them.
    static QString channelNameFor(quint32 session, const QString &userSid);

    // The lock file in the data folder.
    static QString lockFileName() { return QStringLiteral("desktop.lock"); }

    // The one line a second start sends; `panelId` may be empty (just show the window).
    static QByteArray requestLine(const QString &panelId);
    // The page id of a request line (empty: none asked for); nothing when the line is not a
    // request: not JSON, another shape, an id that is no plain page id, too long.
    static std::optional<QString> parseRequest(const QByteArray &line);

    // How long a start waits for the running program to take its request: the running program
    // takes connections on its GUI thread, which is busy for seconds while it builds its
    // window on a loaded machine. KELVORANTH_HANDOFF_WAIT_MS (0 to 120 000) sets another
    // wait, for tests and for a machine that needs longer.
    static constexpr int kTakeOverWaitMs = 15000;
    static int takeOverWaitMs();

    struct HandOffResult {
        enum class Outcome {
            // The running program took the request.
            Delivered,
            // Nothing listens on the channel (or the channel is off).
            NoListener,
            // The server is another program, or this program as another user or at another
            // elevation.
            NotThisProgram,
            // Our program took the connection, then closed it without taking the request.
            Rejected,
            // The server did not take the connection or the request within the wait.
            NoAnswer,
        };
        Outcome outcome = Outcome::NoListener;
        // Who serves the channel, as far as it is known (0 and empty when not).
        quint32 pid = 0;
        QString image;
        // NotThisProgram: the server runs this program's image, with another standing.
        bool sameImage = false;
        // NoListener: the processes that hold the data folder's lock, as the system names
        // them, already made plain text; empty when it names none.
        QString lockHolders;
    };

    // Hands the request to the program serving this session's channel, waiting up to `waitMs`
    // for it to take the connection and answer. Nothing is sent before the server is known to
    // be this program at this program's standing; the server is let come to the foreground.
    static HandOffResult handOff(const QString &panelId, int waitMs);

    struct Claim {
        enum class Kind {
            // This start is the desktop program: it holds `lock` and, unless `message` says
            // otherwise, the channel.
            Run,
            // The running program took the request: this start ends.
            HandedOver,
            // This start ends without reading or writing the stores: `message` says why.
            Refused,
        };
        Kind kind = Kind::Refused;
        // Refused: what the user is told. Run: what the user is told about a channel this
        // program could not take (empty when it took it).
        QString message;
        // Run: the data folder's lock. Whoever holds it keeps it until the process ends.
        std::unique_ptr<platform::ExclusiveFile> lock;
        // Run: the data folder itself, held with the lock so that it is neither moved nor
        // replaced while the program writes in it.
        std::unique_ptr<platform::HeldWay> folder;
    };

    // Decides what this start is. With the lock of `dataFolder` free: the program (the lock
    // is taken, then the channel). Else the request goes to the program that holds it,
    // waiting up to `waitMs` for it to listen (it may be starting, or ending) and answer.
    Claim claim(const QString &dataFolder, const QString &panelId, int waitMs);

    // Takes the channel for this program; false with the reason when it cannot (another
    // program took it first, or the channel is off).
    bool listen(QString *error);
    // Stops serving the channel: a start from here on finds nobody listening and waits for
    // the lock instead of sending a request that no one will read.
    void close();

    // The texts of a refused start; `waitMs` is the wait that ran out. Plain text: the names
    // of other programs in them are made harmless.
    static QString lockFailedText(const QString &reason);
    static QString handOffFailedText(const HandOffResult &result, int waitMs, const QString &channelProblem);
    // The status line's note when this program could not take the channel; `occupant` is
    // what is known of whoever holds it.
    static QString channelTakenText(const HandOffResult &occupant, const QString &error);

    // Shows a refused start's message in a box of its own and returns once the user has
    // closed it.
    static void showRefusal(const QString &message);

signals:
    // A later start asked for the window, and for this page when `panelId` is not empty.
    void showRequested(const QString &panelId);

private:
    void onNewConnection();
    void readRequest(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};

} // namespace kelvoranth
