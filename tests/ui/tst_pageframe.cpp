// The page frame's listing job and status line: one listing at a time, a request during a
// run repeated once after it, the result applied on the page's thread, the refresh button
// busy meanwhile, a page that goes while its listing runs left alone; a page busy from the
// hand-over of its job until the outcome is shown, its cancel never starting another, a page
// that goes or a program that quits asking its job to stop; an outcome on the status line
// kept over a listing; the data table's fill column.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

#include "ui/theme/theme.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

using namespace kelvoranth;

namespace {

// A listing the test lets finish: each run waits for one release.
struct Gate {
    QSemaphore release;
    std::atomic<int> runs{0};
};

} // namespace

class TestPageFrame : public QObject
{
    Q_OBJECT

private slots:
    void requestsDuringARunRepeatOnce()
    {
        auto gate = std::make_shared<Gate>();
        QWidget page;
        QPushButton refresh(QStringLiteral("刷新"), &page);
        QList<int> applied;
        Qt::HANDLE applyThread = nullptr;
        ListingJob<int> listing(
            &page,
            [gate] {
                const int run = ++gate->runs;
                gate->release.acquire();
                return run;
            },
            [&](const int &found) {
                applied.append(found);
                applyThread = QThread::currentThreadId();
            });
        listing.setButton(&refresh, QStringLiteral("枚举中…"), QStringLiteral("刷新"));

        listing.request();
        QVERIFY(listing.isRunning());
        QVERIFY(!refresh.isEnabled());
        QCOMPARE(refresh.text(), QStringLiteral("枚举中…"));
        // Three requests while the first runs make one more listing, not three.
        listing.request();
        listing.request();
        listing.request();
        gate->release.release();
        QTRY_COMPARE(gate->runs.load(), 2);
        QCOMPARE(applied, QList<int>{1});
        QCOMPARE(applyThread, QThread::currentThreadId());
        gate->release.release();
        QTRY_COMPARE(applied, (QList<int>{1, 2}));
        // A third request would have started as the second was applied.
        QVERIFY(!listing.isRunning());
        QCOMPARE(gate->runs.load(), 2);
        QVERIFY(refresh.isEnabled());
        QCOMPARE(refresh.text(), QStringLiteral("刷新"));
    }

    void theFirstListingComesOnce()
    {
        auto gate = std::make_shared<Gate>();
        gate->release.release(10);
        QWidget page;
        int applied = 0;
        ListingJob<int> listing(
            &page, [gate] { return ++gate->runs; }, [&](const int &) { ++applied; });
        listing.requestFirst();
        listing.requestFirst();
        listing.ensureRequested();
        QTRY_COMPARE(applied, 1);
        QVERIFY(!listing.isRunning());
        QCOMPARE(gate->runs.load(), 1);
        // A refresh asked for by the user still lists.
        listing.request();
        QTRY_COMPARE(applied, 2);
    }

    void aPageThatGoesWhileItsListingRunsIsLeftAlone()
    {
        auto gate = std::make_shared<Gate>();
        auto applied = std::make_shared<std::atomic<int>>(0);
        struct Page : QWidget {
            explicit Page(const std::shared_ptr<Gate> &gate, const std::shared_ptr<std::atomic<int>> &applied)
                : listing(
                      this,
                      [gate] {
                          ++gate->runs;
                          gate->release.acquire();
                          return QStringList(QStringLiteral("written after the page went"));
                      },
                      [applied](const QStringList &) { ++*applied; })
            {}
            ListingJob<QStringList> listing;
        };
        auto *page = new Page(gate, applied);
        page->listing.request();
        QTRY_COMPARE(gate->runs.load(), 1);
        delete page;
        gate->release.release();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
        QCOMPARE(applied->load(), 0);
    }

    // The job has returned on the pool; its outcome waits in the GUI thread's queue (a long
    // paint or a loaded machine holds the GUI thread there). The page is still busy: a request
    // then is the one after it, and the outcome in the queue is the one shown.
    void aListingRunsUntilItsResultIsApplied()
    {
        QWidget page;
        QPushButton refresh(QStringLiteral("刷新"), &page);
        std::atomic<int> runs{0};
        QList<int> applied;
        ListingJob<int> listing(
            &page, [&runs] { return ++runs; }, [&applied](const int &found) { applied.append(found); });
        listing.setButton(&refresh, QStringLiteral("枚举中…"), QStringLiteral("刷新"));
        listing.request();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCOMPARE(runs.load(), 1);
        QVERIFY(listing.isRunning());
        QVERIFY(!refresh.isEnabled());
        listing.request();
        QCOMPARE(runs.load(), 1);
        QTRY_COMPARE(applied, (QList<int>{1, 2}));
        QVERIFY(!listing.isRunning());
        QVERIFY(refresh.isEnabled());
    }

    void aPageIsBusyUntilItsOutcomeIsShown()
    {
        QWidget page;
        PageJob job(&page);
        QList<int> shown;
        std::atomic<int> runs{0};
        const auto work = [&runs] { return ++runs; };
        const auto show = [&shown](int found) { shown.append(found); };
        QVERIFY(!job.isBusy());
        QVERIFY(job.start(work, show));
        QVERIFY(job.isBusy());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // In the gap: no second job, and the cancel cancels the one shown.
        QVERIFY(job.isBusy());
        QVERIFY(!job.start(work, show));
        job.cancel();
        QVERIFY(job.isCancelling());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCOMPARE(runs.load(), 1);
        QTRY_COMPARE(shown, QList<int>{1});
        QVERIFY(!job.isBusy());
        QVERIFY(!job.isCancelling());
        // Idle, a cancel does nothing, and the next start runs.
        job.cancel();
        QVERIFY(job.start(work, show));
        QTRY_COMPARE(shown, (QList<int>{1, 2}));
    }

    // A batch: one step per entry, its progress, and a cancel that stops the entries not yet
    // begun and still shows the outcome, saying it was cancelled.
    void aBatchStopsAtItsCancel()
    {
        QWidget page;
        PageJob job(&page);
        auto gate = std::make_shared<Gate>();
        QList<int> entries;
        for (int i = 0; i < 200; ++i)
            entries.append(i);
        std::optional<bool> cancelledShown;
        QList<int> progress;
        QVERIFY(job.startEach(
            entries,
            [gate](const int &, const JobCancel &cancel) {
                ++gate->runs;
                while (!cancel.isCancelled())
                    gate->release.tryAcquire(1, 5);
            },
            [&cancelledShown](bool cancelled) { cancelledShown = cancelled; },
            [&progress](int done) { progress.append(done); }));
        QTRY_VERIFY(gate->runs.load() > 0);
        job.cancel();
        QTRY_VERIFY(cancelledShown.has_value());
        QVERIFY(*cancelledShown);
        QVERIFY(gate->runs.load() < entries.size());
        QVERIFY(!job.isBusy());

        cancelledShown.reset();
        QVERIFY(job.startEach(
            entries, [](const int &) {}, [&cancelledShown](bool cancelled) { cancelledShown = cancelled; }));
        QTRY_VERIFY(cancelledShown.has_value());
        QVERIFY(!*cancelledShown);
    }

    // The page goes, or the program quits, while the job runs: the job is asked to stop, and
    // its outcome reaches nobody.
    void aJobIsCancelledWhenItsPageGoesOrTheProgramQuits_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("page goes") << false;
        QTest::newRow("program quits") << true;
    }
    void aJobIsCancelledWhenItsPageGoesOrTheProgramQuits()
    {
        QFETCH(bool, quit);
        auto seen = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<QSemaphore>();
        auto shown = std::make_shared<int>(0);
        auto page = std::make_unique<QWidget>();
        auto job = std::make_unique<PageJob>(page.get());
        QVERIFY(job->start(
            [seen, started](const JobCancel &cancel) {
                started->release();
                while (!cancel.isCancelled())
                    QThread::msleep(1);
                seen->store(true);
                return QStringList(QStringLiteral("written after the page went"));
            },
            [shown](const QStringList &) { ++*shown; }));
        QVERIFY(started->tryAcquire(1, 10000));
        if (quit) {
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
            QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
            QVERIFY(seen->load());
            // What it did until then is still shown to a page that stays.
            QTRY_COMPARE(*shown, 1);
            return;
        }
        job.reset();
        page.reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY(seen->load());
        QCoreApplication::processEvents();
        QCOMPARE(*shown, 0);
    }

    void anOutcomeOutlastsAListing()
    {
        QWidget page;
        StatusLine status;
        QLabel *label = status.create(&page, "status", QStringLiteral("正在枚举…"));
        QCOMPARE(label->objectName(), QStringLiteral("status"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!status.isOutcome());

        status.set(QStringLiteral("已复制"), theme::success());
        QVERIFY(status.isOutcome());
        const StatusLine::Kept kept = status.keep();
        status.set(QStringLiteral("共 3 个"), theme::textSecondary());
        QVERIFY(!status.isOutcome());
        status.restore(kept);
        QCOMPARE(label->text(), QStringLiteral("已复制"));
        QVERIFY(label->styleSheet().contains(QLatin1String(theme::success())));

        // A count line is not kept; a null colour keeps the colour shown.
        status.set(QStringLiteral("共 3 个"), theme::textSecondary());
        status.restore(status.keep());
        QCOMPARE(label->text(), QStringLiteral("共 3 个"));
        status.set(QStringLiteral("验签中… 1 / 2"), nullptr);
        QVERIFY(label->styleSheet().contains(QLatin1String(theme::textSecondary())));

        // A listing's failure is the listing's: the next listing replaces it. An outcome in the
        // same colour right after it is kept again.
        status.setListingFailure(QStringLiteral("枚举失败: x"));
        QVERIFY(label->styleSheet().contains(QLatin1String(theme::danger())));
        QVERIFY(!status.isOutcome());
        QVERIFY(status.keep().text.isEmpty());
        status.set(QStringLiteral("删除失败"), theme::danger());
        QVERIFY(status.isOutcome());
        QCOMPARE(status.keep().text, QStringLiteral("删除失败"));
    }

    // The fill column of a data table takes what the others leave: on a wide table a cut
    // column first gets its text's width; on a narrow one the others give up what they have
    // beyond their text so the fill column keeps its minimum; a column the user sized stays.
    void fillColumnTakesTheRest_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("wide") << 1400 << true;
        QTest::newRow("narrow") << 620 << false;
    }

    void fillColumnTakesTheRest()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QStandardItemModel model(3, 4);
        const QString publisher = QStringLiteral("Nimbus Media Corporation (sample)");
        for (int row = 0; row < 3; ++row) {
            model.setItem(row, 0, new QStandardItem(QStringLiteral("App %1").arg(row)));
            model.setItem(row, 1, new QStandardItem(publisher));
            model.setItem(row, 2, new QStandardItem(QStringLiteral("1.0")));
            model.setItem(row, 3, new QStandardItem(QStringLiteral("C:\\Program Files\\App %1").arg(row)));
        }
        QWidget page;
        pageframe::TableSetup setup{"table", QStringLiteral("表"), -1, Qt::AscendingOrder, {200, 120, 90}};
        setup.fillColumn = 3;
        setup.fillMinimum = 240;
        QTableView *table = pageframe::dataTable(&page, &model, setup);
        table->resize(width, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QHeaderView *header = table->horizontalHeader();
        const int viewport = table->viewport()->width();
        // No band left empty, nothing to scroll sideways.
        QTRY_COMPARE(header->length(), viewport);
        const QAbstractItemView *view = table;
        const int publisherText = view->sizeHintForColumn(1);
        if (wide) {
            QVERIFY2(header->sectionSize(1) >= publisherText, qPrintable(QString::number(header->sectionSize(1))));
            QCOMPARE(header->sectionSize(0), 200);
        } else {
            QVERIFY(header->sectionSize(3) >= 240);
            // The name column had room to spare beyond its text, and gave it.
            QVERIFY(header->sectionSize(0) < 200);
            QVERIFY(header->sectionSize(0) >= view->sizeHintForColumn(0));
        }
        // Sized by the user: kept; the fill column still takes the rest.
        header->resizeSection(0, 150);
        table->resize(width - 40, 300);
        QTRY_COMPARE(table->viewport()->width(), viewport - 40);
        QTRY_COMPARE(header->length(), viewport - 40);
        QCOMPARE(header->sectionSize(0), 150);
    }
};

QTEST_MAIN(TestPageFrame)
#include "tst_pageframe.moc"
