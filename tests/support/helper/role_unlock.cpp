// hold-file <path>: opens the file (created when missing), prints "ready" and keeps it open
// until the process is ended.
// hold-file-stubborn <path>: the same, but refuses a request to close (a console close or
// a termination signal); only a forced end stops it.
// hold-lock <path>: holds the file as the desktop program holds its data folder's lock (made
// when missing), prints "ready" and keeps it until the process is ended.
#include <QFile>
#include <QThread>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "platform/exclusivefile.h"
#include "role.h"

namespace {

int holdFile(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadWrite))
        return 3;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
KR_TEST_ROLE("hold-file", holdFile);

int holdLock(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return 2;
    kelvoranth::platform::ExclusiveFile lock;
    QString error;
    if (lock.hold(arguments.first(), &error) != kelvoranth::platform::ExclusiveFile::Result::Held)
        return 3;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
KR_TEST_ROLE("hold-lock", holdLock);

#ifdef _WIN32
BOOL WINAPI refuseClose(DWORD)
{
    return TRUE;
}
#endif

int holdFileStubborn(const QStringList &arguments)
{
#ifdef _WIN32
    SetConsoleCtrlHandler(refuseClose, TRUE);
#else
    std::signal(SIGTERM, SIG_IGN);
#endif
    return holdFile(arguments);
}
KR_TEST_ROLE("hold-file-stubborn", holdFileStubborn);

} // namespace
