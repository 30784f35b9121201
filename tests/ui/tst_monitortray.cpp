// The monitor as the desktop program wires it, on an X display with a notification area:
// threshold alerts become tray balloons, and each sample reaches the main window's status
// line and the tray menu's status line.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "app/desktopmode.h"
#include "appcore/settingsservice.h"
#include "services/monitorservice.h"
#include "trayhost.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/statusline.h"
#include "ui/shell/trayservice.h"

using namespace kelvoranth;

class TestMonitorTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KR_REQUIRE_TRAY_HOST(); }

    // The window shows the tray icon; an alert of the monitor arrives there with the
    // monitor's title, text, icon and duration.
    void thresholdAlertsBecomeBalloons()
    {
        MainWindow window;
        TrayService &tray = Singleton<TrayService>::instance();
        QVERIFY(tray.isShown());
        const int before = tray.balloonCount();

        SettingsService &settings = Singleton<SettingsService>::instance();
        settings.setCpuThresholdPercent(80);
        qint64 now = 1700000000000;
        double cpu = 10;
        MonitorService monitor(
            settings, [&cpu](SystemMetrics &m) { m.cpuPercent = cpu; }, [&now] { return now; });
        DesktopMode::routeMonitorAlertsToTray(monitor);

        monitor.onTick();
        QCOMPARE(tray.balloonCount(), before);
        cpu = 97;
        now += 1000;
        monitor.onTick();
        QCOMPARE(tray.balloonCount(), before + 1);
        QCOMPARE(tray.lastBalloon().title, QStringLiteral("CPU 占用偏高"));
        QCOMPARE(tray.lastBalloon().text,
                 QStringLiteral("当前 CPU 占用 97.0%(阈值 80%)。切到「进程管理」查看占用最高的进程。"));
        QCOMPARE(tray.lastBalloon().icon, QSystemTrayIcon::Warning);
        QCOMPARE(tray.lastBalloon().milliseconds, 6000);
    }

    // With a notification area, closing the window keeps the program there.
    void closingHidesTheWindowInTheTray()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Singleton<TrayService>::instance().isShown());
        QVERIFY(!window.close());
        QVERIFY(window.isHidden());
        QVERIFY(!window.isQuitting());
        window.show();
        window.markQuitting();
        QVERIFY(window.close());
    }

    // The program's own monitor, sampling this machine: every sample is on the status line
    // and at the top of the tray menu.
    void samplesReachTheStatusLineAndTheTray()
    {
        MainWindow window;
        window.show();
        MonitorService &monitor = Singleton<MonitorService>::instance();
        monitor.start(0);
        QSignalSpy sampled(&monitor, &MonitorService::sampled);
        QVERIFY(sampled.wait(10000));
        const SystemMetrics sample = monitor.lastSample();
        QVERIFY(sample.memTotalBytes > 0);
        auto *right = window.findChild<QLabel *>(QStringLiteral("status-right"));
        QCOMPARE(right->text(), statusLineText(sample));
        TrayService &tray = Singleton<TrayService>::instance();
        QCOMPARE(tray.statusText(), trayStatusText(sample));
        QCOMPARE(tray.contextMenu()->actions().first()->text(), trayStatusText(sample));
        monitor.stop();
        window.markQuitting();
    }
};

KR_TEST_MAIN_ON_X_DISPLAY(TestMonitorTray, true, true)
#include "tst_monitortray.moc"
