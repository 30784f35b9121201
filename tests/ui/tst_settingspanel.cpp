// The settings page against a settings store of its own: each row writes its key when the
// user is done with the value and then shows what the service kept; theme radios; the
// autostart switch asked once per page and reverted on failure, with its balloon; the about
// section's texts; both looks rendered.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/settings/aboutsection.h"
#include "ui/panels/settings/aiprofilepanel.h"
#include "ui/panels/settings/settingspanel.h"
#include "ui/shell/trayservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/toggleswitch.h"
#include "xdisplay.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// Types a value into a box as a user does, then finishes with Enter.
void typeInto(QSpinBox *box, const QString &text)
{
    // Selecting the whole number first makes the keys replace the old value: with 80 in the box,
    // typing 85 gives 85 and not a mix of old and new digits. The suffix is not part of the
    // selection, and Enter is what ends the edit.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

void freshSchtasks(const QString &mode)
{
    standin::installProgram(QStringLiteral("C:\\Windows\\System32\\schtasks.exe"));
    // The result is ignored on purpose: remove() returns false when no task file was left behind,
    // and that is just as good a start.
    QFile::remove(standin::driveC() + QStringLiteral("/Windows/System32/Tasks/KelvoRanth"));
    standin::ProgramAnswer answer;
    answer.mode = mode;
    standin::setProgramAnswer(QStringLiteral("schtasks.exe"), answer);
    standin::clearCalls();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a matching _data
// function once per row. Each test builds its own page, but the settings service and the tray are
// singletons, so what one test leaves in them is seen by the next unless init() or the test itself
// puts it back.
class TestSettingsPanel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    // Members rather than locals because the tray is given their addresses once and stays shown
    // from one row to the next; they have to outlive the test function that hands them over.
    QAction m_showAction{QStringLiteral("显示主窗口")};
    QAction m_quitAction{QStringLiteral("退出 KelvoRanth")};

    static SettingsService &settings() { return Singleton<SettingsService>::instance(); }

private slots:
    void initTestCase()
    {
        // An invalid directory stops the run here, before the paths are redirected. setPath() does
        // not affect QSettings objects that already exist, so this has to come before the first
        // use of the service. Both formats are redirected, so the default one is covered on
        // systems where the path can be set.
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    // Runs before each test function and each data row. The values go in through the service's own
    // setters, so tests can rely on 1000 ms, 80 %, 90 %, 1000 entries, not minimized and light
    // without setting them. Autostart is not among them: the tests that use it prepare and undo it
    // themselves.
    void init()
    {
        settings().setMonitorIntervalMs(1000);
        settings().setCpuThresholdPercent(80);
        settings().setMemThresholdPercent(90);
        settings().setAlertRingBufferSize(1000);
        settings().setStartMinimized(false);
        settings().setThemeMode(QStringLiteral("light"));
    }

    // First of all: the settings service asks the platform once per run, so only a fresh
    // service shows what the page asks.
    void autoStartAskedOncePerPage()
    {
        KR_REQUIRE_STANDIN();
        // Before the page is built, so that the count of zero below also covers its constructor.
        freshSchtasks(QString());
        SettingsPanel panel;
        // Not asked while the page is built, once when first shown, never again for this page.
        QCOMPARE(standin::calls(QStringLiteral("program")).size(), 0);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        QCOMPARE(standin::calls(QStringLiteral("program")).size(), 1);
        QVERIFY(!panel.findChild<ToggleSwitch *>(QStringLiteral("autoStartSwitch"))->isChecked());
        // Hiding and showing again gives the same page a second show event. The count staying at 1
        // shows that the page remembers having asked.
        panel.hide();
        panel.show();
        QCOMPARE(standin::calls(QStringLiteral("program")).size(), 1);
    }

    void autoStartSwitch_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("ok");
        QTest::newRow("switched on") << "" << true;
        QTest::newRow("task cannot be created") << "refuse-create" << false;
    }
    // One click has to settle both sides: the switch on the page and the state in the service are
    // compared with the same flag. In the failing row that means the switch has gone back to off
    // by the time the click returns.
    void autoStartSwitch()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, mode);
        QFETCH(bool, ok);
        freshSchtasks(mode);
        SettingsPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        auto *toggle = panel.findChild<ToggleSwitch *>(QStringLiteral("autoStartSwitch"));
        QVERIFY(!toggle->isChecked());
        // The balloon goes to the program's tray icon, shown on the test display's
        // notification area.
        TrayService &tray = Singleton<TrayService>::instance();
        // The tray is a singleton that stays shown, so only the first row that gets here needs to
        // set it up.
        if (!tray.isShown()) {
            tray.setShowAction(&m_showAction);
            tray.setQuitAction(&m_quitAction);
            tray.show();
        }
        // The counter runs on across rows, so only the difference from this point says what the
        // click did.
        const int balloonsBefore = tray.balloonCount();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->isChecked(), ok);
        QCOMPARE(settings().autoStartEnabled(), ok);
        // Balloon and count are taken before the switch is turned off again. That second click
        // raises a balloon of its own, which would replace the last one and be counted as well.
        const TrayService::Balloon balloon = tray.lastBalloon();
        const int balloons = tray.balloonCount() - balloonsBefore;
        if (ok) {
            // Back off again for the next row.
            QTest::mouseClick(toggle, Qt::LeftButton);
            QVERIFY(!settings().autoStartEnabled());
        }
        // Placed after the switch and service checks and after switching back off, so that on a
        // display without a notification area those still run, and only the balloon checks are
        // skipped for this row.
        if (!tray.isShown())
            QSKIP("no notification area on this display: the balloon cannot be shown");
        QCOMPARE(balloons, 1);
        if (ok)
            QCOMPARE(tray.lastBalloon().text, QStringLiteral("已关闭开机自启"));
        QCOMPARE(balloon.title, QStringLiteral("开机自启"));
        if (ok)
            QCOMPARE(balloon.text, QStringLiteral("已开启开机自启 —— 登录时以管理员身份静默启动到托盘"));
        else
            QVERIFY(!balloon.text.isEmpty());
        // Success is told as information, failure as a warning. The failure text itself is only
        // required not to be empty.
        QCOMPARE(balloon.icon, ok ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning);
        QCOMPARE(balloon.milliseconds, 5000);
    }

    // The values are stored before the page is built and the page is never shown, so the
    // constructor alone has to load them. The memory threshold and the ring size are the ones
    // init() set.
    void showsTheStoredValues()
    {
        settings().setMonitorIntervalMs(2500);
        settings().setCpuThresholdPercent(0);
        settings().setStartMinimized(true);
        settings().setThemeMode(QStringLiteral("system"));
        SettingsPanel panel;
        QCOMPARE(panel.findChild<QSpinBox *>(QStringLiteral("intervalBox"))->value(), 2500);
        auto *cpu = panel.findChild<QSpinBox *>(QStringLiteral("cpuThresholdBox"));
        // Zero means the threshold is off: the value stays 0 while the box shows a word in place
        // of "0 %".
        QCOMPARE(cpu->value(), 0);
        QCOMPARE(cpu->text(), QStringLiteral("关闭"));
        QCOMPARE(panel.findChild<QSpinBox *>(QStringLiteral("memThresholdBox"))->text(), QStringLiteral("90 %"));
        QCOMPARE(panel.findChild<QSpinBox *>(QStringLiteral("alertRingBox"))->text(), QStringLiteral("1000 条"));
        QVERIFY(panel.findChild<ToggleSwitch *>(QStringLiteral("startMinimizedSwitch"))->isChecked());
        // The radios are numbered 0 for light, 1 for dark and 2 for system; the rows of the theme
        // test use the same numbers.
        QVERIFY(panel.findChild<QRadioButton *>(QStringLiteral("themeRadio2"))->isChecked());
        // The AI profile section sits in its place.
        QVERIFY(panel.findChild<AiProfilePanel *>(QStringLiteral("aiProfilePanel")));
    }

    // A typed value is written once, when the user is done with it, and the box then shows
    // what the service kept.
    void typedValues_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("interval") << "intervalBox"
                                  << "monitor/intervalMs"
                                  << "2300" << 2300 << "2300 ms";
        QTest::newRow("CPU threshold kept") << "cpuThresholdBox"
                                            << "monitor/cpuThresholdPercent"
                                            << "85" << 85 << "85 %";
        // A threshold is either 0 for off or at least 50, so 30 is raised to 50 and the box has to
        // replace the typed text with "50 %".
        QTest::newRow("CPU threshold raised to 50") << "cpuThresholdBox"
                                                    << "monitor/cpuThresholdPercent"
                                                    << "30" << 50 << "50 %";
        // Zero is a value in its own right here and is not raised to 50.
        QTest::newRow("memory threshold off") << "memThresholdBox"
                                              << "monitor/memThresholdPercent"
                                              << "0" << 0 << "关闭";
        QTest::newRow("alert ring") << "alertRingBox"
                                    << "alert/ringBufferSize"
                                    << "250" << 250 << "250 条";
    }
    // The result is read back by key through a separate QSettings object instead of the service's
    // getter, so a wrong key name fails too. The box text is compared with its suffix, which shows
    // that the box was refreshed from the kept value.
    void typedValues()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        SettingsPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        auto *spin = panel.findChild<QSpinBox *>(box);
        QVERIFY(spin);
        // Created once the page is up, so signals from building it are not counted. It is attached
        // in each row, but its count is checked just for the CPU threshold.
        QSignalSpy changes(&settings(), &SettingsService::cpuThresholdPercentChanged);
        typeInto(spin, typed);
        QCOMPARE(QSettings().value(key).toInt(), stored);
        QCOMPARE(spin->text(), shown);
        // "85" never passed through 8 (kept as 50) on the way.
        if (key == QLatin1String("monitor/cpuThresholdPercent")) {
            // The threshold starts at 80, so both 85 and the raised 50 are real changes and give
            // one signal each. Writing on each key would give 50 and then 85, two signals.
            QCOMPARE(changes.size(), 1);
            QCOMPARE(changes.first().first().toInt(), stored);
        }
    }

    void steppingWritesAtOnce_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        // One step of the interval is 100 ms: 1000 + 100 = 1100.
        QTest::newRow("interval up") << "intervalBox" << 1000 << 1 << 1100 << "1100 ms";
        // The values 1 to 49 are not kept, so one step down from 50 lands on 0, and the next row
        // goes from 0 straight back to 50. Above that a step is 1, as 80 to 81 shows.
        QTest::newRow("threshold down to off") << "cpuThresholdBox" << 50 << -1 << 0 << "关闭";
        QTest::newRow("threshold up from off") << "cpuThresholdBox" << 0 << 1 << 50 << "50 %";
        QTest::newRow("threshold up") << "cpuThresholdBox" << 80 << 1 << 81 << "81 %";
        QTest::newRow("ring down") << "alertRingBox" << 1000 << -1 << 900 << "900 条";
    }
    void steppingWritesAtOnce()
    {
        QFETCH(QString, box);
        QFETCH(int, start);
        QFETCH(int, steps);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        // The start value goes to all three settings because the row names only its box. For the
        // other two it may make no sense, such as 1000 for a percentage, but nothing here reads
        // them and init() resets them before the next row.
        settings().setMonitorIntervalMs(start);
        settings().setCpuThresholdPercent(start);
        settings().setAlertRingBufferSize(start);
        // Built after the start values are stored, so that the box opens on them.
        SettingsPanel panel;
        auto *spin = panel.findChild<QSpinBox *>(box);
        // Does what an arrow key or button does, with no Enter after it. The service is read right
        // away, so a value written only at the end of editing would fail here.
        spin->stepBy(steps);
        // Picks the getter that belongs to the box; any name other than the first two falls
        // through to the CPU threshold.
        const int kept = box == QLatin1String("intervalBox")    ? settings().monitorIntervalMs()
                         : box == QLatin1String("alertRingBox") ? settings().alertRingBufferSize()
                                                                : settings().cpuThresholdPercent();
        QCOMPARE(kept, stored);
        QCOMPARE(spin->text(), shown);
    }

    void startMinimizedSwitch()
    {
        SettingsPanel panel;
        // A system with a notification area, where the setting applies.
        panel.setTrayAvailable(true);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        auto *toggle = panel.findChild<ToggleSwitch *>(QStringLiteral("startMinimizedSwitch"));
        // init() left the setting off, so the first click turns it on and the second off. After
        // the first, the stored key is checked as well as the getter.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(settings().startMinimized());
        QCOMPARE(QSettings().value(QStringLiteral("app/startMinimized")).toBool(), true);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!settings().startMinimized());
    }

    void themeRadios_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QString>("announced"); // empty: nothing
        QTest::addColumn<bool>("screenReader"); // the radio's toggle action instead of a click
        // Each of the five transitions gets two rows, one per way of operating the radio, because
        // a screen reader's toggle action does not go through a mouse event.
        for (const bool screenReader : {false, true}) {
            const char *how = screenReader ? "toggle action" : "click";
            QTest::addRow("light chosen again, %s", how) << "light" << 0 << "" << screenReader;
            QTest::addRow("dark chosen again, %s", how) << "dark" << 1 << "" << screenReader;
            QTest::addRow("light to dark, %s", how) << "light" << 1 << "dark" << screenReader;
            QTest::addRow("dark to system, %s", how) << "dark" << 2 << "system" << screenReader;
            QTest::addRow("system to light, %s", how) << "system" << 0 << "light" << screenReader;
        }
    }
    void themeRadios()
    {
        QFETCH(QString, current);
        QFETCH(int, clicked);
        QFETCH(QString, announced);
        QFETCH(bool, screenReader);
        // Set before the page and the spy exist, so the page opens on this theme and the spy sees
        // only what the radio causes.
        settings().setThemeMode(current);
        SettingsPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        QSignalSpy changed(&settings(), &SettingsService::themeModeChanged);
        auto *radio = panel.findChild<QRadioButton *>(QStringLiteral("themeRadio%1").arg(clicked));
        if (screenReader)
            QVERIFY(krtest::toggleAccessibly(radio));
        else
            QTest::mouseClick(radio, Qt::LeftButton);
        // The change (which builds every page anew) follows the event that checked the radio.
        QCOMPARE(changed.size(), 0);
        // Delivers the deferred change. "light to dark" then gives one signal carrying "dark",
        // while "light chosen again" still gives none.
        QCoreApplication::processEvents();
        QCOMPARE(changed.size(), announced.isEmpty() ? 0 : 1);
        if (!announced.isEmpty())
            QCOMPARE(changed.first().first().toString(), announced);
    }

    // The section is never shown, so the texts and the logo have to be in place once the
    // constructor returns.
    void aboutSection()
    {
        AboutSection about;
        QCOMPARE(about.objectName(), QStringLiteral("aboutSection"));
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("aboutName"))->text(), QStringLiteral("KelvoRanth"));
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(),
                 QStringLiteral("版本 v") + QCoreApplication::applicationVersion());
        // The label above only has to follow the application's version; this pins the version
        // itself, so raising it means changing this line too.
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("0.3.0"));
        auto *description = about.findChild<QLabel *>(QStringLiteral("aboutDescription"));
        QCOMPARE(description->text(), QStringLiteral("Windows 系统诊断与优化工具 —— 进程 · 启动项 · 端口 · 服务 · "
                                                     "垃圾清理,AI 辅助排查,内置 MCP Server。"));
        QVERIFY(description->wordWrap());
        auto *logo = about.findChild<QLabel *>(QStringLiteral("aboutLogo"));
        QCOMPARE(logo->size(), QSize(48, 48));
        QVERIFY(!logo->pixmap().isNull());
        QCOMPARE(about.findChildren<QFrame *>(QStringLiteral("settings-card")).size(), 1);
    }

    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void rendersInBothLooks()
    {
        QFETCH(QString, mode);
        settings().setThemeMode(mode);
        // Storing the mode is a separate step from applying it. Both come before the page is
        // built, so the page is created under the look being tested.
        theme::applyToApplication();
        SettingsPanel panel;
        panel.resize(1000, 1500);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        const QPixmap image = panel.grab();
        QVERIFY(!image.isNull());
        // A point just inside the corner, where only the window background is expected. The
        // expected colour is asked for now, under the current mode, so the same line serves light
        // and dark.
        QCOMPARE(image.toImage().pixelColor(2, 2), theme::fromHex(theme::bgWindow()));
        // Images are written only when this variable names a folder, one per row:
        // settings-light.png and settings-dark.png.
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/settings-%2.png").arg(folder, mode)));
        // init() resets the stored mode but does not apply it to the application, so after the
        // dark row the later tests would otherwise run with the dark look.
        settings().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }

    // "打开 AI 设置": the page scrolls to the AI profiles and the focus goes to their first control.
    void showAiProfilesScrollsAndFocuses()
    {
        SettingsPanel panel;
        // Kept low on purpose, so that the AI profiles start out below the visible part and there
        // is something to scroll.
        panel.resize(900, 420);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        auto *scroll = panel.findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
        auto *profiles = panel.findChild<QWidget *>(QStringLiteral("aiProfilePanel"));
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        // The position is relative to the visible area, so a y greater than its height means the
        // section is completely below it. Without this check the scrolling test could pass on a
        // page that already showed the profiles.
        QVERIFY(profiles->mapTo(scroll->viewport(), QPoint()).y() > scroll->viewport()->height());
        // Called by name through the meta-object system, so the result is false if the panel has
        // no invokable method of this name.
        QVERIFY(QMetaObject::invokeMethod(&panel, "showAiProfiles"));
        // Asks the panel instead of the application, so the answer does not depend on the window
        // being the active one. The focus is expected at once, while the scroll position is waited
        // for.
        QVERIFY(panel.focusWidget());
        QVERIFY(profiles->isAncestorOf(panel.focusWidget()));
        // The section's heading at the top of the view: the profiles just below it.
        QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);
        const int top = profiles->mapTo(scroll->viewport(), QPoint()).y();
        // Less than 80 pixels leaves room for the heading and little else. On failure the message
        // gives the actual offset.
        QVERIFY2(top >= 0 && top < 80, qPrintable(QString::number(top)));
    }

    // Without a notification area the program never starts hidden: the row says so, and its
    // switch is off limits (a click changes nothing); with one it is a live switch again.
    void startMinimizedSaysWhenItCannotApply()
    {
        SettingsPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel, krtest::kXWindowWaitMs));
        auto *toggle = panel.findChild<ToggleSwitch *>(QStringLiteral("startMinimizedSwitch"));
        // Searches each label on the page by text, hidden ones included, and looks afresh on each
        // call. Merely hiding the notice would therefore not satisfy the later check that it is
        // gone.
        const auto saysSo = [&panel] {
            bool found = false;
            for (const QLabel *label : panel.findChildren<QLabel *>())
                found = found || label->text().contains(QStringLiteral("此设置不会生效"));
            return found;
        };
        // Before anything is forced, the page has to agree with the real system. The two states
        // are then set by hand, so both are tested on whatever display this runs on.
        QCOMPARE(saysSo(), !QSystemTrayIcon::isSystemTrayAvailable());
        QCOMPARE(toggle->isEnabled(), QSystemTrayIcon::isSystemTrayAvailable());

        // No line on the page promises a tray balloon the system cannot show.
        const auto promisesTray = [&panel] {
            bool found = false;
            for (const QLabel *label : panel.findChildren<QLabel *>())
                found = found || label->text().contains(QStringLiteral("托盘弹通知"));
            return found;
        };
        panel.setTrayAvailable(false);
        QVERIFY(saysSo());
        QVERIFY(!promisesTray());
        QVERIFY(!toggle->isEnabled());
        // The reason is given to screen readers as well, and has to be cleared again once the
        // switch is usable.
        QVERIFY(toggle->accessibleDescription().contains(QStringLiteral("此设置不会生效")));
        QTest::mouseClick(toggle, Qt::LeftButton);
        // init() left the setting off, so a click that got through would show here as on.
        QVERIFY(!settings().startMinimized());

        panel.setTrayAvailable(true);
        QVERIFY(!saysSo());
        QVERIFY(promisesTray());
        QVERIFY(toggle->isEnabled());
        QVERIFY(toggle->accessibleDescription().isEmpty());
    }
};

// The order matters. The display has to be chosen before QApplication connects to one, and being
// declared first it is also destroyed last. The identity comes before the tests because a default
// QSettings takes its organization and application names from the application object. The test
// object follows the application, so its actions are created and destroyed while the application
// exists.
int main(int argc, char *argv[])
{
    // A display with a window manager and a notification area, for the autostart balloon;
    // without one the page is tested offscreen and the balloon check is skipped.
    krtest::XDisplay display({true, true});
    if (display.start())
        display.useForThisProcess();
    QApplication app(argc, argv);
    applyApplicationIdentity();
    krtest::useDesktopFont();
    TestSettingsPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingspanel.moc"
