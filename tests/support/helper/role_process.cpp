// Process roles: several busy threads, and a process that is no longer anyone's child.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <vector>

#include "role.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// spin-threads <threads> [ms]: keeps that many threads busy (default: until killed).
int spinThreads(const QStringList &arguments)
{
    const int count = qBound(1, arguments.value(0, QStringLiteral("1")).toInt(), 64);
    const qint64 limit = arguments.value(1, QStringLiteral("-1")).toLongLong();
    std::vector<QThread *> threads;
    for (int i = 0; i < count; ++i) {
        threads.push_back(QThread::create([limit] {
            QElapsedTimer timer;
            timer.start();
            volatile unsigned long long counter = 0;
            while (limit < 0 || timer.elapsed() < limit)
                ++counter;
        }));
        threads.back()->start();
    }
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    return 0;
}
KR_TEST_ROLE("spin-threads", spinThreads);

// orphan <ms>: starts a detached "sleep <ms>" of this helper, prints its PID and exits, so
// the sleeper is no longer a descendant of whoever started this process. The sleeper gets
// none of this process's standard streams: holding the write end of its output pipe, it
// would keep that output open after this process ended, and whoever reads it to its end
// would wait for the sleeper too.
int orphan(const QStringList &arguments)
{
#ifdef Q_OS_WIN
    // A handle this process inherited stays inheritable here, and CreateProcess hands every
    // inheritable handle on once it hands on any (the null devices below).
    for (const DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(stream);
        if (handle && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
#endif
    QProcess sleeper;
    sleeper.setProgram(QCoreApplication::applicationFilePath());
    sleeper.setArguments({QStringLiteral("sleep"), arguments.value(0, QStringLiteral("3000"))});
    sleeper.setStandardInputFile(QProcess::nullDevice());
    sleeper.setStandardOutputFile(QProcess::nullDevice());
    sleeper.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!sleeper.startDetached(&pid))
        return 1;
    std::printf("%lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    return 0;
}
KR_TEST_ROLE("orphan", orphan);

} // namespace
