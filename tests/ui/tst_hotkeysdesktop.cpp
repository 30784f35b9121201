// The main window's system-wide hotkeys on a real X display with a window manager and a
// notification area: Ctrl+Alt+U brings the hidden window back, a chord another program holds
// is reported in the status bar, and Ctrl+Alt+T flips "always on top" of the active window
// (seen with xprop) with its balloon, once however long the keys are held. Keys come from
// xdotool.
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "appcore/settingsservice.h"
#include "platform/globalhotkey.h"
#include "ui/shell/actionmanager.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/trayservice.h"
#include "xdisplay.h"

#include <xcb/xcb.h>

using namespace kelvoranth;

namespace {

constexpr const char *kRefusedText = "全局热键 Ctrl+Alt+U 注册失败 (可能被其他应用占用)";

// Counts the key presses that reach this program, ahead of the hotkeys' own filters.
class PressProbe : public QAbstractNativeEventFilter
{
public:
    PressProbe() { qApp->installNativeEventFilter(this); }
    ~PressProbe() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<xcb_generic_event_t *>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            ++presses;
        return false;
    }
    int presses = 0;
};

} // namespace

class TestDesktopHotkeys : public QObject
{
    Q_OBJECT

    krtest::XDisplay *display() const { return krtest::XDisplay::current(); }

    bool xdotool(const QStringList &arguments)
    {
        return display()->tool(QStringLiteral("xdotool"), arguments) != QLatin1String("<failed>");
    }

    bool windowIsAbove(const QString &window)
    {
        return display()
            ->tool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
            .contains(QLatin1String("_NET_WM_STATE_ABOVE"));
    }

    // A helper process of the test kit playing a role on the display until it is ended.
    void startHelper(QProcess &helper, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display()->display()));
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(KR_TEST_HELPER), arguments);
        QVERIFY(helper.waitForStarted());
        QTRY_VERIFY(helper.canReadLine());
    }

    void stopHelper(QProcess &helper)
    {
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished());
    }

private slots:
    void initTestCase()
    {
        if (!display() || !display()->unavailable().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no X display with a window manager and a tray host: ") +
                             (display() ? display()->unavailable() : QString())));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    }

    void windowHotkeyBringsTheHiddenWindowBack()
    {
        MainWindow window;
        QVERIFY(window.windowHotkey()->isRegistered());
        QVERIFY(window.topmostHotkey()->isRegistered());
        QCOMPARE(window.findChild<QStatusBar *>()->currentMessage(), QString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, krtest::kXWindowWaitMs));
        // Closing hides it to the tray, and the user goes on in another program.
        QVERIFY(!window.close());
        QTRY_VERIFY(!window.isVisible());
        QProcess other;
        startHelper(other, {QStringLiteral("x11-window"), QStringLiteral("40"), QStringLiteral("40")});
        const QString foreign = QString::fromLatin1(other.readLine().trimmed());
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), foreign}));
        QTRY_VERIFY(!QGuiApplication::focusWindow());

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+u")}));
        QTRY_VERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window, krtest::kXWindowWaitMs));
        QTRY_VERIFY(window.isActiveWindow());
        QCOMPARE(display()->tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}),
                 QString::number(window.winId()));

        // Pressed again while shown and active, it stays so.
        QSignalSpy shown(window.actionManager()->find(QStringLiteral("app.toggle-window")), &QAction::triggered);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+u")}));
        QTRY_COMPARE(shown.count(), 1);
        QVERIFY(window.isVisible());
        QVERIFY(window.isActiveWindow());
        stopHelper(other);
        window.markQuitting();
    }

    void aChordHeldByAnotherProgramIsReported()
    {
        // Ctrl (0x04) and Alt (Mod1, 0x08) with U, exactly as the hotkey would take it.
        QProcess holder;
        startHelper(holder, {QStringLiteral("x11-grab-key"), QStringLiteral("0x75"), QStringLiteral("0x0c")});
        QCOMPARE(holder.readLine().trimmed(), QByteArray("grabbed"));
        {
            QTest::ignoreMessage(QtWarningMsg, "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 | shortcut= "
                                               "Ctrl+Alt+U lastError= 1409");
            MainWindow window;
            QVERIFY(!window.windowHotkey()->isRegistered());
            QVERIFY(window.topmostHotkey()->isRegistered());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window, krtest::kXWindowWaitMs));
            QTRY_COMPARE(window.findChild<QStatusBar *>()->currentMessage(), QString::fromUtf8(kRefusedText));
            window.markQuitting();
        }
        stopHelper(holder);

        // Held only with Num Lock on, the chord is still refused as a whole, and while Num
        // Lock is off the window's own shortcut answers when the window is active.
        startHelper(holder, {QStringLiteral("x11-grab-key"), QStringLiteral("0x75"), QStringLiteral("0x1c")});
        QCOMPARE(holder.readLine().trimmed(), QByteArray("grabbed"));
        {
            QTest::ignoreMessage(QtWarningMsg, "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 | shortcut= "
                                               "Ctrl+Alt+U lastError= 1409");
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window, krtest::kXWindowWaitMs));
            QTRY_COMPARE(window.findChild<QStatusBar *>()->currentMessage(), QString::fromUtf8(kRefusedText));
            window.activateWindow();
            QTRY_VERIFY(window.isActiveWindow());
            QSignalSpy shown(window.actionManager()->find(QStringLiteral("app.toggle-window")), &QAction::triggered);
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+u")}));
            QTRY_COMPARE(shown.count(), 1);
            window.markQuitting();
        }
        stopHelper(holder);
    }

    void topmostHotkeyFlipsTheActiveWindow()
    {
        MainWindow window;
        QVERIFY(window.topmostHotkey()->isRegistered());
        TrayService &tray = Singleton<TrayService>::instance();
        QVERIFY(tray.isShown());

        QProcess other;
        startHelper(other, {QStringLiteral("x11-window"), QStringLiteral("300"), QStringLiteral("200")});
        const QString foreign = QString::fromLatin1(other.readLine().trimmed());
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), foreign}));
        QVERIFY(!windowIsAbove(foreign));

        const int balloons = tray.balloonCount();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
        QTRY_VERIFY(windowIsAbove(foreign));
        QTRY_COMPARE(tray.balloonCount(), balloons + 1);
        QCOMPARE(tray.lastBalloon().title, QStringLiteral("置顶窗口"));
        QCOMPARE(tray.lastBalloon().text, QStringLiteral("已置顶当前窗口"));
        QCOMPARE(tray.lastBalloon().icon, QSystemTrayIcon::Information);
        QCOMPARE(tray.lastBalloon().milliseconds, 5000);

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
        QTRY_COMPARE(tray.balloonCount(), balloons + 2);
        QCOMPARE(tray.lastBalloon().text, QStringLiteral("已取消置顶"));
        QVERIFY(!windowIsAbove(foreign));

        // Held down, the server repeats the key; the window is flipped once.
        PressProbe probe;
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+t")}));
        QTRY_VERIFY_WITH_TIMEOUT(probe.presses >= 4, 10000);
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("t")}));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")}));
        QTRY_COMPARE(tray.balloonCount(), balloons + 3);
        QVERIFY(windowIsAbove(foreign));
        QCOMPARE(tray.lastBalloon().text, QStringLiteral("已置顶当前窗口"));
        // Nothing more was on its way.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")}));
        QTRY_COMPARE(tray.balloonCount(), balloons + 4);
        QVERIFY(!windowIsAbove(foreign));
        stopHelper(other);

        window.markQuitting();
    }
};

KR_TEST_MAIN_ON_X_DISPLAY(TestDesktopHotkeys, true, true)
#include "tst_hotkeysdesktop.moc"
