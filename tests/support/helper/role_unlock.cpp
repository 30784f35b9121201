// hold-file <path>: opens the file (created when missing), prints "ready" and keeps it open
// until the process is ended.
#include <QFile>
#include <QThread>

#include <cstdio>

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

} // namespace
