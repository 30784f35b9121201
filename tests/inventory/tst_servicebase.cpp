// The shared service shapes: one singleton under racing first calls, result records that
// start as failures, and the last-error text under concurrent listings.
#include <QAtomicInt>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

#include "base/lasterror.h"
#include "base/opresult.h"
#include "base/serviceopresult.h"
#include "base/setenabledresult.h"
#include "base/singleton.h"

using namespace kelvoranth;

namespace {
// Checks three shared building blocks: a singleton's first construction, the default outcome of
// result records, and the last-error text. The two thread tests provoke overlap on purpose, one
// with a slow constructor behind a common start signal, the other with two writers against one
// reader. This counter is raised by the SlowService constructor and is atomic, so a second
// construction in another thread would still be counted.
std::atomic<int> g_constructions{0};

class SlowService : public QObject, public Singleton<SlowService>
{
public:
    SlowService()
    {
        // Long enough for every racing thread to arrive while the first one builds.
        QThread::msleep(50);
        ++g_constructions;
    }
};
} // namespace

class TestServiceBase : public QObject
{
    Q_OBJECT

private slots:
    void singletonIsBuiltOnceUnderRacingThreads()
    {
        constexpr int threadCount = 16;
        QSemaphore start;
        // Sized in advance, so each thread writes its own element without a lock and no
        // reallocation moves the others.
        std::vector<SlowService *> seen(threadCount, nullptr);
        std::vector<QThread *> threads;
        for (int i = 0; i < threadCount; ++i) {
            // The index is captured by value because the loop changes it while the thread may not
            // have run yet. The rest is shared by reference and outlives the waits below.
            threads.push_back(QThread::create([&, i] {
                start.acquire();
                seen[i] = &Singleton<SlowService>::instance();
            }));
            threads.back()->start();
        }
        // Sixteen permits at once let all the threads go on to the first instance() call together.
        start.release(threadCount);
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(5000));
            delete thread;
        }
        QCOMPARE(g_constructions.load(), 1);
        for (SlowService *service : seen)
            QCOMPARE(service, &Singleton<SlowService>::instance());
        QVERIFY(Singleton<SlowService>::instance().parent() == nullptr);
    }

    void resultRecordsStartAsFailures()
    {
        // A path that forgets to set the outcome must not report success.
        QCOMPARE(OpResult{}.ok, false);
        QCOMPARE(SetEnabledResult{}.ok, false);
        QCOMPARE(ServiceOpResult{}.ok, false);
    }

    void lastErrorIsNeverTornAcrossThreads()
    {
        LastError error;
        // A long text alternates with an empty one, so a mixture of the two would equal neither
        // and be counted.
        const QString a = QStringLiteral("CreateToolhelp32Snapshot 失败 (lastError=5)").repeated(20);
        const QString b;
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        QThread *writer1 = QThread::create([&] {
            while (!stop)
                error.set(a);
        });
        QThread *writer2 = QThread::create([&] {
            while (!stop)
                error.set(b);
        });
        QThread *reader = QThread::create([&] {
            for (int i = 0; i < 20000; ++i) {
                const QString seen = error.get();
                if (seen != a && seen != b)
                    ++bad;
            }
            // Ends both writers, so they keep writing during all 20000 reads.
            stop = true;
        });
        writer1->start();
        writer2->start();
        reader->start();
        QVERIFY(reader->wait(10000));
        QVERIFY(writer1->wait(5000));
        QVERIFY(writer2->wait(5000));
        delete writer1;
        delete writer2;
        delete reader;
        QCOMPARE(bad.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServiceBase)
#include "tst_servicebase.moc"
