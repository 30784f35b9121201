// The sidebar: search filter, remembered expansion, active item and badges, offscreen.
#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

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
        QVERIFY(item(sidebar, QStringLiteral("alerts"))
                    ->parentWidget()
                    ->styleSheet()
                    .contains(QLatin1String(theme::accentTint())));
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
        QCOMPARE(badge(sidebar, QStringLiteral("mcp"))->foreground(), QColor(0x3D, 0x9E, 0xFF));
        sidebar.setBadgeAlertState(QStringLiteral("alerts"), QStringLiteral("7"), false);
        QCOMPARE(alerts->background(), QColor(0x3A, 0x3A, 0x3A));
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
