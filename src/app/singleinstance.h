#pragma once
// One desktop program per session. A second start finds the running program on a local
// channel of this session, hands it the page it was asked for and ends: two programs would
// show two tray icons, fight over the global hotkeys and, each saving its whole journal,
// clipboard history and chats from memory, overwrite each other's records.
//
// Only a request to show the window, with an optional page id, is understood; it is taken
// only from this very program (the image beside us), and only the user's own processes reach
// the channel at all.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace kelvoranth {

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The channel of this session's desktop program.
    static QString channelName();

    // The one line a second start sends; `panelId` may be empty (just show the window).
    static QByteArray requestLine(const QString &panelId);
    // The page id of a request line (empty: none asked for); nothing when the line is not a
    // request: not JSON, another shape, an id that is no plain page id, too long.
    static std::optional<QString> parseRequest(const QByteArray &line);

    // Hands the request to the running program of this session. True when one took the
    // line (this start then ends); false when none listens.
    static bool handOff(const QString &panelId, int timeoutMs = 2000);
    // How long a start waits for the running program to take its connection.
    static constexpr int kTakeOverWaitMs = 15000;

    // Takes the channel for this program; false with the reason when it cannot (another
    // program took it first, or the channel is off): the program then runs on its own.
    bool listen(QString *error);

signals:
    // A later start asked for the window, and for this page when `panelId` is not empty.
    void showRequested(const QString &panelId);

private:
    void onNewConnection();
    void readRequest(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};

} // namespace kelvoranth
