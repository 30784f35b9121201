// Basic roles: exit with a code, sleep, echo standard input, spin the CPU.
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "role.h"

namespace {

int exitWith(const QStringList &arguments)
{
    return arguments.value(0).toInt();
}
KR_TEST_ROLE("exit", exitWith);

int sleepFor(const QStringList &arguments)
{
    QThread::msleep(arguments.value(0, QStringLiteral("60000")).toULong());
    return 0;
}
KR_TEST_ROLE("sleep", sleepFor);

int echoLines(const QStringList &)
{
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << line << std::endl;
    return 0;
}
KR_TEST_ROLE("echo", echoLines);

int spin(const QStringList &arguments)
{
    // Busy for the given milliseconds (default: until killed), on the given number of threads
    // (default one). A test that needs this process to be the busiest on a machine whose every
    // core is taken spins one thread per core: the scheduler shares by thread, so it is then
    // busier than any program of one thread.
    const qint64 limit = arguments.value(0, QStringLiteral("-1")).toLongLong();
    const int threads = qMax(1, arguments.value(1, QStringLiteral("1")).toInt());
    const auto busy = [limit] {
        QElapsedTimer timer;
        timer.start();
        volatile unsigned long long counter = 0;
        while (limit < 0 || timer.elapsed() < limit)
            ++counter;
    };
    std::vector<std::unique_ptr<QThread>> others;
    for (int i = 1; i < threads; ++i) {
        others.emplace_back(QThread::create(busy));
        others.back()->start();
    }
    busy();
    for (const std::unique_ptr<QThread> &other : others)
        other->wait();
    return 0;
}
KR_TEST_ROLE("spin", spin);

} // namespace
