// No control of any page keeps Tab for itself: from every table and every text field of every
// page, Tab moves the focus on and Shift+Tab back, and neither types into a field. A table
// view steps through its cells with Tab and a multi-line field types a tab character unless
// told otherwise; either traps a keyboard user who walks a page with Tab.
// Nor does a page lose the user's place: after a page's main action the focus stays on the
// control used, also when the page builds its controls anew; a button that turns itself off
// hands the focus to where the user goes on, never to the next button, which may destroy
// something; the theme chosen by the arrow keys keeps the focus on the checked choice; Tab
// enters a group of which one button is on at that one. After the unlocker's and the journal's
// actions the focus is where it is seen, and never on a button that empties, deletes or ends
// something because the button pressed turned itself off, on any page.
//
// And every kind of control shows where the focus is, in both looks: the pixels that change
// when it takes the focus contrast at least 3:1 with what was there before, and they are at
// least as many as a line once around the control.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <utility>

#include <windows.h>

#include "accessibledriver.h"
#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "appcore/undoaction.h"
#include "desktopfont.h"
#include "inventory/startupservice.h"
#include "pagedriver.h"
#include "services/systemtoolsservice.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/nettools/nettoolspanel.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/unlocker/processtablemodel.h"
#include "ui/panels/unlocker/unlockerpanel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/toggleswitch.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

QString describe(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

// The text a field holds, or a null string for a widget that is no editable field.
QString editableText(const QWidget *widget)
{
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->isReadOnly() ? QString() : edit->toPlainText() + QLatin1Char('|');
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->isReadOnly() ? QString() : edit->toPlainText() + QLatin1Char('|');
    return QString();
}

bool keepsTab(const QWidget *widget)
{
    if (auto *view = qobject_cast<const QAbstractItemView *>(widget))
        return !qobject_cast<const QHeaderView *>(view) && view->tabKeyNavigation();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    return false;
}

bool isInside(const QWidget *widget, const QWidget *container)
{
    return widget && (widget == container || container->isAncestorOf(widget));
}

// The control `name` names on `page`: an object name, or "class:<name>" for the first control
// of that class shown and enabled.
QWidget *findControl(QWidget *page, const QString &name)
{
    if (!name.startsWith(QLatin1String("class:")))
        return page->findChild<QWidget *>(name);
    const QByteArray className = name.mid(6).toLatin1();
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (widget->inherits(className.constData()) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus))
            return widget;
    }
    return nullptr;
}

// The part of the window's picture around `widget` (a margin for a ring drawn just outside).
QImage pictureAround(QWidget *window, QWidget *widget)
{
    constexpr int kMargin = 3;
    const QRect area(widget->mapTo(window, QPoint(-kMargin, -kMargin)),
                     widget->size() + QSize(2 * kMargin, 2 * kMargin));
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels changed to a colour at least 3:1 against the one they had.
int strongChanges(const QImage &before, const QImage &after)
{
    int count = 0;
    for (int y = 0; y < qMin(before.height(), after.height()); ++y) {
        for (int x = 0; x < qMin(before.width(), after.width()); ++x) {
            if (theme::contrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= 3.0)
                ++count;
        }
    }
    return count;
}

// What the focus changes around `widget` of `window` when it takes it from the sidebar's search
// field: the pixels changed by 3:1 or more, and how many make a line once around the control.
// Only a control that looks the same both times away is measured, so a page still filling its
// table or reading its switches is waited for, not measured. The focus ends on `widget`.
struct FocusSeen {
    int changed = -1;
    int perimeter = 0;
    QImage before;
    QImage after;
};

FocusSeen measureFocus(QWidget *window, QWidget *widget)
{
    FocusSeen seen;
    QWidget *elsewhere = window->findChild<QLineEdit *>();
    if (!elsewhere || isInside(elsewhere, widget))
        return seen;
    const auto picture = [&](QWidget *focused) {
        focused->setFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([focused] { return focused->hasFocus(); }))
            return QImage();
        QCoreApplication::processEvents();
        return pictureAround(window, widget);
    };
    if (!QTest::qWaitFor([&] {
            seen.before = picture(elsewhere);
            seen.after = picture(widget);
            return !seen.before.isNull() && !seen.after.isNull() && picture(elsewhere) == seen.before;
        }))
        return seen;
    picture(widget);
    seen.perimeter = 2 * (widget->width() + widget->height());
    seen.changed = strongChanges(seen.before, seen.after);
    return seen;
}

// Fails the case unless the focus shows on `widget`; keeps the two pictures of a control whose
// focus does not show.
bool focusShows(QWidget *window, QWidget *widget)
{
    const FocusSeen seen = measureFocus(window, widget);
    const QString tag = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                        QString::fromLatin1(QTest::currentDataTag())
                            .replace(QLatin1Char(' '), QLatin1Char('-'))
                            .replace(QLatin1Char(':'), QLatin1Char('-'));
    // Where KR_FOCUS_SHOTS names a folder, every control measured is pictured with its focus.
    if (const QString shots = qEnvironmentVariable("KR_FOCUS_SHOTS"); !shots.isEmpty() && QDir().mkpath(shots))
        seen.after.save(shots + QStringLiteral("/%1.png").arg(tag));
    if (seen.changed >= seen.perimeter && seen.changed > 0)
        return true;
    const QString folder = QDir::temp().filePath(QStringLiteral("kr-focus-seen"));
    QDir().mkpath(folder);
    seen.before.save(folder + QStringLiteral("/%1-before.png").arg(tag));
    seen.after.save(folder + QStringLiteral("/%1-after.png").arg(tag));
    qWarning("%s: %d pixels changed by 3:1, a line around is %d", qPrintable(describe(widget)), seen.changed,
             seen.perimeter);
    return false;
}

// The texts that start the buttons which empty, delete or end something.
bool soundsDestructive(const QAbstractButton *button)
{
    static const QStringList starts{QStringLiteral("清空"), QStringLiteral("删除"),     QStringLiteral("结束"),
                                    QStringLiteral("清理"), QStringLiteral("执行卸载"), QStringLiteral("重启后删除")};
    for (QString text : {button->text(), button->accessibleName()}) {
        text = text.remove(QLatin1Char('&')).trimmed();
        for (const QString &start : starts)
            if (text.startsWith(start))
                return true;
    }
    return false;
}

// Where pictures of the window after an action go, when a folder is named for them.
QString shotFolder()
{
    return qEnvironmentVariable("KR_FOCUS_SHOTS");
}

// Saves the window at the smallest size and on a large screen, as `name`-<width>.png, with the
// focus where the action left it; then back at `size`. True when no folder is named.
bool saveShots(QWidget *window, const QString &name, QSize size)
{
    const QString folder = shotFolder();
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    QWidget *focused = window->focusWidget();
    for (const QSize &shot : {QSize(1120, 760), QSize(1920, 1080)}) {
        window->resize(shot);
        if (!QTest::qWaitFor([&] { return window->size() == shot; }))
            return false;
        QCoreApplication::processEvents();
        if (focused && !focused->hasFocus())
            focused->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        if (!window->grab().save(folder + QStringLiteral("/%1-%2.png").arg(name).arg(shot.width())))
            return false;
    }
    window->resize(size);
    const bool back = QTest::qWaitFor([&] { return window->size() == size; });
    QCoreApplication::processEvents();
    return back;
}

// The groups of buttons of which one is on, in pages of their own (a choice that rebuilds
// the window, the theme, is walked above and in themeByArrowsKeepsTheFocus).
void choiceGroups()
{
    QTest::newRow("variable scope") << QStringLiteral("env-editor") << QStringList{"env-scope-user", "env-scope-system"}
                                    << QStringLiteral("env-scope-system");
    QTest::newRow("file finder") << QStringLiteral("file-cleanup")
                                 << QStringList{"file-cleanup-large-mode", "file-cleanup-duplicate-mode"}
                                 << QStringLiteral("file-cleanup-duplicate-mode");
    QTest::newRow("startup category") << QStringLiteral("startup")
                                      << QStringList{"startup-tab-0", "startup-tab-1", "startup-tab-2", "startup-tab-3"}
                                      << QStringLiteral("startup-tab-2");
}

} // namespace

class TestKeyboardTraps : public QObject
{
    Q_OBJECT

    MainWindow *window = nullptr;

private slots:
    void initTestCase()
    {
        krtest::useDesktopFont();
        window = new MainWindow;
        window->resize(1320, 800);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // A case that shows a window of its own leaves the main window inactive. The cases of the
    // two looks close it for windows of their own.
    void init()
    {
        if (!window)
            return;
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void cleanupTestCase()
    {
        delete window;
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    // Turned off while it holds the focus, a button hands it to where the user goes on (the
    // outcome line), not to the destructive button next in the Tab order; the focus comes back
    // once the button is on again, unless the user has moved it meanwhile.
    void buttonTurnedOffKeepsThePlace()
    {
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *use = new QPushButton(QStringLiteral("回填"), &row);
        auto *clear = new QPushButton(QStringLiteral("清空"), &row);
        auto *outcome = new QLabel(QStringLiteral("结果"), &row);
        layout->addWidget(use);
        layout->addWidget(clear);
        layout->addWidget(outcome);
        row.show();
        row.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&row));
        use->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(use->hasFocus());
        setEnabledKeepingPlace(use, false, outcome);
        QCOMPARE(QApplication::focusWidget(), outcome);
        setEnabledKeepingPlace(use, true, outcome);
        returnFocus(outcome, use);
        QCOMPARE(QApplication::focusWidget(), use);
        // Tab goes on from the outcome line as from where it is drawn.
        setEnabledKeepingPlace(use, false, outcome);
        QTest::keyClick(outcome, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), clear);
        use->setEnabled(true);
        returnFocus(outcome, use);
        QCOMPARE(QApplication::focusWidget(), clear);
        // Without the focus, turning off moves nothing.
        setEnabledKeepingPlace(use, false, outcome);
        QCOMPARE(QApplication::focusWidget(), clear);
    }

    // Space on a startup entry's switch turns it off and on again: the cards are built anew from
    // the listing that follows, and the focus stays on that entry's switch, not on the page's
    // first control.
    void startupSwitchKeepsTheFocus()
    {
        KR_REQUIRE_STANDIN();
        standin::seedSampleMachine();
        const QString id = QStringLiteral("startup");
        window->activatePanel(id);
        QWidget *page = window->panel(id);
        QVERIFY(QMetaObject::invokeMethod(page, "onRefresh"));
        const auto sampleChat = [page]() -> ToggleSwitch * {
            for (auto *toggle : page->findChildren<ToggleSwitch *>(QStringLiteral("startupCardSwitch")))
                if (toggle->isVisible() && toggle->accessibleName().contains(QLatin1String("SampleChat")))
                    return toggle;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sampleChat() && sampleChat()->isEnabled(), 20000);
        for (const bool on : {false, true}) {
            ToggleSwitch *toggle = sampleChat();
            QCOMPARE(toggle->isChecked(), !on);
            toggle->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(toggle->hasFocus());
            QTest::keyClick(toggle, Qt::Key_Space);
            const QString said = on ? QStringLiteral("已禁用, 点击启用") : QStringLiteral("已启用, 点击禁用");
            QTRY_VERIFY_WITH_TIMEOUT(sampleChat() && !sampleChat()->accessibleName().endsWith(said), 20000);
            QCOMPARE(sampleChat()->isChecked(), on);
            QTRY_COMPARE(QApplication::focusWidget(), sampleChat());
        }
    }

    void netToolsKeepTheFocus_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("save hosts and flush") << QStringLiteral("nettools-save");
        QTest::newRow("preset ali") << QStringLiteral("nettools-dns-ali");
        QTest::newRow("preset tencent") << QStringLiteral("nettools-dns-tencent");
    }
    // Space on 保存并刷新 DNS or on a DNS preset: while the command runs the buttons are off and the
    // focus waits on the outcome line, neither in the hosts editor nor on the next button; then
    // it is back on the button pressed.
    void netToolsKeepTheFocus()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, button);
        SystemToolsService &tools = Singleton<SystemToolsService>::instance();
        tools.setInterfaceLister([] { return QStringList{QStringLiteral("以太网")}; });
        for (const QString &program : {QStringLiteral("C:\\Windows\\System32\\ipconfig.exe"),
                                       QStringLiteral("C:\\Windows\\System32\\netsh.exe")})
            QVERIFY(!standin::installProgram(program).isEmpty());
        standin::ProgramAnswer slow;
        slow.delayMs = 300;
        standin::setProgramAnswer(QStringLiteral("ipconfig.exe"), slow);
        standin::setProgramAnswer(QStringLiteral("netsh.exe"), slow);
        QDir().mkpath(QFileInfo(tools.hostsFilePath()).absolutePath());
        QFile hosts(tools.hostsFilePath());
        if (!hosts.exists()) {
            QVERIFY(hosts.open(QIODevice::WriteOnly));
            hosts.write("127.0.0.1 localhost\n");
            hosts.close();
        }
        const QString id = QStringLiteral("nettools");
        window->activatePanel(id);
        auto *page = qobject_cast<NetToolsPanel *>(window->panel(id));
        QVERIFY(page);
        QTRY_VERIFY(!page->isReadingHosts());
        page->reloadHosts();
        QTRY_VERIFY(!page->isReadingHosts());
        auto *pressed = page->findChild<QPushButton *>(button);
        QVERIFY(pressed && pressed->isEnabled());
        pressed->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pressed->hasFocus());
        QSignalSpy finished(page, &NetToolsPanel::actionFinished);
        QTest::keyClick(pressed, Qt::Key_Space);
        QVERIFY(page->isBusy());
        QVERIFY(!pressed->isEnabled());
        QCOMPARE(QApplication::focusWidget(), page->findChild<QLabel *>(QStringLiteral("nettools-status")));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(QApplication::focusWidget(), pressed);
        tools.setInterfaceLister(nullptr);
    }

    // On 暗色 (checked), Right checks 跟随系统: the pages are built anew after the key, and the
    // focus is on the new page's 跟随系统, checked, as a screen reader then hears it. Left goes
    // back the same way.
    void themeByArrowsKeepsTheFocus()
    {
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        const QString id = QStringLiteral("settings");
        window->activatePanel(id);
        QTRY_VERIFY(window->currentPanel()->findChild<QRadioButton *>(QStringLiteral("themeRadio1")));
        auto *dark = window->currentPanel()->findChild<QRadioButton *>(QStringLiteral("themeRadio1"));
        QTRY_VERIFY(dark->isChecked());
        dark->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(dark->hasFocus());
        const struct {
            Qt::Key key;
            const char *mode;
            const char *radio;
        } steps[] = {{Qt::Key_Right, "system", "themeRadio2"}, {Qt::Key_Left, "dark", "themeRadio1"}};
        for (const auto &step : steps) {
            QWidget *before = window->currentPanel();
            QTest::keyClick(QApplication::focusWidget(), step.key);
            QTRY_COMPARE(Singleton<SettingsService>::instance().themeMode(), QString::fromLatin1(step.mode));
            QTRY_VERIFY(window->currentPanel() != before);
            QWidget *page = window->currentPanel();
            QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
            QWidget *focused = QApplication::focusWidget();
            QCOMPARE(focused->objectName(), QString::fromLatin1(step.radio));
            QVERIFY(qobject_cast<QRadioButton *>(focused)->isChecked());
            QVERIFY(krtest::accessibleState(focused).checked);
        }
    }

    // A screen reader's toggle on a theme option returns before the pages are built anew; the
    // rebuild follows once the event loop runs, with the choice checked.
    void themeToggleReturnsAtOnce()
    {
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        const QString id = QStringLiteral("settings");
        window->activatePanel(id);
        QTRY_VERIFY(window->currentPanel()->findChild<QRadioButton *>(QStringLiteral("themeRadio1")));
        QWidget *before = window->currentPanel();
        auto *dark = before->findChild<QRadioButton *>(QStringLiteral("themeRadio1"));
        QSignalSpy changed(&Singleton<SettingsService>::instance(), &SettingsService::themeModeChanged);
        QVERIFY(krtest::toggleAccessibly(dark));
        QVERIFY(dark->isChecked());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(window->currentPanel(), before);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(Singleton<SettingsService>::instance().themeMode(), QStringLiteral("dark"));
        QTRY_VERIFY(window->currentPanel() != before);
        QVERIFY(window->currentPanel()->findChild<QRadioButton *>(QStringLiteral("themeRadio1"))->isChecked());
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    void everyPage_data()
    {
        QTest::addColumn<QString>("id");
        for (const PageEntry &entry : defaultPages())
            QTest::newRow(qPrintable(entry.ids.first())) << entry.ids.first();
    }

    // Every table and text field the page shows lets Tab and Shift+Tab leave it (with rows in
    // the table or not), and the keys type nothing.
    void everyPage()
    {
        QFETCH(QString, id);
        window->activatePanel(id);
        QCOMPARE(window->currentPanelId(), id);
        QWidget *page = window->panel(id);
        QVERIFY(page);
        QCoreApplication::processEvents();
        QStringList traps;
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !widget->isEnabled() || widget->focusPolicy() == Qt::NoFocus)
                continue;
            const bool table = qobject_cast<QAbstractItemView *>(widget) && !qobject_cast<QHeaderView *>(widget);
            const QString before = editableText(widget);
            if (!table && before.isNull())
                continue;
            if (keepsTab(widget)) {
                traps << describe(widget) + QStringLiteral(" keeps Tab");
                continue;
            }
            for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                widget->setFocus(Qt::TabFocusReason);
                if (!QTest::qWaitFor([widget] { return widget->hasFocus(); }, 2000)) {
                    traps << describe(widget) + QStringLiteral(" takes no focus");
                    break;
                }
                QTest::keyClick(widget, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                if (isInside(QApplication::focusWidget(), widget))
                    traps << describe(widget) + (key == Qt::Key_Tab ? QStringLiteral(" holds Tab")
                                                                    : QStringLiteral(" holds Shift+Tab"));
                if (editableText(widget) != before)
                    traps << describe(widget) + QStringLiteral(" typed a tab");
            }
        }
        if (!traps.isEmpty())
            QFAIL(qPrintable(traps.join(QStringLiteral("; "))));
    }

    void focusIsSeen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("control");
        const struct {
            const char *id;
            const char *control;
        } controls[] = {
            // Tables: the frame and the current row.
            {"processes", "process-table"},
            {"services", "service-table"},
            {"network", "network-table"},
            {"uninstaller", "uninstall-table"},
            {"oplog", "oplog-table"},
            {"env-editor", "env-table"},
            {"clipboard", "clipboard-table"},
            {"unlocker", "unlocker-table"},
            // Drop-down lists: the page's shared sheet and the application's.
            {"processes", "process-signature-filter"},
            {"network", "network-protocol"},
            {"uninstaller", "uninstall-advice-filter"},
            {"large-files", "large-min-size"},
            {"large-files", "large-advice-filter"},
            {"alerts", "alerts-type"},
            // Switches.
            {"tweaks", "class:kelvoranth::ToggleSwitch"},
            {"toolbox", "toolbox-keep-awake"},
            {"startup", "class:kelvoranth::ToggleSwitch"},
            {"settings", "autoStartSwitch"},
            // Link-like buttons and push buttons, outlined and filled.
            {"unlocker", "toggle-all"},
            {"unlocker", "chip-close"},
            {"env-editor", "env-add"},
            {"junk-clean", "junk-start"},
            // A check box.
            {"startup", "startup-suspicious"},
            // A table with no rows yet, and a read-only log.
            {"ports", "ports-table"},
            {"unlocker", "unlocker-log"},
            // A drop-down button (a tool button that opens its menu) with a service selected, the
            // tree and the AI button beside it, and the title bar's tool buttons.
            {"services", "service-start-type"},
            {"services", "service-dependencies"},
            {"services", "service-explain"},
            {"window", "settings-btn"},
            // Text fields: the shared search field's sheet and a page's own.
            {"startup", "startup-search"},
            {"ports", "ports-port"},
        };
        for (const bool dark : {false, true}) {
            for (const auto &control : controls)
                QTest::addRow("%s %s %s", dark ? "dark" : "light", control.id, control.control)
                    << dark << QString::fromLatin1(control.id) << QString::fromLatin1(control.control);
        }
    }

    // The focus shows on every kind of control, in both looks.
    void focusIsSeen()
    {
        QFETCH(bool, dark);
        QFETCH(QString, id);
        QFETCH(QString, control);
        MainWindow *shown = lookWindow(dark);
        QVERIFY(shown);
        QWidget *page = shown;
        if (id != QLatin1String("window")) {
            shown->activatePanel(id);
            QCOMPARE(shown->currentPanelId(), id);
            page = shown->panel(id);
        }
        // The service's own controls stand while one is selected.
        if (control.startsWith(QLatin1String("service-")))
            QVERIFY(selectAService(page));
        if (control == QLatin1String("chip-close") || control == QLatin1String("toggle-all")) {
            auto *unlocker = qobject_cast<UnlockerPanel *>(page);
            QVERIFY(unlocker);
            if (unlocker->targetPaths().isEmpty()) {
                QFile file(QDir::temp().filePath(QStringLiteral("kr-focus-seen.txt")));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.close();
                unlocker->onFilesDropped({file.fileName()});
            }
            // Enabled by rows to tick; its look alone is measured here.
            page->findChild<QToolButton *>(QStringLiteral("toggle-all"))->setEnabled(true);
        }
        QWidget *widget = nullptr;
        QTRY_VERIFY((widget = findControl(page, control)) && widget->isVisible() && widget->isEnabled());
        QVERIFY(focusShows(shown, widget));
    }

    void pagesInBothLooks_data()
    {
        QTest::addColumn<QString>("id");
        for (const PageEntry &entry : defaultPages())
            QTest::newRow(qPrintable(entry.ids.first())) << entry.ids.first();
    }

    // Every button of every page that empties, deletes or ends something says so to the
    // window, and no control of the page that is turned off while it has the focus passes it
    // on to such a button (nor off the page): the toolkit would pass it to the next in the Tab
    // order, for the next Space to press.
    void noControlTurnedOffPassesTheFocusToADestructiveButton_data() { pagesInBothLooks_data(); }
    void noControlTurnedOffPassesTheFocusToADestructiveButton()
    {
        QFETCH(QString, id);
        MainWindow *shown = lookWindow(false);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        shown->activatePanel(id);
        QWidget *page = shown->panel(id);
        QVERIFY(page);
        QCoreApplication::processEvents();
        QStringList faults;
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            if (soundsDestructive(button) && !isDestructive(button))
                faults << describe(button) + QStringLiteral(" \"%1\" not marked destructive").arg(button->text());
        }
        const QList<QWidget *> stops = krtest::focusStops(shown);
        for (QWidget *stop : stops) {
            if (!page->isAncestorOf(stop) || isDestructive(stop) || !krtest::isFocusStop(stop))
                continue;
            stop->setFocus(Qt::TabFocusReason);
            if (!QTest::qWaitFor([stop] { return stop->hasFocus(); }, 2000)) {
                faults << describe(stop) + QStringLiteral(" takes no focus");
                continue;
            }
            // Another control of the page that changes nothing, for the focus to stay on the page.
            const bool another = std::any_of(stops.cbegin(), stops.cend(), [&](QWidget *other) {
                return other != stop && page->isAncestorOf(other) && !isDestructive(other) &&
                       krtest::isFocusStop(other);
            });
            stop->setEnabled(false);
            QWidget *now = QApplication::focusWidget();
            if (now && isDestructive(now))
                faults << describe(stop) + QStringLiteral(" passed the focus to ") + describe(now);
            else if (another && (!now || !page->isAncestorOf(now)))
                faults << describe(stop) + QStringLiteral(" passed the focus off the page");
            stop->setEnabled(true);
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QStringLiteral("; "))));
    }

    void groupEnteredOnItsChoice_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("chosen");
        // In the dark look the theme choice's checked option is 暗色, the second.
        QTest::newRow("theme") << QStringLiteral("settings") << QStringList{"themeRadio0", "themeRadio1", "themeRadio2"}
                               << QString();
        choiceGroups();
    }

    // Tab and Shift+Tab enter a group of which one button is on at the one that is on (as a
    // screen reader checked it, or as the look was chosen before the page was built), not at
    // the group's first button.
    void groupEnteredOnItsChoice()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, buttons);
        QFETCH(QString, chosen);
        MainWindow *shown = lookWindow(true);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        shown->activatePanel(id);
        QWidget *page = shown->panel(id);
        QList<QAbstractButton *> group;
        for (const QString &name : std::as_const(buttons)) {
            auto *button = page->findChild<QAbstractButton *>(name);
            QVERIFY2(button, qPrintable(name));
            group << button;
        }
        if (!chosen.isEmpty())
            QVERIFY(krtest::toggleAccessibly(page->findChild<QAbstractButton *>(chosen)));
        const auto checked = [&]() -> QAbstractButton * {
            for (QAbstractButton *button : std::as_const(group))
                if (button->isChecked())
                    return button;
            return nullptr;
        };
        QTRY_VERIFY(checked());
        QAbstractButton *on = checked();
        QVERIFY(on != group.first());
        const auto isMember = [&](QWidget *widget) {
            return std::find(group.cbegin(), group.cend(), widget) != group.cend();
        };
        // The stops just before and just after the group, in the Tab order.
        QWidget *before = group.first();
        do
            before = before->previousInFocusChain();
        while (before != group.first() && (isMember(before) || !krtest::isFocusStop(before)));
        QWidget *after = group.last();
        do
            after = after->nextInFocusChain();
        while (after != group.last() && (isMember(after) || !krtest::isFocusStop(after)));
        for (const auto &[from, key] : {std::pair{before, Qt::Key_Tab}, std::pair{after, Qt::Key_Backtab}}) {
            from->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(from->hasFocus());
            QTest::keyClick(from, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QCOMPARE(QApplication::focusWidget(), on);
        }
        // On to the next stop after the group, not to another of its buttons.
        QTest::keyClick(on, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
    }

    void arrowsMoveAlongTheGroup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("chosen");
        choiceGroups();
    }

    // From the button that is on, the arrow keys move the focus and the choice along the group,
    // as between radio buttons: to the next with Right, back with Left.
    void arrowsMoveAlongTheGroup()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, buttons);
        QFETCH(QString, chosen);
        MainWindow *shown = lookWindow(false);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        shown->activatePanel(id);
        QWidget *page = shown->panel(id);
        const int at = buttons.indexOf(chosen);
        QVERIFY(at > 0);
        auto *on = page->findChild<QAbstractButton *>(chosen);
        QVERIFY(on);
        QVERIFY(krtest::toggleAccessibly(on));
        QTRY_VERIFY(on->isChecked());
        on->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(on->hasFocus());
        for (const auto &[key, to] : {std::pair{Qt::Key_Left, at - 1}, std::pair{Qt::Key_Right, at}}) {
            auto *next = page->findChild<QAbstractButton *>(buttons.at(to));
            QTest::keyClick(QApplication::focusWidget(), key);
            QTRY_COMPARE(QApplication::focusWidget(), next);
            QTRY_VERIFY(next->isChecked());
        }
    }

    void unlockerActionLeavesTheFocusSeen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("action");
        for (const bool dark : {false, true}) {
            for (const char *action : {"kill", "delete", "delete held"})
                QTest::addRow("%s %s", dark ? "dark" : "light", action) << dark << QString::fromLatin1(action);
        }
    }

    // 结束进程(强制) or 重启后删除, by the keyboard, answered 是: while the action runs the focus
    // waits in the log, which shows it; afterwards it stays there while the button is off (the
    // holder ended, the file gone) and goes back to the button once the listing that follows
    // turns it on again (a file another program holds, listed again with its holder). Wherever
    // it is, it is seen, and it is on no button the action did not press. With KR_FOCUS_SHOTS
    // naming a folder, the window after the action is pictured at both sizes.
    void unlockerActionLeavesTheFocusSeen()
    {
        QFETCH(bool, dark);
        QFETCH(QString, action);
        if (action == QLatin1String("kill"))
            KR_SKIP_UNDER_WINE("the Restart Manager lists no holders of a file");
        else
            KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        // A folder the user's programs can change: a held file there cannot be marked.
        const QString folder = dir.filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        const QString path = folder + QStringLiteral("/held.txt");
        QProcess holder;
        if (action != QLatin1String("delete")) {
            holder.start(krtest::helperProgram(), {QStringLiteral("hold-file"), path});
            QVERIFY(holder.waitForStarted(30000) && holder.waitForReadyRead(30000));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const bool held = action == QLatin1String("delete held");
        if (held)
            standin::holdWithoutDeleteSharing(path, true);
        const auto release = qScopeGuard([&] {
            if (held)
                standin::holdWithoutDeleteSharing(path, false);
            holder.kill();
            holder.waitForFinished(30000);
        });

        MainWindow *shown = lookWindow(dark);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        shown->activatePanel(QStringLiteral("unlocker"));
        auto *page = qobject_cast<UnlockerPanel *>(shown->panel(QStringLiteral("unlocker")));
        QVERIFY(page);
        page->onFilesDropped({path});
        auto *button = page->findChild<QPushButton *>(action == QLatin1String("kill")
                                                          ? QStringLiteral("unlocker-kill")
                                                          : QStringLiteral("unlocker-delete-on-reboot"));
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && !page->isBusy(), 20000);
        if (action != QLatin1String("delete"))
            QTRY_COMPARE(page->processModel()->rowCount(), 1);
        auto *log = page->findChild<QTextEdit *>(QStringLiteral("unlocker-log"));
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QSignalSpy finished(page, &UnlockerPanel::actionFinished);
        krtest::answerMessageBox(QMessageBox::Yes);
        QTest::keyClick(button, Qt::Key_Space);
        // The action runs: the button is off, the focus waits in the log.
        QVERIFY(!button->isEnabled());
        QCOMPARE(shown->focusWidget(), log);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        // The message box has closed: the window is the active one again (the offscreen
        // platform leaves that to the program).
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        // The listing that follows the action is in.
        QWidget *expected = log;
        if (action == QLatin1String("kill")) {
            QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, 30000);
            QTRY_COMPARE(page->processModel()->rowCount(), 0);
        } else if (held) {
            QTRY_COMPARE(page->processModel()->rowCount(), 1);
            QTRY_VERIFY(button->isEnabled());
            expected = button;
        } else {
            QTRY_VERIFY(page->targetPaths().isEmpty());
        }
        QTRY_COMPARE(shown->focusWidget(), expected);
        QVERIFY(expected == button || !isDestructive(shown->focusWidget()));
        QVERIFY(saveShots(shown,
                          QStringLiteral("unlocker-%1-%2")
                              .arg(QString(action).replace(QLatin1Char(' '), QLatin1Char('-')),
                                   QLatin1String(dark ? "dark" : "light")),
                          QSize(1320, 800)));
        QVERIFY(focusShows(shown, expected));
    }

    void undoLeavesTheFocusSeen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // 操作记录: the table, Down to the record, Shift+Tab to 撤销选中操作, Space, 是. The undo
    // button turns itself off (the record is undone): the focus stays on the record in the
    // table, where it is seen, not on 清空记录 beside the button. With KR_FOCUS_SHOTS naming a
    // folder, the window after the undo is pictured at both sizes.
    void undoLeavesTheFocusSeen()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, dark);
        MainWindow *shown = lookWindow(dark);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        // A Run entry switched off, journalled with its undo; a record without one above it.
        QVERIFY(seedRunEntry());
        QVERIFY(Singleton<StartupService>::instance()
                    .setEnabled(StartupSource::CurrentUser, QStringLiteral("SampleChat"), false)
                    .ok);
        OperationRecord record;
        record.category = QStringLiteral("启动项");
        record.action = QStringLiteral("禁用");
        record.target = QStringLiteral("SampleChat");
        record.source = QStringLiteral("GUI");
        UndoAction::startup(StartupSource::CurrentUser, QStringLiteral("SampleChat"), true).applyTo(record);
        OperationLogService &journal = Singleton<OperationLogService>::instance();
        journal.record(record);
        journal.record(QStringLiteral("服务"), QStringLiteral("启动服务"), QStringLiteral("BITS"), true, QString(),
                       QStringLiteral("GUI"));

        shown->activatePanel(QStringLiteral("oplog"));
        QWidget *page = shown->panel(QStringLiteral("oplog"));
        auto *table = page->findChild<QAbstractItemView *>(QStringLiteral("oplog-table"));
        auto *undo = page->findChild<QPushButton *>(QStringLiteral("oplog-undo"));
        auto *clear = page->findChild<QPushButton *>(QStringLiteral("oplog-clear"));
        auto *model = qobject_cast<OperationLogModel *>(table->model());
        QVERIFY(table && undo && clear && model);
        QTRY_VERIFY(model->rowCount() >= 2 && model->at(1).undoTargetId == record.undoTargetId && model->offersUndo(1));
        table->clearSelection();
        table->selectionModel()->clearCurrentIndex();
        table->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(table->hasFocus());
        QTest::keyClick(table, Qt::Key_Down);
        QTRY_VERIFY(undo->isEnabled());
        for (int presses = 0; presses < 5 && QApplication::focusWidget() != undo; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), undo);
        krtest::answerMessageBox(QMessageBox::Yes);
        QTest::keyClick(undo, Qt::Key_Space);
        // The undo's own record on top, the undone one below it.
        QTRY_VERIFY(model->at(2).undone);
        QTRY_VERIFY(!undo->isEnabled());
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        QWidget *focused = shown->focusWidget();
        QVERIFY(focused != clear);
        QVERIFY(!isDestructive(focused));
        QCOMPARE(focused, table);
        QVERIFY(saveShots(shown, QStringLiteral("oplog-undo-%1").arg(QLatin1String(dark ? "dark" : "light")),
                          QSize(1320, 800)));
        QVERIFY(focusShows(shown, table));
        QCOMPARE(QApplication::focusWidget(), table);
    }

    void aRemovedEntryHandsTheFocusOn_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // 启动项管理: an entry removed from the Run key behind the page's back, then Space on its
    // switch, still shown. The page writes nothing and says so; the listing that follows has no
    // card for it, and the focus goes to the switch of the card now at its place, where it is
    // seen and named, not to the cards' host (no stop, no name). Tab goes on from there to that
    // card's 详情. With KR_FOCUS_SHOTS naming a folder, the window is pictured at both sizes.
    void aRemovedEntryHandsTheFocusOn()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, dark);
        MainWindow *shown = lookWindow(dark);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        for (const wchar_t *name : {L"SampleChat", L"SampleCloudSync", L"SampleUpdater"})
            QVERIFY(seedRunEntry(name));
        shown->activatePanel(QStringLiteral("startup"));
        QWidget *page = shown->panel(QStringLiteral("startup"));
        QVERIFY(QMetaObject::invokeMethod(page, "onRefresh"));
        // The switches shown, in the order Tab visits them, and the entry each is for.
        const auto switches = [shown, page] {
            QList<QPair<QWidget *, QString>> found;
            for (QWidget *stop : krtest::focusStops(shown)) {
                if (!page->isAncestorOf(stop) || stop->objectName() != QLatin1String("startupCardSwitch"))
                    continue;
                auto *name = stop->parentWidget()->findChild<QLabel *>(QStringLiteral("startupCardName"));
                found.append({stop, name ? name->text() : QString()});
            }
            return found;
        };
        const auto placeOf = [&switches](const QString &entry) {
            const auto found = switches();
            for (int place = 0; place < found.size(); ++place)
                if (found.at(place).second == entry)
                    return place;
            return -1;
        };
        const QString gone = QStringLiteral("SampleCloudSync");
        QTRY_VERIFY_WITH_TIMEOUT(placeOf(gone) >= 0 && placeOf(QStringLiteral("SampleUpdater")) >= 0, 20000);
        const int place = placeOf(gone);
        QList<QPair<QWidget *, QString>> before = switches();
        // The entry that comes to its place: the next one, or the one before it when it was last.
        const QString heir = before.at(place + 1 < before.size() ? place + 1 : place - 1).second;
        auto *toggle = qobject_cast<ToggleSwitch *>(before.at(place).first);
        QVERIFY(toggle && toggle->isEnabled());
        toggle->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(toggle->hasFocus());

        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                               KEY_SET_VALUE, &key),
                 LSTATUS(ERROR_SUCCESS));
        const LSTATUS deleted = RegDeleteValueW(key, L"SampleCloudSync");
        RegCloseKey(key);
        QCOMPARE(deleted, LSTATUS(ERROR_SUCCESS));
        QTest::keyClick(toggle, Qt::Key_Space);

        auto *status = page->findChild<QLabel *>(QStringLiteral("startup-status"));
        const QString said = QStringLiteral("启动项「SampleCloudSync」已不存在,本次未做修改");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().remove(QChar(0x2068)).remove(QChar(0x2069)) == said &&
                                     placeOf(gone) < 0 && placeOf(heir) >= 0,
                                 20000);
        QTRY_VERIFY(krtest::isFocusStop(shown->focusWidget()));
        QWidget *focused = shown->focusWidget();
        QVERIFY2(page->isAncestorOf(focused), qPrintable(describe(focused)));
        QCOMPARE(focused->objectName(), QStringLiteral("startupCardSwitch"));
        QVERIFY(!focused->accessibleName().isEmpty());
        QCOMPARE(switches().at(placeOf(heir)).first, focused);
        QVERIFY(saveShots(shown, QStringLiteral("startup-removed-entry-%1").arg(QLatin1String(dark ? "dark" : "light")),
                          QSize(1320, 800)));
        QVERIFY(focusShows(shown, focused));
        QTest::keyClick(focused, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("startupCardDetails"));
        QCOMPARE(QApplication::focusWidget()->parentWidget(), focused->parentWidget());
    }

    // 服务管理 with a service selected and the focus on 启动类型 or in the dependency tree,
    // pictured at both sizes in both looks where KR_FOCUS_SHOTS names a folder (the focus ring
    // itself is measured by focusIsSeen).
    void serviceFocusShots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        for (const bool dark : {false, true}) {
            const char *look = dark ? "dark" : "light";
            QTest::addRow("start type %s", look)
                << dark << QStringLiteral("service-start-type") << QStringLiteral("services-start-type-%1").arg(look);
            QTest::addRow("dependencies %s", look)
                << dark << QStringLiteral("service-dependencies") << QStringLiteral("services-tree-%1").arg(look);
        }
    }
    void serviceFocusShots()
    {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        QFETCH(QString, name);
        if (shotFolder().isEmpty())
            QSKIP("no folder named for pictures");
        MainWindow *shown = lookWindow(dark);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        shown->activatePanel(QStringLiteral("services"));
        QWidget *page = shown->panel(QStringLiteral("services"));
        QVERIFY(selectAService(page));
        auto *focused = page->findChild<QWidget *>(control);
        QVERIFY(focused);
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        QVERIFY(saveShots(shown, name, QSize(1320, 800)));
    }

    void tabFollowsWhatIsSeen_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("size");
        for (const PageEntry &entry : defaultPages()) {
            for (const QSize size : {QSize(1120, 760), QSize(1920, 1080)})
                QTest::addRow("%s %dx%d", qPrintable(entry.ids.first()), size.width(), size.height())
                    << entry.ids.first() << size;
        }
    }

    // Tab walks a page as it is read: top to bottom, and along a line left to right. A stop may
    // sit beside the one before it (a side pane next to a table goes after the table) but never
    // clearly above it, nor on the same line to its left. Startup's cards are listed first, so
    // its cards are walked too.
    void tabFollowsWhatIsSeen()
    {
        QFETCH(QString, id);
        QFETCH(QSize, size);
        MainWindow *shown = lookWindow(false);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        shown->resize(size);
        QTRY_COMPARE(shown->size(), size);
        shown->activatePanel(id);
        QWidget *page = shown->panel(id);
        QVERIFY(page);
        if (id == QLatin1String("startup")) {
            // Its cards, which this row is for, are listed as the other startup card tests list
            // them: from the stand-in's machine.
            KR_REQUIRE_STANDIN();
            QVERIFY(seedRunEntry(L"SampleChat"));
            // Listed again, so the entry is there whether or not the first listing had read the
            // key before it was written.
            QMetaObject::invokeMethod(page, "onRefresh");
            QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>(QStringLiteral("startupCardSwitch")), 20000);
        }
        QCoreApplication::processEvents();
        // Lines of text differ by a few pixels in height; a line is where the centres lie this close.
        constexpr int kSameLine = 8;
        QStringList faults;
        QWidget *previous = nullptr;
        QRect previousBox;
        QRect previousSeen;
        QAbstractScrollArea *previousList = nullptr;
        for (QWidget *stop : krtest::focusStops(shown)) {
            if (!page->isAncestorOf(stop))
                continue;
            const QRect box(stop->mapTo(shown, QPoint(0, 0)), stop->size());
            // A stop scrolled out of its list is seen where the list ends (or begins), the
            // list's rows going on there; within the list the rows are read as laid out.
            QAbstractScrollArea *list = nullptr;
            QRect seen = box;
            for (QWidget *up = stop->parentWidget(); up && up != page && !list; up = up->parentWidget()) {
                auto *area = qobject_cast<QAbstractScrollArea *>(up);
                if (!area || !area->viewport()->isAncestorOf(stop))
                    continue;
                list = area;
                const QRect view(area->viewport()->mapTo(shown, QPoint(0, 0)), area->viewport()->size());
                if (seen.top() > view.bottom())
                    seen.moveBottom(view.bottom());
                else if (seen.bottom() < view.top())
                    seen.moveTop(view.top());
            }
            if (previous) {
                const bool sameList = list && list == previousList;
                const QRect &from = sameList ? previousBox : previousSeen;
                const QRect &to = sameList ? box : seen;
                const bool above = to.bottom() < from.top();
                const bool sameLine = qAbs(to.center().y() - from.center().y()) <= kSameLine;
                const bool toTheLeft = to.right() < from.left();
                if (above || (sameLine && toTheLeft))
                    faults << QStringLiteral("%1 (%2,%3) after %4 (%5,%6)")
                                  .arg(describe(stop))
                                  .arg(to.x())
                                  .arg(to.y())
                                  .arg(describe(previous))
                                  .arg(from.x())
                                  .arg(from.y());
            }
            previous = stop;
            previousBox = box;
            previousSeen = seen;
            previousList = list;
        }
        shown->resize(1320, 800);
        QTRY_COMPARE(shown->size(), QSize(1320, 800));
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QStringLiteral("; "))));
    }

private:
    // A startup entry with its switch, through the registry functions themselves: the
    // stand-in's registry here, the test's own prefix under Wine.
    static bool seedRunEntry(const wchar_t *name = L"SampleChat")
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        static const wchar_t command[] = L"C:\\Windows\\notepad.exe";
        const LSTATUS set =
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(command), DWORD(sizeof command));
        RegCloseKey(key);
        return set == ERROR_SUCCESS;
    }

    // Selects a service whose start type the page lets the user change (of the sample machine's,
    // on the stand-in); false when none is listed.
    static bool selectAService(QWidget *page)
    {
        auto *table = page->findChild<QAbstractItemView *>(QStringLiteral("service-table"));
        auto *type = page->findChild<QWidget *>(QStringLiteral("service-start-type"));
        if (!table || !type)
            return false;
        if (table->model()->rowCount() == 0) {
            standin::seedSampleMachine();
            QMetaObject::invokeMethod(page, "onRefresh");
        }
        if (!QTest::qWaitFor([table] { return table->model()->rowCount() > 0; }, 20000))
            return false;
        for (int row = 0; row < table->model()->rowCount() && !type->isEnabled(); ++row)
            table->selectionModel()->setCurrentIndex(table->model()->index(row, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return type->isEnabled();
    }

    // One window per look, built in it: a page takes the colours of the look it was built in.
    MainWindow *lookWindow(bool dark)
    {
        std::unique_ptr<MainWindow> &built = lookWindows[dark ? 1 : 0];
        if (!built) {
            // Something in every table and list: a journal entry, and a startup entry with its
            // switch.
            if (Singleton<OperationLogService>::instance().records().isEmpty())
                Singleton<OperationLogService>::instance().record(QStringLiteral("服务"), QStringLiteral("启动服务"),
                                                                  QStringLiteral("BITS"), true, QString(),
                                                                  QStringLiteral("user"));
            if (!seedRunEntry())
                return nullptr;
            // One window of the program at a time.
            delete std::exchange(window, nullptr);
            lookWindows[0].reset();
            lookWindows[1].reset();
            Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"));
            theme::applyToApplication();
            built = std::make_unique<MainWindow>();
            built->resize(1320, 800);
            built->show();
            built->activateWindow();
            if (!QTest::qWaitForWindowActive(built.get()))
                return nullptr;
        }
        return built.get();
    }

    std::unique_ptr<MainWindow> lookWindows[2];
};

QTEST_MAIN(TestKeyboardTraps)
#include "tst_keyboardtraps.moc"
