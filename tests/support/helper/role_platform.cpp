// Platform roles: a local-socket client that stays connected until killed.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <windows.h>

#include <cstdio>

#include "platform/revertfailure.h"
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

namespace {

// standin-seed-probe: looks at the simulated drive once, as any program's first call into the
// stand-in does, then prints "whole" when the sample machine is all there and "partial" when
// it is not (its seed not finished).
int standinSeedProbe(const QStringList &)
{
#ifndef Q_OS_WIN
    GetFileAttributesW(L"C:\\Windows");
    const QString root = qEnvironmentVariable("KELVORANTH_STANDIN_ROOT");
    std::printf("%s\n", QFileInfo::exists(root + QStringLiteral("/seeded")) ? "whole" : "partial");
    std::fflush(stdout);
    return 0;
#else
    return 2;
#endif
}
KR_TEST_ROLE("standin-seed-probe", standinSeedProbe);

} // namespace

namespace {

// end-after-failed-revert ERROR: what the program does when a thread cannot stop acting as the
// desktop user; prints "went on" should the call ever return.
int endAfterFailedRevert(const QStringList &arguments)
{
    kelvoranth::platform::endAfterFailedRevert(arguments.value(0).toUInt());
    std::printf("went on\n");
    return 0;
}
KR_TEST_ROLE("end-after-failed-revert", endAfterFailedRevert);

} // namespace
