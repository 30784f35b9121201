// The sidebar: search filter, remembered expansion, active item and badges, offscreen.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "testenv.h"
#include "testsettings.h"
#include "ui/shell/badgelabel.h"
#include "ui/shell/sidebar.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

QStringList visibleItems(Sidebar &sidebar)
{
    QStringList titles;
    for (QToolButton *button : sidebar.findChildren<QToolButton *>())
        if (button->property("role").toString() == QLatin1String("item") && button->isVisibleTo(&sidebar))
            titles << button->text().trimmed();
    return titles;
}

QStringList expandedGroups(Sidebar &sidebar)
{
    // A group's body holds its item rows; the header's first button names the group.
    QStringList titles;
    for (QWidget *group : sidebar.findChildren<QWidget *>(QStringLiteral("menu-group"))) {
        const auto buttons = group->findChildren<QToolButton *>();
        bool open = false;
        for (QToolButton *button : buttons)
            if (button->property("role").toString() == QLatin1String("item") && button->isVisibleTo(&sidebar))
                open = true;
        if (open && group->isVisibleTo(&sidebar))
            titles << buttons.first()->text().trimmed();
    }
    return titles;
}

QToolButton *item(Sidebar &sidebar, const QString &panelId)
{
    for (QToolButton *button : sidebar.findChildren<QToolButton *>())
        if (button->property("role").toString() == QLatin1String("item") &&
            button->property("panelId").toString() == panelId)
            return button;
    return nullptr;
}

BadgeLabel *badge(Sidebar &sidebar, const QString &panelId)
{
    for (BadgeLabel *label : sidebar.findChildren<BadgeLabel *>())
        if (label->property("panelId").toString() == panelId)
            return label;
    return nullptr;
}

QToolButton *groupHeader(Sidebar &sidebar, const QString &title)
{
    for (QToolButton *button : sidebar.findChildren<QToolButton *>())
        if (button->property("role").toString() == QLatin1String("group-header") && button->text().trimmed() == title)
            return button;
    return nullptr;
}

// The page ids of the items a screen reader hears as checked.
QStringList checkedItems(Sidebar &sidebar)
{
    QStringList ids;
    for (QToolButton *button : sidebar.findChildren<QToolButton *>())
        if (button->property("role").toString() == QLatin1String("item") && krtest::accessibleState(button).checked)
            ids << button->property("panelId").toString();
    return ids;
}

// The widget's picture once its layouts have run: two pictures in a row alike.
QImage settledPicture(QWidget &widget)
{
    QImage previous;
    QImage current = widget.grab().toImage();
    for (int turn = 0; turn < 20 && current != previous; ++turn) {
        QCoreApplication::processEvents();
        previous = current;
        current = widget.grab().toImage();
    }
    return current;
}

} // namespace

class TestSidebar : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsFolder;

    // The stores the expansion is remembered in: the test's own settings file everywhere and,
    // on Windows, the registry, where the program keeps its settings (only on a machine made
    // for the run: a Wine prefix).
    static void addStores()
    {
        QTest::addColumn<bool>("registry");
        QTest::newRow("settings file") << false;
#ifdef Q_OS_WIN
        QTest::newRow("registry") << true;
#endif
    }

    // Switches the default store for the current row; the returned guard switches back.
    static auto useStore(bool registry)
    {
        if (registry)
            QSettings::setDefaultFormat(QSettings::NativeFormat);
        QSettings().remove(QStringLiteral("sidebar/expandedGroups"));
        return qScopeGuard([] { QSettings::setDefaultFormat(QSettings::IniFormat); });
    }

private slots:
    // The program's identity names its settings store: without an organisation the registry
    // has no place for them at all.
    void initTestCase()
    {
        QVERIFY(krtest::useIniSettingsIn(m_settingsFolder));
    }

    void init()
    {
        QSettings().remove(QStringLiteral("sidebar/expandedGroups"));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    void firstStart()
    {
        Sidebar sidebar;
        QCOMPARE(sidebar.width(), 200);
        QCOMPARE(expandedGroups(sidebar), (QStringList{QStringLiteral("诊断 · AI"), QStringLiteral("文件")}));
        QCOMPARE(sidebar.activePanelId(), QStringLiteral("unlocker"));
        QVERIFY(item(sidebar, QStringLiteral("unlocker"))->styleSheet().contains(QLatin1String(theme::accentTint())));
        QCOMPARE(visibleItems(sidebar).size(), 4 + 3 + 1); // the two open groups and the settings button
    }

    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("ai with spaces") << " ai " << QStringList{"AI 诊断", "设置"};
        QTest::newRow("mcp in lower case") << "mcp" << QStringList{"MCP 接入", "设置"};
        QTest::newRow("网络") << "网络" << QStringList{"网络监视", "网络工具", "设置"};
        QTest::newRow("a group id matches nothing") << "diag" << QStringList{"设置"};
        QTest::newRow("a group title matches nothing") << "安全" << QStringList{"设置"};
        QTest::newRow("nothing at all") << "zzz" << QStringList{"设置"};
    }

    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        Sidebar sidebar;
        sidebar.findChild<QLineEdit *>(QStringLiteral("sidebar-search"))->setText(text);
        QCOMPARE(visibleItems(sidebar), items);
    }

    void expansionIsRememberedAndRestoredAfterSearch_data()
    {
        addStores();
    }

    void expansionIsRememberedAndRestoredAfterSearch()
    {
        QFETCH(bool, registry);
        if (registry)
            KR_REQUIRE_THROWAWAY_MACHINE();
        const auto restore = useStore(registry);
        {
            Sidebar sidebar;
            sidebar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
            QTest::mouseClick(groupHeader(sidebar, QStringLiteral("诊断 · AI")), Qt::LeftButton);
            QTest::mouseClick(groupHeader(sidebar, QStringLiteral("实用工具")), Qt::LeftButton);
            QStringList stored = QSettings().value(QStringLiteral("sidebar/expandedGroups")).toStringList();
            stored.sort();
            QCOMPARE(stored, (QStringList{QStringLiteral("file"), QStringLiteral("tools")}));
        }
        Sidebar restarted;
        // The settings page sits below the groups: no group opens for it.
        restarted.setActive(QStringLiteral("settings"));
        QCOMPARE(expandedGroups(restarted), (QStringList{QStringLiteral("文件"), QStringLiteral("实用工具")}));
        // A search opens the groups it matches; clearing it restores the stored expansion.
        auto *search = restarted.findChild<QLineEdit *>(QStringLiteral("sidebar-search"));
        search->setText(QStringLiteral("网络"));
        QCOMPARE(expandedGroups(restarted), QStringList{QStringLiteral("网络")});
        search->setText(QStringLiteral("   "));
        QCOMPARE(expandedGroups(restarted), (QStringList{QStringLiteral("文件"), QStringLiteral("实用工具")}));
    }

    void storedEmptyListCollapsesAll_data()
    {
        addStores();
    }

    void storedEmptyListCollapsesAll()
    {
        QFETCH(bool, registry);
        if (registry)
            KR_REQUIRE_THROWAWAY_MACHINE();
        const auto restore = useStore(registry);
        QSettings().setValue(QStringLiteral("sidebar/expandedGroups"), QStringList{});
        Sidebar sidebar;
        // Only the group of the page shown at start, "unlocker", is open.
        QCOMPARE(expandedGroups(sidebar), QStringList{QStringLiteral("文件")});
        sidebar.setActive(QStringLiteral("settings"));
        QVERIFY(expandedGroups(sidebar).isEmpty());
    }

    // A page opened from elsewhere opens its folded group and scrolls its item into view,
    // without changing the remembered expansion; a search and its end keep working.
    void activePageOpensItsGroup()
    {
        QSettings().setValue(QStringLiteral("sidebar/expandedGroups"),
                             QStringList{QStringLiteral("diag"), QStringLiteral("file"), QStringLiteral("tools"),
                                         QStringLiteral("network")});
        Sidebar sidebar;
        sidebar.resize(200, 360);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QSettings().setValue(QStringLiteral("sidebar/expandedGroups"), QStringList{QStringLiteral("file")});
        Sidebar folded;
        folded.resize(200, 360);
        folded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&folded));
        folded.setActive(QStringLiteral("processes"));
        QCOMPARE(expandedGroups(folded), (QStringList{QStringLiteral("文件"), QStringLiteral("软件 · 进程")}));
        QVERIFY(item(folded, QStringLiteral("processes"))->isVisibleTo(&folded));
        QCOMPARE(QSettings().value(QStringLiteral("sidebar/expandedGroups")).toStringList(),
                 QStringList{QStringLiteral("file")});

        auto *search = folded.findChild<QLineEdit *>(QStringLiteral("sidebar-search"));
        search->setText(QStringLiteral("网络"));
        QCOMPARE(expandedGroups(folded), QStringList{QStringLiteral("网络")});
        search->clear();
        QCOMPARE(expandedGroups(folded), (QStringList{QStringLiteral("文件"), QStringLiteral("软件 · 进程")}));
        // Another page: the group that followed the last one folds again.
        folded.setActive(QStringLiteral("large-files"));
        QCOMPARE(expandedGroups(folded), QStringList{QStringLiteral("文件")});

        // In a short sidebar with every group open, the last item is scrolled into view.
        sidebar.setActive(QStringLiteral("env-editor"));
        QToolButton *last = item(sidebar, QStringLiteral("env-editor"));
        auto *viewport = last->parentWidget();
        while (viewport && !qobject_cast<QScrollArea *>(viewport->parentWidget()))
            viewport = viewport->parentWidget();
        QVERIFY(viewport);
        const auto inView = [&] {
            const int top = last->mapTo(viewport, QPoint(0, 0)).y();
            return top >= 0 && top + last->height() <= viewport->height();
        };
        QTRY_VERIFY(inView());
    }

    void activeItem()
    {
        Sidebar sidebar;
        sidebar.setActive(QStringLiteral("large-files"));
        for (QToolButton *button : sidebar.findChildren<QToolButton *>())
            QVERIFY(!button->styleSheet().contains(QLatin1String(theme::accentTint())));
        sidebar.setActive(QStringLiteral("settings"));
        QVERIFY(item(sidebar, QStringLiteral("settings"))->styleSheet().contains(QLatin1String(theme::accentTint())));
        sidebar.setActive(QStringLiteral("alerts"));
        QVERIFY(item(sidebar, QStringLiteral("alerts"))->styleSheet().contains(QLatin1String(theme::accentTint())));
    }

    void itemsHaveOneSize_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("every item in view") << 1400 << false;
        QTest::newRow("the groups scrolled") << 560 << true;
    }

    // Every item's box (its button, which draws its background and its focus frame) has one
    // height and one width, with a badge or without, in the groups or below them (the settings
    // item), also while a scroll bar narrows the groups; a badge sits inside its item's box.
    void itemsHaveOneSize()
    {
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        QSettings().setValue(QStringLiteral("sidebar/expandedGroups"),
                             QStringList{QStringLiteral("diag"), QStringLiteral("file"), QStringLiteral("sysproc"),
                                         QStringLiteral("security"), QStringLiteral("network"),
                                         QStringLiteral("tools")});
        Sidebar sidebar;
        sidebar.resize(200, height);
        sidebar.setBadgeText(QStringLiteral("startup"), QStringLiteral("12"));
        sidebar.setBadgeText(QStringLiteral("uninstaller"), QStringLiteral("128"));
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("3"), true);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        settledPicture(sidebar);
        QCOMPARE(sidebar.findChild<QScrollArea *>()->verticalScrollBar()->isVisible(), scrolls);
        QList<QToolButton *> items;
        for (QToolButton *button : sidebar.findChildren<QToolButton *>())
            if (button->property("role").toString() == QLatin1String("item") && button->isVisible())
                items << button;
        QCOMPARE(items.size(), 20 + 1);
        const auto boxOf = [&sidebar](QWidget *widget) {
            return QRect(widget->mapTo(&sidebar, QPoint(0, 0)), widget->size());
        };
        QStringList differing;
        for (QToolButton *button : std::as_const(items))
            if (button->size() != items.first()->size())
                differing << QStringLiteral("%1: %2x%3, %4: %5x%6")
                                 .arg(button->accessibleName())
                                 .arg(button->width())
                                 .arg(button->height())
                                 .arg(items.first()->accessibleName())
                                 .arg(items.first()->width())
                                 .arg(items.first()->height());
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1Char('\n'))));
        // The settings item lines up with the groups' items.
        QToolButton *settings = item(sidebar, QStringLiteral("settings"));
        QCOMPARE(boxOf(settings).left(), boxOf(item(sidebar, QStringLiteral("processes"))).left());
        int badges = 0;
        for (BadgeLabel *label : sidebar.findChildren<BadgeLabel *>()) {
            if (!label->isVisible())
                continue;
            ++badges;
            QToolButton *owner = item(sidebar, label->property("panelId").toString());
            QVERIFY(owner);
            QVERIFY2(boxOf(owner).contains(boxOf(label)), qPrintable(owner->accessibleName()));
        }
        QCOMPARE(badges, 5); // AI, AI, the alerts, the software and the startup counts
    }

    void badges()
    {
        Sidebar sidebar;
        QCOMPARE(badge(sidebar, QStringLiteral("ai-chat"))->text(), QStringLiteral("AI"));
        QVERIFY(badge(sidebar, QStringLiteral("ai-chat"))->isVisibleTo(&sidebar));
        BadgeLabel *startup = badge(sidebar, QStringLiteral("startup"));
        QVERIFY(!startup->isVisibleTo(&sidebar));
        sidebar.setBadgeText(QStringLiteral("startup"), QStringLiteral("12"));
        QCOMPARE(startup->text(), QStringLiteral("12"));
        QVERIFY(!startup->isHidden());
        const int twoDigits = startup->sizeHint().width();
        sidebar.setBadgeText(QStringLiteral("startup"), QStringLiteral("7"));
        QVERIFY(startup->sizeHint().width() < twoDigits);
        QCOMPARE(startup->sizeHint().height(), 16);
        sidebar.setBadgeText(QStringLiteral("startup"), QString());
        QVERIFY(startup->isHidden());
        sidebar.setBadgeText(QStringLiteral("processes"), QStringLiteral("5")); // no badge: nothing happens
        QVERIFY(!badge(sidebar, QStringLiteral("processes")));

        BadgeLabel *alerts = badge(sidebar, QStringLiteral("alerts"));
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("3"), true);
        QCOMPARE(alerts->text(), QStringLiteral("3"));
        QCOMPARE(alerts->background(), theme::fromHex(theme::warning()));
        QCOMPARE(alerts->foreground(), QColor(Qt::white));
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("7"), false);
        QCOMPARE(alerts->background(), theme::fromHex(theme::borderLight()));
        QCOMPARE(alerts->foreground(), theme::fromHex(theme::slate600()));

        // After a theme change each badge keeps its role and takes that role's new colours.
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("3"), true);
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        sidebar.applyTheme();
        QCOMPARE(alerts->background(), QColor(0xFF, 0xB3, 0x47));
        // Dark text on the bright orange: white on it would be 1.9:1.
        QCOMPARE(alerts->foreground(), QColor(0x0F, 0x14, 0x19));
        QCOMPARE(badge(sidebar, QStringLiteral("mcp"))->background(), QColor(0x1A, 0x33, 0x52));
        QCOMPARE(badge(sidebar, QStringLiteral("mcp"))->foreground(), QColor(0x5C, 0xB0, 0xFF));
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("7"), false);
        QCOMPARE(alerts->background(), QColor(0x3A, 0x3A, 0x3A));
    }

    void themeChangeLooksAsAFreshStart_data()
    {
        QTest::addColumn<bool>("toDark");
        QTest::newRow("light to dark") << true;
        QTest::newRow("dark to light") << false;
    }

    // After a change of look the sidebar paints as one built in that look: the brand, the search
    // field with its icon and placeholder, the groups, the items and the chips. The pictures
    // are kept for people to look at (build/default/screenshots/).
    void themeChangeLooksAsAFreshStart()
    {
        QFETCH(bool, toDark);
        // A steady caret: the pictures do not depend on the moment they are taken.
        QApplication::setCursorFlashTime(0);
        const auto useLook = [](bool dark) {
            Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"));
            theme::applyToApplication();
        };
        const auto prepare = [](Sidebar &sidebar) {
            sidebar.resize(200, 700);
            sidebar.setActive(QStringLiteral("ports"));
            sidebar.setBadgeText(QStringLiteral("startup"), QStringLiteral("12"));
            sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("3"), true);
            sidebar.show();
            return QTest::qWaitForWindowExposed(&sidebar);
        };
        const auto brand = [](Sidebar &sidebar) {
            return sidebar.findChild<QLabel *>(QStringLiteral("sidebar-brand"));
        };

        useLook(toDark);
        QImage fresh;
        QImage freshBrand;
        {
            Sidebar sidebar;
            QVERIFY(prepare(sidebar));
            fresh = settledPicture(sidebar);
            QVERIFY(brand(sidebar));
            freshBrand = brand(sidebar)->grab().toImage();
        }

        useLook(!toDark);
        Sidebar sidebar;
        QVERIFY(prepare(sidebar));
        const QImage before = settledPicture(sidebar);
        QVERIFY(brand(sidebar)->grab().toImage() != freshBrand);
        useLook(toDark);
        sidebar.applyTheme();
        const QImage after = settledPicture(sidebar);

        const QString folder = QStringLiteral(KR_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QString name = toDark ? QStringLiteral("light-to-dark") : QStringLiteral("dark-to-light");
        // Before the change, after it, and fresh in the new look, side by side.
        QImage sheet(fresh.width() * 3, fresh.height(), QImage::Format_ARGB32);
        QPainter painter(&sheet);
        const QImage parts[] = {before, after, fresh};
        for (int i = 0; i < 3; ++i)
            painter.drawImage(fresh.width() * i, 0, parts[i]);
        painter.end();
        sheet.save(QStringLiteral("%1/sidebar-%2.png").arg(folder, name));

        QCOMPARE(brand(sidebar)->grab().toImage(), freshBrand);
        // Where it differs, the widgets there name the fault.
        if (after != fresh) {
            QStringList differing;
            for (QWidget *child : sidebar.findChildren<QWidget *>()) {
                const QRect area(child->mapTo(&sidebar, QPoint(0, 0)), child->size());
                if (child->isVisibleTo(&sidebar) && child->findChildren<QWidget *>().isEmpty() &&
                    after.copy(area) != fresh.copy(area))
                    differing << QStringLiteral("%1 %2").arg(QLatin1String(child->metaObject()->className()),
                                                             child->objectName());
            }
            QFAIL(qPrintable(QStringLiteral("differs from a fresh sidebar: ") + differing.join(QLatin1String(", "))));
        }
    }

    // A screen reader hears which page is current: the current page's item is checked, and
    // checking another (the toggle action, which clicks nothing) opens that page.
    void currentPageIsChecked()
    {
        Sidebar sidebar;
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QStringList requested;
        connect(&sidebar, &Sidebar::panelRequested, this, [&](const QString &id) { requested << id; });
        QCOMPARE(checkedItems(sidebar), QStringList{QStringLiteral("unlocker")});
        QVERIFY(krtest::accessibleState(item(sidebar, QStringLiteral("unlocker"))).checkable);

        sidebar.setActive(QStringLiteral("startup"));
        QCOMPARE(checkedItems(sidebar), QStringList{QStringLiteral("startup")});
        QVERIFY(requested.isEmpty()); // a page shown from elsewhere is not asked for again

        QVERIFY(krtest::toggleAccessibly(item(sidebar, QStringLiteral("junk-clean"))));
        QCOMPARE(requested, QStringList{QStringLiteral("junk-clean")});
        QCOMPARE(sidebar.activePanelId(), QStringLiteral("junk-clean"));
        QCOMPARE(checkedItems(sidebar), QStringList{QStringLiteral("junk-clean")});

        // The current page's item stays checked: a second toggle asks for nothing.
        QVERIFY(krtest::toggleAccessibly(item(sidebar, QStringLiteral("junk-clean"))));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(checkedItems(sidebar), QStringList{QStringLiteral("junk-clean")});

        QVERIFY(krtest::toggleAccessibly(item(sidebar, QStringLiteral("settings"))));
        QCOMPARE(requested.last(), QStringLiteral("settings"));
        QCOMPARE(checkedItems(sidebar), QStringList{QStringLiteral("settings")});

        // A page without an item of its own: no item is current.
        sidebar.setActive(QStringLiteral("large-files"));
        QVERIFY(checkedItems(sidebar).isEmpty());
    }

    // Each group header is one focus stop, named by the group, that a screen reader hears as
    // expanded or collapsed and opens and folds with its press action.
    void groupHeaderIsOneStopThatSaysWhetherItIsOpen()
    {
        Sidebar sidebar;
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        for (QWidget *header : sidebar.findChildren<QWidget *>(QStringLiteral("group-header"))) {
            QList<QWidget *> stops;
            for (QWidget *widget : header->findChildren<QWidget *>())
                if (krtest::isFocusStop(widget))
                    stops << widget;
            QCOMPARE(stops.size(), 1);
        }
        QToolButton *diag = groupHeader(sidebar, QStringLiteral("诊断 · AI"));
        QToolButton *tools = groupHeader(sidebar, QStringLiteral("实用工具"));
        QCOMPARE(krtest::accessibleName(diag), QStringLiteral("诊断 · AI"));
        QAccessible::State state = krtest::accessibleState(diag);
        QVERIFY(state.expandable);
        QVERIFY(state.expanded);
        QVERIFY(!state.collapsed);
        state = krtest::accessibleState(tools);
        QVERIFY(state.expandable);
        QVERIFY(!state.expanded);
        QVERIFY(state.collapsed);

        QVERIFY(krtest::pressAccessibly(tools));
        QTRY_VERIFY(krtest::accessibleState(tools).expanded);
        QVERIFY(expandedGroups(sidebar).contains(QStringLiteral("实用工具")));
        QVERIFY(krtest::pressAccessibly(diag));
        QTRY_VERIFY(krtest::accessibleState(diag).collapsed);
        QVERIFY(!expandedGroups(sidebar).contains(QStringLiteral("诊断 · AI")));

        // The keyboard: Space on the focused header folds and opens it as well.
        tools->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tools, Qt::Key_Space);
        QTRY_VERIFY(krtest::accessibleState(tools).collapsed);
    }

    // A count badge is read with its page's name; the badge itself is no unnamed object of its
    // own in the accessible tree. The fixed "AI" tag adds nothing to the name.
    void countIsReadWithThePageName()
    {
        Sidebar sidebar;
        QToolButton *startup = item(sidebar, QStringLiteral("startup"));
        QCOMPARE(krtest::accessibleName(startup), QStringLiteral("启动项管理"));
        sidebar.setBadgeText(QStringLiteral("startup"), QStringLiteral("12"));
        QCOMPARE(krtest::accessibleName(startup), QStringLiteral("启动项管理 (12)"));
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("3"), true);
        QCOMPARE(krtest::accessibleName(item(sidebar, QStringLiteral("alerts"))), QStringLiteral("异常告警 (3)"));
        sidebar.setBadgeText(QStringLiteral("startup"), QString());
        QCOMPARE(krtest::accessibleName(startup), QStringLiteral("启动项管理"));
        QCOMPARE(krtest::accessibleName(item(sidebar, QStringLiteral("ai-chat"))), QStringLiteral("AI 诊断"));

        const QList<QObject *> reached = krtest::accessibleTreeObjects(&sidebar);
        QVERIFY(reached.contains(startup));
        for (QObject *object : reached)
            QVERIFY2(!qobject_cast<BadgeLabel *>(object), qPrintable(object->property("panelId").toString()));
    }

    // The column of groups scrolls by itself to the item the keyboard reaches; the scroll area
    // is no focus stop of its own between the search box and the first group.
    void tabGoesFromSearchToTheFirstGroup()
    {
        QSettings().setValue(QStringLiteral("sidebar/expandedGroups"),
                             QStringList{QStringLiteral("diag"), QStringLiteral("file"), QStringLiteral("sysproc"),
                                         QStringLiteral("security"), QStringLiteral("network"),
                                         QStringLiteral("tools")});
        Sidebar sidebar;
        sidebar.resize(200, 360);
        sidebar.show();
        sidebar.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sidebar));
        const QList<QWidget *> stops = krtest::focusStops(&sidebar);
        QVERIFY(stops.size() > 2);
        QCOMPARE(stops.at(0)->objectName(), QStringLiteral("sidebar-search"));
        QCOMPARE(stops.at(1), static_cast<QWidget *>(groupHeader(sidebar, QStringLiteral("诊断 · AI"))));
        for (QWidget *stop : stops)
            QVERIFY2(!qobject_cast<QScrollArea *>(stop), qPrintable(stop->objectName()));

        // Tab down to the last item of the column: it is scrolled into view.
        QToolButton *last = item(sidebar, QStringLiteral("env-editor"));
        stops.at(0)->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < stops.size() && !last->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(last->hasFocus());
        auto *scroll = sidebar.findChild<QScrollArea *>();
        QTRY_VERIFY(last->mapTo(scroll->viewport(), QPoint(0, last->height())).y() <= scroll->viewport()->height());
    }

    void clickRequestsThePage()
    {
        Sidebar sidebar;
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QString requested;
        connect(&sidebar, &Sidebar::panelRequested, this, [&](const QString &id) {
            QCOMPARE(sidebar.activePanelId(), id); // already active when the signal comes
            requested = id;
        });
        QTest::mouseClick(item(sidebar, QStringLiteral("junk-clean")), Qt::LeftButton);
        QCOMPARE(requested, QStringLiteral("junk-clean"));
        QTest::mouseClick(item(sidebar, QStringLiteral("settings")), Qt::LeftButton);
        QCOMPARE(requested, QStringLiteral("settings"));
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
