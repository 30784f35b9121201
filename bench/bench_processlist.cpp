// Cost of one process listing, one endpoint listing and one full metrics sample on this
// machine (the pages refresh these every second or two).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include "inventory/netmonitorservice.h"
#include "inventory/processservice.h"
#include "platform/systemmetricssampling.h"

using namespace kelvoranth;

namespace {

template <typename Fn> void measure(QTextStream &out, const char *what, int rounds, Fn fn)
{
    std::vector<double> ms;
    int items = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        items = fn();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    out << what << ": " << items << " items, median " << QString::number(ms[ms.size() / 2], 'f', 2) << " ms, max "
        << QString::number(ms.back(), 'f', 2) << " ms over " << rounds << " rounds\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    ProcessService processes;
    NetMonitorService network;
    measure(out, "listAllProcesses", 20, [&] { return static_cast<int>(processes.listAllProcesses().size()); });
    measure(out, "NetMonitorService::listAll", 20, [&] { return static_cast<int>(network.listAll().size()); });
    SystemMetrics metrics;
    measure(out, "sampleSystemMetrics", 20, [&] {
        platform::sampleSystemMetrics(metrics);
        return 12;
    });
    measure(out, "sampleMemoryOnly", 200, [&] {
        platform::sampleMemoryOnly(metrics);
        return 6;
    });
    return 0;
}
