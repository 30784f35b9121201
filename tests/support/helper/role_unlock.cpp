// hold-file <path>: opens the file (created when missing), prints "ready" and keeps it open
// until the process is ended.
// hold-file-stubborn <path>: the same, but refuses a request to close (a console close or
// a termination signal); only a forced end stops it.
// hold-lock <path>: holds the file as the desktop program holds its data folder's lock (made
// when missing), prints "ready" and keeps it until the process is ended.
// delete-at-restart-cut-short <function> <n> <path>…: asks for the deletion of the paths at the
// next start and ends at once, as a program ended from outside, at the start of the n-th call of
// the stand-in's <function> (exit code 9); exit code 0 when the request ends first. Stand-in
// only.
#include <QFile>
#include <QThread>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "inventory/fileunlockservice.h"
#include "platform/exclusivefile.h"
#include "role.h"

#ifdef KR_HAVE_STANDIN
#include <unistd.h>

#include <atomic>

#include "kr_standin.h"
#endif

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

int deleteAtRestartCutShort(const QStringList &arguments)
{
#ifdef KR_HAVE_STANDIN
    if (arguments.size() < 3)
        return 2;
    const QByteArray function = arguments.at(0).toLatin1();
    const int at = arguments.at(1).toInt();
    static std::atomic<int> calls{0};
    krstandin::setCallHook([function, at](const char *called) {
        if (function == called && ++calls == at)
            ::_exit(9);
    });
    kelvoranth::FileUnlockService service;
    service.scheduleDeleteOnReboot(arguments.mid(2));
    return 0;
#else
    Q_UNUSED(arguments);
    return 2;
#endif
}
KR_TEST_ROLE("delete-at-restart-cut-short", deleteAtRestartCutShort);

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
