// The process page with 2 000 processes of its own (copies of one small program under 250
// names, as a busy machine has many instances of few executables): how long a refresh holds
// the GUI thread (longest stall and the sum of all stalls, paint included), how long until
// the table shows the new listing, and how long until every signature verdict is in.
// Target: a refresh holds the GUI thread for less than 100 ms. Needs /bin/sleep (Linux).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <signal.h>
#include <vector>

#include "appcore/settingsservice.h"
#include "base/singleton.h"
#include "guistall.h"
#include "inventory/signatureservice.h"
#include "ui/panels/processes/processexplorermodel.h"
#include "ui/panels/processes/processexplorerpanel.h"

using namespace kelvoranth;

namespace {

constexpr int kProcesses = 2000;
constexpr int kPrograms = 250;

using krbench::ms;
using krbench::settle;
using krbench::StallMeter;

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const QString source = QStringLiteral("/bin/sleep");
    if (!QFile::exists(source)) {
        out << "bench_processpage: needs " << source << "\n";
        return 1;
    }
    QTemporaryDir folder;
    QStringList programs;
    for (int i = 0; i < kPrograms; ++i) {
        const QString copy = folder.filePath(QStringLiteral("proc-%1").arg(i, 3, 10, QLatin1Char('0')));
        if (!QFile::copy(source, copy))
            return 1;
        programs << copy;
    }
    std::vector<qint64> pids;
    pids.reserve(kProcesses);
    for (int i = 0; i < kProcesses; ++i) {
        qint64 pid = 0;
        if (!QProcess::startDetached(programs.at(i % kPrograms), {QStringLiteral("600")}, QString(), &pid))
            break;
        pids.push_back(pid);
    }
    out << "spawned " << pids.size() << " processes over " << kPrograms << " programs\n";

    ProcessExplorerPanel panel;
    panel.resize(1180, 720);
    QSignalSpy refreshed(&panel, &ProcessExplorerPanel::refreshed);
    panel.show();
    refreshed.wait(30000);
    auto *model = panel.findChild<ProcessExplorerModel *>();
    out << "first listing: " << model->rowCount() << " rows\n";

    // The cost of one data() call, colours included, in each theme mode: "system" asks the
    // system's setting, which must cost no more than a fixed mode.
    const int roles[] = {Qt::DisplayRole, Qt::ForegroundRole, Qt::BackgroundRole, Qt::ToolTipRole, Qt::DecorationRole};
    for (const char *mode : {"light", "dark", "system"}) {
        Singleton<SettingsService>::instance().setThemeMode(QString::fromLatin1(mode));
        std::vector<double> perCall;
        for (int round = 0; round < 5; ++round) {
            qint64 calls = 0;
            QElapsedTimer clock;
            clock.start();
            for (int row = 0; row < model->rowCount(); ++row)
                for (int column = 0; column < model->columnCount(); ++column)
                    for (const int role : roles) {
                        (void)model->index(row, column).data(role);
                        ++calls;
                    }
            perCall.push_back(static_cast<double>(clock.nsecsElapsed()) / static_cast<double>(calls));
        }
        std::sort(perCall.begin(), perCall.end());
        out << "data() in theme mode \"" << mode << "\": " << QString::number(perCall[perCall.size() / 2], 'f', 0)
            << " ns a call (median of " << perCall.size() << " passes over every row, column and " << std::size(roles)
            << " roles)\n";
    }
    Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));

    auto *refresh = panel.findChild<QPushButton *>(QStringLiteral("process-refresh"));
    std::vector<double> longest;
    std::vector<double> total;
    std::vector<double> shown;
    for (int round = 0; round < 7; ++round) {
        StallMeter meter;
        meter.start();
        settle(20);
        QElapsedTimer clock;
        clock.start();
        refreshed.clear();
        refresh->click();
        refreshed.wait(30000);
        shown.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        settle(60); // the repaint that follows
        meter.stop();
        longest.push_back(meter.longestMs());
        total.push_back(meter.totalMs());
    }
    std::sort(longest.begin(), longest.end());
    std::sort(total.begin(), total.end());
    std::sort(shown.begin(), shown.end());
    out << "refresh of " << model->rowCount() << " rows: GUI thread held at most " << ms(longest[longest.size() / 2])
        << " at a time (median of " << longest.size() << " rounds, worst " << ms(longest.back()) << "), "
        << ms(total[total.size() / 2]) << " in all; listing shown after " << ms(shown[shown.size() / 2]) << "\n";

    Singleton<SignatureService>::instance().clearCache();
    auto *verify = panel.findChild<QPushButton *>(QStringLiteral("process-verify"));
    auto *status = panel.findChild<QLabel *>(QStringLiteral("process-status"));
    StallMeter meter;
    meter.start();
    QElapsedTimer clock;
    clock.start();
    verify->click();
    while (!status->text().startsWith(QStringLiteral("验签完成")) && clock.elapsed() < 300000)
        settle(5);
    const double verdicts = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    meter.stop();
    out << "signature verdicts of every visible path in after " << ms(verdicts) << " (GUI thread held at most "
        << ms(meter.longestMs()) << " at a time): " << status->text() << "\n";

    // Started detached, so no longer our children: ended by their PIDs.
    for (const qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    return 0;
}
