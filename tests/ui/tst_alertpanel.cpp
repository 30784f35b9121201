// The alert page on an alert service of its own whose one watcher relays the alerts a test
// hands it (and, on the stand-in, on the program's real watchers): collection only while
// shown, pause buffer and replay, the debounced card update and following the bottom, the
// card limit, selection, ignore and restore (also across the cap), the clue and snapshot
// reports, worker failures, the badge and the explain route to the AI page.
#include <windows.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "desktopfont.h"
#include "services/alertservice.h"
#include "services/usnjournalworker.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/alerts/alertcardlist.h"
#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alertpanel.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/shell/badgelabel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/shell/sidebar.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// What the relay watcher sends next, shared with its thread.
std::mutex g_relayLock;
// process() takes the whole queue at once, so each event goes out a single time, in the order
// relay() added it. The queue outlives a test, which is why ~Rig() empties it: what is left over
// would reach the watcher of the next test.
std::deque<AlertEvent> g_relayQueue;

// These events travel the full way through a watcher and end up in the service's recent() ring,
// which Rig::deliver() skips. They arrive some time after the call returns, so a test that uses
// this waits for them with a QTRY macro.
void relay(const QList<AlertEvent> &events)
{
    std::lock_guard<std::mutex> lock(g_relayLock);
    for (const AlertEvent &e : events)
        g_relayQueue.push_back(e);
}

// A watcher that sends whatever the test queues, until it is cancelled.
class RelayWatcher : public QObject
{
    Q_OBJECT
public slots:
    void process()
    {
        while (!m_cancelled) {
            std::deque<AlertEvent> batch;
            {
                std::lock_guard<std::mutex> lock(g_relayLock);
                // The lock covers the swap alone. The events are sent after it is released, so a
                // slot that takes long, or one that calls relay() itself, does not block on it.
                batch.swap(g_relayQueue);
            }
            for (const AlertEvent &e : batch)
                emit alert(e);
            QThread::msleep(2);
        }
        emit stopped();
    }
    // Has to be called directly, from whichever thread stops the watch: process() stays in its
    // loop, so a call queued to the watcher's own thread would not run until that loop had ended.
    // The flag is atomic for the same reason.
    void cancel() { m_cancelled = true; }

signals:
    void alert(const kelvoranth::AlertEvent &evt);
    void failed(const QString &reason);
    void stopped();

private:
    std::atomic<bool> m_cancelled{false};
};

// A watcher that fails at once with the reason it was given.
class FailingWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FailingWatcher(const QString &reason) : m_reason(reason) {}
public slots:
    // The reason goes out before the end is reported, and process() returns at once, so cancel()
    // has no loop to break. alert() is declared but not sent; the class has the same slots and
    // signals as RelayWatcher, and launchWorker() starts both.
    void process()
    {
        emit failed(m_reason);
        emit stopped();
    }
    void cancel() {}

signals:
    void alert(const kelvoranth::AlertEvent &evt);
    void failed(const QString &reason);
    void stopped();

private:
    QString m_reason;
};

// The summary also makes the detail, so "a7" has C:\Windows\System32\a7.dll and an alert can be
// told by either. The clue and report texts further down are built on that path and on the time
// 18:01:02.
AlertEvent alert(int severity, const QString &summary, int source = 0)
{
    AlertEvent e;
    e.time = QDateTime(QDate(2026, 12, 15), QTime(18, 1, 2));
    e.severity = severity;
    e.source = static_cast<AlertSource>(source);
    e.summary = summary;
    e.detail = QStringLiteral("C:\\Windows\\System32\\%1.dll").arg(summary);
    return e;
}

// The prefix sets batches apart within one test: numbered(3, 2, "p") gives p0, p1 and p2, which
// stay recognisable among the a0 and a1 of an earlier batch.
QList<AlertEvent> numbered(int count, int severity = 1, const QString &prefix = QStringLiteral("a"))
{
    QList<AlertEvent> list;
    for (int i = 0; i < count; ++i)
        list << alert(severity, prefix + QString::number(i));
    return list;
}

// One service and one page on it for each test, so that no events, selection or pause carry over
// from another. The page gets the service as a plain pointer and does not keep it alive.
struct Rig {
    Rig()
    {
        // The second argument decides which watchers a start launches. With the relay alone
        // nothing on the machine can add events of its own; watcherFailureIsSaidUntilItRunsAgain()
        // leaves the argument out to get the real watchers.
        service = std::make_unique<AlertService>(Singleton<SettingsService>::instance(),
                                                 [](AlertService &s) { s.launchWorker<RelayWatcher>(); });
        page = std::make_unique<AlertPanel>(nullptr, service.get());
        page->resize(1100, 760);
        model = page->alertModel();
    }
    ~Rig()
    {
        // The page goes first because it still points to the service. The queue is emptied last,
        // once the service has been told to stop.
        page.reset();
        service->stop();
        std::lock_guard<std::mutex> lock(g_relayLock);
        g_relayQueue.clear();
    }
    // Alerts straight from the service's signal, as the relay would deliver them.
    void deliver(const QList<AlertEvent> &events)
    {
        // A signal runs its directly connected slots before emit returns, so the model and the
        // labels can be checked on the next line. The cards lag behind and need waitForCards().
        for (const AlertEvent &e : events)
            emit service->alertReceived(e);
    }
    template <typename T = QLabel> T *find(const char *name) const { return page->findChild<T *>(QLatin1String(name)); }
    QString text(const char *name) const { return find(name)->text(); }
    QList<QFrame *> cards() const
    {
        QList<QFrame *> shown;
        // The page keeps hidden spare cards, so those are left out. isHidden() looks at the card's
        // own flag and not at whether its parents are on screen.
        for (QFrame *card : page->findChildren<QFrame *>(QStringLiteral("alertCard")))
            if (!card->isHidden())
                shown << card;
        return shown;
    }
    // The shown cards' titles from top to bottom.
    QStringList cardTitles() const
    {
        QList<QFrame *> shown = cards();
        // findChildren() follows the object tree, whose order need not be the order on the page
        // once cards are reused, so the cards are put in order by their position.
        std::sort(shown.begin(), shown.end(), [](QFrame *a, QFrame *b) { return a->y() < b->y(); });
        QStringList titles;
        for (QFrame *card : shown)
            titles << qobject_cast<AlertCard *>(card)->title();
        return titles;
    }
    // The button belongs to a card that may show another alert after the next card update, so look
    // it up again after one. Gives null when no shown card has that title or the card has no such
    // button.
    QPushButton *cardButton(const QString &title, const QString &text) const
    {
        for (QFrame *card : cards())
            if (qobject_cast<AlertCard *>(card)->title() == title)
                for (QPushButton *button : card->findChildren<QPushButton *>())
                    if (button->text() == text)
                        return button;
        return nullptr;
    }
    // Take cardUpdates() before delivering the events, or the update may already be counted and
    // the wait runs out after 5 seconds. It returns at the first update past that number and does
    // not wait for later ones.
    bool waitForCards(int updatesBefore) const
    {
        return QTest::qWaitFor([&] { return page->cardUpdates() > updatesBefore; }, 5000);
    }

    std::unique_ptr<AlertService> service;
    std::unique_ptr<AlertPanel> page;
    AlertModel *model = nullptr;
};

class FakeAiPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // Q_INVOKABLE lets this be called by name through the meta-object, without the caller knowing
    // the class. The argument is written with its namespace because moc records the type as
    // spelled. The calls are only collected, for badgeAndExplainRoute() to count.
    Q_INVOKABLE void askAboutAlert(const kelvoranth::AlertEvent &e) { asked.append(e); }
    QList<AlertEvent> asked;
};

} // namespace

class TestAlertPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void collectsOnlyWhileShown()
    {
        Rig rig;
        QVERIFY(!rig.service->isRunning());
        rig.page->show();
        QVERIFY(rig.service->isRunning());
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("告警监控 · 事件采集中"));
        QVERIFY(rig.page->findChild<QWidget *>(QStringLiteral("emptyCard")));
        // No event yet: nothing was filtered away, and the card does not say so.
        QVERIFY(rig.find<QWidget>("emptyCard")->isVisible());
        QCOMPARE(rig.text("emptyTitle"), QStringLiteral("暂无告警事件"));
        QCOMPARE(rig.text("emptyText"),
                 QStringLiteral("文件、注册表和系统行为监控仍在运行,新的事件会以卡片形式出现在这里。"));
        QVERIFY(!rig.find<QPushButton>("alerts-snapshot")->isEnabled());

        // Two rounds of hide and show: one connection per signal.
        for (int round = 0; round < 2; ++round) {
            rig.page->hide();
            QVERIFY(!rig.service->isRunning());
            rig.page->show();
        }
        // The page has been shown three times by now. If each show connected again without hide()
        // undoing it, this one event would come in three times.
        rig.deliver({alert(2, QStringLiteral("once"))});
        QCOMPARE(rig.model->rowCount(), 1);
        rig.deliver({alert(1, QStringLiteral("next"))});
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("2 个未处理告警 · 共 2 条事件 · 采集中"));

        // Hidden: the relay's alerts go to the service's ring only; showing refills from it.
        rig.page->hide();
        rig.page->show();
        // The two events delivered above never entered the service's ring, so the refill on show
        // leaves the list empty and the relayed one is its only row. Hiding and showing once more
        // gives the same single row, since the refill replaces the list rather than adding to it.
        relay({alert(2, QStringLiteral("relayed"))});
        QTRY_COMPARE(rig.model->rowCount(), 1);
        QCOMPARE(rig.model->at(0).summary, QStringLiteral("relayed"));
        rig.page->hide();
        QCOMPARE(rig.service->recent(500).size(), 1);
        rig.page->show();
        QCOMPARE(rig.model->rowCount(), 1);
    }

    void pauseBufferAndReplay()
    {
        Rig rig;
        rig.page->show();
        QTest::mouseClick(rig.find<QPushButton>("alerts-pause"), Qt::LeftButton);
        QVERIFY(rig.page->isPaused());
        // The pause buffer holds 500 and drops the oldest: of a0 to a599 the first hundred go, so
        // the replay starts at a100.
        rig.deliver(numbered(600));
        QCOMPARE(rig.page->bufferedCount(), 500);
        QCOMPARE(rig.model->rowCount(), 0);
        QCOMPARE(rig.text("alerts-state"), QStringLiteral("暂停 500"));
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("告警监控 · 已暂停 · 已缓冲 500 条"));
        QTest::mouseClick(rig.find<QPushButton>("alerts-pause"), Qt::LeftButton);
        QCOMPARE(rig.model->rowCount(), 500);
        QCOMPARE(rig.model->at(0).summary, QStringLiteral("a100"));
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("已回放暂停期间收到的 500 条告警"));

        // Paused, hidden and shown again: the ring already holds what came, nothing twice.
        rig.page->onClearClicked();
        QTest::mouseClick(rig.find<QPushButton>("alerts-pause"), Qt::LeftButton);
        // relay() is needed here because these events have to be in both places, the pause buffer
        // and the service's ring. Showing the page refills from the ring and empties the buffer;
        // replaying both would give 6 events with "p" instead of 3.
        relay(numbered(3, 2, QStringLiteral("p")));
        QTRY_COMPARE(rig.page->bufferedCount(), 3);
        rig.page->hide();
        rig.page->show();
        QCOMPARE(rig.page->bufferedCount(), 0);
        QTest::mouseClick(rig.find<QPushButton>("alerts-pause"), Qt::LeftButton);
        QStringList summaries;
        for (const AlertEvent &e : rig.model->events())
            summaries << e.summary;
        QCOMPARE(summaries.filter(QStringLiteral("p")).size(), 3);
        QCOMPARE(summaries.count(QStringLiteral("p0")), 1);
    }

    // "清空告警" is offered only with something to clear: alerts in the list (also ones the
    // filters hide) or held back by a pause. Otherwise it is off, and a screen reader hears so.
    void clearOnlyWithSomethingToClear()
    {
        Rig rig;
        rig.page->show();
        auto *clear = rig.find<QPushButton>("alerts-clear");
        // The widget and its accessible state must agree. The two checks are not opposites: when
        // one says enabled and the other disabled, both give false, so the test fails whichever of
        // them it asks.
        const auto offered = [clear] { return clear->isEnabled() && !krtest::accessibleState(clear).disabled; };
        const auto withheld = [clear] { return !clear->isEnabled() && krtest::accessibleState(clear).disabled; };
        QVERIFY(withheld());

        // An alert the suspicious-only filter hides is still one to clear.
        rig.deliver({alert(0, QStringLiteral("info"))});
        // The snapshot button goes by what the filter lets through, the clear button by all that
        // is held, so one hidden event sets them apart.
        QCOMPARE(rig.find<QPushButton>("alerts-snapshot")->isEnabled(), false);
        QVERIFY(offered());
        QVERIFY(krtest::pressAccessibly(clear));
        QTRY_COMPARE(rig.model->rowCount(), 0);
        QVERIFY(withheld());

        // Held back by a pause: the list is empty, the buffer is not.
        QTest::mouseClick(rig.find<QPushButton>("alerts-pause"), Qt::LeftButton);
        rig.deliver({alert(2, QStringLiteral("held"))});
        QCOMPARE(rig.model->rowCount(), 0);
        QVERIFY(offered());
        rig.page->onClearClicked();
        QCOMPARE(rig.page->bufferedCount(), 0);
        QVERIFY(withheld());
        // Resumes before the next part, as a paused page would buffer "last" instead of giving it
        // a card.
        QTest::mouseClick(rig.find<QPushButton>("alerts-pause"), Qt::LeftButton);

        // The last alert ignored leaves nothing to clear; restoring it brings the button back.
        const int before = rig.page->cardUpdates();
        rig.deliver({alert(2, QStringLiteral("last"))});
        QVERIFY(rig.waitForCards(before));
        QVERIFY(offered());
        rig.cardButton(QStringLiteral("last"), QStringLiteral("忽略"))->click();
        QCOMPARE(rig.model->rowCount(), 0);
        QVERIFY(withheld());
        QVERIFY(rig.find<QPushButton>("alerts-restore")->isEnabled());
        QTest::mouseClick(rig.find<QPushButton>("alerts-restore"), Qt::LeftButton);
        QVERIFY(offered());

        // Shown again: the list is refilled from the service's recent alerts.
        relay({alert(2, QStringLiteral("kept by the service"))});
        QTRY_VERIFY(rig.service->recent(500).size() == 1);
        rig.page->onClearClicked();
        QVERIFY(withheld());
        rig.page->hide();
        rig.page->show();
        QCOMPARE(rig.model->rowCount(), 1);
        QVERIFY(offered());
    }

    void burstsUpdateTheCardsOnce()
    {
        Rig rig;
        rig.page->show();
        // Lets what showing the page has queued run first, so that the count taken next moves for
        // the burst alone.
        QApplication::processEvents();
        const int before = rig.page->cardUpdates();
        // The warning number follows each event at once, while the cards are held back and brought
        // up to date together: 30 events move the label to 30 and cost one card update.
        rig.deliver(numbered(30));
        QCOMPARE(rig.text("alerts-warning"), QStringLiteral("30"));
        QCOMPARE(rig.page->cardUpdates(), before);
        QVERIFY(rig.waitForCards(before));
        QCOMPARE(rig.page->cardUpdates(), before + 1);
        QCOMPARE(rig.cards().size(), 30);
        QVERIFY(!rig.page->findChild<QTimer *>()->isActive()); // nothing else is pending
        QCOMPARE(rig.page->cardUpdates(), before + 1);
        QCOMPARE(rig.cardTitles().last(), QStringLiteral("a29"));
    }

    // The page follows new cards when the view is near the bottom, not just at it: 30 pixels away
    // still counts, 100 does not. The limit lies somewhere between the two.
    void followsTheBottom_data()
    {
        QTest::addColumn<int>("above");
        QTest::addColumn<bool>("follows");
        QTest::newRow("30 px above") << 30 << true;
        QTest::newRow("100 px above") << 100 << false;
    }

    void followsTheBottom()
    {
        QFETCH(int, above);
        QFETCH(bool, follows);
        Rig rig;
        rig.page->show();
        int before = rig.page->cardUpdates();
        rig.deliver(numbered(40));
        QVERIFY(rig.waitForCards(before));
        QScrollBar *bar = rig.find<QScrollArea>("alerts-scroll")->verticalScrollBar();
        // The scroll range follows the layout, so it is waited for. It has to be over 200 for 100
        // pixels above the bottom to be a real place in the list.
        QTRY_VERIFY(bar->maximum() > 200);
        bar->setValue(bar->maximum() - above);
        const int kept = bar->value();
        before = rig.page->cardUpdates();
        rig.deliver(numbered(3, 2, QStringLiteral("n")));
        QVERIFY(rig.waitForCards(before));
        // The range grows with the new cards and the bar may reach the new maximum a little later,
        // so following is waited for. Staying put must hold as soon as the cards are updated.
        if (follows)
            QTRY_COMPARE(bar->value(), bar->maximum());
        else
            QCOMPARE(bar->value(), kept);
    }

    void atMostTwoHundredCards()
    {
        Rig rig;
        rig.page->show();
        const int before = rig.page->cardUpdates();
        // The newest 200 of 250 get cards, so the first one is 250 - 200 = a50. The model still
        // holds all 250, which is what the notice and the snapshot below count.
        rig.deliver(numbered(250));
        QVERIFY(rig.waitForCards(before));
        QCOMPARE(rig.cards().size(), 200);
        QCOMPARE(rig.text("alerts-cap"), QStringLiteral("仅显示最新 200 条 (共 250 条匹配) · 复制告警快照可导出全部"));
        QCOMPARE(rig.cardTitles().first(), QStringLiteral("a50"));
        QCOMPARE(rig.cardTitles().last(), QStringLiteral("a249"));
        // A filter change rebuilds the same.
        rig.find<QCheckBox>("alerts-suspicious")->setChecked(false);
        // No wait here: a filter change rebuilds the cards at once, unlike new events, which are
        // collected first.
        QCOMPARE(rig.cards().size(), 200);
        rig.find<QComboBox>("alerts-type")->setCurrentIndex(1); // 信息
        QCOMPARE(rig.cards().size(), 0);
        QVERIFY(rig.page->findChild<QWidget *>(QStringLiteral("emptyCard")));
        // Events the filter hides: the card says the filter found none.
        QCOMPARE(rig.text("emptyTitle"), QStringLiteral("事件筛选无结果"));
        QCOMPARE(rig.text("emptyText"), QStringLiteral("文件、注册表和系统行为监控仍在运行。清空筛选、调整类型 / "
                                                       "来源后,新的事件会以卡片形式出现在这里。"));
        // The unhandled number counts matching events, so it falls to 0 with the filter although
        // 250 warnings are held.
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("250 个未处理告警 · 匹配 0 / 250 条 · 采集中")
                                                .replace(QStringLiteral("250 个"), QStringLiteral("0 个")));
        QVERIFY(!rig.find<QPushButton>("alerts-snapshot")->isEnabled());
        // The snapshot lists every visible alert, not only the carded ones.
        rig.find<QComboBox>("alerts-type")->setCurrentIndex(0);
        rig.page->onCopySnapshotClicked();
        // The line break and the bracket keep the count to lines of the list; the totals higher up
        // also name 警告, but without the bracket.
        QCOMPARE(QGuiApplication::clipboard()->text().count(QStringLiteral("\n[警告] ")), 250);
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("已复制告警快照: 匹配 250 / 250 条"));
    }

    // Cards are reused for other alerts: a card shows its new alert whole (an informational
    // one without buttons, a warning with them), nothing of it outside the card, the cards
    // stacked 9 px apart, and never more than 200 card widgets on the page.
    void reusedCardsShowTheirNewAlert()
    {
        Rig rig;
        rig.page->show();
        rig.find<QCheckBox>("alerts-suspicious")->setChecked(false);
        QTRY_COMPARE(rig.page->findChildren<AlertCard *>().size(), 200); // built while idle
        const auto visibleButtons = [&rig] {
            int count = 0;
            for (QFrame *card : rig.cards())
                for (QPushButton *button : card->findChildren<QPushButton *>())
                    count += button->isVisible() ? 1 : 0;
            return count;
        };
        int before = rig.page->cardUpdates();
        rig.deliver(numbered(200, 1, QStringLiteral("w")));
        QVERIFY(rig.waitForCards(before));
        // A warning card has 3 buttons: 200 * 3 = 600. The 200 informational events that follow
        // push all warnings out of the 200 shown, so each card is taken over and has to hide its
        // buttons.
        QCOMPARE(visibleButtons(), 600);
        before = rig.page->cardUpdates();
        QList<AlertEvent> infos = numbered(200, 0, QStringLiteral("i"));
        infos[199].summary = QStringLiteral("中文标题 ünïcödé");
        infos[199].detail = QStringLiteral("C:\\用户\\公共\\文档\\报告.docx");
        rig.deliver(infos);
        QVERIFY(rig.waitForCards(before));
        QCOMPARE(rig.cards().size(), 200);
        QCOMPARE(rig.cardTitles().first(), QStringLiteral("i0"));
        QCOMPARE(rig.cardTitles().last(), QStringLiteral("中文标题 ünïcödé"));
        QCOMPARE(visibleButtons(), 0);
        before = rig.page->cardUpdates();
        rig.deliver(numbered(3, 2, QStringLiteral("c")));
        QVERIFY(rig.waitForCards(before));
        // Three cards turn from informational to critical, so 3 * 3 = 9 buttons come back; the 197
        // others still have none. The page takes the cards it has and builds no new ones.
        QCOMPARE(visibleButtons(), 9);
        QCOMPARE(rig.page->findChildren<AlertCard *>().size(), 200);

        QList<QFrame *> shown = rig.cards();
        std::sort(shown.begin(), shown.end(), [](QFrame *a, QFrame *b) { return a->y() < b->y(); });
        for (int i = 0; i < shown.size(); ++i) {
            QFrame *card = shown.at(i);
            // bottom() is the last pixel row inside the card, so + 1 gives the first one below it
            // and + 9 the gap: a card at 0 that is 50 high has bottom() 49, and the next one
            // starts at 59.
            if (i > 0)
                QCOMPARE(card->y(), shown.at(i - 1)->geometry().bottom() + 1 + 9);
            QCOMPARE(card->width(), rig.find<QWidget>("alerts-cards")->width());
            for (QWidget *child : card->findChildren<QWidget *>()) {
                if (!child->isVisible())
                    continue;
                QVERIFY2(card->rect().contains(child->geometry()), qPrintable(child->objectName()));
                QVERIFY(child->height() >= child->sizeHint().height());
            }
            auto *detail = card->findChild<QLabel *>(QStringLiteral("alertDetail"));
            QVERIFY(detail->width() >= detail->sizeHint().width());
        }
    }

    // Every button of every card is named for a screen reader, inside a group named after the
    // alert, and Tab walks them in the order the cards are shown, also after cards were reused.
    void cardButtonsReachableByKeyboardAndScreenReader()
    {
        Rig rig;
        rig.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
        int before = rig.page->cardUpdates();
        rig.deliver(numbered(200));
        QVERIFY(rig.waitForCards(before));
        before = rig.page->cardUpdates();
        // 200 cards are in use, so these 30 take over the cards of a0 to a29. The page now shows
        // a30 to a199 and then n0 to n29, on widgets whose order of creation no longer matches.
        rig.deliver(numbered(30, 2, QStringLiteral("n")));
        QVERIFY(rig.waitForCards(before));

        QList<QFrame *> shown = rig.cards();
        std::sort(shown.begin(), shown.end(), [](QFrame *a, QFrame *b) { return a->y() < b->y(); });
        QList<QWidget *> expected;
        for (QFrame *card : shown) {
            QAccessibleInterface *group = QAccessible::queryAccessibleInterface(card);
            QVERIFY(group);
            QCOMPARE(group->role(), QAccessible::Grouping);
            QCOMPARE(group->text(QAccessible::Name), qobject_cast<AlertCard *>(card)->title());
            for (QPushButton *button : qobject_cast<AlertCard *>(card)->buttons()) {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
                QCOMPARE(iface->text(QAccessible::Name), button->text());
                QVERIFY(group->indexOfChild(iface) >= 0);
                expected << button;
            }
        }
        QCOMPARE(expected.size(), 600);
        QList<QWidget *> chain;
        // The focus chain is a ring through the widgets of the window, focusable or not, so the
        // walk goes from the button before the cards to the one after them and keeps the visible
        // tab stops. The limit of 2000 ends it should the second button not turn up.
        for (QWidget *w = rig.find<QPushButton>("alerts-clear")->nextInFocusChain();
             w != rig.find<QPushButton>("alerts-snapshot") && chain.size() < 2000; w = w->nextInFocusChain())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && expected.contains(w))
                chain << w;
        QCOMPARE(chain, expected);

        // Tab itself, from the filter bar into the first card and on.
        rig.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.page.get()));
        rig.find<QPushButton>("alerts-clear")->setFocus(Qt::TabFocusReason);
        // Each card has 3 buttons, so four Tabs pass the first card, a30, and land on the first
        // button of the second, a31. Space presses that one, which selects its alert.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected.at(i));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(rig.page->currentSelection().summary, QStringLiteral("a31"));
    }

    // A screen reader walks the cards as they are seen, top to bottom, whichever cards were built
    // first or taken for another alert; Tab goes the same way.
    void cardsReachAScreenReaderInTheOrderShown_data()
    {
        // 3 + 2 alerts leave 195 of the 200 cards hidden; 200 + 30 makes the newest alerts sit on
        // the oldest widgets. In both cases creation order and shown order can differ.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("then");
        QTest::newRow("a few alerts on cards built while idle") << 3 << 2;
        QTest::newRow("alerts past the cap take the oldest cards") << 200 << 30;
    }

    void cardsReachAScreenReaderInTheOrderShown()
    {
        QFETCH(int, first);
        QFETCH(int, then);
        Rig rig;
        rig.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
        QTRY_COMPARE(rig.page->findChildren<AlertCard *>().size(), 200); // built while idle
        int before = rig.page->cardUpdates();
        rig.deliver(numbered(first));
        QVERIFY(rig.waitForCards(before));
        before = rig.page->cardUpdates();
        rig.deliver(numbered(then, 2, QStringLiteral("n")));
        QVERIFY(rig.waitForCards(before));

        const QStringList seen = rig.cardTitles();
        QCOMPARE(seen.size(), std::min(first + then, 200));
        QCOMPARE(seen.last(), QStringLiteral("n%1").arg(then - 1));
        QStringList heard;
        const QList<QObject *> reached = krtest::accessibleTreeObjects(rig.find<QWidget>("alerts-cards"));
        // Widgets inside the cards and cards that are not visible are passed over; what stays is
        // the titles in the order a screen reader meets them.
        for (QObject *object : reached)
            if (auto *card = qobject_cast<AlertCard *>(object); card && card->isVisible())
                heard << card->title();
        QCOMPARE(heard, seen);

        // A card is noted at its first button only, so it appears once although Tab stops in it
        // three times.
        QStringList tabbed;
        for (QWidget *w = rig.find<QPushButton>("alerts-clear")->nextInFocusChain();
             w != rig.find<QPushButton>("alerts-snapshot") && tabbed.size() < 2000; w = w->nextInFocusChain())
            if (auto *card = qobject_cast<AlertCard *>(w->parentWidget());
                card && w->isVisible() && card->buttons().constFirst() == w)
                tabbed << card->title();
        QCOMPARE(tabbed, seen);
    }

    void selectionIgnoreAndRestore()
    {
        Rig rig;
        rig.page->show();
        const int before = rig.page->cardUpdates();
        rig.deliver(numbered(10));
        QVERIFY(rig.waitForCards(before));
        QPushButton *clue = rig.cardButton(QStringLiteral("a7"), QStringLiteral("查看线索"));
        QVERIFY(clue);
        clue->click();
        QCOMPARE(rig.page->selectedRow(), 7);
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("已定位告警线索: 文件 · 警告 · \u2068a7\u2069"));
        QCOMPARE(rig.text("alerts-clue"), QStringLiteral("线索: 文件 · 警告 · C:\\Windows\\System32\\a7.dll"));
        QVERIFY(rig.find<QPushButton>("alerts-explain")->isEnabled());

        rig.cardButton(QStringLiteral("a3"), QStringLiteral("忽略"))->click();
        // Row 3 lay above the selected row 7, so the selection moves up to 6 with its event.
        // Keeping the row number instead would have passed it on to a8.
        QCOMPARE(rig.page->selectedRow(), 6);
        QCOMPARE(rig.page->currentSelection().summary, QStringLiteral("a7"));
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("已忽略告警: \u2068a3\u2069 · 可点“恢复忽略”撤销"));
        rig.cardButton(QStringLiteral("a5"), QStringLiteral("忽略"))->click();
        QCOMPARE(rig.page->currentSelection().summary, QStringLiteral("a7"));
        // Only the latest ignored alert is kept: a5 comes back and the button goes off, while a3
        // stays away, so 10 - 2 + 1 = 9 rows. It returns at the end of the list, row 8, not at its
        // old place, and takes the selection over from a7.
        QTest::mouseClick(rig.find<QPushButton>("alerts-restore"), Qt::LeftButton);
        QCOMPARE(rig.model->rowCount(), 9);
        QCOMPARE(rig.model->at(8).summary, QStringLiteral("a5"));
        QCOMPARE(rig.page->currentSelection().summary, QStringLiteral("a5"));
        QVERIFY(!rig.find<QPushButton>("alerts-restore")->isEnabled());
        QCOMPARE(rig.cardTitles().last(), QStringLiteral("a5"));
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("已恢复忽略告警: 文件 · \u2068a5\u2069"));

        QTest::mouseClick(rig.find<QPushButton>("alerts-copy-clue"), Qt::LeftButton);
        QCOMPARE(
            QGuiApplication::clipboard()->text(),
            QStringLiteral("来源: 文件\n级别: 警告\n标题: a5\n时间: 18:01:02\n详情: C:\\Windows\\System32\\a5.dll"));
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("已复制告警线索: 文件 · 警告 · \u2068a5\u2069"));

        // Alerts that arrive meanwhile leave the outcome on the line until the user's next action.
        const int shown = rig.page->cardUpdates();
        rig.deliver(numbered(2, 1, QStringLiteral("late")));
        QVERIFY(rig.waitForCards(shown));
        QCOMPARE(rig.model->rowCount(), 11);
        QCOMPARE(rig.text("alerts-status"), QStringLiteral("已复制告警线索: 文件 · 警告 · \u2068a5\u2069"));
    }

    void ignoreByKeyboardKeepsThePlace_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<QString>("focusedCard");
        QTest::addColumn<QString>("focusedName");
        QTest::newRow("a card in the middle: the one below moves up") << 5 << "a2"
                                                                      << "a3"
                                                                      << "alertIgnoreButton";
        QTest::newRow("the last card: the one above") << 5 << "a4"
                                                      << "a3"
                                                      << "alertIgnoreButton";
        // With no card left there is no title to look for, so focusedCard is empty and the focused
        // button's object name alone is checked.
        QTest::newRow("the only card: 恢复忽略") << 1 << "a0" << QString() << "alerts-restore";
    }

    // Space on a card's 忽略 takes the card away with the button: the focus goes to 忽略 on the
    // card now at its place (the last card's when it was the last), or to 恢复忽略 when no card is
    // left; never to the list, and never to whatever came next in the Tab order.
    void ignoreByKeyboardKeepsThePlace()
    {
        QFETCH(int, count);
        QFETCH(QString, ignored);
        QFETCH(QString, focusedCard);
        QFETCH(QString, focusedName);
        Rig rig;
        rig.page->show();
        rig.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.page.get()));
        const int before = rig.page->cardUpdates();
        rig.deliver(numbered(count));
        QVERIFY(rig.waitForCards(before));
        QPushButton *ignore = rig.cardButton(ignored, QStringLiteral("忽略"));
        QVERIFY(ignore);
        ignore->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(ignore->hasFocus());
        QTest::keyClick(ignore, Qt::Key_Space);
        QCOMPARE(rig.model->rowCount(), count - 1);
        // Read right after the key, with no wait: the focus has to move as part of the ignore
        // itself.
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), focusedName);
        if (!focusedCard.isEmpty())
            QCOMPARE(focused, rig.cardButton(focusedCard, QStringLiteral("忽略")));
    }

    void selectionKeepsItsEventAtTheCap()
    {
        Rig rig;
        rig.page->show();
        rig.model->prefill(numbered(2000));
        // A filter change builds the cards of the refilled list.
        rig.find<QCheckBox>("alerts-suspicious")->setChecked(false);
        rig.page->selectSourceRow(150);
        QCOMPARE(rig.page->currentSelection().summary, QStringLiteral("a150"));
        int before = rig.page->cardUpdates();
        // The list is at the cap, so this event drops rows 0 to 99: 2000 - 100 + 1 = 1901 rows,
        // and the selection moves from 150 to 150 - 100 = 50 to stay on a150.
        rig.deliver({alert(2, QStringLiteral("new"))});
        QCOMPARE(rig.model->rowCount(), 1901);
        QCOMPARE(rig.page->selectedRow(), 50);
        QCOMPARE(rig.page->currentSelection().summary, QStringLiteral("a150"));
        QVERIFY(rig.waitForCards(before));
        // A card's button acts on the event it shows.
        rig.page->selectSourceRow(1850);
        before = rig.page->cardUpdates();
        QPushButton *ignore = rig.cardButton(QStringLiteral("a1999"), QStringLiteral("忽略"));
        QVERIFY(ignore);
        // The cards have not been updated for this event when the click comes, so the button still
        // stands for what was shown before. It must take away a1999, now third from the end, and
        // leave the newest row alone.
        rig.deliver({alert(2, QStringLiteral("more"))});
        ignore->click();
        QCOMPARE(rig.model->at(rig.model->rowCount() - 1).summary, QStringLiteral("more"));
        for (const AlertEvent &e : rig.model->events())
            QVERIFY(e.summary != QStringLiteral("a1999"));
        // A selection whose event the cap dropped is cleared.
        rig.page->selectSourceRow(10);
        rig.model->prefill(numbered(2000));
        rig.page->selectSourceRow(10);
        // a10 is among the hundred that go, so there is no row to move the selection to. It
        // becomes -1; leaving it at 10 would select a110 without the user having chosen it.
        rig.deliver({alert(2, QStringLiteral("last"))});
        QCOMPARE(rig.page->selectedRow(), -1);
        QVERIFY(!rig.find<QPushButton>("alerts-explain")->isEnabled());
    }

    void registryChangeBecomesACard()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::importReg(
            QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n")));
        AlertPanel page;
        page.resize(1100, 760);
        page.show();
        QVERIFY(Singleton<AlertService>::instance().isRunning());
        // Another process writes under Run until the page shows a card: a watcher that has not
        // yet taken its first picture of the key sees the next value.
        int written = 0;
        const auto writeAndLook = [&] {
            // Looks before it writes, so a card that came in since the last try ends the loop
            // without another process. A new value name for each try, Updater1, Updater2 and so
            // on, makes every write a change even if earlier ones went unseen.
            if (!page.findChildren<QFrame *>(QStringLiteral("alertCard")).isEmpty())
                return true;
            QProcess tool;
            tool.start(standin::toolProgram(),
                       {QStringLiteral("reg"), QStringLiteral("set"),
                        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                        QStringLiteral("Updater%1").arg(++written), QStringLiteral("sz"),
                        QStringLiteral("C:\\Users\\Public\\upd.exe")});
            tool.waitForFinished(10000);
            return !page.findChildren<QFrame *>(QStringLiteral("alertCard")).isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(writeAndLook(), 15000);
        page.hide();
        QVERIFY(!Singleton<AlertService>::instance().isRunning());
    }

    // Drive C: cannot be watched on this machine (its folder is missing): the page says which
    // drive is not watched and why, the 监控状态 card and the empty card claim no live watch,
    // later status updates leave that standing, a page built anew (a theme change) says it
    // too, and once the watcher runs again the page reads live.
    void watcherFailureIsSaidUntilItRunsAgain()
    {
        KR_REQUIRE_STANDIN();
        // These keys are created so that the registry watches find theirs, which leaves the drive
        // as the only failure and the label with one line.
        const QStringList hklm = {QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                  QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
                                  QStringLiteral("System\\CurrentControlSet\\Services")};
        QString reg = QStringLiteral("Windows Registry Editor Version 5.00\n\n");
        for (const QString &path : hklm)
            reg += QStringLiteral("[HKEY_LOCAL_MACHINE\\%1]\n\n").arg(path);
        reg += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n");
        QVERIFY(standin::importReg(reg));
        const QByteArray missing = QDir::temp().filePath(QStringLiteral("no-such-drive")).toLocal8Bit();
        // Set before the page is shown, since the watchers start with it. The folder is only
        // named, not created, so opening it fails with error 2, file not found.
        qputenv("KELVORANTH_USN_ROOT", missing);
        AlertService service(Singleton<SettingsService>::instance());
        auto page = std::make_unique<AlertPanel>(nullptr, &service);
        page->resize(1120, 760);
        page->show();
        // Looks through the reference to page on each call, so after the page is built anew below
        // it finds the labels of the new one. A label pointer kept from here would dangle.
        const auto label = [&page](const char *name) { return page->findChild<QLabel *>(QLatin1String(name)); };
        const QString said = QStringLiteral("⚠ 驱动器 C: 的文件变更未被监控: 找不到该卷 (错误 2)");
        QTRY_VERIFY_WITH_TIMEOUT(label("alerts-watch-failure")->isVisible(), 5000);
        QCOMPARE(label("alerts-watch-failure")->text(), said);
        // One failure has to show in four places at once: the failure line, the state card, that
        // card's tooltip and the status line. mid(2) takes off the warning sign and the space,
        // which the tooltip goes without.
        const auto checkSaid = [&](const QString &statusLine) {
            QVERIFY(label("alerts-watch-failure")->isVisible());
            QCOMPARE(label("alerts-watch-failure")->text(), said);
            QCOMPARE(label("alerts-state")->text(), QStringLiteral("部分停止"));
            QCOMPARE(label("alerts-state")->toolTip(), said.mid(2));
            QCOMPARE(label("alerts-status")->text(), statusLine);
        };
        checkSaid(QStringLiteral("告警监控 · 部分监控已停止"));
        // Nothing on the page claims a live watch.
        for (const QLabel *each : page->findChildren<QLabel *>()) {
            if (each->isVisible())
                QVERIFY2(!each->text().contains(QStringLiteral("实时")), qPrintable(each->text()));
        }
        QVERIFY(label("emptyText")->isVisible());
        QVERIFY2(!label("emptyText")->text().contains(QStringLiteral("监控仍在运行")),
                 qPrintable(label("emptyText")->text()));
        QCOMPARE(label("emptyText")->text(), alertpage::emptyCardText(true, alertpage::WatchHealth::Partial));

        // The next status updates (an alert, a filter) keep the failure said.
        emit service.alertReceived(alert(2, QStringLiteral("next")));
        checkSaid(QStringLiteral("1 个未处理告警 · 共 1 条事件 · 部分监控已停止"));
        page->findChild<QComboBox *>(QStringLiteral("alerts-type"))->setCurrentIndex(1);
        QVERIFY(!label("alerts-status")->text().contains(QStringLiteral("采集中")));
        QVERIFY(label("alerts-watch-failure")->isVisible());

        // A page built again while the watch goes on reads the failure from the service.
        page = std::make_unique<AlertPanel>(nullptr, &service);
        page->resize(1120, 760);
        page->show();
        checkSaid(QStringLiteral("告警监控 · 部分监控已停止"));

        // The drive is there again: the next start watches it, and the page reads live.
        page->hide();
        const QTemporaryDir drive;
        // Changed between hide and show because the path is taken up when the watchers start. The
        // temporary folder stays until the test ends, so it is there while the watch runs.
        qputenv("KELVORANTH_USN_ROOT", drive.path().toLocal8Bit());
        page->show();
        QVERIFY(service.failures().isEmpty());
        QVERIFY(label("alerts-watch-failure")->isHidden());
        QCOMPARE(label("alerts-state")->text(), QStringLiteral("实时"));
        QVERIFY(label("alerts-state")->toolTip().isEmpty());
        page->hide();
        qunsetenv("KELVORANTH_USN_ROOT");
        QVERIFY(service.failures().isEmpty());
    }

    // Every watcher failed: nothing reads as collecting.
    void everyWatcherFailed()
    {
        // One failing watcher makes 1 of 1, which is Stopped and not Partial. The service is
        // declared before the page, so it is still there when the page is destroyed.
        auto service = std::make_unique<AlertService>(Singleton<SettingsService>::instance(), [](AlertService &s) {
            s.launchWorker<FailingWatcher>(QStringLiteral("注册表 HKLM\\X 的变更未被监控: 无法打开该键 (错误 5)"));
        });
        AlertPanel page(nullptr, service.get());
        page.resize(1120, 760);
        page.show();
        const auto label = [&page](const char *name) { return page.findChild<QLabel *>(QLatin1String(name)); };
        QTRY_VERIFY_WITH_TIMEOUT(label("alerts-watch-failure")->isVisible(), 5000);
        QCOMPARE(label("alerts-state")->text(), QStringLiteral("已停止"));
        QCOMPARE(label("alerts-status")->text(), QStringLiteral("告警监控 · 监控已停止"));
        QCOMPARE(label("emptyText")->text(), alertpage::emptyCardText(true, alertpage::WatchHealth::Stopped));
        // Paused, the card still says the watch has stopped rather than how many wait.
        page.onPauseClicked();
        QCOMPARE(label("alerts-state")->text(), QStringLiteral("已停止"));
        page.hide();
    }

    // Pictures of the page with cards of every severity and a selection, for looking at (not
    // checked): KR_ALERT_SHOTS=<folder>. scripts/screenshots.sh takes them with the alert page.
    void shots()
    {
        const QString folder = qEnvironmentVariable("KR_ALERT_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_ALERT_SHOTS to a folder to render the page");
        krtest::useDesktopFont();
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Singleton<SettingsService>::instance().setThemeMode(mode);
            theme::applyToApplication();
            Rig rig;
            rig.page->resize(1100, 760);
            rig.page->show();
            rig.find<QCheckBox>("alerts-suspicious")->setChecked(false);
            AlertEvent info = alert(0, QStringLiteral("修改: notes.txt"));
            info.detail = QStringLiteral("C:\\Users\\Public\\Documents\\notes.txt");
            AlertEvent run = alert(2, QStringLiteral("新增启动项: Updater"), 1);
            run.detail = QStringLiteral(
                "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Updater = C:\\Users\\Public\\upd.exe");
            AlertEvent dll = alert(1, QStringLiteral("创建: helper.dll"));
            AlertEvent service = alert(2, QStringLiteral("服务变更: Spooler"), 3);
            service.detail = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\Spooler\\ImagePath");
            AlertEvent removed = alert(1, QStringLiteral("卸载信息变更: 示例软件 2.1"), 2);
            removed.detail = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\示例软件");
            const int before = rig.page->cardUpdates();
            rig.deliver({info, run, dll, service, removed});
            QVERIFY(rig.waitForCards(before));
            rig.cardButton(QStringLiteral("创建: helper.dll"), QStringLiteral("查看线索"))->click();
            // Lets the click's pending layout and painting finish before the page is grabbed. The
            // pictures are alerts-light.png and alerts-dark.png in the given folder.
            QApplication::processEvents();
            QVERIFY(rig.page->grab().save(folder + QStringLiteral("/alerts-") + mode + QStringLiteral(".png")));
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }

    // The page with the change-journal watcher failed and the registry watched, at the page's
    // size in the smallest window and on a large screen (the sidebar takes 200 pixels, the
    // title bar and status bar about 60): KR_ALERT_SHOTS=<folder>.
    void failureShots()
    {
        const QString folder = qEnvironmentVariable("KR_ALERT_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_ALERT_SHOTS to a folder to render the page");
        krtest::useDesktopFont();
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Singleton<SettingsService>::instance().setThemeMode(mode);
            theme::applyToApplication();
            // One of two watchers fails, so the page shows the partly stopped state rather than
            // the stopped one. The reason is made by the worker's own function, so the picture has
            // the real wording and length.
            AlertService service(Singleton<SettingsService>::instance(), [](AlertService &s) {
                s.launchWorker<FailingWatcher>(UsnJournalWorker::failureText(
                    QLatin1Char('C'), UsnJournalWorker::Step::Query, ERROR_NOT_SUPPORTED));
                s.launchWorker<RelayWatcher>();
            });
            for (const QSize size : {QSize(920, 700), QSize(1720, 1020)}) {
                for (const bool withAlerts : {false, true}) {
                    // A new page for each picture starts empty, since the events are emitted from
                    // the signal and never enter the service's ring. With two themes, two sizes,
                    // and with and without cards, that makes 8 pictures.
                    AlertPanel page(nullptr, &service);
                    page.resize(size);
                    page.show();
                    QTRY_VERIFY(page.findChild<QLabel *>(QStringLiteral("alerts-watch-failure"))->isVisible());
                    if (withAlerts) {
                        const int before = page.cardUpdates();
                        for (const AlertEvent &event : numbered(4, 1))
                            emit service.alertReceived(event);
                        QTRY_VERIFY(page.cardUpdates() > before);
                    }
                    QApplication::processEvents();
                    QVERIFY(page.grab().save(QStringLiteral("%1/alerts-failed-%2-%3%4.png")
                                                 .arg(folder, mode, QString::number(size.width()),
                                                      withAlerts ? QStringLiteral("-cards") : QString())));
                    page.hide();
                }
            }
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }

    void badgeAndExplainRoute()
    {
        // Filled in by the factory lambda below when the window builds the page, so it is null
        // until then. It is read after currentPanelId() has shown that the AI page is open.
        FakeAiPage *ai = nullptr;
        QList<PageEntry> pages;
        for (const PageEntry &e : defaultPages())
            if (e.ids.contains(QStringLiteral("alerts")) || e.ids.contains(QStringLiteral("unlocker")))
                pages.append(e);
        pages.append({{QStringLiteral("ai-chat")},
                      QStringLiteral("AI 诊断"),
                      [&ai](MainWindow *window) { return ai = new FakeAiPage(window); },
                      {}});
        MainWindow window(pages);
        window.resize(1320, 800);
        window.show();
        window.onPanelRequested(QStringLiteral("alerts"));
        auto *panel = qobject_cast<AlertPanel *>(window.panel(QStringLiteral("alerts")));
        QVERIFY(panel);
        panel->alertModel()->prefill(
            {alert(2, QStringLiteral("x")), alert(0, QStringLiteral("y")), alert(1, QStringLiteral("z"))});
        QCOMPARE(panel->alertModel()->warningOrCriticalCount(), 2);
        // Sidebar labels are told apart by their panelId property. If the alerts entry has no
        // badge a marker text comes back, so the comparison fails with a readable value.
        const auto badgeText = [&window] {
            for (BadgeLabel *label : window.sidebar()->findChildren<BadgeLabel *>())
                if (label->property("panelId").toString() == QLatin1String("alerts"))
                    return label->text();
            return QStringLiteral("<none>");
        };
        QCOMPARE(badgeText(), QStringLiteral("2"));
        panel->alertModel()->appendEvent(alert(2, QStringLiteral("w")));
        QCOMPARE(badgeText(), QStringLiteral("3"));
        // Row 1 is y with severity 0, so the badge stays at 3. Row 0 is x with severity 2, and
        // taking it away gives 2.
        panel->alertModel()->removeAt(1);
        QCOMPARE(badgeText(), QStringLiteral("3"));
        panel->alertModel()->removeAt(0);
        QCOMPARE(badgeText(), QStringLiteral("2"));
        // After the two removals z is in row 0 and w in row 1, so the AI page must be handed z,
        // and once.
        panel->selectSourceRow(0);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("alerts-explain")), Qt::LeftButton);
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        QCOMPARE(ai->asked.size(), 1);
        QCOMPARE(ai->asked.first().summary, QStringLiteral("z"));
    }
};

QTEST_MAIN(TestAlertPanel)
#include "tst_alertpanel.moc"
