// Roles for the MCP tool tests: a process with a child of its own.
#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <iostream>
#include <string>

#include "role.h"

namespace {

// parent-of [args…]: starts "sleep 30000" of this helper as its child, prints the child's PID
// and waits until its standard input closes; then it ends the child and exits. Extra
// arguments only show up in its command line.
int parentOf(const QStringList &)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("sleep"), QStringLiteral("30000")});
    if (!child.waitForStarted(10000))
        return 1;
    std::printf("%lld\n", static_cast<long long>(child.processId()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    child.kill();
    child.waitForFinished(5000);
    return 0;
}
KR_TEST_ROLE("parent-of", parentOf);

} // namespace
