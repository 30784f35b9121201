// The network page on real sockets of its own: a helper's loopback listeners and a simulated
// LAN connection of the helper, the background signature check turning that row suspicious,
// cards, banner and status under search and protocol filter, a failed listing, the live charts,
// the context menu, ending the owner only with consent and only while its PID still runs the
// program that was shown, the copies and the explain route to the AI page.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "inventory/signatureservice.h"
#include "pagedriver.h"
#include "services/monitorservice.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/network/netfilterproxy.h"
#include "ui/panels/network/netmonitormodel.h"
#include "ui/panels/network/netmonitorpanel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chartwidget.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using Column = NetMonitorModel::Column;
using krtest::MenuEntry;

namespace {

// A helper holding one loopback port over TCP and UDP, IPv4 and IPv6, until it is ended.
struct PortHolder : QProcess {
    // Stays 0 until holdPort() has read the helper's report. holdPort() hands out no holder whose
    // port is still 0, so a test that has checked the pointer may build endpoint strings from this
    // value.
    quint16 port = 0;
    bool ipv6 = false; // the IPv6 pair is bound too
    // QProcess::processId() goes back to 0 once the process has ended, so the tests that end the
    // helper copy the PID into a local first and use that copy in later checks.
    quint32 pid() const { return static_cast<quint32>(processId()); }
    // Kills the helper and then waits for its exit, so its sockets are gone before the next test
    // lists endpoints. It also covers a test that leaves early at a failed check, since the owning
    // unique_ptr runs it there too.
    ~PortHolder() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

// Starts the helper and blocks until it has reported its port, so the sockets can be listed when
// this returns. Gives null if the process does not start, stays silent for ten seconds or reports
// no usable port, which is why callers check the pointer first. The extra arguments go behind the
// port argument.
std::unique_ptr<PortHolder> holdPort(const QStringList &extra = {})
{
    auto holder = std::make_unique<PortHolder>();
    holder->start(krtest::helperProgram(), QStringList{QStringLiteral("bind-port"), QStringLiteral("0")} + extra);
    if (!holder->waitForStarted() || !holder->waitForReadyRead(10000))
        return nullptr;
    // The line is a port and a flag separated by a space: "40123 1" gives port 40123 with the IPv6
    // pair bound. value() yields an empty array for a missing word, so an empty line becomes port
    // 0 and ends in the null return below.
    const QList<QByteArray> words = holder->readLine().trimmed().split(' ');
    holder->port = static_cast<quint16>(words.value(0).toUInt());
    holder->ipv6 = words.value(1) == "1";
    // The explicit move is needed because a local that is an operand of ?: is not moved
    // implicitly, and unique_ptr cannot be copied. On the null branch the holder's destructor ends
    // the process.
    return holder->port ? std::move(holder) : nullptr;
}

QString helperPath()
{
    // Links are resolved because this path is compared with the model's processPath and used as
    // the key into the signature cache. A path through a symbolic link would name the same file
    // with a different string.
    return QFileInfo(krtest::helperProgram()).canonicalFilePath();
}

NetConnection row(quint32 pid, const QString &name, TcpState state, int protocol = 0)
{
    NetConnection c;
    c.protocol = protocol;
    c.localAddress = QStringLiteral("127.0.0.1");
    c.localPort = 40000;
    if (protocol == 0) {
        c.remoteAddress = QStringLiteral("127.0.0.1");
        c.remotePort = 80;
    }
    c.state = protocol == 0 ? state : TcpState::Unknown;
    c.pid = pid;
    c.processName = name;
    return c;
}

// Holds one panel with its table, model, proxy and signal spies. Row numbers taken and returned
// here belong to the source model; select() and positionOf() translate them to the filtered view.
// Such a number holds only until the model is filled again, so tests look rows up anew after a
// listing.
class Page
{
public:
    Page()
    {
        panel.resize(1180, 760);
        // The spies are attached before the panel is shown. The first show starts a listing on its
        // own, and a signal sent before a spy exists would be lost.
        refreshed.reset(new QSignalSpy(&panel, &NetMonitorPanel::refreshed));
        verified.reset(new QSignalSpy(&panel, &NetMonitorPanel::verified));
        table = panel.findChild<QTableView *>(QStringLiteral("network-table"));
        model = panel.connectionModel();
        // The table shows the proxy, not the model. The cast is unchecked, so it relies on the
        // panel giving its table a NetFilterProxy.
        proxy = static_cast<NetFilterProxy *>(table->model());
    }
    ~Page() { panel.hide(); }

    bool show()
    {
        panel.show();
        return waitForListing();
    }
    // Returns at once if a listing has ended since the last call, otherwise runs the event loop
    // for up to 20 seconds. Clearing the spy makes the next call wait for a new listing; it also
    // forgets several finished ones together, so a test that counts signals reads the spy
    // directly.
    bool waitForListing()
    {
        if (refreshed->isEmpty() && !refreshed->wait(20000))
            return false;
        refreshed->clear();
        return true;
    }

    // Looks a child up by object name, as a QLabel unless another type is asked for. findChild()
    // gives null for an unknown name or a different type, and text() and statusSheet() use the
    // result without a check, so the names must exist in the panel.
    template <typename T = QLabel> T *find(const char *name) const { return panel.findChild<T *>(QLatin1String(name)); }
    QString text(const char *name) const { return find<QLabel>(name)->text(); }
    QString status() const { return text("network-status"); }
    QString statusSheet() const { return find<QLabel>("network-status")->styleSheet(); }

    QList<int> rowsOf(quint32 pid) const
    {
        QList<int> rows;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->at(r).pid == pid)
                rows.append(r);
        return rows;
    }
    int rowOf(quint32 pid, const QString &local) const
    {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->at(r).pid == pid && model->at(r).localEndpoint() == local)
                return r;
        return -1;
    }
    QString cell(int sourceRow, int column) const { return model->index(sourceRow, column).data().toString(); }
    // False means the row is hidden by the search or the protocol filter, or does not exist; the
    // mapping to the view is then invalid and the old selection is left alone.
    bool select(int sourceRow)
    {
        const QModelIndex index = proxy->mapFromSource(model->index(sourceRow, 0));
        if (!index.isValid())
            return false;
        table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
    }
    QPoint positionOf(int sourceRow) const
    {
        const QModelIndex index = proxy->mapFromSource(model->index(sourceRow, 0));
        // Scrolling has to come before visualRect(), which answers in viewport coordinates. On a
        // machine with many endpoints the row could otherwise lie outside the visible part, and
        // the point would not hit it.
        table->scrollTo(index);
        return table->visualRect(index).center();
    }
    // Requests the menu through the table's own signal instead of a synthetic right click, with a
    // position in viewport coordinates. Tests that leave activate empty just read the returned
    // entries; the others name the entry to trigger.
    QList<MenuEntry> contextMenu(const QPoint &position, const QString &activate = QString())
    {
        return krtest::pickContextMenu([this, position] { emit table->customContextMenuRequested(position); },
                                       activate);
    }
    // The order is active TCP, established TCP, UDP, suspicious. Despite its object name, the
    // first card is not the number of rows: listeners, closing connections and UDP endpoints are
    // left out of it.
    QStringList cards() const
    {
        return {text("network-total"), text("network-established"), text("network-udp"), text("network-suspicious")};
    }

    NetMonitorPanel panel;
    std::unique_ptr<QSignalSpy> refreshed;
    std::unique_ptr<QSignalSpy> verified;
    QTableView *table = nullptr;
    NetMonitorModel *model = nullptr;
    NetFilterProxy *proxy = nullptr;
};

// Looks for the exact text "color: value;", spacing and semicolon included, so a change in how the
// panel writes its style sheet fails here even if the colour is right.
bool colourIs(const QString &sheet, const char *colour)
{
    return sheet.contains(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

// A page that takes the ask-about entry of the AI page.
class FakeAiPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Q_INVOKABLE enters the method in the meta-object, so it can be called by name from code that
    // does not know this class. The parameter type carries its namespace because moc records the
    // signature as it is written.
    Q_INVOKABLE void askAboutConnection(const kelvoranth::NetConnection &connection) { asked.append(connection); }
    QList<NetConnection> asked;
};

} // namespace

class TestNetMonitorPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }
    // Runs before each test. The signature cache, the clipboard and the simulated endpoints belong
    // to the process, not to a page, so they would carry over. A verdict left in the cache would
    // turn the helper's row suspicious in its first listing and leave no batch to wait for.
    void init()
    {
        Singleton<SignatureService>::instance().clearCache();
        QGuiApplication::clipboard()->clear();
        standin::setSimulatedEndpoints({});
        standin::clearCalls();
    }

    void nothingBeforeTheFirstShow()
    {
        Page page;
        // Gives events queued by the constructor a chance to run, so that a listing started there
        // with a delay would show up in the checks below.
        QTest::qWait(0);
        QCOMPARE(page.status(), QStringLiteral("正在枚举网络端点…"));
        QCOMPARE(page.cards(), (QStringList{"0", "0", "0", "0"}));
        QCOMPARE(page.text("network-down-rate"), QStringLiteral("下载速率采样中"));
        QCOMPARE(page.text("network-up-rate"), QStringLiteral("上传速率采样中"));
        QVERIFY(!page.panel.isRefreshing());
        QVERIFY(page.refreshed->isEmpty());
        for (const char *name : {"network-open-location", "network-copy", "network-snapshot", "network-explain"})
            QVERIFY2(!page.find<QPushButton>(name)->isEnabled(), name);
    }

    void listsTheHelperAndJudgesItsLanConnection()
    {
        KR_REQUIRE_STANDIN(); // the simulated LAN row and the helper's verdict
        auto holder = holdPort();
        QVERIFY(holder);
        const quint32 pid = holder->pid();
        // The helper's file carries no signature in this root: "unsigned".
        standin::setSimulatedEndpoints(
            {{false, QStringLiteral("192.168.77.5"), 50123, QStringLiteral("192.168.77.20"), 445, 5, pid}});
        // The simulated endpoint is set before the page is shown, because the first show starts
        // the listing that has to find it.
        Page page;
        QString riskAtListing;
        // The risk is read inside the signal, at the moment the listing lands. Once show() has
        // returned, the background verdict might already have changed the cell. If the row is
        // missing the text stays empty, and the comparison below fails.
        QObject::connect(&page.panel, &NetMonitorPanel::refreshed, &page.panel, [&] {
            const int lan = page.rowOf(pid, QStringLiteral("192.168.77.5:50123"));
            riskAtListing = lan < 0 ? QString() : page.cell(lan, Column::Risk);
        });
        QVERIFY(page.show());

        const QString port = QString::number(holder->port);
        const int v4 = page.rowOf(pid, QStringLiteral("127.0.0.1:") + port);
        QVERIFY(v4 >= 0);
        QCOMPARE(page.cell(v4, Column::State), QStringLiteral("监听中"));
        QCOMPARE(page.cell(v4, Column::Risk), QStringLiteral("监听"));
        QCOMPARE(page.cell(v4, Column::Remote), QStringLiteral("—"));
        QCOMPARE(page.model->at(v4).processPath, helperPath());
        // Checked only where the helper managed to bind the IPv6 pair, so a machine without IPv6
        // still passes.
        if (holder->ipv6)
            QVERIFY(page.rowOf(pid, QStringLiteral("[::1]:") + port) >= 0);
        const int lan = page.rowOf(pid, QStringLiteral("192.168.77.5:50123"));
        QVERIFY(lan >= 0);
        QCOMPARE(page.cell(lan, Column::Remote), QStringLiteral("192.168.77.20:445"));
        QCOMPARE(page.cell(lan, Column::Pid), QString::number(pid));
        // Before the verdict the row asks for attention; a helper running from a temporary
        // folder (a checkout below one) is suspicious at once.
        const bool helperInTemp =
            QDir::fromNativeSeparators(helperPath()).contains(QLatin1String("/temp/"), Qt::CaseInsensitive);
        QCOMPARE(riskAtListing, helperInTemp ? QStringLiteral("可疑") : QStringLiteral("关注"));

        // The batch verifies the helper's file once and folds the verdict in.
        QVERIFY(page.verified->wait(20000));
        // Looked up again instead of reusing the earlier number, since folding the verdict in may
        // rebuild the rows.
        const int judged = page.rowOf(pid, QStringLiteral("192.168.77.5:50123"));
        QCOMPARE(page.cell(judged, Column::Risk), QStringLiteral("可疑"));
        QCOMPARE(Singleton<SignatureService>::instance().cached(helperPath()), SignatureStatus::Unsigned);

        // A search for its PID: the cards and the banner count exactly the rows it keeps, the
        // helper's among them (other sockets of a busy machine may hold the same digits).
        const QString digits = QString::number(pid);
        page.find<QLineEdit>("network-search")->setText(digits);
        // Repeats the search independently of the proxy: a row is kept if the text of any column
        // contains the digits. With PID 5012, for example, a foreign socket on port 50123 is kept
        // too. The break stops a row that matches in several columns from being counted twice.
        QList<int> kept;
        for (int r = 0; r < page.model->rowCount(); ++r) {
            for (int column = 0; column < NetMonitorModel::ColumnCount; ++column) {
                if (page.cell(r, column).contains(digits)) {
                    kept.append(r);
                    break;
                }
            }
        }
        for (const int r : page.rowsOf(pid))
            QVERIFY(kept.contains(r));
        struct Expected {
            int visible = 0;
            int suspicious = 0;
            QStringList cards;
            QString title;
            QString status;
        };
        // Works out cards, banner and status from the kept rows; -1 takes both protocols, 0 TCP, 1
        // UDP. One listener, one established connection and one UDP endpoint, none suspicious,
        // give 3 visible rows and the cards 1, 1, 1, 0. The suspicious count reads the Risk cells,
        // so it checks that card and banner agree with the table, not the judgement itself.
        const auto expected = [&](int protocol) {
            Expected e;
            int active = 0, established = 0, udp = 0;
            for (const int r : kept) {
                const NetConnection &c = page.model->at(r);
                if (protocol >= 0 && c.protocol != protocol)
                    continue;
                ++e.visible;
                udp += c.protocol == 1;
                established += c.protocol == 0 && c.state == TcpState::Established;
                // Active: in use or being made; not a listener, not closing, not TIME_WAIT.
                active += c.protocol == 0 && (c.state == TcpState::Established || c.state == TcpState::SynSent);
                e.suspicious += page.cell(r, Column::Risk) == QStringLiteral("可疑");
            }
            e.cards = QStringList{QString::number(active), QString::number(established), QString::number(udp),
                                  QString::number(e.suspicious)};
            e.title = e.suspicious ? QStringLiteral("风险告警 · 发现 %1 个可疑外联").arg(e.suspicious)
                                   : QStringLiteral("风险监控 · 未发现可疑外联");
            e.status = QStringLiteral("匹配 %1 / %2 个网络端点").arg(e.visible).arg(page.model->rowCount());
            return e;
        };
        const Expected all = expected(-1);
        QCOMPARE(page.proxy->rowCount(), all.visible);
        QCOMPARE(page.cards(), all.cards);
        QCOMPARE(page.text("network-alert-title"), all.title);
        QCOMPARE(page.status(), all.status);
        // Without this the comparisons above could also pass with no suspicious row at all, and
        // the alert form of the banner would go untested.
        QVERIFY(all.suspicious >= 1);
        // The marks U+2068 and U+2069 around the file name isolate its text direction, so a name
        // with right-to-left characters cannot reorder the sentence around it.
        if (all.suspicious == 1) // then it is the helper's LAN connection
            QCOMPARE(page.text("network-alert-detail"),
                     QStringLiteral(
                         "\u2068%1\u2069 未签名/签名不可信, 正与局域网 192.168.77.20:445 活跃通信, 建议核查来源。")
                         .arg(QFileInfo(helperPath()).fileName()));
        QVERIFY(page.find<QPushButton>("network-snapshot")->isEnabled());

        // UDP only: the TCP counts and the banner drop, whatever the hidden rows are.
        page.find<QComboBox>("network-protocol")->setCurrentIndex(2);
        // The search for the PID is still set, so both filters apply together. The row numbers in
        // kept remain valid because filtering changes the proxy and leaves the source model as it
        // was.
        const Expected udpOnly = expected(1);
        QCOMPARE(udpOnly.suspicious, 0);
        QCOMPARE(page.proxy->rowCount(), udpOnly.visible);
        QCOMPARE(page.cards(), udpOnly.cards);
        QCOMPARE(page.text("network-alert-title"), udpOnly.title);
        QCOMPARE(page.status(), udpOnly.status);
        page.find<QComboBox>("network-protocol")->setCurrentIndex(0);
        page.find<QLineEdit>("network-search")->clear();
        QCOMPARE(page.status(), QStringLiteral("共 %1 个网络端点").arg(page.model->rowCount()));

        // Selecting the listener: copy and location, no explain; the status names it.
        QVERIFY(page.select(page.rowOf(pid, QStringLiteral("127.0.0.1:") + port)));
        QVERIFY(page.find<QPushButton>("network-copy")->isEnabled());
        QVERIFY(page.find<QPushButton>("network-open-location")->isEnabled());
        QVERIFY(!page.find<QPushButton>("network-explain")->isEnabled());
        // Only the end is compared, because the text starts with the number of endpoints, which
        // depends on the machine.
        QVERIFY(page.status().endsWith(QStringLiteral(" · 已选 127.0.0.1:%1 ↔ — · 风险 监听").arg(port)));

        // A second refresh finds the verdict in the cache: no new batch, the row stays suspicious.
        page.panel.onRefresh();
        QVERIFY(page.waitForListing());
        QVERIFY(!page.panel.isVerifying());
        QCOMPARE(page.cell(page.rowOf(pid, QStringLiteral("192.168.77.5:50123")), Column::Risk),
                 QStringLiteral("可疑"));
        // The selection went with the listing; the buttons followed it.
        QVERIFY(!page.find<QPushButton>("network-copy")->isEnabled());
    }

    void failedListingKeepsTheRows()
    {
        Page page;
        page.panel.setLister([] {
            NetListing listing;
            listing.connections = {row(11, QStringLiteral("a.exe"), TcpState::Established),
                                   row(12, QStringLiteral("b.exe"), TcpState::Unknown, 1)};
            return listing;
        });
        QVERIFY(page.show());
        QCOMPARE(page.model->rowCount(), 2);
        // Two rows but a first card of 1: the established connection counts as active TCP, the UDP
        // endpoint only in its own card.
        QCOMPARE(page.cards(), (QStringList{"1", "1", "1", "0"}));
        page.panel.setLister([] {
            NetListing listing;
            // The error text is what marks a failure. The list of connections is just as empty in
            // the successful listing further down, which does clear the rows and the cards.
            listing.error = QStringLiteral("GetExtendedTcpTable 失败 (lastError=5)");
            return listing;
        });
        QTest::mouseClick(page.find<QPushButton>("network-refresh"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QCOMPARE(page.status(), QStringLiteral("枚举失败: GetExtendedTcpTable 失败 (lastError=5)"));
        QVERIFY(colourIs(page.statusSheet(), theme::danger()));
        QCOMPARE(page.model->rowCount(), 2);
        QCOMPARE(page.cards(), (QStringList{"1", "1", "1", "0"}));
        QCOMPARE(page.find<QPushButton>("network-refresh")->text(), QStringLiteral("刷新"));
        QVERIFY(page.find<QPushButton>("network-refresh")->isEnabled());

        // An empty listing without an error is a machine without endpoints.
        page.panel.setLister([] { return NetListing(); });
        page.panel.onRefresh();
        QVERIFY(page.waitForListing());
        QCOMPARE(page.status(), QStringLiteral("共 0 个网络端点"));
        QCOMPARE(page.cards(), (QStringList{"0", "0", "0", "0"}));
        QCOMPARE(page.text("network-alert-title"), QStringLiteral("风险监控 · 未发现可疑外联"));
        QVERIFY(!page.find<QPushButton>("network-snapshot")->isEnabled());
    }

    void refreshesWaitForTheRunningListing()
    {
        Page page;
        // The lister runs off the GUI thread and may outlive the page, so it holds its own
        // reference to an atomic counter instead of pointing at a local of this test.
        auto calls = std::make_shared<QAtomicInt>(0);
        page.panel.setLister([calls] {
            calls->fetchAndAddOrdered(1);
            // Keeps each listing running long enough for the requests below to arrive while it is
            // still under way.
            QThread::msleep(150);
            return NetListing();
        });
        QVERIFY(page.show());
        QCOMPARE(calls->loadAcquire(), 1);
        // Three requests during one listing: that one, then one more.
        page.panel.onRefresh();
        QVERIFY(page.panel.isRefreshing());
        QVERIFY(!page.find<QPushButton>("network-refresh")->isEnabled());
        QCOMPARE(page.find<QPushButton>("network-refresh")->text(), QStringLiteral("刷新中…"));
        page.panel.onRefresh();
        page.panel.onRefresh();
        // The signal from the first show was cleared by waitForListing(), so the two counted here
        // belong to the requests. The first request starts call 2, and the other two merge into
        // call 3, which makes three lister calls with the one from the show.
        QTRY_COMPARE(page.refreshed->size(), 2);
        QTRY_VERIFY(!page.panel.isRefreshing());
        QCOMPARE(calls->loadAcquire(), 3);
        // Leaves time for a wrongly queued fourth listing to start, which would raise the counter.
        QTest::qWait(200);
        QCOMPARE(calls->loadAcquire(), 3);
    }

    // A page that goes while its listing runs (a theme change rebuilds every page) does not wait
    // for it: the listing ends later on its own, and what it found reaches nobody.
    void goesWhileItsListingRuns()
    {
        // The gate holds the listing open until the test has deleted the panel. The lister owns
        // copies of the shared state and touches neither the panel nor this stack frame.
        auto gate = std::make_shared<std::promise<void>>();
        std::shared_future<void> opened = gate->get_future().share();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto *panel = new NetMonitorPanel;
        panel->setLister([opened, ended] {
            // The limit turns a hang into a failed check: if deleting the panel did wait for the
            // listing, it would return after ten seconds with ended already true, and the check
            // after the delete would fail.
            opened.wait_for(std::chrono::seconds(10));
            NetListing listing;
            listing.connections = {row(77, QStringLiteral("late.exe"), TcpState::Established)};
            ended->store(true);
            return listing;
        });
        panel->show();
        QTRY_VERIFY(panel->isRefreshing());
        delete panel;
        QVERIFY(!ended->load());
        gate->set_value();
        QTRY_VERIFY(ended->load());
        // Waits for the worker and then delivers what it has queued, so a result wrongly sent to
        // the deleted panel would do its harm inside this test and not in a later one.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void chartsFollowTheSamplerWhileVisible()
    {
        Page page;
        page.panel.setLister([] { return NetListing(); });
        MonitorService &monitor = Singleton<MonitorService>::instance();
        auto *down = page.find<ChartWidget>("network-down-chart");
        auto *up = page.find<ChartWidget>("network-up-chart");
        // The first show replays the newest sample at once (later ticks of the sampler add more).
        page.panel.show();
        QCOMPARE(down->samples().size(), size_t(1));
        QVERIFY(page.text("network-down-rate").startsWith(QStringLiteral("下载 ")));
        QVERIFY(page.waitForListing());

        // Shown twice in a row: still one value per sample.
        QShowEvent again;
        QApplication::sendEvent(&page.panel, &again);
        // Counted just before the emit because real ticks may have added values. No event loop
        // runs between here and the comparisons, so the sample sent by hand is the one that makes
        // the difference.
        const size_t before = down->samples().size();
        SystemMetrics sample;
        // The two values lie on either side of the unit change at 1024: 1536 / 1024 is shown as
        // 1.5 MB/s, while 1023 stays in KB/s. The chart keeps the plain figure, 1536.
        sample.netRecvKBps = 1536;
        sample.netSendKBps = 1023;
        emit monitor.sampled(sample);
        QCOMPARE(down->samples().size(), before + 1);
        QCOMPARE(up->samples().size(), before + 1);
        QCOMPARE(down->samples().back(), 1536.0);
        QCOMPARE(page.text("network-down-rate"), QStringLiteral("下载 1.5 MB/s"));
        QCOMPARE(page.text("network-up-rate"), QStringLiteral("上传 1023 KB/s"));

        // Hidden: no values; shown again: one replayed value at once.
        page.panel.hide();
        const size_t hidden = down->samples().size();
        emit monitor.sampled(sample);
        QCOMPARE(down->samples().size(), hidden);
        page.panel.show();
        QCOMPARE(down->samples().size(), hidden + 1);
    }

    void contextMenuAndRefusedKills()
    {
        const auto own = static_cast<quint32>(QCoreApplication::applicationPid());
        Page page;
        page.panel.setLister([own] {
            NetListing listing;
            // One row for each answer of the menu: the program's own process, a system process, a
            // connection without an owner, and a foreign process whose name holds an ampersand, a
            // right-to-left override and a line break.
            listing.connections = {row(own, QStringLiteral("kelvo-ranth.exe"), TcpState::Established),
                                   row(4, QStringLiteral("System"), TcpState::Listen),
                                   row(0, QString(), TcpState::TimeWait),
                                   row(900020, QStringLiteral("R&D\u202Egnp.exe\nPID 4"), TcpState::Established)};
            return listing;
        });
        QVERIFY(page.show());

        QList<MenuEntry> entries = page.contextMenu(page.positionOf(page.rowsOf(own).first()));
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.at(0).text, QStringLiteral("AI 解释这条连接"));
        QVERIFY(entries.at(0).enabled);
        QCOMPARE(entries.at(1).text, QStringLiteral("复制连接信息"));
        QCOMPARE(entries.at(2).text, QStringLiteral("打开进程位置"));
        QCOMPARE(entries.at(3).text, QStringLiteral("强制结束进程「\u2068kelvo-ranth.exe\u2069」(PID %1)").arg(own));
        QVERIFY(!entries.at(3).enabled);
        QCOMPARE(entries.at(3).toolTip, QStringLiteral("不能结束 KelvoRanth 自身进程"));

        entries = page.contextMenu(page.positionOf(page.rowsOf(4).first()));
        QVERIFY(!entries.at(0).enabled); // a listener is not explained
        // The location entry is enabled although row() sets no path: having a PID is enough here,
        // while the row with PID 0 further down has its location button disabled.
        QVERIFY(entries.at(1).enabled && entries.at(2).enabled);
        QVERIFY(!entries.at(3).enabled);
        QCOMPARE(entries.at(3).toolTip, QStringLiteral("不能结束系统关键进程"));

        // Another program's name as it is: its marks show, and its "&" is no shortcut.
        entries = page.contextMenu(page.positionOf(page.rowsOf(900020).first()));
        QCOMPARE(entries.at(3).shown,
                 QStringLiteral("强制结束进程「\u2068R&D<U+202E>gnp.exe\u240APID 4\u2069」(PID 900020)"));
        // Qt takes a single "&" in an action's text as the marker of a shortcut key, so an
        // unescaped R&D would lose its ampersand and make D the shortcut.
        QVERIFY2(entries.at(3).mnemonic.isEmpty(), qPrintable(entries.at(3).mnemonic.toString()));

        // A row without a PID is selected but shows no menu; below the rows the selection stays.
        const int unowned = page.rowsOf(0).first();
        QVERIFY(page.contextMenu(page.positionOf(unowned)).isEmpty());
        QCOMPARE(page.panel.currentSelection().pid, 0u);
        // PID 0 alone would not prove the selection, since an empty one could report 0 as well;
        // the enabled copy button shows that a row really is selected.
        QVERIFY(page.find<QPushButton>("network-copy")->isEnabled()); // it has a local address
        QVERIFY(!page.find<QPushButton>("network-open-location")->isEnabled());
        QVERIFY(page.select(page.rowsOf(4).first()));
        const QPoint below(20, page.table->viewport()->height() - 4);
        // Makes sure the point lies below the last row; if the rows filled the viewport, the next
        // check would test an ordinary row instead.
        QVERIFY(!page.table->indexAt(below).isValid());
        QCOMPARE(page.contextMenu(below).size(), 4);
        QCOMPARE(page.panel.currentSelection().pid, 4u);
    }

    void menuKeepsItsRowWhenTheTableChanges()
    {
        Page page;
        page.panel.setLister([] {
            NetListing listing;
            listing.connections = {row(501, QStringLiteral("first.exe"), TcpState::Unknown, 1)};
            return listing;
        });
        QVERIFY(page.show());
        // A signature batch that lands while the menu is open resets the table.
        QTimer::singleShot(0, &page.panel, [&page] {
            page.model->setConnections({row(777, QStringLiteral("other.exe"), TcpState::Listen)});
        });
        page.contextMenu(page.positionOf(0), QStringLiteral("复制连接信息"));
        // By now the model holds PID 777, yet the copy names 501, so the menu has to work on the
        // connection it was opened for and not on a row number. Both rows share the same local
        // endpoint, so name and PID are what tell them apart here.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("进程: first.exe\nPID: 501\n协议: UDP/IPv4\n本地: 127.0.0.1:40000\n远端: —\n状态: —\n"
                                "风险: UDP 端点"));
        QCOMPARE(page.status(), QStringLiteral("已复制连接信息: 127.0.0.1:40000 ↔ —"));
        QVERIFY(colourIs(page.statusSheet(), theme::success()));
    }

    void killNeedsConsentAndEndsOnlyTheShownProcess()
    {
        auto holder = holdPort();
        QVERIFY(holder);
        const quint32 pid = holder->pid();
        Page page;
        QVERIFY(page.show());
        const QString local = QStringLiteral("127.0.0.1:%1").arg(holder->port);
        QVERIFY(page.rowOf(pid, local) >= 0);

        // Refused: the helper runs on, nothing else changes.
        QVERIFY(page.select(page.rowOf(pid, local)));
        const QString before = page.status();
        QString summary;
        // The answer is arranged before the menu entry is triggered, because the question opens
        // while that call is running.
        krtest::answerConsent(false, {}, &summary);
        // The entry is named by the fixed start of its text; the rest holds the process name and
        // the PID.
        page.contextMenu(page.positionOf(page.rowOf(pid, local)), QStringLiteral("强制结束进程"));
        QCOMPARE(summary, QStringLiteral("即将强制结束进程「\u2068%1\u2069」(PID %2),此操作不可撤销。")
                              .arg(QFileInfo(helperPath()).fileName())
                              .arg(pid));
        QCOMPARE(holder->state(), QProcess::Running);
        // A false result means the 200 ms ran out with the helper still alive. The wait also lets
        // QProcess notice an exit, which state() by itself would not report yet.
        QVERIFY(!holder->waitForFinished(200));
        QCOMPARE(page.status(), before);

        // Granted: ended, reported in green, listed again half a second later.
        krtest::answerConsent(true);
        page.contextMenu(page.positionOf(page.rowOf(pid, local)), QStringLiteral("强制结束进程"));
        QVERIFY(holder->waitForFinished(10000));
        QCOMPARE(page.status(), QStringLiteral("已强制结束进程 PID %1").arg(pid));
        QVERIFY(colourIs(page.statusSheet(), theme::success()));
        // Nobody asks for this listing: the panel starts it by itself after a successful kill. It
        // is waited for so that the missing row below is the result of new data.
        QVERIFY(page.waitForListing());
        QVERIFY(page.rowOf(pid, local) < 0);
        // The outcome outlasts the listing that follows it; the user's next choice replaces it.
        QCOMPARE(page.status(), QStringLiteral("已强制结束进程 PID %1").arg(pid));
        // Takes whichever endpoint the machine lists first, so at least one must be left after the
        // helper has gone.
        QVERIFY(page.select(0));
        QVERIFY(page.status().startsWith(QStringLiteral("共 ")));
    }

    // The kill the context menu offers has a button too, so the keyboard and a screen reader
    // reach it: enabled only for a selected row whose owner may be ended, its description
    // naming that process or why not, asking the same question, and the outcome staying over
    // the listing that follows until the user's next action.
    void theKillButtonActsOnTheSelectedRow()
    {
        auto holder = holdPort();
        QVERIFY(holder);
        const quint32 pid = holder->pid();
        Page page;
        QVERIFY(page.show());
        const QString local = QStringLiteral("127.0.0.1:%1").arg(holder->port);
        auto *kill = page.find<QPushButton>("network-kill");
        QVERIFY(kill);
        QCOMPARE(krtest::accessibleText(kill), QStringLiteral("结束所属进程"));
        QVERIFY(krtest::accessibleOf(kill)->state().disabled);

        // The accessible table counts rows as the view shows them, so the source row is mapped
        // through the proxy first.
        const QModelIndex shown = page.proxy->mapFromSource(page.model->index(page.rowOf(pid, local), 0));
        QVERIFY(krtest::selectRowAccessibly(page.table, shown.row()));
        QVERIFY(kill->isEnabled());
        const QString name = QFileInfo(helperPath()).fileName();
        QCOMPARE(krtest::accessibleOf(kill)->text(QAccessible::Description),
                 QStringLiteral("强制结束进程「\u2068%1\u2069」(PID %2)").arg(name).arg(pid));

        QString summary;
        krtest::answerConsent(false, {}, &summary);
        QVERIFY(krtest::pressAccessibly(kill));
        // Polled instead of compared at once, so it holds whether the accessible press has dealt
        // with the question before it returns or the question opens afterwards.
        QTRY_COMPARE(summary,
                     QStringLiteral("即将强制结束进程「\u2068%1\u2069」(PID %2),此操作不可撤销。").arg(name).arg(pid));
        QVERIFY(!holder->waitForFinished(200));

        krtest::answerConsent(true);
        QVERIFY(krtest::pressAccessibly(kill));
        QTRY_COMPARE_WITH_TIMEOUT(holder->state(), QProcess::NotRunning, 10000);
        QTRY_COMPARE(krtest::accessibleText(page.find<QLabel>("network-status")),
                     QStringLiteral("已强制结束进程 PID %1").arg(pid));
        QVERIFY(page.waitForListing());
        QCOMPARE(krtest::accessibleText(page.find<QLabel>("network-status")),
                 QStringLiteral("已强制结束进程 PID %1").arg(pid));
        // The helper's row has gone with the new listing and the selection with it, so the button
        // has no process left to act on.
        QVERIFY(!kill->isEnabled());
    }

    // Rows this program must not end leave the button disabled, saying why; a row without an
    // owner leaves it disabled too.
    void theKillButtonRefusesWhatTheMenuRefuses()
    {
        const auto own = static_cast<quint32>(QCoreApplication::applicationPid());
        Page page;
        page.panel.setLister([own] {
            NetListing listing;
            listing.connections = {row(own, QStringLiteral("kelvo-ranth.exe"), TcpState::Established),
                                   row(4, QStringLiteral("System"), TcpState::Listen),
                                   row(0, QString(), TcpState::TimeWait)};
            return listing;
        });
        QVERIFY(page.show());
        auto *kill = page.find<QPushButton>("network-kill");
        // The first two rows give the reason for the refusal. The one without an owner has the
        // general description, as there is no process to name. The rows are selected in turn on
        // the same page, so a tooltip left over from the previous row would be noticed.
        const QList<QPair<quint32, QString>> refused = {{own, QStringLiteral("不能结束 KelvoRanth 自身进程")},
                                                        {4u, QStringLiteral("不能结束系统关键进程")},
                                                        {0u, QStringLiteral("强制结束选中连接所属的进程")}};
        for (const auto &[ownerPid, why] : refused) {
            const QModelIndex shown = page.proxy->mapFromSource(page.model->index(page.rowsOf(ownerPid).first(), 0));
            QVERIFY(krtest::selectRowAccessibly(page.table, shown.row()));
            QCOMPARE(page.panel.currentSelection().pid, ownerPid);
            QVERIFY(!kill->isEnabled());
            QCOMPARE(kill->toolTip(), why);
        }
    }

    void aPidRunningAnotherProgramIsNotEnded()
    {
        KR_REQUIRE_STANDIN(); // the helper runs another image in its own place
        const QString trigger = QDir::temp().filePath(QStringLiteral("exec-now"));
        // A trigger left behind by an earlier run could make the helper change its program before
        // the page has listed it.
        QFile::remove(trigger);
        const QString sleeper = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        QVERIFY(!sleeper.isEmpty());
        // Once the trigger file exists the helper replaces itself with "sleep 60" under the same
        // PID. The sixty seconds outlast the checks, so a helper that is no longer running at the
        // end was ended by the panel.
        auto holder = holdPort({QStringLiteral("exec-when"), trigger, sleeper, QStringLiteral("60")});
        QVERIFY(holder);
        const quint32 pid = holder->pid();
        Page page;
        QVERIFY(page.show());
        const int listener = page.rowOf(pid, QStringLiteral("127.0.0.1:%1").arg(holder->port));
        QVERIFY(listener >= 0);
        QVERIFY(page.select(listener));

        // While the question is open the PID starts running another program.
        QString failure;
        krtest::answerConsent(true, [&] {
            // Opening for writing creates the file, which is all the helper waits for; the
            // temporary QFile closes it again at the end of the statement.
            QFile(trigger).open(QIODevice::WriteOnly);
            // The PID stays the same when a process runs a new image, so /proc is polled until its
            // exe link points to the new program. Both sides are resolved, because the sleep found
            // in the search path may itself be a link.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() ==
                                         QFileInfo(sleeper).canonicalFilePath(),
                                     10000);
            // Set up here, with the consent still pending, because the failure message appears
            // within the same kill request once consent has been given.
            krtest::answerMessageBox(QMessageBox::Ok, &failure);
        });
        page.contextMenu(page.positionOf(listener), QStringLiteral("强制结束进程"));
        QCOMPARE(failure,
                 QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(pid));
        QCOMPARE(holder->state(), QProcess::Running);
        QVERIFY(!holder->waitForFinished(300));
    }

    void snapshotAndCopies()
    {
        Page page;
        page.panel.setLister([] {
            NetListing listing;
            listing.connections = {row(21, QStringLiteral("svchost.exe"), TcpState::Established),
                                   row(22, QStringLiteral("svchost.exe"), TcpState::Unknown, 1),
                                   row(23, QStringLiteral("other.exe"), TcpState::Established)};
            return listing;
        });
        QVERIFY(page.show());
        // Hides PID 23, which is also an established connection. The snapshot therefore has to
        // count 1 established and not 2, while the total still says 3.
        page.find<QLineEdit>("network-search")->setText(QStringLiteral("svchost"));
        QTest::mouseClick(page.find<QPushButton>("network-snapshot"), Qt::LeftButton);
        const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("KelvoRanth 网络快照"));
        QVERIFY(lines.value(1).startsWith(QStringLiteral("时间: ")));
        QCOMPARE(lines.value(2), QStringLiteral("可见端点: 2 / 全部端点: 3"));
        QCOMPARE(lines.value(3), QStringLiteral("已建立 TCP: 1"));
        QCOMPARE(lines.value(4), QStringLiteral("UDP 端点: 1"));
        QCOMPARE(lines.value(5), QStringLiteral("可疑外联: 0"));
        QVERIFY(lines.value(6).startsWith(QStringLiteral("下载速率: ")));
        QCOMPARE(lines.value(9), QStringLiteral("可见连接:"));
        // The heading of the list is at index 9, and the two visible connections follow at 10 and
        // 11, which makes 12 lines. A hidden row in the copy would make it 13.
        QCOMPARE(lines.size(), 12);
        QCOMPARE(page.status(), QStringLiteral("已复制网络快照: 2 个可见端点"));
        QVERIFY(colourIs(page.statusSheet(), theme::success()));

        // The next summary puts the secondary colour back.
        page.find<QLineEdit>("network-search")->clear();
        QVERIFY(colourIs(page.statusSheet(), theme::textSecondary()));
    }

    void explainReachesTheAiPage()
    {
        // Null until the factory below has run, which happens when the window builds the page; the
        // checks at the end read it after the page has been opened.
        FakeAiPage *ai = nullptr;
        QList<PageEntry> pages;
        // Takes just these entries from the real registry, so the window can be given the fake
        // under the id of the AI page.
        for (const PageEntry &entry : defaultPages())
            if (entry.ids.contains(QStringLiteral("network")) || entry.ids.contains(QStringLiteral("unlocker")))
                pages.append(entry);
        pages.append({{QStringLiteral("ai-chat")},
                      QStringLiteral("AI 诊断"),
                      [&ai](MainWindow *window) { return ai = new FakeAiPage(window); },
                      {}});
        MainWindow window(pages);
        window.resize(1320, 800);
        window.show();
        auto *panel = qobject_cast<NetMonitorPanel *>(window.panel(QStringLiteral("network")));
        QVERIFY(panel);
        NetConnection asked = row(4321, QStringLiteral("ask.exe"), TcpState::Established);
        asked.processPath = QStringLiteral("/opt/ask.exe");
        // The lister is replaced before the page is requested, because showing the page starts the
        // first listing and that one should already return the prepared row.
        panel->setLister([asked] {
            NetListing listing;
            listing.connections = {asked};
            return listing;
        });
        QSignalSpy refreshed(panel, &NetMonitorPanel::refreshed);
        window.onPanelRequested(QStringLiteral("network"));
        QVERIFY(refreshed.wait(20000));
        auto *table = panel->findChild<QTableView *>(QStringLiteral("network-table"));
        auto *explain = panel->findChild<QPushButton *>(QStringLiteral("network-explain"));
        QVERIFY(!explain->isEnabled());
        table->selectRow(0);
        QVERIFY(explain->isEnabled());
        QTest::mouseClick(explain, Qt::LeftButton);
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        QCOMPARE(ai->asked.size(), 1);
        QCOMPARE(ai->asked.first().pid, 4321u);
        // The path has to arrive along with the PID, which shows that the whole connection is
        // handed over and not just its number.
        QCOMPARE(ai->asked.first().processPath, QStringLiteral("/opt/ask.exe"));
        QCOMPARE(ai->asked.first().signature, SignatureStatus::NotChecked);
    }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code of the Q_OBJECT classes defined in this source file, which would not link
// without it.
QTEST_MAIN(TestNetMonitorPanel)
#include "tst_netmonitorpanel.moc"
