// The network page with 1 000 and 5 000 endpoints of its own (UDP sockets on 127.0.0.1 held by
// child processes, 500 each): how long a refresh holds the GUI thread (longest stall, paint
// included), how long one keystroke in the search takes at 5 000 rows, and how long the page's
// destructor waits while a signature batch of 500 unchecked files runs.
// Targets: a refresh holds the GUI thread for less than 100 ms at 1 000 endpoints, a keystroke
// less than 50 ms at 5 000. Linux only (the children are forked).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "inventory/signatureservice.h"
#include "ui/panels/network/netmonitormodel.h"
#include "ui/panels/network/netmonitorpanel.h"

using namespace kelvoranth;

namespace {

constexpr int kPerChild = 500;

// Records the gaps between the ticks of a 1 ms timer: every gap beyond a tick is time the GUI
// thread spent on something else.
class StallMeter : public QObject
{
public:
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last - 1000000);
            m_last = now;
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// A child holding `count` UDP sockets on 127.0.0.1 until it is ended.
pid_t holdSockets(int count)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(2);
    }
    for (;;)
        ::pause();
}

void endAll(std::vector<pid_t> *children)
{
    for (const pid_t child : *children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    children->clear();
}

double refreshStall(NetMonitorPanel &page, int *rows)
{
    QSignalSpy refreshed(&page, &NetMonitorPanel::refreshed);
    StallMeter meter;
    meter.start();
    page.onRefresh();
    refreshed.wait(60000);
    QTest::qWait(50); // the repaint that follows
    meter.stop();
    *rows = page.connectionModel()->rowCount();
    return meter.longestMs();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    std::vector<pid_t> children;

    NetMonitorPanel page;
    page.resize(1320, 800);
    page.show();
    QSignalSpy first(&page, &NetMonitorPanel::refreshed);
    first.wait(60000);

    for (const int endpoints : {1000, 5000}) {
        while (static_cast<int>(children.size()) * kPerChild < endpoints)
            children.push_back(holdSockets(kPerChild));
        QTest::qWait(300);
        int rows = 0;
        refreshStall(page, &rows); // warm
        const double stall = refreshStall(page, &rows);
        out << "endpoints " << endpoints << " (table " << rows << " rows): refresh holds the GUI thread "
            << QString::number(stall, 'f', 1) << " ms (target < 100 ms at 1000)\n";
        auto *search = page.findChild<QLineEdit *>(QStringLiteral("network-search"));
        QElapsedTimer keystroke;
        keystroke.start();
        search->setText(QStringLiteral("1"));
        QApplication::processEvents();
        const double typed = static_cast<double>(keystroke.nsecsElapsed()) / 1e6;
        keystroke.restart();
        search->clear();
        QApplication::processEvents();
        const double cleared = static_cast<double>(keystroke.nsecsElapsed()) / 1e6;
        out << "endpoints " << endpoints << ": one keystroke " << QString::number(typed, 'f', 1) << " ms, clearing "
            << QString::number(cleared, 'f', 1) << " ms (target < 50 ms at 5000)\n";
        out.flush();
    }
    endAll(&children);

    // A batch of 500 unchecked owners: the destructor waits at most for the file in progress.
    QTemporaryDir folder;
    QList<NetConnection> rows;
    for (int i = 0; i < 500; ++i) {
        const QString path = folder.filePath(QStringLiteral("owner%1.exe").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(256 * 1024, char('a' + i % 26)));
        NetConnection c;
        c.localAddress = QStringLiteral("10.0.0.2");
        c.localPort = static_cast<quint16>(40000 + i);
        c.remoteAddress = QStringLiteral("203.0.113.%1").arg(1 + i % 200);
        c.remotePort = 443;
        c.state = TcpState::Established;
        c.pid = static_cast<quint32>(10000 + i);
        c.processPath = path;
        rows.append(c);
    }
    auto *batchPage = new NetMonitorPanel;
    batchPage->setLister([rows] {
        NetListing listing;
        listing.connections = rows;
        return listing;
    });
    QSignalSpy listed(batchPage, &NetMonitorPanel::refreshed);
    batchPage->show();
    listed.wait(60000);
    QTest::qWait(20);
    const bool running = batchPage->isVerifying();
    QElapsedTimer wait;
    wait.start();
    delete batchPage;
    out << "destructor during a batch of 500 unchecked files" << (running ? "" : " (batch already over)") << ": "
        << QString::number(static_cast<double>(wait.nsecsElapsed()) / 1e6, 'f', 1) << " ms\n";
    return 0;
}
