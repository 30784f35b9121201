#include "platform/localchannelserver.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/localchannel.h"

namespace kelvoranth::platform {

namespace {

// Long enough for a busy server to accept, short enough not to hold up start-up.
constexpr int kProbeMs = 1000;

} // namespace

bool listenOnLocalChannel(QLocalServer &server, const QString &name, QString *error)
{
    const QString address = localChannelAddress(name);
    if (address.isEmpty()) {
        *error = localChannelProblem(name);
        return false;
    }
    if (QFileInfo::exists(address)) {
        // removeServer deletes the socket file even while its server lives, and the channel
        // would silently change hands; only a leftover that nobody answers may go. Who answers
        // is not known here: any process of the user's may listen under the name.
        QLocalSocket probe;
        probe.connectToServer(address);
        if (probe.waitForConnected(kProbeMs)) {
            probe.abort();
            *error = QStringLiteral("通道 %1 已被其他程序占用").arg(address);
            return false;
        }
        QLocalServer::removeServer(address);
    }
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(address)) {
        *error = server.errorString();
        return false;
    }
    return true;
}

} // namespace kelvoranth::platform
