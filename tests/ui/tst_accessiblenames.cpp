// Every visible, enabled control of every page, and of the window around the pages, has a
// name a screen reader can read: Narrator reads it through UI Automation on Windows, Orca
// through AT-SPI on Linux, and both ask the toolkit's accessibility interface for it. Tables
// and lists are named too, and so is every column header and every cell shown, in words.
// Every stop of the Tab key is named (the window's and the dialogs'), no two stops side by side
// say the same, and a widget that paints what it shows (a count, a chart) is no unnamed object
// in the accessible tree.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "accessibledriver.h"
#include "ai/aiprofileservice.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "pagedriver.h"
#include "ui/panels/settings/profileeditdialog.h"
#include "ui/panels/unlocker/unlockerpanel.h"
#include "ui/shell/commandbar.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/shell/sidebar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;

namespace {

bool isControl(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    // Parts of a composite control are named through it: the line edit of a combo or spin box,
    // the scroll arrows of a tab bar.
    if (parent && (qobject_cast<const QComboBox *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent) ||
                   qobject_cast<const QTabBar *>(parent)))
        return false;
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
           qobject_cast<const QAbstractSlider *>(widget) || qobject_cast<const QTabBar *>(widget);
}

QString describe(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    if (const QWidget *parent = widget->parentWidget())
        name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className()) +
                (parent->objectName().isEmpty() ? QString() : QLatin1Char('#') + parent->objectName());
    return name;
}

// The controls under `root` a screen reader would announce without a name.
QStringList unnamedControls(QWidget *root)
{
    QStringList unnamed;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || !widget->isEnabled() || !isControl(widget))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << describe(widget);
            continue;
        }
        // A tab bar's tabs are announced one by one.
        if (qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < iface->childCount(); ++i) {
                QAccessibleInterface *tab = iface->child(i);
                if (tab && tab->role() == QAccessible::PageTab && tab->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << describe(widget) + QStringLiteral(" tab %1").arg(i);
            }
        }
    }
    return unnamed;
}

// A name made only of symbols ("●", "—", "✓") is read out as the symbol's name.
bool saysNothing(const QString &name)
{
    const QString trimmed = name.trimmed();
    return std::none_of(trimmed.cbegin(), trimmed.cend(), [](QChar ch) { return ch.isLetterOrNumber(); });
}

// The tables and lists under `root` without a name, their headers without one in words, and
// the cells of their first rows that show a bare symbol.
QStringList unnamedTableParts(QWidget *root)
{
    constexpr int kRowsLookedAt = 5;
    QStringList unnamed;
    QList<QAbstractItemView *> views = root->findChildren<QAbstractItemView *>();
    if (auto *self = qobject_cast<QAbstractItemView *>(root))
        views.prepend(self);
    for (QAbstractItemView *view : views) {
        // Header views are read through their table.
        if (!view->isVisible() || !view->isEnabled() || !view->model() || qobject_cast<QHeaderView *>(view))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(view);
        if (!iface)
            continue;
        // The accessible table lists the cells of a hidden header too; a screen reader reads
        // only what is shown.
        bool columnHeaders = false;
        bool rowHeaders = false;
        if (auto *table = qobject_cast<QTableView *>(view)) {
            columnHeaders = table->horizontalHeader()->isVisible();
            rowHeaders = table->verticalHeader()->isVisible();
        } else if (auto *tree = qobject_cast<QTreeView *>(view)) {
            columnHeaders = !tree->isHeaderHidden();
        }
        int columnHeader = 0;
        // Children come row by row, the header first.
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            if (!child)
                continue;
            const QAccessible::Role role = child->role();
            const QString name = child->text(QAccessible::Name);
            if ((role == QAccessible::ColumnHeader && columnHeaders) ||
                (role == QAccessible::RowHeader && rowHeaders)) {
                if (saysNothing(name))
                    unnamed << describe(view) + QStringLiteral(" header %1 \"%2\"").arg(columnHeader).arg(name);
            }
            if (role == QAccessible::ColumnHeader)
                ++columnHeader;
            QAccessibleTableCellInterface *cell = child->tableCellInterface();
            if (!cell)
                continue;
            if (cell->rowIndex() >= kRowsLookedAt)
                break;
            if (!name.trimmed().isEmpty() && saysNothing(name))
                unnamed << describe(view) + QStringLiteral(" cell %1,%2 \"%3\"")
                                                .arg(cell->rowIndex())
                                                .arg(cell->columnIndex())
                                                .arg(name);
        }
    }
    return unnamed;
}

// The stops of the Tab key under `root` that a screen reader announces without a name. A combo
// box without one is announced by the item it shows, which says nothing of what it chooses; an
// editable one is announced by its text field, which needs the name as well.
QStringList unnamedFocusStops(QWidget *root)
{
    QStringList unnamed;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (!krtest::isFocusStop(widget))
            continue;
        const QString name = krtest::accessibleName(widget).trimmed();
        auto *combo = qobject_cast<QComboBox *>(widget);
        if (name.isEmpty() || (combo && widget->accessibleName().isEmpty()))
            unnamed << describe(widget);
        else if (combo && combo->lineEdit() && krtest::accessibleName(combo->lineEdit()).trimmed().isEmpty())
            unnamed << describe(combo->lineEdit());
    }
    return unnamed;
}

// Two stops of the Tab key one after the other in the same row that a screen reader names
// alike: the user cannot tell them apart, or they are one control twice.
QStringList repeatedStops(QWidget *window)
{
    QStringList repeated;
    const QList<QWidget *> stops = krtest::focusStops(window);
    for (int i = 1; i < stops.size(); ++i) {
        QWidget *before = stops.at(i - 1);
        QWidget *stop = stops.at(i);
        const QString name = krtest::accessibleName(stop).trimmed();
        if (!name.isEmpty() && before->parentWidget() == stop->parentWidget() &&
            krtest::accessibleName(before).trimmed() == name)
            repeated << describe(stop) + QStringLiteral(" \"%1\"").arg(name);
    }
    return repeated;
}

// Widgets of ours that paint what they show themselves (a count, a chart, a state) and stand in
// the accessible tree as unnamed objects: a screen reader meets an empty "filler" there.
QStringList unnamedDisplays(QWidget *root)
{
    QStringList unnamed;
    for (QObject *object : krtest::accessibleTreeObjects(root)) {
        QAccessibleInterface *iface = krtest::accessibleOf(object);
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || !widget->isVisible() || !iface || iface->childCount() > 0 ||
            iface->role() != QAccessible::Client)
            continue;
        // The toolkit's own plain widgets hold a place or a layout; ours draw something.
        if (QByteArray(widget->metaObject()->className()).startsWith("kelvoranth::") &&
            iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(widget);
    }
    return unnamed;
}

QStringList faultsUnder(QWidget *root)
{
    QStringList faults = unnamedControls(root) + unnamedTableParts(root) + unnamedFocusStops(root) +
                         unnamedDisplays(root) + (root->isWindow() ? repeatedStops(root) : QStringList());
    faults.removeDuplicates();
    return faults;
}

} // namespace

class TestAccessibleNames : public QObject
{
    Q_OBJECT

    // With a model set up, the AI page shows its conversation (with the model switch and the
    // list of conversations) instead of the invitation to set one up.
    static bool useAiModel(bool configured)
    {
        AiProfileService &profiles = Singleton<AiProfileService>::instance();
        if (!configured) {
            profiles.clearActiveProfile();
            return true;
        }
        AiProfile profile;
        profile.name = QStringLiteral("测试");
        profile.apiStyle = static_cast<int>(AiApiStyle::Anthropic);
        profile.baseUrl = QStringLiteral("http://127.0.0.1:9");
        profile.apiKey = QStringLiteral("sk-test");
        profile.model = QStringLiteral("fake-model");
        return profiles.setActiveProfile(profiles.upsertProfile(profile));
    }

private slots:
    void initTestCase()
    {
        // The window as the program shows it (the update badge shows the version).
        applyApplicationIdentity();
        krtest::useDesktopFont();
    }

    void everyPage_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("aiConfigured");
        for (const PageEntry &entry : defaultPages())
            QTest::newRow(qPrintable(entry.ids.first())) << entry.ids.first() << false;
        // The conversation view instead of the invitation to set up a model.
        QTest::newRow("ai-chat with a model") << QStringLiteral("ai-chat") << true;
    }

    // The page with the window around it: title-bar buttons, sidebar, search box.
    void everyPage()
    {
        QFETCH(QString, id);
        QFETCH(bool, aiConfigured);
        QVERIFY(useAiModel(aiConfigured));
        MainWindow window;
        window.resize(1320, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activatePanel(id);
        QCOMPARE(window.currentPanelId(), id);
        QCoreApplication::processEvents();
        const QStringList unnamed = faultsUnder(&window);
        if (!unnamed.isEmpty())
            QFAIL(qPrintable(QStringLiteral("controls without an accessible name: ") +
                             unnamed.join(QStringLiteral("; "))));
    }

    // The program's dialogs, each as it first opens.
    void everyDialog_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const char *dialog : {"consent", "command bar", "new AI profile", "environment variable"})
            QTest::newRow(dialog) << QString::fromLatin1(dialog);
    }
    void everyDialog()
    {
        QFETCH(QString, dialog);
        QStringList unnamed;
        const auto check = [&unnamed](QDialog *shown) {
            QVERIFY(QTest::qWaitForWindowExposed(shown));
            QCoreApplication::processEvents();
            unnamed = faultsUnder(shown);
        };
        if (dialog == QLatin1String("consent")) {
            consent::Request request;
            request.action = QStringLiteral("kill_process");
            request.title = QStringLiteral("结束进程");
            request.summary = QStringLiteral("AI 请求结束进程 notepad.exe (PID 4242)");
            for (int i = 0; i < 40; ++i)
                request.detail += QStringLiteral("C:\\Windows\\System32\\notepad.exe 第 %1 行\n").arg(i);
            request.reason = QStringLiteral("它占满了 CPU");
            ConsentDialog consent(request);
            consent.show();
            check(&consent);
        } else if (dialog == QLatin1String("command bar")) {
            CommandBar bar;
            bar.show();
            check(&bar);
        } else if (dialog == QLatin1String("new AI profile")) {
            ProfileEditDialog profile{QString()};
            profile.show();

            check(&profile);
        } else {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.activatePanel(QStringLiteral("env-editor"));
            // Whether the timer that answered is gone yet when the dialog's loop ends depends on
            // the platform: what it saw is told by a flag of its own.
            bool seen = false;
            const QPointer<QTimer> answer = krtest::whenModal<QDialog>([&check, &seen](QDialog *shown) {
                seen = true;
                check(shown);
                shown->reject();
            });
            QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("env-add")), Qt::LeftButton);
            delete answer.data();
            QVERIFY2(seen, "新增 opened no dialog");
        }
        if (!unnamed.isEmpty())
            QFAIL(qPrintable(QStringLiteral("controls without an accessible name: ") +
                             unnamed.join(QStringLiteral("; "))));
    }

    // Pictures of the controls that take the keyboard focus with a frame of their own, focused,
    // in both looks and at the smallest and a large window size, when a folder is named for
    // them: KR_FOCUS_SHOTS=<folder>. "item:<page id>" is that page's sidebar item, "group:<title>"
    // a sidebar group's header; `checked` shows the control checked (a DNS preset in force).
    void focusShots_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<bool>("checked");
        QTest::newRow("unlocker") << QStringLiteral("unlocker") << QStringLiteral("dropzone") << false;
        QTest::newRow("file-cleanup") << QStringLiteral("file-cleanup") << QStringLiteral("file-cleanup-duplicate-mode")
                                      << false;
        QTest::newRow("env-editor") << QStringLiteral("env-editor") << QStringLiteral("env-scope-system") << false;
        QTest::newRow("sidebar-item") << QStringLiteral("startup") << QStringLiteral("item:startup") << false;
        QTest::newRow("sidebar-group") << QStringLiteral("startup") << QStringLiteral("group:文件") << false;
        QTest::newRow("startup") << QStringLiteral("startup") << QStringLiteral("startup-tab-0") << false;
        QTest::newRow("nettools") << QStringLiteral("nettools") << QStringLiteral("nettools-dns-ali") << true;
        QTest::newRow("settings") << QStringLiteral("settings") << QStringLiteral("themeRadio1") << false;
        QTest::newRow("title-bar-update") << QStringLiteral("unlocker") << QStringLiteral("update-badge") << false;
        QTest::newRow("title-bar-settings") << QStringLiteral("unlocker") << QStringLiteral("settings-btn") << false;
        QTest::newRow("title-bar-close") << QStringLiteral("unlocker") << QStringLiteral("close-btn") << false;
        QTest::newRow("table") << QStringLiteral("processes") << QStringLiteral("process-table") << false;
        QTest::newRow("combo") << QStringLiteral("processes") << QStringLiteral("process-signature-filter") << false;
        QTest::newRow("switch") << QStringLiteral("toolbox") << QStringLiteral("toolbox-keep-awake") << false;
        QTest::newRow("switch-on") << QStringLiteral("settings") << QStringLiteral("autoStartSwitch") << true;
        QTest::newRow("button") << QStringLiteral("junk-clean") << QStringLiteral("junk-start") << false;
        QTest::newRow("chip-remove") << QStringLiteral("unlocker") << QStringLiteral("chip-close") << false;
        QTest::newRow("toggle-all") << QStringLiteral("unlocker") << QStringLiteral("toggle-all") << false;
        QTest::newRow("check-box") << QStringLiteral("startup") << QStringLiteral("startup-suspicious") << false;
        QTest::newRow("text-button") << QStringLiteral("unlocker") << QStringLiteral("unlocker-clear-log") << false;
        QTest::newRow("read-only-log") << QStringLiteral("unlocker") << QStringLiteral("unlocker-log") << false;
        QTest::newRow("empty-table") << QStringLiteral("ports") << QStringLiteral("ports-table") << false;
    }
    void focusShots()
    {
        const QString folder = qEnvironmentVariable("KR_FOCUS_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_FOCUS_SHOTS to a folder to render the pictures");
        QFETCH(QString, id);
        QFETCH(QString, focused);
        QFETCH(bool, checked);
        for (const QSize size : {QSize(1120, 760), QSize(1920, 1080)}) {
            for (const char *look : {"light", "dark"}) {
                Singleton<SettingsService>::instance().setThemeMode(QString::fromLatin1(look));
                theme::applyToApplication();
                MainWindow window;
                window.resize(size);
                window.show();
                window.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&window));
                window.activatePanel(id);
                if (auto *unlocker = qobject_cast<UnlockerPanel *>(window.panel(id))) {
                    // A target, so that the chips and the table's header show.
                    QFile file(QDir::temp().filePath(QStringLiteral("报告.txt")));
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    file.close();
                    unlocker->onFilesDropped({file.fileName()});
                    window.findChild<QWidget *>(QStringLiteral("toggle-all"))->setEnabled(true);
                    QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("chip-close")) &&
                                window.findChild<QWidget *>(QStringLiteral("chip-close"))->isVisible());
                }
                QWidget *widget = nullptr;
                const QString key = focused.section(QLatin1Char(':'), 1);
                for (QToolButton *button : window.sidebar()->findChildren<QToolButton *>()) {
                    if ((focused.startsWith(QLatin1String("item:")) && button->property("panelId").toString() == key) ||
                        (focused.startsWith(QLatin1String("group:")) && button->text().trimmed() == key))
                        widget = button;
                }
                if (!widget)
                    widget = window.findChild<QWidget *>(focused);
                QVERIFY(widget);
                if (auto *button = qobject_cast<QAbstractButton *>(widget); checked && button) {
                    const QSignalBlocker quiet(button);
                    button->setChecked(true);
                }
                QTRY_VERIFY(widget->isEnabled());
                if (auto *view = qobject_cast<QAbstractItemView *>(widget);
                    view && !QByteArray(QTest::currentDataTag()).startsWith("empty"))
                    QTRY_VERIFY(view->model()->rowCount() > 0);
                widget->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(widget->hasFocus());
                QCoreApplication::processEvents();
                QVERIFY(window.grab().save(folder +
                                           QStringLiteral("/focus-%1-%2-%3x%4.png")
                                               .arg(QString::fromLatin1(QTest::currentDataTag()), QLatin1String(look))
                                               .arg(size.width())
                                               .arg(size.height())));
            }
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }

    // The consent dialog with its detail box focused (a long detail scrolls), in both looks.
    void consentFocusShots()
    {
        const QString folder = qEnvironmentVariable("KR_FOCUS_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_FOCUS_SHOTS to a folder to render the pictures");
        for (const char *look : {"light", "dark"}) {
            Singleton<SettingsService>::instance().setThemeMode(QString::fromLatin1(look));
            theme::applyToApplication();
            consent::Request request;
            request.action = QStringLiteral("kill_process");
            request.title = QStringLiteral("结束进程");
            request.summary = QStringLiteral("AI 请求结束进程 notepad.exe (PID 4242)");
            for (int i = 0; i < 40; ++i)
                request.detail += QStringLiteral("C:\\Windows\\System32\\notepad.exe 第 %1 行\n").arg(i);
            request.reason = QStringLiteral("它占满了 CPU");
            ConsentDialog dialog(request);
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            auto *detail = dialog.findChild<QWidget *>(QStringLiteral("consentDetailScroll"));
            QTRY_VERIFY(detail->focusPolicy() != Qt::NoFocus);
            detail->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(detail->hasFocus());
            QCoreApplication::processEvents();
            QVERIFY(dialog.grab().save(folder + QStringLiteral("/focus-consent-%1.png").arg(QLatin1String(look))));
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }

    void oneOfASetReadsAsRadioButtons_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("startup categories") << "startup"
                                            << "startup-tab-0"
                                            << "startup-tab-1";
        QTest::newRow("variable scopes") << "env-editor"
                                         << "env-scope-user"
                                         << "env-scope-system";
        QTest::newRow("file finders") << "file-cleanup"
                                      << "file-cleanup-large-mode"
                                      << "file-cleanup-duplicate-mode";
    }

    // Buttons of which one is on read as one choice of a set (radio buttons), the one on as
    // checked, not as check boxes that several could tick. A screen reader's Toggle and Press
    // move the choice, and neither takes it off the one that is on.
    void oneOfASetReadsAsRadioButtons()
    {
        QFETCH(QString, page);
        QFETCH(QString, first);
        QFETCH(QString, second);
        MainWindow window;
        window.resize(1320, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activatePanel(page);
        QWidget *shown = window.panel(page);
        QVERIFY(shown);
        auto *one = shown->findChild<QAbstractButton *>(first);
        auto *other = shown->findChild<QAbstractButton *>(second);
        QVERIFY(one && other);
        for (QAbstractButton *button : {one, other}) {
            QCOMPARE(krtest::accessibleOf(button)->role(), QAccessible::RadioButton);
            QVERIFY2(krtest::accessibleName(button).contains(button->text()), qPrintable(button->text()));
        }
        QVERIFY(krtest::accessibleState(one).checked);
        QVERIFY(!krtest::accessibleState(other).checked);
        QVERIFY(krtest::toggleAccessibly(other));
        QTRY_VERIFY(krtest::accessibleState(other).checked);
        QVERIFY(!krtest::accessibleState(one).checked);
        QVERIFY(krtest::pressAccessibly(other));
        QVERIFY(krtest::accessibleState(other).checked);
        QVERIFY(krtest::pressAccessibly(one));
        QTRY_VERIFY(krtest::accessibleState(one).checked);
        QVERIFY(!krtest::accessibleState(other).checked);
    }

    // The sidebar's items read as one choice of a set too: the page open is the one checked.
    void sidebarItemsReadAsRadioButtons()
    {
        MainWindow window;
        window.resize(1320, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activatePanel(QStringLiteral("startup"));
        QAbstractButton *startupItem = nullptr;
        QAbstractButton *processItem = nullptr;
        for (QToolButton *button : window.sidebar()->findChildren<QToolButton *>()) {
            if (button->property("panelId").toString() == QLatin1String("startup"))
                startupItem = button;
            if (button->property("panelId").toString() == QLatin1String("processes"))
                processItem = button;
        }
        QVERIFY(startupItem && processItem);
        for (QAbstractButton *button : {startupItem, processItem})
            QCOMPARE(krtest::accessibleOf(button)->role(), QAccessible::RadioButton);
        QVERIFY(krtest::accessibleState(startupItem).checked);
        QVERIFY(!krtest::accessibleState(processItem).checked);
        QVERIFY(krtest::pressAccessibly(processItem));
        QTRY_COMPARE(window.currentPanelId(), QStringLiteral("processes"));
        QVERIFY(krtest::accessibleState(processItem).checked);
        QVERIFY(!krtest::accessibleState(startupItem).checked);
    }

    void everyStopTakesTheFocusFromAScreenReader_data() { everyPage_data(); }

    // A screen reader moves the keyboard focus to a control through its SetFocus action (Orca's
    // focus request arrives as AT-SPI's grabFocus, which the toolkit turns into that action):
    // every stop of the Tab key on every page takes it so, drop-downs as well.
    void everyStopTakesTheFocusFromAScreenReader()
    {
        QFETCH(QString, id);
        QFETCH(bool, aiConfigured);
        QVERIFY(useAiModel(aiConfigured));
        MainWindow window;
        window.resize(1320, 800);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.activatePanel(id);
        QWidget *page = window.panel(id);
        QVERIFY(page);
        QCoreApplication::processEvents();
        QWidget *elsewhere = window.sidebar()->findChild<QLineEdit *>();
        QVERIFY(elsewhere);
        QStringList refused;
        for (QWidget *stop : krtest::focusStops(&window)) {
            if (!page->isAncestorOf(stop) || !krtest::isFocusStop(stop))
                continue;
            // The toolkit's own list (the AI page's list of conversations) answers through an
            // interface of the toolkit's without any action; it is not one of ours to extend.
            if (qobject_cast<QListView *>(stop))
                continue;
            elsewhere->setFocus(Qt::OtherFocusReason);
            if (!krtest::doAccessibleAction(stop, QAccessibleActionInterface::setFocusAction()))
                refused << describe(stop) + QStringLiteral(" offers no SetFocus");
            else if (!QTest::qWaitFor([stop] { return stop->hasFocus(); }, 2000))
                refused << describe(stop) + QStringLiteral(" took no focus");
        }
        if (!refused.isEmpty())
            QFAIL(qPrintable(refused.join(QStringLiteral("; "))));
    }

    // A drop-down among them: the processes page's signature filter.
    void aDropDownTakesTheFocusFromAScreenReader()
    {
        MainWindow window;
        window.resize(1320, 800);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.activatePanel(QStringLiteral("processes"));
        auto *filter = window.currentPanel()->findChild<QComboBox *>(QStringLiteral("process-signature-filter"));
        QVERIFY(filter && filter->isVisible());
        QVERIFY(!filter->hasFocus());
        QAccessibleInterface *iface = krtest::accessibleOf(filter);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
        QVERIFY(krtest::doAccessibleAction(filter, QAccessibleActionInterface::setFocusAction()));
        QTRY_VERIFY(filter->hasFocus());
        // The list still opens as before, and the value is what it shows.
        QCOMPARE(iface->text(QAccessible::Value), filter->currentText());
        QVERIFY(krtest::doAccessibleAction(filter, QAccessibleActionInterface::showMenuAction()));
        QTRY_VERIFY(filter->view()->isVisible());
        filter->hidePopup();
    }

    // The walk itself finds what it looks for: an icon-only button with no name.
    void findsAnUnnamedIconButton()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *named = new QToolButton;
        named->setToolTip(QStringLiteral("刷新"));
        named->setAccessibleName(named->toolTip());
        auto *iconOnly = new QToolButton;
        iconOnly->setObjectName(QStringLiteral("icon-only"));
        iconOnly->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
        layout->addWidget(named);
        layout->addWidget(iconOnly);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(unnamedControls(&page), QStringList{QStringLiteral("QToolButton#icon-only in QWidget")});
        iconOnly->setAccessibleName(QStringLiteral("刷新"));
        QVERIFY(unnamedControls(&page).isEmpty());
    }

    // The walk finds a stop of the Tab key without a name (a scroll area), and two stops side by
    // side named alike (a title and an arrow that fold the same group).
    void findsUnnamedAndRepeatedStops()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *area = new QScrollArea;
        area->setObjectName(QStringLiteral("cards"));
        layout->addWidget(area);
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        auto *title = new QToolButton;
        title->setText(QStringLiteral("网络"));
        auto *arrow = new QToolButton;
        arrow->setObjectName(QStringLiteral("arrow"));
        arrow->setAccessibleName(QStringLiteral("网络"));
        rowLayout->addWidget(title);
        rowLayout->addWidget(arrow);
        layout->addWidget(row);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(unnamedFocusStops(&page), QStringList{QStringLiteral("QScrollArea#cards in QWidget")});
        QCOMPARE(repeatedStops(&page), QStringList{QStringLiteral("QToolButton#arrow in QWidget \"网络\"")});
        area->setAccessibleName(QStringLiteral("卡片"));
        arrow->setFocusPolicy(Qt::NoFocus);
        QVERIFY(unnamedFocusStops(&page).isEmpty());
        QVERIFY(repeatedStops(&page).isEmpty());
    }

    // The walk finds a table without a name, a header shown as a symbol or as nothing, and a
    // cell that shows a bare symbol; words for each satisfy it.
    void findsUnnamedTableParts()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        QStandardItemModel model(1, 3);
        model.setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("●"), QString()});
        model.setItem(0, 0, new QStandardItem(QStringLiteral("服务")));
        model.setItem(0, 1, new QStandardItem(QStringLiteral("—")));
        auto *table = new QTableView;
        table->setObjectName(QStringLiteral("symbols"));
        table->verticalHeader()->hide();
        table->setModel(&model);
        layout->addWidget(table);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString view = QStringLiteral("QTableView#symbols in QWidget");
        QCOMPARE(unnamedTableParts(&page),
                 (QStringList{view, view + QStringLiteral(" header 1 \"●\""), view + QStringLiteral(" header 2 \"\""),
                              view + QStringLiteral(" cell 0,1 \"—\"")}));
        table->setAccessibleName(QStringLiteral("服务"));
        model.setHeaderData(1, Qt::Horizontal, QStringLiteral("状态"), Qt::AccessibleTextRole);
        model.setHeaderData(2, Qt::Horizontal, QStringLiteral("勾选"));
        model.item(0, 1)->setData(QStringLiteral("未知"), Qt::AccessibleTextRole);
        QVERIFY(unnamedTableParts(&page).isEmpty());
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
