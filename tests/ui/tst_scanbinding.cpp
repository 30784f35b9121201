// The scan binding the scanning pages share: one run at a time, idle again after every kind of
// end, and a page that goes away while its scanner will not stop.
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include "appcore/scanbinding.h"

using namespace kelvoranth;

namespace {

std::atomic<int> g_scannersAlive{0};
std::atomic<int> g_processReturned{0};

// Works until it is released or cancelled; a stubborn one goes on for `ignoreMs` after a cancel.
class TestScanner : public QObject
{
    Q_OBJECT

public:
    explicit TestScanner(int ignoreMs = 0) : m_ignoreMs(ignoreMs) { ++g_scannersAlive; }
    ~TestScanner() override { --g_scannersAlive; }

    std::atomic<bool> release{false};

public slots:
    void process()
    {
        while (!release.load() && !m_cancel.load())
            QThread::msleep(1);
        if (m_cancel.load()) {
            if (m_ignoreMs > 0)
                QThread::msleep(static_cast<unsigned long>(m_ignoreMs));
            emit cancelled();
        } else {
            emit finished(42);
        }
        ++g_processReturned;
    }
    void cancel() { m_cancel.store(true); }

signals:
    void finished(int result);
    void cancelled();

private:
    std::atomic<bool> m_cancel{false};
    int m_ignoreMs = 0;
};

// What a page does with the binding.
class TestPage : public QObject
{
    Q_OBJECT

public:
    ScanBinding scan{this};
    int starts = 0;
    QList<int> results;
    int cancels = 0;
    QPointer<TestScanner> last;
    std::shared_ptr<int> lateEnds = std::make_shared<int>(0);
    // Asks for another run from inside the end slot, before the thread has wound down.
    bool restartOnResult = false;

    ~TestPage() override { scan.teardown(); }

    void onStart(int ignoreMs = 0)
    {
        if (scan.isBusy())
            return;
        ++starts;
        auto *scanner = scan.bind(new TestScanner(ignoreMs));
        last = scanner;
        auto late = lateEnds;
        connect(scanner, &TestScanner::finished, this, [this, late](int result) {
            ++*late;
            results.append(result);
            if (restartOnResult)
                onStart();
        });
        connect(scanner, &TestScanner::cancelled, this, [this, late] {
            ++*late;
            ++cancels;
        });
        scan.quitOn(&TestScanner::finished, &TestScanner::cancelled);
        scan.start();
    }
};

} // namespace

class TestScanBinding : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QTRY_COMPARE(g_scannersAlive.load(), 0);
        g_processReturned = 0;
    }

    void oneRunAtATime()
    {
        TestPage page;
        page.onStart();
        page.onStart();
        QCOMPARE(page.starts, 1);
        QVERIFY(page.scan.isBusy());
        QVERIFY(page.scan.thread()->parent() == &page);
        QCOMPARE(g_scannersAlive.load(), 1);
        // The result is in before the binding is idle; a start meanwhile is ignored.
        page.restartOnResult = true;
        page.last->release = true;
        QTRY_COMPARE(page.results.size(), 1);
        QCOMPARE(page.starts, 1);
        QTRY_VERIFY(!page.scan.isBusy());
        QCOMPARE(g_scannersAlive.load(), 0);
    }

    void idleAfterEveryEnd_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("finished") << false;
        QTest::newRow("cancelled") << true;
    }

    void idleAfterEveryEnd()
    {
        QFETCH(bool, cancel);
        TestPage page;
        int idles = 0;
        page.scan.setIdleHandler([&idles] { ++idles; });
        page.scan.cancel(); // nothing runs: nothing happens
        for (int run = 1; run <= 2; ++run) {
            page.onStart();
            QCOMPARE(page.starts, run);
            if (cancel)
                page.scan.cancel();
            else
                page.last->release = true;
            QTRY_COMPARE(idles, run);
            QCOMPARE(page.scan.thread(), nullptr);
            QCOMPARE(page.scan.scanner(), nullptr);
            QTRY_COMPARE(g_scannersAlive.load(), 0);
            // Once idle, a cancel reaches no scanner.
            page.scan.cancel();
        }
        QCOMPARE(page.cancels, cancel ? 2 : 0);
        QCOMPARE(page.results.size(), cancel ? 0 : 2);
    }

    void pageGoesAwayDuringScan()
    {
        auto page = std::make_unique<TestPage>();
        page->onStart();
        QVERIFY(page->scan.isBusy());
        page.reset();
        QCOMPARE(g_processReturned.load(), 1);
        QTRY_COMPARE(g_scannersAlive.load(), 0);
    }

    // The scanner keeps going for 3.5 s after the cancel: the page waits about three seconds,
    // lets the thread finish on its own and hears nothing of it afterwards.
    void stubbornScannerIsDetached()
    {
        auto page = std::make_unique<TestPage>();
        page->onStart(3500);
        std::shared_ptr<int> lateEnds = page->lateEnds;
        QPointer<QThread> thread = page->scan.thread();
        QElapsedTimer clock;
        clock.start();
        page.reset();
        const qint64 waited = clock.elapsed();
        // It waited, but not for the scanner's end.
        QVERIFY2(waited >= 2900, qPrintable(QString::number(waited)));
        QCOMPARE(g_processReturned.load(), 0);
        QVERIFY(thread);
        QVERIFY(thread->parent() == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(g_processReturned.load(), 1, 5000);
        QTRY_VERIFY(!thread);
        QCOMPARE(g_scannersAlive.load(), 0);
        QCOMPARE(*lateEnds, 0);
    }
};

QTEST_MAIN(TestScanBinding)
#include "tst_scanbinding.moc"
