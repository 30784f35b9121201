// The tray icon on a real X display with a notification area (trayer): its menu, its status
// line and its balloons. Balloons are counted, not looked at.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "trayhost.h"
#include "ui/shell/trayservice.h"

using namespace kelvoranth;

namespace {

QStringList entries(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isVisible())
            continue;
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return texts;
}

} // namespace

class TestTrayService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KR_REQUIRE_TRAY_HOST();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("KelvoRanth"));
    }

    void menuBalloonsAndStatus()
    {
        TrayService tray;
        QAction show(QStringLiteral("显示主窗口"));
        QAction quit(QStringLiteral("退出 KelvoRanth"));
        QAction settings(QStringLiteral("设置..."));
        QMenu quickOpen(QStringLiteral("快速打开"));
        quickOpen.addAction(QStringLiteral("实时监控"));

        // Before show() nothing is shown and nothing is queued.
        tray.notify(QStringLiteral("早"), QStringLiteral("不显示"));
        tray.notifyMinimized();
        QCOMPARE(tray.balloonCount(), 0);

        // Without the show and quit actions there is no icon.
        QTest::ignoreMessage(QtWarningMsg, "[TrayService] show() 调用前必须先 setShowAction + setQuitAction");
        tray.show();
        QVERIFY(!tray.isShown());

        tray.setShowAction(&show);
        tray.setQuitAction(&quit);
        tray.setQuickOpenMenu(&quickOpen);
        tray.setSettingsAction(&settings);
        tray.show();
        QVERIFY(tray.isShown());
        QVERIFY(tray.trayIcon()->isVisible());
        QCOMPARE(tray.trayIcon()->toolTip(), QStringLiteral("KelvoRanth"));
        QCOMPARE(entries(tray.contextMenu()),
                 (QStringList{QStringLiteral("显示主窗口"), QStringLiteral("快速打开"), QStringLiteral("设置..."),
                              QStringLiteral("---"), QStringLiteral("退出 KelvoRanth")}));
        QCOMPARE(tray.balloonCount(), 0); // the early ones were dropped, not queued

        // A second show changes nothing.
        QSystemTrayIcon *icon = tray.trayIcon();
        tray.show();
        QCOMPARE(tray.trayIcon(), icon);

        tray.setStatusText(QStringLiteral("CPU 5%   内存 44%"));
        QCOMPARE(
            entries(tray.contextMenu()).mid(0, 3),
            (QStringList{QStringLiteral("CPU 5%   内存 44%"), QStringLiteral("---"), QStringLiteral("显示主窗口")}));
        QVERIFY(!tray.contextMenu()->actions().first()->isEnabled());

        tray.notifyMinimized();
        tray.notifyMinimized();
        tray.notifyMinimized();
        QCOMPARE(tray.balloonCount(), 1);
        tray.notify(QStringLiteral("置顶窗口"), QStringLiteral("已置顶"), QSystemTrayIcon::Information, 5000);
        QCOMPARE(tray.balloonCount(), 2);

        // A double click on the icon shows the window.
        int shown = 0;
        connect(&show, &QAction::triggered, this, [&] { ++shown; });
        emit tray.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        emit tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(shown, 1);
    }

    void emptyStatusStartsHidden()
    {
        TrayService tray;
        QAction show(QStringLiteral("显示主窗口"));
        QAction quit(QStringLiteral("退出 KelvoRanth"));
        tray.setShowAction(&show);
        tray.setQuitAction(&quit);
        tray.show();
        tray.setStatusText(QString());
        QCOMPARE(entries(tray.contextMenu()),
                 (QStringList{QStringLiteral("显示主窗口"), QStringLiteral("---"), QStringLiteral("退出 KelvoRanth")}));
    }
};

KR_TEST_MAIN_ON_X_DISPLAY(TestTrayService, true, true)
#include "tst_trayservice.moc"
