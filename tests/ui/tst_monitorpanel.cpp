// The live monitor page: the figure texts, the commit line, the busiest processes and the
// snapshot without widgets; then the page fed by a monitor of its own (crafted samples):
// sampling only while shown and not paused, the replay on show and resume, the snapshot
// running and paused, the memory diagnosis and its route to the AI page, and the busiest
// process on the stand-in.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <memory>

#include "appcore/settingsservice.h"
#include "services/monitorservice.h"
#include "testenv.h"
#include "ui/panels/monitor/monitorpanel.h"
#include "ui/panels/monitor/monitortexts.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chartwidget.h"

using namespace kelvoranth;

namespace {

constexpr quint64 GiB = 1073741824;

SystemMetrics sample(double cpu)
{
    SystemMetrics m;
    m.cpuPercent = cpu;
    m.memoryPercent = 50;
    m.memUsedBytes = 8 * GiB;
    m.memTotalBytes = 16 * GiB;
    m.diskBusyPercent = 12.34;
    m.diskReadKBps = 1000;
    m.diskWriteKBps = 24;
    m.netRecvKBps = 1023.6;
    m.netSendKBps = 2048;
    m.commitPercent = 40;
    m.commitUsedBytes = 10 * GiB;
    m.commitTotalBytes = 25 * GiB;
    return m;
}

ProcessSnapshot process(quint32 pid, const QString &name, const QString &path, double cpu, quint64 bytes)
{
    ProcessSnapshot p;
    p.pid = pid;
    p.name = name;
    p.exePath = path;
    p.cpuPercent = cpu;
    p.workingSetBytes = bytes;
    return p;
}

QStringList namesOf(const monitorpage::TopList &list)
{
    QStringList names;
    for (const auto &row : list.rows)
        names << row.name + "|" + row.cpu;
    return names;
}

// A page on a monitor whose sampler hands out `next`.
struct Rig {
    Rig()
    {
        // Without alert thresholds the service samples only on a page's request.
        settings.setCpuThresholdPercent(0);
        settings.setMemThresholdPercent(0);
        monitor = std::make_unique<MonitorService>(
            settings, [this](SystemMetrics &m) { m = next; }, [] { return qint64(1700000000000); });
        page = std::make_unique<MonitorPanel>(nullptr, monitor.get());
        page->resize(1100, 760);
    }
    int cpuValues() const
    {
        return static_cast<int>(page->findChild<ChartWidget *>(QStringLiteral("monitor-cpu-chart"))->samples().size());
    }
    QString text(const char *name) const { return page->findChild<QLabel *>(QLatin1String(name))->text(); }
    QPushButton *button(const char *name) const { return page->findChild<QPushButton *>(QLatin1String(name)); }

    SettingsService settings;
    SystemMetrics next = sample(10);
    std::unique_ptr<MonitorService> monitor;
    std::unique_ptr<MonitorPanel> page;
};

class FakeAiPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    Q_INVOKABLE void askAboutMemory(const kelvoranth::SystemMetrics &m) { asked.append(m); }
    QList<SystemMetrics> asked;
};

} // namespace

class TestMonitorPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void figureTexts()
    {
        const SystemMetrics m = sample(12.34);
        QCOMPARE(monitorpage::cpuCard(m), QStringLiteral("12.3%"));
        QCOMPARE(monitorpage::memoryCard(m), QStringLiteral("8.0 / 16.0 GB"));
        QCOMPARE(monitorpage::diskCard(m), QStringLiteral("1.0 MB/s"));
        QCOMPARE(monitorpage::networkCard(m), QStringLiteral("↓ 1024 KB/s  ↑ 2.0 MB/s"));
        QCOMPARE(monitorpage::statusLine(m),
                 QStringLiteral("CPU 12.3%  ·  内存 8.0 / 16.0 GB (50%)  ·  磁盘 R 1000 KB/s W "
                                "24 KB/s  ·  网络 ↓ 1024 KB/s ↑ 2.0 MB/s"));
    }

    void commitLine_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("74.6") << 74.6 << "提交内存(承诺)  10.0 / 25.0 GB  (75%)"
                              << QString::fromLatin1(theme::textSecondary());
        QTest::newRow("75.0") << 75.0 << "提交内存(承诺)  10.0 / 25.0 GB  (75%)  —  偏高, 留意大型程序"
                              << QString::fromLatin1(theme::warning());
        QTest::newRow("90.0") << 90.0 << "提交内存(承诺)  10.0 / 25.0 GB  (90%)  —  接近上限, 新内存分配可能失败"
                              << QString::fromLatin1(theme::danger());
    }

    void commitLine()
    {
        QFETCH(double, percent);
        SystemMetrics m = sample(1);
        m.commitPercent = percent;
        const monitorpage::CommitLine line = monitorpage::commitLine(m);
        QTEST(line.text, "text");
        QTEST(QString::fromLatin1(line.colour), "colour");
    }

    void topProcesses()
    {
        const QList<ProcessSnapshot> first{process(1, "a.exe", "", -1, 50 * 1048576),
                                           process(2, "", "C:\\Apps\\big.exe", -1, 900 * 1048576),
                                           process(3, "", "", -1, 0), process(4, "d", "", -1, 10)};
        monitorpage::TopList list = monitorpage::topProcesses(first, QString());
        QCOMPARE(namesOf(list), (QStringList{"big.exe|—", "a.exe|—", "d|—", "(未知进程)|—"}));
        QCOMPARE(list.rows.last().memory, QStringLiteral("—"));
        QCOMPARE(list.rows.first().memory, QStringLiteral("900 MB"));
        QCOMPARE(list.hint, QStringLiteral("CPU 采样建立中，暂按内存占用排序。"));

        QList<ProcessSnapshot> measured;
        for (int i = 0; i < 9; ++i)
            measured << process(10 + i, QStringLiteral("p%1").arg(i), "", i == 8 ? -1 : i * 1.5, 1048576);
        list = monitorpage::topProcesses(measured, QString());
        QCOMPARE(namesOf(list), (QStringList{"p7|10.5%", "p6|9.0%", "p5|7.5%", "p4|6.0%", "p3|4.5%", "p2|3.0%"}));
        QCOMPARE(list.hint, QStringLiteral("按 CPU 实时占用排序，显示前 6 个进程。"));

        list = monitorpage::topProcesses({}, QStringLiteral("<快照失败>"));
        QVERIFY(list.rows.isEmpty());
        QCOMPARE(list.hint,
                 QStringLiteral("<b>进程读取失败</b><br><span style='font-size:12px;'>&lt;快照失败&gt;</span>"));
    }

    void snapshotReport()
    {
        const QDateTime at(QDate(2026, 12, 15), QTime(17, 0, 0));
        const QString running = monitorpage::snapshotReport(sample(12.34), at, at.addMSecs(1500), false,
                                                            {{"a.exe", "42", "3.0%", "12.0 MB"}});
        QCOMPARE(running, QStringLiteral(
                              "KelvoRanth 实时监控快照\n导出时间: 2026-12-15 17:00:01\n采样状态: 实时采集中\n最新采样: "
                              "2026-12-15 17:00:00 (1.5 秒前)\nCPU: 12.3%\n物理内存: 8.0 / 16.0 GB (50%)\n提交内存: "
                              "10.0 / 25.0 GB (40%)\n磁盘 IO: 读 1000 KB/s / 写 24 KB/s / 忙率 12.3%\n网络: 下载 "
                              "1024 KB/s / 上传 2.0 MB/s\n\n资源占用 Top 进程:\n- a.exe  PID 42  CPU 3.0%  内存 "
                              "12.0 MB"));
        const QString paused = monitorpage::snapshotReport(sample(1), at, at, true, {});
        QVERIFY(paused.contains(QStringLiteral("\n采样状态: 已暂停, 数据停留在最后一次采样\n")));
        QVERIFY(paused.endsWith(
            QStringLiteral("资源占用 Top 进程:\n- 资源排行待刷新, 采样完成后会列出 CPU 或内存占用最高的进程")));
    }

    // Samples reach the page only while it is shown and not paused; every show and resume
    // replays the newest sample once.
    void samplingFollowsVisibility()
    {
        Rig rig;
        QCOMPARE(rig.text("monitor-cpu"), QStringLiteral("0"));
        QVERIFY(!rig.button("monitor-snapshot")->isEnabled());
        QVERIFY(!rig.monitor->isRunning());

        rig.page->show();
        QVERIFY(rig.page->isSubscribed());
        QVERIFY(rig.monitor->isRunning());
        QCOMPARE(rig.cpuValues(), 1);
        QCOMPARE(rig.text("monitor-cpu"), QStringLiteral("10.0%"));
        QVERIFY(rig.button("monitor-snapshot")->isEnabled());
        rig.next = sample(20);
        rig.monitor->onTick();
        QCOMPARE(rig.cpuValues(), 2);
        QCOMPARE(rig.text("monitor-cpu"), QStringLiteral("20.0%"));

        rig.page->hide();
        QVERIFY(!rig.page->isSubscribed());
        QVERIFY(!rig.monitor->isRunning());
        rig.monitor->onTick();
        QCOMPARE(rig.cpuValues(), 2);
        rig.page->show();
        QCOMPARE(rig.cpuValues(), 3); // the replay, also without a new tick in between
        rig.page->show();
        QCOMPARE(rig.cpuValues(), 3);

        // Paused: nothing arrives; hidden and shown again it stays paused.
        QTest::mouseClick(rig.button("monitor-pause"), Qt::LeftButton);
        QVERIFY(rig.page->isPaused());
        QCOMPARE(rig.button("monitor-pause")->text(), QStringLiteral("继续"));
        QVERIFY(!rig.monitor->isRunning());
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("采样已暂停 · 图表保持最后一次数据"));
        rig.monitor->onTick();
        rig.page->hide();
        rig.page->show();
        QVERIFY(!rig.page->isSubscribed());
        QCOMPARE(rig.cpuValues(), 3);
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("采样已暂停 · 图表保持最后一次数据"));

        // Paused snapshot: the figures the page shows, not the service's newer sample.
        rig.next = sample(77);
        rig.monitor->onTick();
        QTest::mouseClick(rig.button("monitor-snapshot"), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY2(copied.contains(QStringLiteral("\nCPU: 20.0%\n")), qPrintable(copied));
        QVERIFY(copied.contains(QStringLiteral("已暂停, 数据停留在最后一次采样")));
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("已复制暂停前最后一次监控快照"));

        // Resume replays the newest sample.
        QTest::mouseClick(rig.button("monitor-pause"), Qt::LeftButton);
        QCOMPARE(rig.button("monitor-pause")->text(), QStringLiteral("暂停"));
        QVERIFY(rig.monitor->isRunning());
        QCOMPARE(rig.cpuValues(), 4);
        QCOMPARE(rig.text("monitor-cpu"), QStringLiteral("77.0%"));
        QTest::mouseClick(rig.button("monitor-snapshot"), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("\n采样状态: 实时采集中\n")));
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("已复制当前监控快照"));
        // The outcome stays over the samples that follow (the cards take them), until the user's
        // next action.
        rig.monitor->onTick();
        QCOMPARE(rig.cpuValues(), 5);
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("已复制当前监控快照"));

        // Paused while hidden, the request stays withdrawn.
        QTest::mouseClick(rig.button("monitor-pause"), Qt::LeftButton);
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("采样已暂停 · 图表保持最后一次数据"));
        rig.page->hide();
        QVERIFY(!rig.monitor->isRunning());
    }

    void beforeTheFirstSample()
    {
        Rig rig;
        QSignalSpy explained(rig.page.get(), &MonitorPanel::explainMemoryRequested);
        QMetaObject::invokeMethod(rig.page.get(), "onExplainMemoryClicked");
        QCOMPARE(explained.size(), 0);
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("采样启动中 · 收到首个系统样本后可进行 AI 诊断"));
        rig.page->onCopySnapshotClicked();
        QCOMPARE(rig.text("monitor-status"), QStringLiteral("采样启动中 · 收到首个系统样本后可复制监控快照"));
    }

    void busiestProcessOnTheMachine()
    {
        Rig rig;
        QSignalSpy shown(rig.page.get(), &MonitorPanel::topProcessesShown);
        rig.page->show();
        QVERIFY(shown.wait(20000));
        auto *table = rig.page->findChild<QTableWidget *>(QStringLiteral("monitor-top"));
        QVERIFY(table->rowCount() > 0 && table->rowCount() <= 6);
        // A busy child of this test heads the CPU list once a second listing has a baseline. It
        // keeps threads busy on half the cores until it is ended: on a machine loaded with other
        // programs (a parallel build, a sanitizer suite) one busy thread need not outrun them,
        // and the other half is left for this test's own listing.
        QProcess busy;
        busy.start(krtest::helperProgram(),
                   {QStringLiteral("spin-threads"), QString::number(qMax(2, QThread::idealThreadCount() / 2))});
        QVERIFY(busy.waitForStarted());
        const QString pid = QString::number(busy.processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                rig.monitor->onTick();
                return table->rowCount() > 0 && table->item(0, 1) && table->item(0, 1)->text() == pid;
            }(),
            20000);
        busy.kill();
        busy.waitForFinished();
    }

    // Only whole rows show, and the hint counts the ones in view: a short page shows fewer
    // than six and says so, a tall one all six.
    void hintCountsTheRowsInView()
    {
        Rig rig;
        QSignalSpy shown(rig.page.get(), &MonitorPanel::topProcessesShown);
        rig.page->resize(1100, 700);
        rig.page->show();
        QVERIFY(shown.wait(20000));
        auto *table = rig.page->findChild<QTableWidget *>(QStringLiteral("monitor-top"));
        // The rows not hidden, or -1 when one of them is cut off at the bottom.
        const auto inView = [table] {
            int rows = 0;
            for (int row = 0; row < table->rowCount(); ++row) {
                if (table->isRowHidden(row))
                    continue;
                if (table->visualRect(table->model()->index(row, 0)).bottom() >= table->viewport()->height())
                    return -1;
                ++rows;
            }
            return rows;
        };
        const auto hintSays = [&rig](int rows) {
            return rig.text("monitor-top-hint").contains(QStringLiteral("前 %1 个").arg(rows)) ||
                   rig.text("monitor-top-hint").contains(QStringLiteral("暂按内存"));
        };
        QVERIFY(table->rowCount() == 6);
        const int few = inView();
        QVERIFY(few >= 1 && few < 6);
        QVERIFY2(hintSays(few), qPrintable(rig.text("monitor-top-hint")));
        rig.page->resize(1100, 1100);
        QTRY_COMPARE(inView(), 6);
        QVERIFY2(hintSays(6), qPrintable(rig.text("monitor-top-hint")));
    }

    void explainReachesTheAiPage()
    {
        FakeAiPage *ai = nullptr;
        QList<PageEntry> pages;
        for (const PageEntry &e : defaultPages())
            if (e.ids.contains(QStringLiteral("monitor")) || e.ids.contains(QStringLiteral("unlocker")))
                pages.append(e);
        pages.append({{QStringLiteral("ai-chat")},
                      QStringLiteral("AI 诊断"),
                      [&ai](MainWindow *window) { return ai = new FakeAiPage(window); },
                      {}});
        MainWindow window(pages);
        window.resize(1320, 800);
        window.show();
        window.onPanelRequested(QStringLiteral("monitor"));
        auto *panel = qobject_cast<MonitorPanel *>(window.panel(QStringLiteral("monitor")));
        QVERIFY(panel);
        auto *button = panel->findChild<QPushButton *>(QStringLiteral("monitor-explain-memory"));
        QTRY_VERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        QCOMPARE(ai->asked.size(), 1);
        // Leaving the page withdraws its request.
        QVERIFY(!panel->isSubscribed());
    }
};

QTEST_MAIN(TestMonitorPanel)
#include "tst_monitorpanel.moc"
