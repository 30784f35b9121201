// Work that blocks runs off the caller's thread, and requests made while it runs come to one
// more run after it: the caller never waits, and nothing piles up.
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/coalescedtask.h"

using kelvoranth::CoalescedTask;

namespace {

// Holds every run of the work until released, and counts the runs that began.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int began = 0;
    std::thread::id thread;

    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++began;
        thread = std::this_thread::get_id();
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitBegan(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return began >= count; });
    }
};

} // namespace

class TestCoalescedTask : public QObject
{
    Q_OBJECT

private slots:
    // Requests during a run: none, one or many give exactly one more run.
    void requestsDuringARunComeToOneMore_data()
    {
        QTest::addColumn<int>("requestsMeanwhile");
        QTest::addColumn<int>("runs");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("one") << 1 << 2;
        QTest::newRow("many") << 25 << 2;
    }
    void requestsDuringARunComeToOneMore()
    {
        QFETCH(int, requestsMeanwhile);
        QFETCH(int, runs);
        Gate gate;
        CoalescedTask task([&] { gate.pass(); });
        task.request();
        // The caller is back while the work blocks, on a thread of its own.
        QVERIFY(gate.waitBegan(1));
        QVERIFY(gate.thread != std::this_thread::get_id());
        QVERIFY(!task.waitIdle(0));
        for (int i = 0; i < requestsMeanwhile; ++i)
            task.request();
        gate.release();
        QVERIFY(task.waitIdle(30000));
        QCOMPARE(task.runs(), runs);
        QCOMPARE(gate.began, runs);
    }

    // A request after the task went idle runs again, on the same thread.
    void aLaterRequestRunsAgain()
    {
        std::atomic<int> count{0};
        CoalescedTask task([&] { ++count; });
        QVERIFY(task.waitIdle(0));
        task.request();
        QVERIFY(task.waitIdle(30000));
        task.request();
        QVERIFY(task.waitIdle(30000));
        QCOMPARE(count.load(), 2);
        QCOMPARE(task.runs(), 2);
    }

    // Destroyed while a run is under way and another is requested: destruction waits for the
    // run to end and does not hang on the request.
    void destructionWaitsForTheRunUnderWay()
    {
        Gate gate;
        std::atomic<int> ended{0};
        std::thread releaser;
        {
            CoalescedTask task([&] {
                gate.pass();
                ++ended;
            });
            task.request();
            QVERIFY(gate.waitBegan(1));
            task.request();
            releaser = std::thread([&] { gate.release(); });
        }
        releaser.join();
        // The request is run only when the release came before destruction began.
        QVERIFY(ended.load() >= 1);
        QVERIFY(ended.load() <= 2);
    }
};

QTEST_GUILESS_MAIN(TestCoalescedTask)
#include "tst_coalescedtask.moc"
