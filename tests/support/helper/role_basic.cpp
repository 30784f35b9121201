// Basic roles: exit with a code, sleep, echo standard input, spin the CPU.
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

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
    // Busy for the given milliseconds (default: until killed).
    const qint64 limit = arguments.value(0, QStringLiteral("-1")).toLongLong();
    QElapsedTimer timer;
    timer.start();
    volatile unsigned long long counter = 0;
    while (limit < 0 || timer.elapsed() < limit)
        ++counter;
    return 0;
}
KR_TEST_ROLE("spin", spin);

} // namespace
