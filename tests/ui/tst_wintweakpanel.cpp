// The shell tweaks page on the stand-in's registry: opening it changes nothing, each switch
// goes through the tweak service once (journalled there), a refused write springs back, the
// restart marker follows the changes that need the shell restarted, and the restart itself
// (a running stand-in shell ended, the new one recorded by the stand-in's explorer.exe), also
// when it cannot be done.
#include <windows.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "platform/regkey.h"
#include "platform/shellpower.h"
#include "services/wintweakservice.h"
#include "standin.h"
#include "standinshell.h"
#include "testenv.h"
#include "ui/panels/tweaks/wintweakpanel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/toggleswitch.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kAdvanced = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
const QString kKeyboard = QStringLiteral("Control Panel\\Keyboard");
const QString kTaskkill = QStringLiteral("C:\\Windows\\System32\\taskkill.exe");
const QString kExplorer = QStringLiteral("C:\\Windows\\explorer.exe");
const QString kRestart = QStringLiteral("重启资源管理器");
const QString kRestartMarked = QStringLiteral("重启资源管理器 ●");

WinTweakService &tweaks()
{
    return Singleton<WinTweakService>::instance();
}

OperationLogService &journal()
{
    return Singleton<OperationLogService>::instance();
}

void storeDword(const QString &name, DWORD value)
{
    platform::RegKey key;
    QCOMPARE(key.create(HKEY_CURRENT_USER, kAdvanced), LONG(ERROR_SUCCESS));
    QCOMPARE(key.writeDword(name, value), LONG(ERROR_SUCCESS));
}

// Everything the page could touch, as text.
QString machineState()
{
    return standin::exportReg(QStringLiteral("HKEY_CURRENT_USER\\") + kAdvanced) +
           standin::exportReg(QStringLiteral("HKEY_CURRENT_USER\\") + kKeyboard) +
           standin::exportReg(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\CLSID"));
}

struct ShownPage {
    std::unique_ptr<WinTweakPanel> page;
    ToggleSwitch *toggle(const QString &id) const
    {
        return page->findChild<ToggleSwitch *>(QStringLiteral("tweak-switch-") + id);
    }
    QPushButton *restart() const { return page->findChild<QPushButton *>(QStringLiteral("tweaks-restart")); }
    QLabel *status() const { return page->findChild<QLabel *>(QStringLiteral("tweaks-status")); }
};

ShownPage showPage()
{
    ShownPage shown{std::make_unique<WinTweakPanel>()};
    shown.page->resize(1100, 760);
    shown.page->show();
    return shown;
}

} // namespace

class TestWinTweakPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The switches are the user's own shell settings.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    void init()
    {
        standin::clearFaults();
        tweaks().setShellReturnWaitMs(300);
        // Extensions shown, everything else in its default state.
        storeDword(QStringLiteral("HideFileExt"), 0);
        storeDword(QStringLiteral("Hidden"), 2);
        storeDword(QStringLiteral("TaskbarAl"), 1);
        storeDword(QStringLiteral("TaskbarDa"), 1);
        storeDword(QStringLiteral("ShowSecondsInSystemClock"), 0);
        QVERIFY(platform::setClassicContextMenu(false));
        if (standin::available()) {
            for (const QString &program : {kTaskkill, kExplorer})
                QVERIFY(!standin::installProgram(program).isEmpty());
            standin::setProgramAnswer(QStringLiteral("taskkill.exe"), {});
            standin::setProgramAnswer(QStringLiteral("explorer.exe"), {});
        }
        standin::clearCalls();
    }

    // Building and opening the page reads the switch states and writes nothing; the cards sit
    // under their headings in table order.
    void openingChangesNothing()
    {
        const QString before = machineState();
        const qsizetype journalled = journal().records().size();
        QSignalSpy changed(&tweaks(), &WinTweakService::tweakChanged);

        WinTweakPanel unshown;
        QVERIFY(!unshown.findChild<ToggleSwitch *>(QStringLiteral("tweak-switch-show-file-ext"))->isEnabled());

        const ShownPage shown = showPage();
        QTRY_VERIFY(shown.toggle(QStringLiteral("show-file-ext"))->isEnabled());
        for (const TweakItem &item : tweaks().items()) {
            QVERIFY2(shown.toggle(item.id)->isEnabled(), qPrintable(item.id));
            QCOMPARE(shown.toggle(item.id)->isChecked(), item.id == QLatin1String("show-file-ext"));
        }
        QCOMPARE(machineState(), before);
        QCOMPARE(journal().records().size(), journalled);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(shown.restart()->text(), kRestart);
        QVERIFY(!shown.status()->isVisible());

        // Headings and the number of cards under each, in layout order.
        auto *list = shown.page->findChild<QScrollArea *>(QStringLiteral("tweaks-scroll"))->widget()->layout();
        QStringList groups;
        for (int i = 0; i < list->count(); ++i) {
            QWidget *widget = list->itemAt(i)->widget();
            if (!widget)
                continue;
            if (widget->objectName() == QLatin1String("tweaks-heading"))
                groups.append(static_cast<QLabel *>(widget)->text() + QLatin1Char(':'));
            else
                groups.last().append(QLatin1Char('#'));
        }
        QCOMPARE(groups, (QStringList{QStringLiteral("资源管理器:##"), QStringLiteral("任务栏:###"),
                                      QStringLiteral("键盘:#"), QStringLiteral("右键菜单:#")}));
    }

    // Every switch, on and off: one journal record from the service, the marker for every row
    // but the Num Lock one.
    void switchJournalsAndMarks_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("marks");
        for (const TweakItem &item : tweaks().items())
            QTest::newRow(qPrintable(item.id)) << item.id << (item.id != QLatin1String("numlock-on-boot"));
    }
    void switchJournalsAndMarks()
    {
        QFETCH(QString, id);
        QFETCH(bool, marks);
        for (const bool startOn : {false, true}) {
            QVERIFY(tweaks().setEnabled(id, startOn));
            const ShownPage shown = showPage();
            ToggleSwitch *toggle = shown.toggle(id);
            QTRY_VERIFY(toggle->isEnabled());
            QCOMPARE(toggle->isChecked(), startOn);
            const qsizetype journalled = journal().records().size();
            toggle->click();
            QCOMPARE(toggle->isChecked(), !startOn);
            QCOMPARE(tweaks().isEnabled(id), !startOn);
            QCOMPARE(journal().records().size(), journalled + 1);
            QCOMPARE(journal().records().last().category, QStringLiteral("系统优化"));
            QCOMPARE(journal().records().last().undoTargetId, id);
            QCOMPARE(shown.restart()->text(), marks ? kRestartMarked : kRestart);
            QCOMPARE(shown.page->restartPending(), marks);
        }
    }

    // A switch whose setting another program changed since the page read it: the press asks
    // for the state the setting already has, so nothing is written, journalled or marked; the
    // switch shows the setting as it is and the line says why nothing happened. The next press
    // that changes something takes the line away.
    void aStaleSwitchActsOnTheSettingAsItIs_data()
    {
        QTest::addColumn<bool>("shownOn");
        QTest::addColumn<QString>("said");
        QTest::newRow("switched off elsewhere")
            << true << QStringLiteral("「显示文件扩展名」当前已是关闭状态,本次未做修改");
        QTest::newRow("switched on elsewhere")
            << false << QStringLiteral("「显示文件扩展名」当前已是开启状态,本次未做修改");
    }
    void aStaleSwitchActsOnTheSettingAsItIs()
    {
        QFETCH(bool, shownOn);
        QFETCH(QString, said);
        const QString id = QStringLiteral("show-file-ext");
        storeDword(QStringLiteral("HideFileExt"), shownOn ? 0 : 1);
        const ShownPage shown = showPage();
        ToggleSwitch *toggle = shown.toggle(id);
        QTRY_VERIFY(toggle->isEnabled());
        QCOMPARE(toggle->isChecked(), shownOn);
        // Another program of the user; the page is not told.
        storeDword(QStringLiteral("HideFileExt"), shownOn ? 1 : 0);
        const QString before = machineState();
        const qsizetype journalled = journal().records().size();
        QSignalSpy changed(&tweaks(), &WinTweakService::tweakChanged);

        toggle->click();
        QCOMPARE(toggle->isChecked(), !shownOn);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(machineState(), before);
        QCOMPARE(journal().records().size(), journalled);
        QVERIFY(!shown.page->restartPending());
        QVERIFY(shown.status()->isVisible());
        QCOMPARE(shown.status()->text(), said);
        QVERIFY(shown.status()->styleSheet().contains(QLatin1String(theme::warning())));

        toggle->click();
        QCOMPARE(tweaks().isEnabled(id), shownOn);
        QCOMPARE(journal().records().size(), journalled + 1);
        QVERIFY(!shown.status()->isVisible());
    }

    // The write is refused: the switch goes back without a second call and without a marker.
    void refusedWriteSpringsBack()
    {
        KR_REQUIRE_STANDIN();
        const ShownPage shown = showPage();
        ToggleSwitch *toggle = shown.toggle(QStringLiteral("hide-taskbar-widgets"));
        QTRY_VERIFY(toggle->isEnabled());
        const QString before = machineState();
        const qsizetype journalled = journal().records().size();
        QSignalSpy changed(&tweaks(), &WinTweakService::tweakChanged);
        standin::failNext("RegSetValueExW", ERROR_ACCESS_DENIED);
        toggle->click();
        QVERIFY(!toggle->isChecked());
        // A second call would have gone through (the fault is spent) and been announced.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(machineState(), before);
        QCOMPARE(journal().records().size(), journalled);
        QCOMPARE(shown.restart()->text(), kRestart);
        QVERIFY(!shown.page->restartPending());
        QVERIFY(!shown.status()->isVisible());
    }

    // Two changes mark once; the restart (taskkill, then the shell) clears it; the next change
    // marks again.
    void restartClearsTheMarker()
    {
        KR_REQUIRE_STANDIN();
        const ShownPage shown = showPage();
        QTRY_VERIFY(shown.toggle(QStringLiteral("show-hidden-files"))->isEnabled());
        shown.toggle(QStringLiteral("show-hidden-files"))->click();
        QCOMPARE(shown.restart()->text(), kRestartMarked);
        shown.toggle(QStringLiteral("clock-show-seconds"))->click();
        QCOMPARE(shown.restart()->text(), kRestartMarked);

        krtest::StandinShell shell;
        QVERIFY(shell.start());
        standin::clearCalls();
        shown.restart()->click();
        QVERIFY(!shown.restart()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(shown.restart()->isEnabled(), 20000);
        QCOMPARE(shown.restart()->text(), kRestart);
        QVERIFY(!shown.page->restartPending());
        QVERIFY(!shown.status()->isVisible());
        QVERIFY(!shell.running());
        // The shell alone is ended (no taskkill, which ends every session's) and started again.
        QTRY_COMPARE(standin::calls(QStringLiteral("program")).size(), 1);
        const QJsonObject started = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(started.value(QStringLiteral("program")).toString(), QStringLiteral("explorer.exe"));
        QCOMPARE(started.value(QStringLiteral("path")).toString(), standin::hostPath(kExplorer));

        shown.toggle(QStringLiteral("classic-context-menu"))->click();
        QCOMPARE(shown.restart()->text(), kRestartMarked);
    }

    // A shell that cannot be restarted (none runs to take the user's token from) has not taken
    // the changes: the failure shows in the danger colour and the marker stays; a later good
    // restart clears both.
    void failedRestartKeepsTheMarker()
    {
        KR_REQUIRE_STANDIN();
        const ShownPage shown = showPage();
        QTRY_VERIFY(shown.toggle(QStringLiteral("show-file-ext"))->isEnabled());
        shown.toggle(QStringLiteral("show-file-ext"))->click();
        shown.restart()->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown.restart()->isEnabled(), 20000);
        QVERIFY(shown.status()->isVisible());
        QCOMPARE(shown.status()->text(), QStringLiteral("重启资源管理器失败"));
        QVERIFY(shown.status()->styleSheet().contains(QLatin1String(theme::danger())));
        QCOMPARE(shown.restart()->text(), kRestartMarked);
        QVERIFY(shown.page->restartPending());

        krtest::StandinShell shell;
        QVERIFY(shell.start());
        shown.restart()->click();
        QTRY_VERIFY_WITH_TIMEOUT(shown.restart()->isEnabled(), 20000);
        QVERIFY(!shown.status()->isVisible());
        QCOMPARE(shown.restart()->text(), kRestart);
    }

    // The page with the marker on, in both looks, kept when KR_SCREENSHOT_DIR names a folder.
    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void rendersInBothLooks()
    {
        QFETCH(QString, mode);
        SettingsService::instance().setThemeMode(mode);
        theme::applyToApplication();
        const ShownPage shown = showPage();
        shown.page->resize(1100, 740);
        QTRY_VERIFY(shown.toggle(QStringLiteral("taskbar-left-align"))->isEnabled());
        shown.toggle(QStringLiteral("taskbar-left-align"))->click();
        QCOMPARE(shown.restart()->text(), kRestartMarked);
        const QPixmap image = shown.page->grab();
        QVERIFY(!image.isNull());
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/tweaks-%2.png").arg(folder, mode)));
        SettingsService::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    krtest::useDesktopFont();
    TestWinTweakPanel test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_wintweakpanel.moc"
