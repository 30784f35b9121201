// The installed-software page on the stand-in's sample machine and on crafted lists: the
// summary, status and advice lines with the filters, button states, the context menu, the
// AI review against the fake chat server (request byte for byte, replies of every kind, a
// page gone before the answer), the uninstaller's start only after consent and exactly as
// stored, the install folder, the reports and the explain route to the AI page.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "base/untrustedtext.h"
#include "fakechatserver.h"
#include "inventory/uninstalllaunch.h"
#include "pagedriver.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/uninstaller/uninstallfilterproxy.h"
#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/panels/uninstaller/uninstallpanel.h"
#include "ui/panels/uninstaller/uninstalltexts.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using Column = UninstallModel::Column;
using krtest::MenuEntry;

namespace {

bool importSampleMachine()
{
    QFile seed(krtest::sourcePath(QStringLiteral("standin/seed/registry/30-uninstall.reg")));
    if (!seed.open(QIODevice::ReadOnly))
        return false;
    return standin::importReg(QString::fromUtf8(seed.readAll()));
}

// Builds one program entry. The key name doubles as the id in review requests and replies, and the
// size is in KB: 3000 shows as "2.9 MB" (3000 / 1024). Fields not set here keep their defaults, so
// the install location is empty unless a test fills it in.
UninstallEntry entry(const QString &name, const QString &key, qint64 kb,
                     const QString &command = QStringLiteral("u.exe"))
{
    UninstallEntry e;
    e.keyName = key;
    e.displayName = name;
    e.displayVersion = QStringLiteral("1.0");
    e.publisher = QStringLiteral("Acme");
    e.uninstallString = command;
    e.estimatedSizeKB = kb;
    return e;
}

// Two caution rows (one hidden by a search later), one removable, one system component.
QList<UninstallEntry> craftedList()
{
    // The publisher is what makes this row a system component: it starts hidden by the system
    // filter and is advised against. Tests that need it visible clear the checkbox first.
    UninstallEntry ms = entry(QStringLiteral("Ms Runtime"), QStringLiteral("ms"), 50);
    ms.publisher = QStringLiteral("Microsoft Corporation");
    // Sizes fall from 3000 to 50 KB, so the source order is already largest first. The keys "a",
    // "b", "t" and "ms" are the ids that the canned replies refer to.
    return {entry(QStringLiteral("Alpha"), QStringLiteral("a"), 3000),
            entry(QStringLiteral("Beta"), QStringLiteral("b"), 2000),
            entry(QStringLiteral("Ask Toolbar"), QStringLiteral("t"), 1000), ms};
}

// Holds a shown panel with shortcuts to its parts. Building it does not wait for the program list:
// call waitForListing() or showList() before relying on rows.
struct Page {
    Page()
    {
        panel = std::make_unique<UninstallPanel>();
        // Attached straight after construction and before show(), so that a listing that finishes
        // early is still recorded and waitForListing() does not miss it.
        refreshed = std::make_unique<QSignalSpy>(panel.get(), &UninstallPanel::refreshed);
        panel->resize(1100, 700);
        panel->show();
        table = panel->findChild<QTableView *>(QStringLiteral("uninstall-table"));
        model = panel->entriesModel();
        // The table shows the proxy, not the model, so view rows and model rows differ as soon as
        // a filter or the sorting applies. The cast gives null if the table holds another model,
        // and the helpers below use the pointer unchecked.
        proxy = dynamic_cast<UninstallFilterProxy *>(table->model());
    }

    // Returns at once if a listing has already been reported, otherwise waits up to 20 seconds.
    // False means none came in that time.
    bool waitForListing()
    {
        if (refreshed->isEmpty() && !refreshed->wait(20000))
            return false;
        // Forgetting the signals seen so far makes the next call wait for a new listing. Without
        // it, the wait after a click on refresh would be satisfied by the first one.
        refreshed->clear();
        return true;
    }
    // The page on a crafted list, after its own first listing.
    bool showList(const QList<UninstallEntry> &entries)
    {
        // The page's own listing must be over first. If it came in later it would replace the
        // crafted entries in the middle of a test.
        if (!waitForListing())
            return false;
        model->setEntries(entries);
        // With no selection, the review button means all caution rows, which is the starting point
        // several tests count on.
        table->clearSelection();
        return true;
    }

    // Looks a child up by its object name. A wrong name or type gives null, and the text helpers
    // below dereference the result directly, so renaming an object in the panel breaks the tests
    // here.
    template <typename T = QLabel> T *find(const char *name) const
    {
        return panel->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return find<QPushButton>(name); }
    QString status() const { return find("uninstall-status")->text(); }
    QString statusColour() const { return find("uninstall-status")->styleSheet(); }
    QString summary() const { return find("uninstall-summary")->text(); }
    QString advice() const { return find("uninstall-advice")->text(); }

    // Gives the row in the source model, which also holds the rows a filter hides. The first match
    // wins, and an unknown name gives -1.
    int rowOf(const QString &name) const
    {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->at(row).displayName == name)
                return row;
        return -1;
    }
    // Translates a name to its place in the table. The index is invalid both for an unknown name
    // (row -1) and for a row that is filtered out.
    QModelIndex viewIndex(const QString &name) const { return proxy->mapFromSource(model->index(rowOf(name), 0)); }
    // False means that the row is not visible or does not exist. Otherwise the row is selected
    // through the table, which runs the panel's own selection handling.
    bool select(const QString &name)
    {
        const QModelIndex index = viewIndex(name);
        if (!index.isValid())
            return false;
        table->selectRow(index.row());
        return true;
    }
    // Reads the review cell from the source model rather than the table, so a test can check rows
    // that the search or the system filter hides. Pass Qt::ToolTipRole for the explanation behind
    // the cell.
    QString review(const QString &name, int role = Qt::DisplayRole) const
    {
        return model->index(rowOf(name), Column::Review).data(role).toString();
    }
    // Emits the table's own menu signal instead of faking a mouse event. The position is in
    // viewport coordinates, as positionOf() returns it. The entry to activate may be named by part
    // of its text, for example without the trailing "…".
    QList<MenuEntry> contextMenu(const QPoint &position, const QString &activate = QString())
    {
        return krtest::pickContextMenu([this, position] { emit table->customContextMenuRequested(position); },
                                       activate);
    }
    QPoint positionOf(const QString &name) const { return table->visualRect(viewIndex(name)).center(); }

    // Members are destroyed in reverse order, so the spy goes before the panel it watches. The
    // three raw pointers refer to parts of the panel and must not be used once it is gone.
    std::unique_ptr<UninstallPanel> panel;
    std::unique_ptr<QSignalSpy> refreshed;
    QTableView *table = nullptr;
    UninstallModel *model = nullptr;
    UninstallFilterProxy *proxy = nullptr;
};

// The colour of a status line is checked through its whole style sheet, so a change to the font
// size in the panel must be made here too.
QString colourSheet(const char *colour)
{
    return QStringLiteral("color: %1; font-size: 11px;").arg(QLatin1String(colour));
}

QStringList texts(const QList<MenuEntry> &entries)
{
    QStringList result;
    for (const MenuEntry &e : entries)
        result << e.text;
    return result;
}

// A page that takes the ask-about entry of the AI page.
class FakeAiPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Q_INVOKABLE enters the method in the meta-object, so it can be called by name without
    // knowledge of this class. The parameter type is written with its namespace because
    // meta-object lookups compare type names as text.
    Q_INVOKABLE void askAboutSoftware(const kelvoranth::UninstallEntry &entry) { asked.append(entry); }
    QList<UninstallEntry> asked;
};

} // namespace

// Each test, and each data row of a test, gets a new chat server, an empty clipboard and an empty
// call record from init(). The settings and AI profile singletons live on between tests, so a test
// that changes them relies on init() or on its own clean-up to put them back.
class TestUninstallPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<fakechat::Server> m_server;

    // Points the active AI profile at the local server. It must run after listen(), since the
    // address comes from the running server. A QVERIFY that fails in a helper leaves only the
    // helper, not its caller.
    void useFakeModel()
    {
        AiProfile profile;
        profile.name = QStringLiteral("测试");
        profile.apiStyle = static_cast<int>(AiApiStyle::Anthropic);
        profile.baseUrl = m_server->baseUrl();
        profile.apiKey = QStringLiteral("sk-test-123");
        profile.model = QStringLiteral("fake-model");
        QVERIFY(Singleton<AiProfileService>::instance().saveActiveProfile(profile));
    }
    // Wraps the text as a successful answer (status 200) of the model. A held answer stays on the
    // server until release() is called with the number of its request, which lets a test look at
    // the page while the review is still running.
    static fakechat::Answer reply(const QString &text, bool held = false)
    {
        const fakechat::Answer answer = fakechat::Answer::json(200, fakechat::messagesReply(text));
        return held ? answer.held() : answer;
    }

private slots:
    // Runs once before all tests. The identity is applied before the settings service is touched,
    // and the theme is fixed so that colours do not depend on what was stored earlier.
    void initTestCase()
    {
        applyApplicationIdentity();
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }
    // The order matters: the server has to listen before the profile is saved, because the profile
    // stores its address. Clearing the recorded calls lets tests compare exact numbers, such as
    // one started program.
    void init()
    {
        QGuiApplication::clipboard()->clear();
        standin::clearCalls();
        m_server = std::make_unique<fakechat::Server>();
        QVERIFY(m_server->listen());
        useFakeModel();
    }
    // Drops the server, together with answers that were queued but never fetched, so that nothing
    // leaks into the next test.
    void cleanup() { m_server.reset(); }

    void sampleMachine()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSampleMachine());
        Page page;
        // This holds only because the listing is reported later through the event loop. The
        // constructor returns with the waiting text still shown and all the action buttons off.
        QCOMPARE(page.status(), QStringLiteral("正在读取已安装软件列表…"));
        for (const char *name : {"uninstall-open-location", "uninstall-copy-command", "uninstall-copy-details",
                                 "uninstall-copy-snapshot", "uninstall-execute", "uninstall-ai-review"})
            QVERIFY2(!page.button(name)->isEnabled(), name);
        QVERIFY(page.waitForListing());
        QCOMPARE(page.model->rowCount(), 12);
        // System components hidden at start: the Microsoft runtime and both driver rows.
        QCOMPARE(page.status(), QStringLiteral("匹配 9 / 12 个"));
        // The three advice counts cover the visible rows only: 3 + 6 + 0 = 9. Once the system rows
        // are shown they add up to 12, with those three rows under "不建议" and their size added to
        // the total.
        QCOMPARE(page.summary(), QStringLiteral("扫描结果 9 / 12 · 可卸载 3 · 谨慎 6 · 不建议 0 · 估算占用 5.76 GB"));
        // Maps the first row of the view back to the model, because the sorting lives in the proxy
        // and row 0 of the model need not be the row on top.
        QCOMPARE(page.model->at(page.proxy->mapToSource(page.proxy->index(0, 0)).row()).displayName,
                 QStringLiteral("Nimbus Studio 2024"));
        QVERIFY(page.button("uninstall-copy-snapshot")->isEnabled());
        QVERIFY(page.button("uninstall-ai-review")->isEnabled());
        QCOMPARE(page.button("uninstall-ai-review")->text(), QStringLiteral("AI 复核谨慎项"));
        QCOMPARE(page.advice(), QStringLiteral("选择软件查看卸载风险摘要与本地判断依据。"));

        page.find<QCheckBox>("uninstall-hide-system")->setChecked(false);
        QCOMPARE(page.status(), QStringLiteral("共 12 个已安装软件"));
        QCOMPARE(page.summary(), QStringLiteral("扫描结果 12 / 12 · 可卸载 3 · 谨慎 6 · 不建议 3 · 估算占用 5.88 GB"));
        // Index 3 is "不建议". The 3 matches agree with the count in the summary above.
        page.find<QComboBox>("uninstall-advice-filter")->setCurrentIndex(3);
        QCOMPARE(page.status(), QStringLiteral("匹配 3 / 12 个"));
        // Both filters apply together. All three rows advised against are system components, so
        // hiding those leaves 0 of 12, and a snapshot of nothing cannot be copied.
        page.find<QCheckBox>("uninstall-hide-system")->setChecked(true);
        QCOMPARE(page.status(), QStringLiteral("匹配 0 / 12 个"));
        QVERIFY(!page.button("uninstall-copy-snapshot")->isEnabled());
        // Index 0 lifts the advice filter again. The search box is still empty, so the page is
        // back at 9 of 12 for the selection checks.
        page.find<QComboBox>("uninstall-advice-filter")->setCurrentIndex(0);

        // A program with command and folder, then one with neither.
        QVERIFY(page.select(QStringLiteral("Tally & Co Ledger 9")));
        for (const char *name :
             {"uninstall-open-location", "uninstall-copy-command", "uninstall-copy-details", "uninstall-execute"})
            QVERIFY2(page.button(name)->isEnabled(), name);
        QCOMPARE(page.button("uninstall-open-location")->toolTip(), QStringLiteral("在文件管理器中打开安装位置"));
        QCOMPARE(page.button("uninstall-copy-command")->toolTip(), QStringLiteral("复制注册表中的 UninstallString"));
        QCOMPARE(page.button("uninstall-execute")->toolTip(),
                 QStringLiteral("启动该软件的 UninstallString,需要按 uninstaller 向导完成"));
        // With a row selected, the button acts on the selection instead of all caution rows, and
        // its text says so.
        QCOMPARE(page.button("uninstall-ai-review")->text(), QStringLiteral("AI 复核选中"));
        // The name comes from the registry, so the page shows it through untrustedText(); the
        // expected text is built with the same function. "0.0 MB" is a size that rounds to
        // nothing, unlike the "—" of a program with no recorded size further down.
        QCOMPARE(page.status(), QStringLiteral("匹配 9 / 12 个 · 已选 %1 (0.0 MB)")
                                    .arg(untrustedText(QStringLiteral("Tally & Co Ledger 9"))));
        QCOMPARE(page.advice(), QStringLiteral("谨慎 · %1 · 普通应用条目,建议确认不再使用后再执行卸载。")
                                    .arg(untrustedText(QStringLiteral("Tally & Co Ledger 9"))));

        QVERIFY(page.select(QStringLiteral("Store Calculator Plus (sample)")));
        QVERIFY(page.button("uninstall-copy-details")->isEnabled());
        // Each of the three needs a value this entry lacks, a folder or a command. Copying the
        // details stays possible, and the tooltips checked next name the reason.
        for (const char *name : {"uninstall-open-location", "uninstall-copy-command", "uninstall-execute"})
            QVERIFY2(!page.button(name)->isEnabled(), name);
        QCOMPARE(page.button("uninstall-open-location")->toolTip(), QStringLiteral("该软件未记录安装位置"));
        QCOMPARE(page.button("uninstall-copy-command")->toolTip(),
                 QStringLiteral("该软件未提供 UninstallString,无法复制卸载命令"));
        QCOMPARE(page.button("uninstall-execute")->toolTip(),
                 QStringLiteral("该软件未提供 UninstallString,可能是系统应用或 MSIX/Store 应用"));
        QVERIFY(page.status().endsWith(QStringLiteral(" (—)")));

        // A new listing keeps the filters and runs the selection handler: nothing selected.
        QTest::mouseClick(page.button("uninstall-refresh"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        // The exact text proves two things: 9 of 12 means the system filter survived the new
        // listing, and the missing "已选" part means the selection did not.
        QCOMPARE(page.status(), QStringLiteral("匹配 9 / 12 个"));
        QVERIFY(!page.button("uninstall-copy-details")->isEnabled());
        QVERIFY(page.button("uninstall-ai-review")->isEnabled());
    }

    void contextMenu()
    {
        // The crafted list is put straight into the model, so this test needs nothing from the
        // registry.
        Page page;
        QVERIFY(page.showList(craftedList()));
        // Right-click selects the row first, then offers the two entries.
        const QList<MenuEntry> entries = page.contextMenu(page.positionOf(QStringLiteral("Beta")));
        QCOMPARE(texts(entries), (QStringList{"AI 复核此项", "在 AI 对话中追问…"}));
        QVERIFY(entries.at(0).enabled && entries.at(1).enabled);
        QCOMPARE(page.panel->currentSelection().displayName, QStringLiteral("Beta"));
        QVERIFY(page.status().contains(QStringLiteral(" · 已选 ")));
        QVERIFY(page.advice().contains(QStringLiteral("Beta")));
        // Below the last row: no menu.
        QVERIFY(page.contextMenu(QPoint(10, page.table->viewport()->height() - 2)).isEmpty());

        // While a review is out, reviewing is disabled and asking still works.
        m_server->enqueue(reply(QStringLiteral("[]"), true));
        // Activating the first entry starts a review whose answer is held back, so the page stays
        // busy for the checks that follow.
        QCOMPARE(texts(page.contextMenu(page.positionOf(QStringLiteral("Beta")), QStringLiteral("AI 复核此项"))).size(),
                 2);
        QVERIFY(page.panel->isReviewing());
        QCOMPARE(page.review(QStringLiteral("Beta")), QStringLiteral("复核中…"));
        // Only the row that was clicked is under review. Alpha is a caution row as well but was
        // not part of the request.
        QCOMPARE(page.review(QStringLiteral("Alpha")), QStringLiteral("—"));
        QSignalSpy explained(page.panel.get(), &UninstallPanel::explainSoftwareRequested);
        const QList<MenuEntry> busy =
            page.contextMenu(page.positionOf(QStringLiteral("Alpha")), QStringLiteral("在 AI 对话中追问"));
        // Entry 0 is the review, entry 1 the question. Choosing the question now, in the middle of
        // a review, must emit the signal exactly once and with the row under the pointer.
        QVERIFY(!busy.at(0).enabled);
        QVERIFY(busy.at(1).enabled);
        QCOMPARE(explained.size(), 1);
        QCOMPARE(explained.first().first().value<UninstallEntry>().displayName, QStringLiteral("Alpha"));
        QSignalSpy finished(page.panel.get(), &UninstallPanel::reviewFinished);
        // The request has to reach the server before its answer can be let go: release(0) refers
        // to the first request received.
        QTRY_COMPARE(m_server->requestCount(), 1);
        m_server->release(0);
        // Lets the review end while the page still exists, so that the test does not leave a
        // running request behind.
        QVERIFY(finished.wait(10000));
    }

    void reviewRequestAndReply()
    {
        // The programs of the stand-in's sample machine.
        KR_REQUIRE_STANDIN();
        Page page;
        QVERIFY(page.showList(craftedList()));
        // Nothing selected: every caution row, also one the search hides.
        page.find<QLineEdit>("uninstall-search")->setText(QStringLiteral("Alpha"));
        // One row is visible, yet two are reviewed below. The batch is built from the whole model,
        // not from what the table shows.
        QCOMPARE(page.proxy->rowCount(), 1);
        // The answer is wrapped in prose and a code fence, which the page has to strip. Of its
        // three items only "a" is usable: "t" was not part of the request, and 7 is a number
        // rather than a string id. Beta gets no verdict at all.
        m_server->enqueue(
            reply(QStringLiteral("好的:\n```json\n[{\"id\":\"a\",\"verdict\":\"可卸\",\"reason\":\"少用\"},"
                                 "{\"id\":\"t\",\"verdict\":\"可卸\"},{\"id\":7,\"verdict\":\"勿动\"}]\n```"),
                  true));
        QSignalSpy finished(page.panel.get(), &UninstallPanel::reviewFinished);
        QTest::mouseClick(page.button("uninstall-ai-review"), Qt::LeftButton);
        // Checked straight after the click, before any answer can arrive. The 2 counts the caution
        // rows Alpha and Beta; Ask Toolbar is rated removable and left out.
        QCOMPARE(page.status(), QStringLiteral("AI 复核中… (2 项)"));
        QVERIFY(!page.button("uninstall-ai-review")->isEnabled());
        QCOMPARE(page.button("uninstall-ai-review")->text(), QStringLiteral("AI 复核中…"));
        QCOMPARE(page.review(QStringLiteral("Alpha")), QStringLiteral("复核中…"));
        QCOMPARE(page.review(QStringLiteral("Beta")), QStringLiteral("复核中…"));
        QCOMPARE(page.review(QStringLiteral("Ask Toolbar")), QStringLiteral("—"));

        // A second request while one is out sends nothing.
        page.panel->reviewItems({page.model->at(page.rowOf(QStringLiteral("Ask Toolbar")))});
        QCOMPARE(page.status(), QStringLiteral("AI 复核进行中, 请稍候…"));

        QTRY_COMPARE(m_server->requestCount(), 1);
        const QJsonObject body = m_server->requests().first().json();
        // The compact JSON exactly as sent. QJsonObject keeps its keys sorted, hence id, location,
        // name, publisher, size, version. The sizes are rounded MB: 3000 / 1024 = 2.93 gives "2.9
        // MB" and 2000 / 1024 = 1.95 gives "2.0 MB".
        const QString array = QStringLiteral("[{\"id\":\"a\",\"location\":\"\",\"name\":\"Alpha\",\"publisher\":"
                                             "\"Acme\",\"size\":\"2.9 MB\",\"version\":\"1.0\"},"
                                             "{\"id\":\"b\",\"location\":\"\",\"name\":\"Beta\",\"publisher\":\"Acme\","
                                             "\"size\":\"2.0 MB\",\"version\":\"1.0\"}]");
        const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().toObject().value(QStringLiteral("content")).toString(),
                 QStringLiteral("请逐个判断以下软件 (JSON):\n") + array);
        // The system prompt does not depend on the programs, so a request built from an empty list
        // serves as the reference. Only the user message carries data from the registry.
        QCOMPARE(body.value(QStringLiteral("system")).toString(), uninstallpage::reviewRequest({}).systemPrompt);

        // A new listing meanwhile: the answers find their rows by id in the new order.
        QList<UninstallEntry> reordered = craftedList();
        // Reversed, the order is ms, t, b, a. Alpha moves from row 0 to row 3, so an answer stored
        // by row number would land on the wrong program.
        std::reverse(reordered.begin(), reordered.end());
        page.model->setEntries(reordered);
        // Replacing the entries also clears the running marks. The review itself goes on and fills
        // the cells once the answer comes.
        QCOMPARE(page.review(QStringLiteral("Alpha")), QStringLiteral("—"));
        m_server->release(0);
        QVERIFY(finished.wait(10000));
        QCOMPARE(page.review(QStringLiteral("Alpha")), QStringLiteral("✦ 可卸"));
        QCOMPARE(page.review(QStringLiteral("Alpha"), Qt::ToolTipRole), QStringLiteral("AI 复核: 可卸 — 少用"));
        // Beta was sent but is not in the reply, so it is marked as failed instead of being left
        // at "—", which would read as never reviewed.
        QCOMPARE(page.review(QStringLiteral("Beta")), QStringLiteral("复核失败"));
        QCOMPARE(page.review(QStringLiteral("Beta"), Qt::ToolTipRole), QStringLiteral("AI 未返回该项结论"));
        // An id that was not sent changes nothing, nor does it count.
        QCOMPARE(page.review(QStringLiteral("Ask Toolbar")), QStringLiteral("—"));
        // One usable verdict for two programs sent. The item for "t" does not raise the count, and
        // a partly answered review still ends in the success colour.
        QCOMPARE(page.status(), QStringLiteral("AI 复核完成 (1/2)"));
        QCOMPARE(page.statusColour(), colourSheet(theme::success()));
        QVERIFY(page.button("uninstall-ai-review")->isEnabled());
        QVERIFY(!page.panel->isReviewing());
    }

    void unusableReplies_data()
    {
        // The rows below pass plain literals, which Qt Test converts from UTF-8 to QString; the
        // column type must stay QString for QFETCH and QTEST to read them.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("status");
        QTest::newRow("empty array") << "[]"
                                     << "AI 复核失败: AI 未返回该项结论";
        QTest::newRow("only unsent ids") << "[{\"id\":\"zzz\",\"verdict\":\"可卸\"}]"
                                         << "AI 复核失败: AI 未返回该项结论";
        // A reply that cannot be parsed gets its own status text. The row itself shows the same
        // "no verdict" explanation as in the other two cases.
        QTest::newRow("not json") << "我觉得都可以卸载。"
                                  << "AI 复核失败: AI 响应解析失败";
    }

    void unusableReplies()
    {
        // The fetched variable hides the member function of the same name, which is why the answer
        // is built with this->reply() further down.
        QFETCH(QString, reply);
        Page page;
        QVERIFY(page.showList(craftedList()));
        // A hidden row has no place in the proxy, so select() must report false. This makes sure
        // that the checkbox below is what brings the row in.
        QVERIFY(page.select(QStringLiteral("Ms Runtime")) == false); // hidden system row
        page.find<QCheckBox>("uninstall-hide-system")->setChecked(false);
        // A selected "不建议" row is reviewed alone.
        QVERIFY(page.select(QStringLiteral("Ms Runtime")));
        m_server->enqueue(this->reply(reply));
        QSignalSpy finished(page.panel.get(), &UninstallPanel::reviewFinished);
        QTest::mouseClick(page.button("uninstall-ai-review"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        // The selected row takes the failure. Alpha would be part of an unselected review, but
        // stays untouched here.
        QCOMPARE(page.review(QStringLiteral("Ms Runtime")), QStringLiteral("复核失败"));
        QCOMPARE(page.review(QStringLiteral("Ms Runtime"), Qt::ToolTipRole), QStringLiteral("AI 未返回该项结论"));
        QCOMPARE(page.review(QStringLiteral("Alpha")), QStringLiteral("—"));
        // Compares with the "status" column of the current data row, since the three replies do
        // not fail with the same text.
        QTEST(page.status(), "status");
        QCOMPARE(page.statusColour(), colourSheet(theme::danger()));
    }

    void markupInAnAnswerStaysText()
    {
        Page page;
        QVERIFY(page.showList(craftedList()));
        QVERIFY(page.select(QStringLiteral("Alpha")));
        // The doubled backslash puts a JSON escape into the reply, so after parsing the reason
        // holds a real line break between the tag and "行".
        m_server->enqueue(
            reply(QStringLiteral("[{\"id\":\"a\",\"verdict\":\"<b>可卸</b>\",\"reason\":\"<img src=x>\\n行\"}]")));
        QSignalSpy finished(page.panel.get(), &UninstallPanel::reviewFinished);
        QTest::mouseClick(page.button("uninstall-ai-review"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        // The cell keeps the tags as they came, because the table draws them as plain text. A
        // tooltip is different: Qt renders text that looks like HTML as rich text, so there the
        // tags must be escaped and the line break appears as "␊".
        QCOMPARE(page.review(QStringLiteral("Alpha")), QStringLiteral("✦ <b>可卸</b>"));
        const QString tip = page.review(QStringLiteral("Alpha"), Qt::ToolTipRole);
        QVERIFY2(tip.contains(QStringLiteral("&lt;b&gt;可卸&lt;/b&gt;")) &&
                     tip.contains(QStringLiteral("&lt;img src=x&gt;␊行")),
                 qPrintable(tip));
    }

    void noUsableProfile()
    {
        // The programs of the stand-in's sample machine.
        KR_REQUIRE_STANDIN();
        // Removes all profiles, so there is no model to ask. The next init() saves the usual
        // profile again.
        QVERIFY(Singleton<AiProfileService>::instance().writeAll({}, QString()));
        Page page;
        QVERIFY(page.showList(craftedList()));
        // The spy must exist before the click, because here the end of the review is signalled
        // during the click and could not be waited for afterwards.
        QSignalSpy finished(page.panel.get(), &UninstallPanel::reviewFinished);
        QTest::mouseClick(page.button("uninstall-ai-review"), Qt::LeftButton);
        // Failed before the click returned: no request, the button usable again.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_server->requestCount(), 0);
        const QString text = QStringLiteral("请先配置 AI 模型 (打开 AI 设置)");
        QCOMPARE(page.review(QStringLiteral("Alpha")), QStringLiteral("复核失败"));
        // The rows and the status line carry the same reason. It is the service's message and
        // tells the user what to set up, not that an answer was missing.
        QCOMPARE(page.review(QStringLiteral("Beta"), Qt::ToolTipRole), text);
        QCOMPARE(page.status(), QStringLiteral("AI 复核失败: %1").arg(untrustedText(text)));
        QCOMPARE(page.statusColour(), colourSheet(theme::danger()));
        QVERIFY(page.button("uninstall-ai-review")->isEnabled());
        QVERIFY(!page.panel->isReviewing());
    }

    void nothingToReview()
    {
        // The programs of the stand-in's sample machine.
        KR_REQUIRE_STANDIN();
        Page page;
        // The only entry is rated removable. With nothing selected the batch is therefore empty,
        // and the page gives a hint instead of sending an empty request.
        QVERIFY(page.showList({entry(QStringLiteral("Ask Toolbar"), QStringLiteral("t"), 1)}));
        QTest::mouseClick(page.button("uninstall-ai-review"), Qt::LeftButton);
        QCOMPARE(page.status(), QStringLiteral("没有「谨慎」项需要复核; 想复核某项可先选中它再点"));
        QCOMPARE(page.review(QStringLiteral("Ask Toolbar")), QStringLiteral("—"));
        QCOMPARE(m_server->requestCount(), 0);
    }

    void pageGoneBeforeTheAnswer()
    {
        // The programs of the stand-in's sample machine.
        KR_REQUIRE_STANDIN();
        // Held by pointer so that the page can be destroyed in the middle of the test.
        auto page = std::make_unique<Page>();
        QVERIFY(page->showList(craftedList()));
        m_server->enqueue(reply(QStringLiteral("[{\"id\":\"a\",\"verdict\":\"可卸\"}]"), true));
        QTest::mouseClick(page->button("uninstall-ai-review"), Qt::LeftButton);
        // The request must be on its way before the page goes; otherwise the test would not cover
        // an answer that arrives for a page that no longer exists.
        QTRY_COMPARE(m_server->requestCount(), 1);
        page.reset();
        m_server->release(0);
        // A later request of the same client ends after the first answer has been handled.
        bool done = false;
        m_server->enqueue(reply(QStringLiteral("ok")));
        // Both callbacks set the flag, since only the end of this request matters and not its
        // result. They capture a local by reference, which is fine as long as the test waits for
        // them before it returns.
        Singleton<AiService>::instance().sendOneShot(
            QStringLiteral("after"), [&done](const QString &) { done = true; },
            [&done](const QString &) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QTRY_COMPARE(m_server->requestCount(), 2);
    }

    void uninstallStartsOnlyAfterConsent()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSampleMachine());
        // The user's own entry, with shell characters after its program.
        const QString localAppData = qEnvironmentVariable("LOCALAPPDATA");
        // The program has to exist on disk, under the local application data folder, for the start
        // to be real. An empty result means that it could not be set up.
        QVERIFY(
            !standin::installProgram(localAppData + QStringLiteral("/Programs/Nimbus Notes/Uninstall Nimbus Notes.exe"))
                 .isEmpty());
        // Two layers of escaping: C++ first, then the .reg format, where backslashes and quotes
        // inside a value are escaped once more. That is why the folder's backslashes are doubled
        // before it is inserted. Only UninstallString is set; the name selected below comes from
        // the sample machine, so this import must follow that one.
        QVERIFY(standin::importReg(
            QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NimbusNotes]\n"
                           "\"UninstallString\"=\"\\\"%1\\\\Programs\\\\Nimbus Notes\\\\Uninstall Nimbus Notes.exe\\\" "
                           "/currentuser & calc.exe | more\"\n")
                .arg(QDir::toNativeSeparators(localAppData).replace(QLatin1String("\\"), QLatin1String("\\\\")))));
        Page page;
        QVERIFY(page.waitForListing());
        QVERIFY(page.select(QStringLiteral("Nimbus Notes 5.4.0")));
        const UninstallEntry notes = page.panel->currentSelection();
        // Makes sure that the shell characters reached the entry unchanged. Without this, the
        // check of the arguments at the end could pass for the wrong reason.
        QVERIFY(notes.uninstallString.endsWith(QStringLiteral("& calc.exe | more")));

        QString summary;
        // The answer must be armed before the click: the dialog is modal, so the click does not
        // return until the dialog has closed. False declines, and no process may have been
        // created.
        krtest::answerConsent(false, {}, &summary);
        QTest::mouseClick(page.button("uninstall-execute"), Qt::LeftButton);
        QCOMPARE(summary,
                 QStringLiteral("即将启动「%1」的卸载程序。").arg(untrustedText(QStringLiteral("Nimbus Notes 5.4.0"))));
        QVERIFY(standin::calls(QStringLiteral("CreateProcessW")).isEmpty());

        QString detail;
        // This runs while the dialog is open, the only time its detail label can be read.
        krtest::answerConsent(true, [&detail] {
            detail = qobject_cast<QWidget *>(QApplication::activeModalWidget())
                         ->findChild<QLabel *>(QStringLiteral("consentDetail"))
                         ->text()
                         // The dialog lets a long run without spaces wrap at invisible points.
                         .remove(QChar(0x200B));
        });
        QTest::mouseClick(page.button("uninstall-execute"), Qt::LeftButton);
        // The detail quotes the stored command in full and, as its last line, the program taken
        // from it, without quotes and arguments. The user can compare the two before agreeing.
        QVERIFY2(detail.contains(QStringLiteral("UninstallString: ") + untrustedText(notes.uninstallString) +
                                 QLatin1Char('\n')),
                 qPrintable(detail));
        QVERIFY2(detail.endsWith(QStringLiteral("将启动的程序: ") +
                                 untrustedText(QDir::toNativeSeparators(localAppData) +
                                               QStringLiteral("\\Programs\\Nimbus Notes\\Uninstall Nimbus Notes.exe"))),
                 qPrintable(detail));
        QCOMPARE(
            page.status(),
            QStringLiteral("已启动「Nimbus Notes 5.4.0」的卸载程序,请按其向导完成卸载。完成后点「刷新」更新列表。"));
        QCOMPARE(page.statusColour(), colourSheet(theme::success()));
        // The started program runs as a process of its own and records its call some time later,
        // so the check polls instead of reading once.
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        const QJsonObject ran = standin::calls(QStringLiteral("program")).first();
        QStringList args;
        for (const QJsonValue &value : ran.value(QStringLiteral("args")).toArray())
            args << value.toString();
        // No shell: "&" and "|" reach the uninstaller as its own arguments, and calc never runs.
        QCOMPARE(args, (QStringList{"/currentuser", "&", "calc.exe", "|", "more"}));
        QCOMPARE(
            ran.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")).toString(),
            QStringLiteral("0"));
        // The list is not refreshed by a start.
        QVERIFY(page.rowOf(QStringLiteral("Nimbus Notes 5.4.0")) >= 0);
    }

    // A machine-wide uninstaller in a folder others can write (one made at a drive's root):
    // the question says it starts with the desktop user's rights and why, and so it starts. One
    // that requires the administrator's rights is then refused by the system, and the page says
    // what happened, why, and what the user can do.
    void uninstallerInAnOpenFolderStartsAsTheUser_data()
    {
        // The two rows differ only in whether the program demands administrator rights; folder,
        // command and consent text are the same.
        QTest::addColumn<bool>("requiresAdmin");
        QTest::newRow("starts as the user") << false;
        QTest::newRow("requires the administrator") << true;
    }
    void uninstallerInAnOpenFolderStartsAsTheUser()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, requiresAdmin);
        const QString program = QStringLiteral("C:\\Tools\\Ledger\\unins000.exe");
        QVERIFY(!standin::installProgram(program).isEmpty());
        QVERIFY(standin::setRequiresAdministrator(program, requiresAdmin));
        // Translates the Windows path to the folder on the host that stands for it, because the
        // permissions are changed on the real file system.
        const QString folder = standin::hostPath(QStringLiteral("C:\\Tools\\Ledger"));
        // Qt keeps owner, user, group and other in one hex digit each. 0x7777 gives all four read,
        // write and execute, which the consent text reports as 0777.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        // Undoes both changes even if a check below ends the test early. Both data rows use the
        // same folder and program, so the second one depends on it. The captured locals are
        // declared above and outlive the guard.
        const auto restore = qScopeGuard([&folder, &program] {
            standin::setRequiresAdministrator(program, false);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QVERIFY(standin::importReg(
            QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ledger]\n"
                           "\"DisplayName\"=\"Ledger Tools\"\n"
                           "\"UninstallString\"=\"\\\"C:\\\\Tools\\\\Ledger\\\\unins000.exe\\\" /S\"\n")));
        Page page;
        QVERIFY(page.waitForListing());
        QVERIFY(page.select(QStringLiteral("Ledger Tools")));
        QString detail;
        krtest::answerConsent(true, [&detail] {
            detail = qobject_cast<QWidget *>(QApplication::activeModalWidget())
                         ->findChild<QLabel *>(QStringLiteral("consentDetail"))
                         ->text()
                         .remove(QChar(0x200B));
        });
        QString refusal;
        // Armed only for the row that expects a refusal. In the other row no message box is due,
        // and an answer left waiting would serve no purpose.
        if (requiresAdmin)
            krtest::answerMessageBox(QMessageBox::Ok, &refusal);
        QTest::mouseClick(page.button("uninstall-execute"), Qt::LeftButton);
        const QString changedBy = QStringLiteral("其他用户可以在其中写入、删除或重命名 (权限 0777)");
        // The reason for the lower rights is the last line of the question. It names the folder
        // between Unicode isolate marks, so that a path cannot change the reading direction of the
        // text around it.
        QVERIFY2(detail.endsWith(QStringLiteral("\n启动方式: 以桌面用户的权限启动 (不带管理员权限), 因为 "
                                                "\u2068C:\\Tools\\Ledger\u2069 不只管理员能改动 (%1)。要求管理员权限的"
                                                "卸载程序这样启动不了, 本程序会说明原因, 不会改用管理员权限启动它")
                                     .arg(changedBy)),
                 qPrintable(detail));
        if (requiresAdmin) {
            // The refusal comes after consent, when the start itself fails. It must name the
            // cause, and the program must not have run at all, not even with higher rights.
            QTRY_VERIFY(!refusal.isEmpty());
            QCOMPARE(refusal, elevationRequiredText(program, false, QStringLiteral("C:\\Tools\\Ledger"), changedBy));
            QVERIFY(standin::calls(QStringLiteral("program")).isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(standin::calls(QStringLiteral("program")).size(), 1, 10000);
        QCOMPARE(standin::calls(QStringLiteral("program"))
                     .first()
                     .value(QStringLiteral("env"))
                     .toObject()
                     .value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"))
                     .toString(),
                 QStringLiteral("0"));
    }

    void blankCommandShowsTheServiceText()
    {
        Page page;
        // The command is two spaces. It counts as no command, so the button is off just as for an
        // empty value.
        QVERIFY(page.showList({entry(QStringLiteral("Store App"), QStringLiteral("s"), 1, QStringLiteral("  "))}));
        QVERIFY(page.select(QStringLiteral("Store App")));
        QVERIFY(!page.button("uninstall-execute")->isEnabled());
        // Forgets the calls the page made while listing, so that the check at the end sees only
        // what the slot does.
        standin::clearCalls();
        // Should a question come up by mistake it would be accepted, so the missing CreateProcessW
        // call at the end means that the start was stopped before that point.
        krtest::answerConsent(true);
        QString text;
        krtest::answerMessageBox(QMessageBox::Ok, &text);
        // The button is off for such an entry; the slot still checks through the service.
        QMetaObject::invokeMethod(page.panel.get(), "onUninstallClicked");
        QCOMPARE(text,
                 QStringLiteral(
                     "该软件未在注册表提供 UninstallString,无法启动卸载程序 (可能是系统应用或 MSIX/Store 应用)。"));
        QVERIFY(page.status().startsWith(QStringLiteral("共 1 个已安装软件")));
        QVERIFY(standin::calls(QStringLiteral("CreateProcessW")).isEmpty());
    }

    void locationAndCopies()
    {
        Page page;
        // The blanks around the command are deliberate: the copy below must come without them,
        // while the details report keeps the stored values.
        UninstallEntry here =
            entry(QStringLiteral("Here"), QStringLiteral("h"), 4096, QStringLiteral("  \"C:\\h\\u.exe\" /x  "));
        // A folder that exists wherever the checkout lies: a location below a "windows" folder
        // would make the advice "不建议".
        here.installLocation = QDir::rootPath() + QStringLiteral(" ");
        UninstallEntry gone = entry(QStringLiteral("Gone"), QStringLiteral("g"), 2048);
        gone.installLocation = QStringLiteral("/no/such/folder");
        QVERIFY(page.showList({here, gone}));
        QVERIFY(page.select(QStringLiteral("Gone")));
        // The folder is checked before anything is opened. A missing one is reported as a warning
        // and not as a failure.
        QTest::mouseClick(page.button("uninstall-open-location"), Qt::LeftButton);
        QCOMPARE(page.status(),
                 QStringLiteral("安装位置不存在或不可访问: %1").arg(untrustedText(QStringLiteral("/no/such/folder"))));
        QCOMPARE(page.statusColour(), colourSheet(theme::warning()));

        QVERIFY(page.select(QStringLiteral("Here")));
        QTest::mouseClick(page.button("uninstall-open-location"), Qt::LeftButton);
        // The stored location ends in a blank. The page has to trim it to reach this folder, and
        // the status shows the cleaned path.
        const QString folder = QDir(QDir::rootPath()).absolutePath();
        // Whether a folder can really be opened depends on the desktop the test runs on, so both
        // outcomes count. The path in the message must be right either way.
        QVERIFY2(page.status() == QStringLiteral("已打开安装位置: %1").arg(untrustedText(folder)) ||
                     page.status() == QStringLiteral("打开安装位置失败: %1").arg(untrustedText(folder)),
                 qPrintable(page.status()));

        QTest::mouseClick(page.button("uninstall-copy-command"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\"C:\\h\\u.exe\" /x"));
        QCOMPARE(page.status(), QStringLiteral("已复制卸载命令: %1").arg(untrustedText(QStringLiteral("Here"))));

        QTest::mouseClick(page.button("uninstall-copy-details"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), uninstallpage::detailsReport(here));
        // The details keep the location as stored, with its trailing blank, while the snapshot
        // below shows it trimmed.
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("\n安装位置: ") + here.installLocation +
                                                              "\n"));
        QCOMPARE(page.status(), QStringLiteral("已复制软件详情: %1").arg(untrustedText(QStringLiteral("Here"))));

        // The snapshot: blanks as the search, every advice, the table's size order.
        // One blank: every row has one in its size text, and the report says "(无)".
        page.find<QLineEdit>("uninstall-search")->setText(QStringLiteral(" "));
        QTest::mouseClick(page.button("uninstall-copy-snapshot"), Qt::LeftButton);
        const QString snapshot = QGuiApplication::clipboard()->text();
        const QStringList lines = snapshot.split(QLatin1Char('\n'));
        // Eight lines of heading and summary plus two for each of the two programs, the entry and
        // its command: 8 + 2 * 2 = 12.
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.at(0), QStringLiteral("KelvoRanth 卸载管理快照"));
        // The first six characters are the label. The rest must parse as an ISO date; its value
        // changes with each run and is therefore not compared.
        QVERIFY(QDateTime::fromString(lines.at(1).mid(6), Qt::ISODate).isValid());
        // The total is 4096 + 2048 = 6144 KB, or 6.0 MB. The larger program comes first, as in the
        // table.
        QCOMPARE(lines.mid(2),
                 (QStringList{"搜索条件: (无)", "建议筛选: 全部判断", "可见/总数: 2 / 2", "可见估算占用: 6.0 MB",
                              "建议统计: 可卸载 0 · 谨慎 2 · 不建议 0",
                              "可见卸载项:", "- [谨慎] 4.0 MB | Here | 1.0 | Acme | 系统 64 | " + QDir::rootPath(),
                              "  卸载命令: \"C:\\h\\u.exe\" /x",
                              "- [谨慎] 2.0 MB | Gone | 1.0 | Acme | 系统 64 | /no/such/folder", "  卸载命令: u.exe"}));
        QCOMPARE(page.status(), QStringLiteral("已复制卸载管理快照: 2 个可见条目"));
    }

    void explainReachesTheAiPage()
    {
        // Filled in when the window creates the page. It is declared before the window because the
        // factory below writes to it by reference.
        FakeAiPage *ai = nullptr;
        // Only the two real pages this route needs are kept. The AI page is replaced by the
        // recording one under the id the window looks for.
        QList<PageEntry> pages;
        for (const PageEntry &e : defaultPages())
            if (e.ids.contains(QStringLiteral("uninstaller")) || e.ids.contains(QStringLiteral("unlocker")))
                pages.append(e);
        pages.append({{QStringLiteral("ai-chat")},
                      QStringLiteral("AI 诊断"),
                      [&ai](MainWindow *window) { return ai = new FakeAiPage(window); },
                      {}});
        MainWindow window(pages);
        window.resize(1320, 800);
        window.show();
        window.onPanelRequested(QStringLiteral("uninstaller"));
        auto *panel = qobject_cast<UninstallPanel *>(window.panel(QStringLiteral("uninstaller")));
        QVERIFY(panel);
        // The spy is attached only once the window has created the page. This works because the
        // listing finishes later, through the event loop.
        QSignalSpy refreshed(panel, &UninstallPanel::refreshed);
        QVERIFY(refreshed.wait(20000));
        // As on the crafted pages, this waits for the first listing to be over, which would
        // otherwise overwrite the single entry.
        panel->entriesModel()->setEntries({entry(QStringLiteral("Ask Me"), QStringLiteral("ask"), 1)});
        auto *table = panel->findChild<QTableView *>(QStringLiteral("uninstall-table"));
        table->selectRow(0);
        const QPoint at = table->visualRect(table->model()->index(0, 0)).center();
        krtest::pickContextMenu([table, at] { emit table->customContextMenuRequested(at); },
                                QStringLiteral("在 AI 对话中追问"));
        // The route does two things: the window switches to the AI page, and that page receives
        // the entry of the clicked row exactly once.
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        QCOMPARE(ai->asked.size(), 1);
        QCOMPARE(ai->asked.first().keyName, QStringLiteral("ask"));
    }

    // Pictures of the page with reviews and a selection, at the smallest window and on a large
    // screen, and of its questions and refusals, for looking at (not checked):
    // KR_UNINSTALL_SHOTS=<folder>.
    void shots()
    {
        const QString folder = qEnvironmentVariable("KR_UNINSTALL_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_UNINSTALL_SHOTS to a folder to render the page");
        KR_REQUIRE_STANDIN();
        QVERIFY(importSampleMachine());
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Tools\\My App\\uninst.exe")).isEmpty());
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Tools\\My.exe")).isEmpty());
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Tools\\Ledger\\unins000.exe")).isEmpty());
        const QString ledger = standin::hostPath(QStringLiteral("C:\\Tools\\Ledger"));
        QVERIFY(QFile::setPermissions(ledger, QFileDevice::Permissions(0x7777)));
        const auto restore = qScopeGuard([&ledger] {
            QFile::setPermissions(ledger, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QVERIFY(standin::importReg(
            QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MyApp]\n"
                           "\"DisplayName\"=\"My App 2.0\"\n"
                           "\"UninstallString\"=\"C:\\\\Tools\\\\My App\\\\uninst.exe /S\"\n\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MyAppBare]\n"
                           "\"DisplayName\"=\"My App 2.1\"\n"
                           "\"UninstallString\"=\"C:\\\\Tools\\\\My App\\\\uninst /S\"\n\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ledger]\n"
                           "\"DisplayName\"=\"Ledger Tools\"\n"
                           "\"Publisher\"=\"Tally & Co\"\n"
                           "\"DisplayVersion\"=\"9.1\"\n"
                           "\"UninstallString\"=\"\\\"C:\\\\Tools\\\\Ledger\\\\unins000.exe\\\" /S\"\n")));
        // Arms a handler for the next dialog: it takes the picture, then rejects, so the click
        // that opened the dialog returns and nothing is started. The path is captured by value
        // because the handler runs later.
        const auto grabModal = [](const QString &path) {
            krtest::whenModal<QDialog>([path](QDialog *dialog) {
                dialog->grab().save(path);
                dialog->reject();
            });
        };
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Singleton<SettingsService>::instance().setThemeMode(mode);
            // The palette is set along with the theme mode, so that the standard controls match
            // the page in the pictures.
            QApplication::setPalette(mode == QLatin1String("dark") ? theme::darkPalette() : theme::lightPalette());
            for (const QSize &size : {QSize(1120, 760), QSize(1920, 1080)}) {
                // Gives names such as "-light-1120x760.png", so the pictures of the different
                // modes and sizes do not overwrite one another.
                const QString suffix = QStringLiteral("-%1-%2x%3.png").arg(mode).arg(size.width()).arg(size.height());
                Page page;
                page.panel->resize(size);
                QVERIFY(page.waitForListing());
                // Fills in verdicts by key name directly in the model, without a chat server, so
                // that the picture shows two answered rows and a failed one. It must follow the
                // listing, which would clear them.
                page.model->applyAiResult(QStringLiteral("NimbusStudio"), QStringLiteral("谨慎"),
                                          QStringLiteral("常用创作软件"));
                page.model->applyAiResult(QStringLiteral("Orbis VPN"), QStringLiteral("可卸"),
                                          QStringLiteral("闲置 VPN 客户端"));
                page.model->markAiFailed(QStringLiteral("PatchAgent"), QStringLiteral("AI 未返回该项结论"));
                QVERIFY(page.select(QStringLiteral("Zentro Sync")));
                QVERIFY(page.panel->grab().save(folder + QStringLiteral("/uninstaller") + suffix));
                // The question names the program the line starts.
                grabModal(folder + QStringLiteral("/uninstaller-consent") + suffix);
                QTest::mouseClick(page.button("uninstall-execute"), Qt::LeftButton);
                // ... and says when it starts with the desktop user's rights.
                QVERIFY(page.select(QStringLiteral("Ledger Tools")));
                grabModal(folder + QStringLiteral("/uninstaller-consent-as-user") + suffix);
                QTest::mouseClick(page.button("uninstall-execute"), Qt::LeftButton);
                // Lines that would start a planted program are refused before anything is asked.
                QVERIFY(page.select(QStringLiteral("My App 2.0")));
                grabModal(folder + QStringLiteral("/uninstaller-refused") + suffix);
                QTest::mouseClick(page.button("uninstall-execute"), Qt::LeftButton);
                QVERIFY(page.select(QStringLiteral("My App 2.1")));
                grabModal(folder + QStringLiteral("/uninstaller-refused-bare") + suffix);
                QTest::mouseClick(page.button("uninstall-execute"), Qt::LeftButton);
            }
        }
        // Puts back the light theme from initTestCase(). Both the setting and the palette are
        // shared by the whole process.
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        QApplication::setPalette(theme::lightPalette());
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The .moc file
// must be included below because classes with Q_OBJECT are defined in a .cpp file, one of them in
// an unnamed namespace.
QTEST_MAIN(TestUninstallPanel)
#include "tst_uninstallpanel.moc"
