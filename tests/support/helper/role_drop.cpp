// The drop host's part on the drop channel, for the broker's tests:
//
//   drop-peer    connects to the drop channel with the key the broker put into the
//       environment, and does what "<own folder>/drop-peer.json" says:
//         "key":   "own" (default), "none" (sends no key) or "wrong" (sends another key)
//         "lines": texts sent, each followed by a line feed, after the key
//         "flood": that many bytes without a line feed, after the lines
//         "after": texts sent once the flood is written, each after a line feed of its own
//         "waitFor": waits until that file appears in its own folder before it connects (at most
//             60 s), so that several starts overlap for as long as the test needs
//       Appends to "<own folder>/peer-<pid>.log": "connected <ms>" when connected, "line <ms>
//       <text>" for each line received, "closed <ms>" when the connection ends (ms since the
//       epoch). Ends when the connection ends, or after 60 s. First it logs "env <ms> <name>=<value>"
//       for TEMP, APPDATA and USERPROFILE: the environment the broker started it with.
//   A copy of the helper whose file name begins with "kelvoranth-vorazeza" plays this role
//   when it is started without one, as the broker starts its host.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include "base/dropchannel.h"
#include "platform/localchannel.h"
#include "role.h"

namespace {

class PeerLog
{
public:
    explicit PeerLog(const QString &path) : m_file(path) { m_file.open(QIODevice::Append); }
    void write(const QByteArray &what, const QByteArray &text = QByteArray())
    {
        QByteArray entry = what + ' ' + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        if (!text.isEmpty())
            entry += ' ' + text;
        m_file.write(entry + '\n');
        m_file.flush();
    }

private:
    QFile m_file;
};

int dropPeer(const QStringList &)
{
    const QDir folder(QCoreApplication::applicationDirPath());
    QJsonObject script;
    QFile scriptFile(folder.filePath(QStringLiteral("drop-peer.json")));
    if (scriptFile.open(QIODevice::ReadOnly))
        script = QJsonDocument::fromJson(scriptFile.readAll()).object();
    PeerLog log(folder.filePath(QStringLiteral("peer-%1.log").arg(QCoreApplication::applicationPid())));
    for (const char *name : {"TEMP", "APPDATA", "USERPROFILE"})
        log.write("env", QByteArray(name) + '=' + qgetenv(name));

    const QString waitFor = script.value(QLatin1String("waitFor")).toString();
    if (!waitFor.isEmpty()) {
        const QDeadlineTimer deadline(60000);
        while (!folder.exists(waitFor) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    const QString address =
        kelvoranth::platform::localChannelAddress(QString::fromLatin1(kelvoranth::drop::kChannelName));
    QLocalSocket socket;
    socket.connectToServer(address, QIODevice::ReadWrite);
    if (!socket.waitForConnected(10000)) {
        log.write("unconnected");
        return 1;
    }
    log.write("connected");

    const QString keyMode = script.value(QLatin1String("key")).toString(QStringLiteral("own"));
    if (keyMode == QLatin1String("own"))
        socket.write(kelvoranth::drop::encodeKey(qgetenv(kelvoranth::drop::kKeyVariable)) + '\n');
    else if (keyMode == QLatin1String("wrong"))
        socket.write(kelvoranth::drop::encodeKey(kelvoranth::drop::newKey()) + '\n');
    for (const QJsonValue &line : script.value(QLatin1String("lines")).toArray())
        socket.write(line.toString().toUtf8() + '\n');
    const int flood = script.value(QLatin1String("flood")).toInt();
    if (flood > 0)
        socket.write(QByteArray(flood, 'x'));
    socket.flush();
    const QJsonArray after = script.value(QLatin1String("after")).toArray();
    if (!after.isEmpty()) {
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
        }
        for (const QJsonValue &line : after)
            socket.write('\n' + line.toString().toUtf8() + '\n');
        socket.flush();
    }

    QByteArray buffer;
    const QDeadlineTimer deadline(60000);
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(100);
        socket.waitForReadyRead(100);
        buffer += socket.readAll();
        qsizetype end = -1;
        while ((end = buffer.indexOf('\n')) >= 0) {
            log.write("line", buffer.left(end));
            buffer.remove(0, end + 1);
        }
    }
    log.write("closed");
    return 0;
}

KR_TEST_ROLE("drop-peer", dropPeer);

} // namespace
