#pragma once
// A job a page runs on the thread pool, and the page's busy state around it.
//
// The page is busy from the moment it hands the job over until the job's outcome reaches the
// page on its own (the GUI) thread. A watcher's isRunning() is no such state: it turns false
// on the pool thread as the job returns, while the outcome still waits in the GUI thread's
// queue; a button enabled, a second job started or a cancel taken for a new start in that gap
// acts on what the page no longer shows, and a new future set on the watcher drops the old
// job's outcome. Every entry of a page (its buttons, drops, keys, selection changes, a refresh,
// a cancel) reads isBusy() instead.
//
// The job writes only into a handover it shares with the page, and reads a cancel flag it
// shares too: a page that goes while its job runs asks the job to stop, neither waits for it
// nor leaves it writing into freed memory, and no outcome reaches it. The program's quit asks
// every running job to stop as well.
//
//   PageJob check{this};
//   … if (check.isBusy()) { check.cancel(); return; }  // a cancel never starts another
//   check.start([paths](const JobCancel &cancel) { return verifyAll(paths, cancel); },
//               [this](const Verdicts &found) { showVerdicts(found); });
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/handedover.h"
#include "base/jobhandover.h"

namespace kelvoranth {

// The stop a page asks of its running job. The job reads it between its steps and hands it on
// to a service call that can look at it inside one step (`flag()` where the call takes a
// `const std::atomic<bool> *`, `stopTest()` where it takes a `std::function<bool()>`).
class JobCancel
{
public:
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    const std::atomic<bool> *flag() const { return &m_cancelled; }

private:
    std::atomic<bool> m_cancelled{false};
};

using JobCancelPtr = std::shared_ptr<JobCancel>;

// A test of `cancel` that keeps it alive as long as the test lives.
inline std::function<bool()> stopTest(const JobCancelPtr &cancel)
{
    return [cancel] { return cancel->isCancelled(); };
}

class PageJob
{
public:
    // `page` is the context of the outcome's delivery: nothing is delivered once it is gone.
    explicit PageJob(QObject *page)
    {
        QObject::connect(&m_watcher, &QFutureWatcher<void>::finished, page, [this] { finished(); });
        QObject::connect(&m_watcher, &QFutureWatcher<void>::progressValueChanged, page, [this](int done) {
            if (m_busy && m_progress)
                m_progress(done);
        });
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, &m_watcher, [this] { cancel(); });
    }
    PageJob(const PageJob &) = delete;
    PageJob &operator=(const PageJob &) = delete;

    // The page goes: its job is asked to stop, and its outcome goes nowhere (the watcher, and
    // with it the connection that would deliver it, goes with the page).
    ~PageJob() { cancel(); }

    // Hands `work` to the pool and makes the page busy; `shown` receives what it returned on
    // the page's thread. `work` runs on the pool and reads nothing of the page; it may take a
    // `const JobCancel &` to look at the page's cancel. Returns false, and starts nothing,
    // while the page is busy.
    template <typename Work, typename Shown> bool start(Work work, Shown shown)
    {
        if (m_busy)
            return false;
        auto cancel = std::make_shared<JobCancel>();
        // One form for both kinds of work: with the page's cancel, or without.
        auto run = [work = std::move(work)](const JobCancel &asked) mutable -> decltype(auto) {
            if constexpr (std::is_invocable_v<Work &, const JobCancel &>)
                return work(asked);
            else
                return work();
        };
        using Result = std::decay_t<std::invoke_result_t<decltype(run) &, const JobCancel &>>;
        if constexpr (std::is_void_v<Result>) {
            begin(
                cancel, [shown = std::move(shown)](bool) mutable { shown(); }, nullptr);
            m_watcher.setFuture(runOnPool([cancel, run = std::move(run)]() mutable { run(*cancel); }));
        } else {
            auto handover = std::make_shared<JobHandover<Result>>();
            begin(
                cancel, [handover, shown = std::move(shown)](bool) mutable { shown(handover->take()); }, nullptr);
            m_watcher.setFuture(
                runOnPool([handover, cancel, run = std::move(run)]() mutable { handover->put(run(*cancel)); }));
        }
        return true;
    }

    // The same for one step per entry of `items`, run side by side on the pool; `progress`
    // receives the count of steps done, `shown(cancelled)` is called once all are done or a
    // cancel stopped the rest. `step(entry)` or `step(entry, cancel)` reads nothing of the page.
    template <typename Entry, typename Step>
    bool startEach(QList<Entry> items, Step step, std::function<void(bool cancelled)> shown,
                   std::function<void(int)> progress = {})
    {
        if (m_busy)
            return false;
        auto cancel = std::make_shared<JobCancel>();
        // The run owns its list: the map walks it in place, also after the page is gone.
        auto batch = std::make_shared<MapHandover<Entry>>(std::move(items));
        begin(cancel, std::move(shown), std::move(progress));
        m_batch = true;
        const auto [first, last] = batch->range();
        m_watcher.setFuture(
            QtConcurrent::map(QThreadPool::globalInstance(), first, last, [batch, cancel, step](const Entry &entry) {
                if (cancel->isCancelled())
                    return;
                if constexpr (std::is_invocable_v<const Step &, const Entry &, const JobCancel &>)
                    step(batch->copyOf(entry), *cancel);
                else
                    step(batch->copyOf(entry));
            }));
        return true;
    }

    // From the hand-over until the outcome is delivered. The outcome's `shown` runs with the
    // page no longer busy (it may show its buttons on and start the next job); nothing of the
    // user's comes between, as it runs at once on the page's thread.
    bool isBusy() const { return m_busy; }

    // Asks the job the page shows to stop; its outcome (what it did until then) still comes to
    // `shown`. Never starts a job; does nothing while the page is idle.
    void cancel()
    {
        if (!m_busy)
            return;
        m_cancelling = true;
        if (m_cancel)
            m_cancel->cancel();
        // A batch hands out no more of its entries. A single job is only told: cancelling its
        // future would drop a job not yet begun, and its outcome would be an empty one.
        if (m_batch)
            m_watcher.cancel();
    }

    // Blocks until the job has returned (its outcome is not delivered by this), for a page
    // whose job uses what goes with the page's owner. Prefer a job that owns what it reads.
    void waitForEnd() { m_watcher.waitForFinished(); }

    // A cancel was asked of the running job and its outcome is not in yet.
    bool isCancelling() const { return m_busy && m_cancelling; }

private:
    void begin(JobCancelPtr cancel, std::function<void(bool)> deliver, std::function<void(int)> progress)
    {
        m_busy = true;
        m_cancelling = false;
        m_batch = false;
        m_cancel = std::move(cancel);
        m_deliver = std::move(deliver);
        m_progress = std::move(progress);
    }

    void finished()
    {
        if (!m_busy)
            return;
        const bool cancelled = m_cancelling;
        m_busy = false;
        m_cancelling = false;
        m_cancel.reset();
        m_progress = nullptr;
        const std::function<void(bool)> deliver = std::exchange(m_deliver, nullptr);
        if (deliver)
            deliver(cancelled);
    }

    QFutureWatcher<void> m_watcher;
    JobCancelPtr m_cancel;
    std::function<void(bool cancelled)> m_deliver;
    std::function<void(int)> m_progress;
    bool m_busy = false;
    bool m_cancelling = false;
    bool m_batch = false;
};

} // namespace kelvoranth
