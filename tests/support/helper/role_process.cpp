// Process roles: several busy threads, and a process that is no longer anyone's child.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <vector>

#include "role.h"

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
// the sleeper is no longer a descendant of whoever started this process.
int orphan(const QStringList &arguments)
{
    qint64 pid = 0;
    const QString ms = arguments.value(0, QStringLiteral("3000"));
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("sleep"), ms}, QString(),
                                 &pid))
        return 1;
    std::printf("%lld\n", static_cast<long long>(pid));
    std::fflush(stdout);
    return 0;
}
KR_TEST_ROLE("orphan", orphan);

} // namespace
