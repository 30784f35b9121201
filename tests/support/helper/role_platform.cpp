// Platform roles: a local-socket client that stays connected until killed.
#include <QCoreApplication>
#include <QLocalSocket>
#include <QThread>

#include "role.h"

namespace {

int localClient(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(arguments.value(0));
    if (!socket.waitForConnected(5000))
        return 2;
    socket.write("hello\n");
    socket.waitForBytesWritten(2000);
    // Stay connected until the test is done with us.
    socket.waitForDisconnected(60000);
    return 0;
}
KR_TEST_ROLE("local-client", localClient);

} // namespace
