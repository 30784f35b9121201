// The command bar offscreen: the commands the main window gives it, ranking, the history of
// used commands in the settings store, the keyboard, the empty states, and pictures of it in
// both themes for people to look at (build tree, screenshots/commandbar/).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "appcore/settingsservice.h"
#include "testsettings.h"
#include "ui/shell/actionmanager.h"
#include "ui/shell/commandbar.h"
#include "ui/shell/mainwindow.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

// Drives CommandBar from two sides: through a real MainWindow, whose app.command-bar action opens
// the bar in a blocking modal loop, and directly, on a bare bar or through its static scoring and
// ranking functions. Small helpers find the bar's widgets by object name and read both the shown
// rows and the command ids behind them, while withBar runs checks inside the modal loop. Tests
// share the stored list under commandbar/mru and the theme mode, and init resets both before each
// test and each data row. A test that needs a prepared history writes it to the store before the
// bar is created.
const QStringList kNavIds{"unlocker",    "monitor",   "ai-chat",  "alerts",  "large-files", "duplicate-files",
                          "uninstaller", "processes", "startup",  "network", "ports",       "services",
                          "tweaks",      "toolbox",   "nettools", "mcp"};
// Paired with kNavIds by index, in the order the window gives its pages to the bar: entry 1 is
// monitor and 实时监控, so the command nav.monitor is titled "切换到: 实时监控". A new page needs an entry at
// the same place in both lists, and the counts 16, 18 and 21 used further down change with it.
const QStringList kNavTitles{"文件解锁", "实时监控", "AI 诊断",    "异常告警",  "大文件查找", "重复文件查找",
                             "卸载残留", "进程管理", "启动项管理", "网络监视",  "端口占用",   "服务管理",
                             "系统优化", "工具箱",   "网络工具",   "MCP Server"};

// The lookup goes by object name, so the names in these three helpers are a contract with
// CommandBar. After a rename findChild gives null, and the callers use the result without checking
// it.
QLineEdit *searchLine(CommandBar *bar)
{
    return bar->findChild<QLineEdit *>(QStringLiteral("commandbar-search"));
}

QListWidget *results(CommandBar *bar)
{
    return bar->findChild<QListWidget *>(QStringLiteral("commandbar-results"));
}

QLabel *emptyLabel(CommandBar *bar)
{
    return bar->findChild<QLabel *>(QStringLiteral("commandbar-empty"));
}

// Reads the list widget itself, so it checks the text the user sees: category, separator, title
// and shortcut put together.
QStringList rowTexts(CommandBar *bar)
{
    QStringList texts;
    QListWidget *list = results(bar);
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Takes the ids from the bar's own idea of what is listed, not from the widget. Compared next to
// rowTexts, it shows that rows and commands stay in the same order.
QStringList visibleIds(CommandBar *bar)
{
    QStringList ids;
    for (const CommandBar::Command &command : bar->visibleCommands())
        ids << command.id;
    return ids;
}

// Types text key by key, Chinese included (the test library's own helper takes Latin-1 only).
void type(QLineEdit *line, const QString &text)
{
    // Key_unknown has no editing meaning, so the line edit only inserts the text the event
    // carries. Each character is an edit of its own, which makes the bar filter again after every
    // one, as it does for a typing user.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, line, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Goes through a fresh QSettings instead of a bar, so it shows what was really written. It finds
// the test's own file only after initTestCase has redirected the settings.
QStringList storedHistory()
{
    return QSettings().value(QStringLiteral("commandbar/mru")).toStringList();
}

// Opens the window's bar as Ctrl+Shift+P does (its modal loop) and runs `inside` while it
// is open. Whatever `inside` leaves open is closed after it, so a failed check never hangs.
void withBar(MainWindow &window, const std::function<void(CommandBar *)> &inside)
{
    // Set by the timer's callback and checked after trigger() returns. Without it, a bar that
    // never opened would skip all the checks in `inside` and the test would still pass.
    bool ran = false;
    // Must be queued before trigger(), which does not return until the bar closes. The zero timer
    // fires from the bar's own event loop, and that is the only moment when code can run while the
    // bar is open.
    QTimer::singleShot(0, &window, [&] {
        ran = true;
        CommandBar *bar = window.commandBar();
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible());
        // A failed QVERIFY or QCOMPARE in `inside` returns from that lambda only. Control comes
        // back here, the bar is closed, and the calling test goes on with the lines after withBar.
        inside(bar);
        if (bar->isVisible())
            bar->reject();
    });
    window.actionManager()->find(QStringLiteral("app.command-bar"))->trigger();
    QVERIFY(ran);
}

// Hint and action stay empty, which suits tests that need only a command's identity and title.
CommandBar::Command command(const QString &id, const QString &title, const QString &category = QString())
{
    return {id, title, category, QString(), {}};
}

} // namespace

// One instance serves the whole run, so whatever a test leaves in the settings store or the theme
// is still there for the next one until init puts it right.
class TestCommandBar : public QObject
{
    Q_OBJECT

    void clearHistory() { QSettings().remove(QStringLiteral("commandbar/mru")); }

    // Held as a member so that the folder with the settings file outlives every test; the
    // directory is deleted together with the test object.
    QTemporaryDir m_settingsFolder;

private slots:
    // The settings live in a file of the test's own: without the program's identity the
    // Windows registry has no place for them.
    void initTestCase() { QVERIFY(krtest::useIniSettingsIn(m_settingsFolder)); }

    // Qt Test calls this before each test function and again before each row of a data-driven one.
    // That is why a row can expect the history to hold exactly the one command it ran, and why a
    // test may end in the dark theme without restoring light.
    void init()
    {
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        clearHistory();
    }

    void firstOpeningListsEveryCommandInOrder()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window creates its bar at the first opening, not in its constructor, so there is
        // nothing to find yet.
        QVERIFY(!window.commandBar());
        withBar(window, [&](CommandBar *bar) {
            QCOMPARE(bar->parent(), &window);
            QCOMPARE(bar->windowTitle(), QStringLiteral("命令面板"));
            QVERIFY(bar->isModal());
            QVERIFY(bar->windowFlags() & Qt::FramelessWindowHint);
            QCOMPARE(bar->size(), QSize(560, 360));
            QCOMPARE(searchLine(bar)->placeholderText(), QStringLiteral("搜索面板、工具或操作..."));

            QStringList expected;
            for (int i = 0; i < kNavTitles.size(); ++i)
                expected << QStringLiteral("导航  \u203A  切换到: %1").arg(kNavTitles.at(i));
            expected << QStringLiteral("App  \u203A  显示主窗口    [Ctrl+Alt+U]")
                     << QStringLiteral("App  \u203A  设置...    [Ctrl+,]")
                     << QStringLiteral("App  \u203A  退出 KelvoRanth")
                     << QStringLiteral("App  \u203A  置顶/取消置顶当前窗口    [Ctrl+Alt+T]")
                     << QStringLiteral("App  \u203A  AI 配置");
            QCOMPARE(rowTexts(bar), expected);
            QStringList ids;
            for (const QString &id : kNavIds)
                ids << QStringLiteral("nav.") + id;
            // The five App commands come after the 16 pages in registration order, which makes the
            // 21 that later checks count on.
            ids << "app.toggle-window"
                << "app.open-settings"
                << "app.quit"
                << "app.toggle-topmost"
                << "app.ai-config";
            QCOMPARE(visibleIds(bar), ids);
            QCOMPARE(results(bar)->currentRow(), 0);
            QVERIFY(results(bar)->isVisibleTo(bar));
            QVERIFY(!emptyLabel(bar)->isVisibleTo(bar));
            // Focus can arrive a moment after the bar becomes visible, so this waits for it
            // instead of comparing once.
            QTRY_COMPARE(QApplication::focusWidget(), searchLine(bar));

            // Placed on the primary screen: centred, a third of the free height above it.
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            // 280 is half the bar's width of 560. On a free area of 1920 x 1080 at the origin,
            // center().x() is 959, so the bar lands at x = 959 - 280 = 679 and y = (1080 - 360) /
            // 3 = 240.
            QCOMPARE(bar->pos(), QPoint(area.center().x() - 280, area.top() + (area.height() - 360) / 3));

            // Escape closes without running anything or touching the history.
            type(searchLine(bar), QStringLiteral("进程"));
            // The typed word matches a command, so the list is not empty when Escape arrives. The
            // two checks after withBar then prove that Escape did not run the selected row: the
            // page is still the first one and nothing was stored.
            QTest::keyClick(searchLine(bar), Qt::Key_Escape);
            QVERIFY(!bar->isVisible());
        });
        QCOMPARE(window.currentPanelId(), QStringLiteral("unlocker"));
        QVERIFY(storedHistory().isEmpty());

        // Built once: the second opening has the same commands and starts empty again.
        CommandBar *bar = window.commandBar();
        // The pointer comparison shows that the bar is reused. The count of 21 would double if
        // opening added the commands again, and the empty line shows that the text left by Escape
        // was cleared.
        withBar(window, [&](CommandBar *again) {
            QCOMPARE(again, bar);
            QCOMPARE(again->commands().size(), 21);
            QCOMPARE(searchLine(again)->text(), QString());
            QCOMPARE(results(again)->count(), 21);
        });
    }

    void commandsOpenTheirPages_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("page");
        // The whole title is the query, so the wanted command has to come out on top without help
        // from the history.
        for (int i = 0; i < kNavIds.size(); ++i)
            QTest::newRow(qPrintable(kNavIds.at(i))) << QStringLiteral("切换到: %1").arg(kNavTitles.at(i))
                                                     << QStringLiteral("nav.") + kNavIds.at(i) << kNavIds.at(i);
        QTest::newRow("AI settings") << "AI 配置"
                                     << "app.ai-config"
                                     << "settings";
        QTest::newRow("settings action") << "设置..."
                                         << "app.open-settings"
                                         << "settings";
    }

    void commandsOpenTheirPages()
    {
        QFETCH(QString, query);
        QFETCH(QString, id);
        QFETCH(QString, page);
        MainWindow window;
        // Starts on a page that none of the rows opens. QStackedWidget emits currentChanged only
        // when the page really changes, so without this step the unlocker row, which is the
        // window's first page, would emit nothing and hiddenWhenRun would stay false.
        window.onPanelRequested(QStringLiteral("oplog"));
        bool hiddenWhenRun = false;
        withBar(window, [&](CommandBar *bar) {
            type(searchLine(bar), query);
            QCOMPARE(bar->visibleCommands().value(0).id, id);
            // The command runs once the bar is out of the way.
            auto *stack = window.findChild<QStackedWidget *>();
            // Notes whether the bar was already hidden at the instant the page changed. Checking
            // after the key press could not tell the two orders apart, since the bar is closed by
            // then either way.
            const auto connection = QObject::connect(stack, &QStackedWidget::currentChanged, bar,
                                                     [&] { hiddenWhenRun = !bar->isVisible(); });
            QTest::keyClick(searchLine(bar), Qt::Key_Return);
            // The slot refers to locals of this lambda and must not outlive it. It also means the
            // page has to change while the key press is being handled; a command put off to a
            // later event would leave hiddenWhenRun false.
            QObject::disconnect(connection);
            QVERIFY(!bar->isVisible());
        });
        QCOMPARE(window.currentPanelId(), page);
        QVERIFY(hiddenWhenRun);
        QCOMPARE(storedHistory(), QStringList{id});
    }

    void theUsedCommandComesFirst()
    {
        MainWindow window;
        withBar(window, [&](CommandBar *bar) {
            type(searchLine(bar), QStringLiteral("AI 配置"));
            // Key_Enter is the key on the number pad, while the other tests press Key_Return, so
            // both are covered.
            QTest::keyClick(searchLine(bar), Qt::Key_Enter);
        });
        QCOMPARE(window.currentPanelId(), QStringLiteral("settings"));
        withBar(window, [&](CommandBar *bar) {
            QCOMPARE(rowTexts(bar).value(0), QStringLiteral("App  \u203A  AI 配置"));
            // Still 21: the used command moves to the top and is not listed a second time at its
            // old place.
            QCOMPARE(results(bar)->count(), 21);
            QCOMPARE(results(bar)->currentRow(), 0);
        });

        // The history survives the bar: a new window's bar reads it back.
        MainWindow another;
        withBar(another, [&](CommandBar *bar) { QCOMPARE(visibleIds(bar).value(0), QStringLiteral("app.ai-config")); });
    }

    void arrowsMoveTheSelection()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        withBar(window, [&](CommandBar *bar) {
            // The keys go to the search line, yet the selection in the list moves: row 0, then 1,
            // then 2, and back to 1 after Up. Row 1 of the unfiltered list is nav.monitor, which
            // Return then opens.
            QTest::keyClick(searchLine(bar), Qt::Key_Down);
            QTest::keyClick(searchLine(bar), Qt::Key_Down);
            QCOMPARE(results(bar)->currentRow(), 2);
            QTest::keyClick(searchLine(bar), Qt::Key_Up);
            QCOMPARE(results(bar)->currentRow(), 1);
            // Moving through the list must leave the focus in the search line, so that the user
            // can go on typing.
            QTRY_COMPARE(QApplication::focusWidget(), searchLine(bar));
            QTest::keyClick(searchLine(bar), Qt::Key_Return);
        });
        QCOMPARE(window.currentPanelId(), QStringLiteral("monitor"));
        QCOMPARE(storedHistory(), QStringList{QStringLiteral("nav.monitor")});
    }

    void emptyStates_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("label");
        QTest::newRow("no match") << "zzz"
                                  << "<b>没有匹配命令: zzz</b><br>试试输入功能名、面板名、操作关键词或快捷键提示。";
        // The trailing space counts in the search, and 实时监控 has none after it, so nothing matches.
        // The message shows the query trimmed, so the label alone does not reveal the space.
        QTest::newRow("trailing space no title has")
            << "监控 "
            << "<b>没有匹配命令: 监控</b><br>试试输入功能名、面板名、操作关键词或快捷键提示。";
        QTest::newRow("markup is shown as text") << "<b>x</b> & <i>"
                                                 << "<b>没有匹配命令: &lt;b&gt;x&lt;/b&gt; &amp; "
                                                    "&lt;i&gt;</b><br>试试输入功能名、面板名、操作关键词或快捷键提示。";
        // Four spaces in a row occur in no title. Trimmed, the query is empty, so the label gives
        // the general prompt instead of a "no match" line with nothing after it.
        QTest::newRow("only spaces, none match")
            << "    "
            << "<b>输入关键词执行命令</b><br>面板导航、全局操作和快捷入口会在这里匹配显示。";
    }

    // An empty list shows why; Enter then runs nothing and the bar stays open.
    void emptyStates()
    {
        QFETCH(QString, query);
        QFETCH(QString, label);
        MainWindow window;
        withBar(window, [&](CommandBar *bar) {
            // setText replaces the whole query in one change, so the list is filtered once and no
            // half-typed text is tried on the way.
            searchLine(bar)->setText(query);
            QCOMPARE(results(bar)->count(), 0);
            QVERIFY(!results(bar)->isVisibleTo(bar));
            QVERIFY(emptyLabel(bar)->isVisibleTo(bar));
            QCOMPARE(emptyLabel(bar)->text(), label);
            // The label is rich text because its heading is bold, and this is why the typed query
            // must be escaped before it goes in: "<b>x</b>" has to arrive as &lt;b&gt;x&lt;/b&gt;.
            QCOMPARE(emptyLabel(bar)->textFormat(), Qt::RichText);
            QTest::keyClick(searchLine(bar), Qt::Key_Return);
            QVERIFY(bar->isVisible());
            // Typing on brings the list back.
            searchLine(bar)->setText(QStringLiteral("监控"));
            QVERIFY(results(bar)->isVisibleTo(bar));
            QVERIFY(!emptyLabel(bar)->isVisibleTo(bar));
            QTest::keyClick(searchLine(bar), Qt::Key_Escape);
        });
        QCOMPARE(window.currentPanelId(), QStringLiteral("unlocker"));
        QVERIFY(storedHistory().isEmpty());
    }

    // A title match scores 110 minus the position of the match, and a category match scores 55
    // minus the position but not less than 50. The lowest title score here, 101, is still above
    // the best category score, so a title match wins. An empty query scores 1 for a command, and
    // no match scores 0.
    void score_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("score");
        QTest::newRow("empty query") << "AI 配置"
                                     << "App"
                                     << "" << 1;
        QTest::newRow("title at 0") << "AI 配置"
                                    << "App"
                                    << "ai" << 110;
        QTest::newRow("case ignored") << "ai 配置"
                                      << "App"
                                      << "AI" << 110;
        QTest::newRow("title at 5") << "切换到: AI 诊断"
                                    << "导航"
                                    << "ai" << 105;
        QTest::newRow("title at 9") << "123456789x"
                                    << ""
                                    << "x" << 101;
        // "server" begins at index 9 of this title: three characters, a colon, a space, "MCP" and
        // another space come before it. That gives 110 - 9 = 101.
        QTest::newRow("title past 9") << "切换到: MCP Server"
                                      << "导航"
                                      << "server" << 101;
        QTest::newRow("category at 0") << "切换到: 文件解锁"
                                       << "导航"
                                       << "导航" << 55;
        QTest::newRow("category at 2") << "x"
                                       << "Application"
                                       << "pl" << 53;
        // "ons" begins at index 9 of the category; 55 - 9 would be 46, and the lower limit lifts
        // it to 50.
        QTest::newRow("category past 5") << "x"
                                         << "Applications"
                                         << "ons" << 50;
        QTest::newRow("title wins") << "App 设置"
                                    << "App"
                                    << "app" << 110;
        QTest::newRow("no match") << "AI 配置"
                                  << "App"
                                  << "网络" << 0;
        // The query is not trimmed before matching: " ai" needs a space in front of the letters,
        // and this title starts with them.
        QTest::newRow("spaces must match") << "AI 配置"
                                           << "App"
                                           << " ai" << 0;
        QTest::newRow("space inside") << "AI 配置"
                                      << "App"
                                      << "i " << 109;
        QTest::newRow("id and hint are not searched") << "退出"
                                                      << "App"
                                                      << "quit" << 0;
    }

    void score()
    {
        QFETCH(QString, title);
        QFETCH(QString, category);
        QFETCH(QString, query);
        QFETCH(int, score);
        // Every row gets the same id and hint. The query "quit" occurs in the id but not in the
        // title or category, and its score of 0 shows that ids take no part in the search.
        CommandBar::Command c{QStringLiteral("app.quit"), title, category, QStringLiteral("Ctrl+Q"), {}};
        QCOMPARE(CommandBar::fuzzyScore(c, query), score);
    }

    void ranking_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // the first ids listed
        QTest::addColumn<int>("count");
        // "AI 配置" has the match at index 0 and scores 110; "切换到: AI 诊断" has it at index 5 and
        // scores 105.
        QTest::newRow("ai: the AI settings before the AI page")
            << QStringList{} << "ai" << QStringList{"app.ai-config", "nav.ai-chat"} << 2;
        QTest::newRow("AI in capitals") << QStringList{} << "AI" << QStringList{"app.ai-config", "nav.ai-chat"} << 2;
        QTest::newRow("a category word lists its commands in table order")
            << QStringList{} << "导航" << QStringList{"nav.unlocker", "nav.monitor", "nav.ai-chat"} << 16;
        // All 16 pages score 55 through their category, so the history decides: nav.mcp and
        // nav.ports lead in history order and the rest keep table order. app.quit is in the
        // history but does not match, so it is left out.
        QTest::newRow("the category's order follows the history")
            << QStringList{"nav.mcp", "app.quit", "nav.ports"} << "导航"
            << QStringList{"nav.mcp", "nav.ports", "nav.unlocker", "nav.monitor"} << 16;
        QTest::newRow("equal scores by history")
            << QStringList{"nav.network"} << "网络" << QStringList{"nav.network", "nav.nettools"} << 2;
        QTest::newRow("equal scores by table order")
            << QStringList{} << "网络" << QStringList{"nav.network", "nav.nettools"} << 2;
        QTest::newRow("history does not beat a better score")
            << QStringList{"nav.ai-chat"} << "ai" << QStringList{"app.ai-config", "nav.ai-chat"} << 2;
        // gone.command stands for a stored id that no command has any more. It is passed over
        // without leaving a gap, and all 21 commands are still listed.
        QTest::newRow("empty query: history, then registration")
            << QStringList{"app.quit", "nav.services", "gone.command"} << ""
            << QStringList{"app.quit", "nav.services", "nav.unlocker", "nav.monitor"} << 21;
        // "切换到: …", "AI 配置" and "退出 KelvoRanth" hold a space, at different places.
        QTest::newRow("only spaces filter but order by history")
            << QStringList{"nav.mcp"} << " " << QStringList{"nav.mcp", "nav.unlocker", "nav.monitor"} << 18;
        QTest::newRow("two spaces match nothing") << QStringList{} << "  " << QStringList{} << 0;
        QTest::newRow("the App category")
            << QStringList{} << "app"
            << QStringList{"app.toggle-window", "app.open-settings", "app.quit", "app.toggle-topmost", "app.ai-config"}
            << 5;
    }

    void ranking()
    {
        QFETCH(QStringList, history);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(int, count);
        MainWindow window;
        QList<CommandBar::Command> commands;
        // Copies the real command table out of an open bar, so the rows are checked against what
        // the window registers and not against a made-up list.
        withBar(window, [&](CommandBar *bar) { commands = bar->commands(); });
        QCOMPARE(commands.size(), 21);
        // rank is given the history as an argument and returns indices into `commands`, best
        // first, so the settings store has no influence on these rows.
        const QList<int> order = CommandBar::rank(commands, history, query);
        QStringList ids;
        for (const int index : order)
            ids << commands.at(index).id;
        QCOMPARE(ids.size(), count);
        // Only the start of the order is compared; the count above makes sure that nothing further
        // down is missing or extra.
        QCOMPARE(ids.mid(0, expected.size()), expected);
    }

    void historyIsSavedCappedAndReadBack()
    {
        CommandBar bar;
        QVERIFY(bar.history().isEmpty());
        // An empty id must not even create the key in the store.
        bar.recordUse(QString()); // nothing
        QVERIFY(!QSettings().contains(QStringLiteral("commandbar/mru")));
        for (int i = 0; i < 60; ++i)
            bar.recordUse(QStringLiteral("cmd.%1").arg(i));
        // The newest id goes in front and the list is cut at 50, so of cmd.0 to cmd.59 the oldest
        // ten are dropped and cmd.10 is the last one left.
        QCOMPARE(bar.history().size(), 50);
        QCOMPARE(bar.history().first(), QStringLiteral("cmd.59"));
        QCOMPARE(bar.history().last(), QStringLiteral("cmd.10"));
        QCOMPARE(storedHistory(), bar.history());
        // A used id moves to the front once.
        bar.recordUse(QStringLiteral("cmd.30"));
        QCOMPARE(bar.history().first(), QStringLiteral("cmd.30"));
        QCOMPARE(bar.history().count(QStringLiteral("cmd.30")), 1);
        QCOMPARE(bar.history().size(), 50);
        // A new bar has seen none of these uses, so an equal list means that each use was written
        // out at once and is read back in the same order.
        QCOMPARE(CommandBar(nullptr).history(), bar.history());

        // A longer stored list is read as it is and cut at the next use; duplicates in it
        // are removed then.
        QStringList stored;
        for (int i = 0; i < 70; ++i)
            stored << QStringLiteral("old.%1").arg(i);
        // old.3 is now in the list twice, at index 3 and at index 70, which makes 71 entries.
        stored << QStringLiteral("old.3");
        QSettings().setValue(QStringLiteral("commandbar/mru"), stored);
        CommandBar reader;
        QCOMPARE(reader.history(), stored);
        reader.recordUse(QStringLiteral("old.3"));
        QCOMPARE(reader.history().size(), 50);
        // Both copies of old.3 are taken out before it is put in front. 70 different ids remain,
        // and the cut leaves old.3 followed by old.0 to old.49 without old.3.
        QCOMPARE(reader.history().mid(0, 3), (QStringList{"old.3", "old.0", "old.1"}));
        QCOMPARE(storedHistory(), reader.history());
    }

    void actionsFromTheRegistry()
    {
        ActionManager manager;
        manager.registerAction({QStringLiteral("x.one"), QStringLiteral("&Open && close"), QString(), QIcon(),
                                QKeySequence(QStringLiteral("Ctrl+Shift+O")), QStringLiteral("Tools")});
        manager.registerAction({QStringLiteral("x.skip"), QStringLiteral("Skipped"), QString(), QIcon(), QKeySequence(),
                                QStringLiteral("Tools")});
        QAction *three = manager.registerAction(
            {QStringLiteral("x.three"), QStringLiteral("Three"), QString(), QIcon(), QKeySequence(), QString()});
        int runs = 0;
        connect(three, &QAction::triggered, this, [&runs] { ++runs; });
        // A child of the manager that did not come through registerAction and has no id. It must
        // not turn up as a command.
        auto *anonymous = new QAction(QStringLiteral("no id"), &manager);
        Q_UNUSED(anonymous);

        CommandBar bar;
        bar.addActionsFrom(nullptr, {});
        QVERIFY(bar.commands().isEmpty());
        // The second argument lists ids to leave out, and the comparison is case-sensitive:
        // "X.THREE" does not exclude x.three, so two commands remain.
        bar.addActionsFrom(&manager, {QStringLiteral("x.skip"), QStringLiteral("X.THREE")});
        QCOMPARE(bar.commands().size(), 2);
        const CommandBar::Command &one = bar.commands().at(0);
        QCOMPARE(one.id, QStringLiteral("x.one"));
        // Every ampersand is removed, the doubled one included, so "&Open && close" keeps the two
        // spaces that stood around it.
        QCOMPARE(one.title, QStringLiteral("Open  close"));
        QCOMPARE(one.category, QStringLiteral("Tools"));
        // The expected text is built with NativeText as well, since the spelling of a shortcut
        // differs between platforms.
        QCOMPARE(one.hint, QKeySequence(QStringLiteral("Ctrl+Shift+O")).toString(QKeySequence::NativeText));
        const CommandBar::Command &threeCommand = bar.commands().at(1);
        QCOMPARE(threeCommand.hint, QString());
        // Calling the command must trigger the registered QAction itself, so that whatever is
        // connected to it runs.
        threeCommand.action();
        QCOMPARE(runs, 1);

        // A row without a category is the bare title.
        bar.refreshList(QStringLiteral("Three"));
        QCOMPARE(rowTexts(&bar), QStringList{QStringLiteral("Three")});
    }

    void aCommandWithoutActionOnlyCountsAsUsed()
    {
        CommandBar bar;
        bar.addCommand(command(QStringLiteral("x.nothing"), QStringLiteral("Nothing")));
        // show() does not block, so this test can press keys directly and needs no withBar.
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::keyClick(searchLine(&bar), Qt::Key_Return);
        QVERIFY(!bar.isVisible());
        // Return closes the bar as accepted and records the id although there is no action to
        // call.
        QCOMPARE(bar.result(), int(QDialog::Accepted));
        QCOMPARE(bar.history(), QStringList{QStringLiteral("x.nothing")});
    }

    // The bar takes the theme in force when it opens: one built in light and opened again
    // after a switch to dark is dark.
    void followsALaterThemeChange()
    {
        MainWindow window;
        // This first opening builds the bar in the light theme. The same object is opened again
        // below, so dark colours there prove that the style is renewed on opening.
        withBar(window, [&](CommandBar *bar) { QVERIFY(bar->styleSheet().contains(QLatin1String("#FFFFFF"))); });
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        withBar(window, [&](CommandBar *bar) {
            QVERIFY(bar->styleSheet().contains(QLatin1String(theme::bgWindow())));
            QVERIFY(!bar->styleSheet().contains(QLatin1String("#FFFFFF")));
            QCOMPARE(searchLine(bar)->palette().color(QPalette::Text), theme::fromHex(theme::textPrimary()));
            QCOMPARE(searchLine(bar)->palette().color(QPalette::PlaceholderText), theme::fromHex(theme::textMuted()));
        });
    }

#ifndef Q_OS_WIN
    // Pictures of the open bar over the window, in both themes: the full list, a ranked
    // query, and the no-match state with markup typed in.
    void screenshots()
    {
        const QString folder = QStringLiteral(KR_BINARY_DIR "/screenshots/commandbar");
        QVERIFY(QDir().mkpath(folder));
        for (const char *mode : {"light", "dark"}) {
            Singleton<SettingsService>::instance().setThemeMode(QLatin1String(mode));
            clearHistory();
            // Written before the window exists, so that the bar finds it when it is built and the
            // full list shows 进程管理 at the top.
            QSettings().setValue(QStringLiteral("commandbar/mru"), QStringList{QStringLiteral("nav.processes")});
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const struct {
                const char *name;
                const char *query;
            } states[] = {{"all", ""}, {"query", "网络"}, {"nomatch", "<b>磁盘</b> "}};
            for (const auto &state : states) {
                // The same window serves all three pictures. withBar closes the bar without
                // running a command, so the history stays as it was set above.
                withBar(window, [&](CommandBar *bar) {
                    searchLine(bar)->setText(QString::fromUtf8(state.query));
                    QImage image = window.grab().toImage();
                    // Where the bar sits over a window centred on the screen.
                    QPainter painter(&image);
                    // The bar is a window of its own and is missing from the window's grab, so it
                    // is painted in by hand with the same rule as on screen: centred, with a third
                    // of the free height above it.
                    painter.drawPixmap((window.width() - bar->width()) / 2, (window.height() - bar->height()) / 3,
                                       bar->grab());
                    // The painter has to let go of the image before it is saved.
                    painter.end();
                    const QString path = QStringLiteral("%1/commandbar-%2-%3.png")
                                             .arg(folder, QLatin1String(mode), QLatin1String(state.name));
                    QVERIFY(image.save(path));
                    const QImage barImage = bar->grab().toImage();
                    // Samples the middle of the bar four pixels above its lower edge, which must
                    // show the theme's window colour. This makes the test fail if the bar is drawn
                    // with the colours of the other theme.
                    QCOMPARE(barImage.pixelColor(barImage.width() / 2, barImage.height() - 4),
                             theme::fromHex(theme::bgWindow()));
                });
            }
        }
    }
#endif
};

// Supplies main() with an application object and runs the slots. The class is declared in this
// source file, so its moc output has to be included below it.
QTEST_MAIN(TestCommandBar)
#include "tst_commandbar.moc"
