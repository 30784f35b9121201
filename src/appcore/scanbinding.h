#pragma once
// One scan of a page on a thread of its own. Every run gets a fresh thread (a child of the
// page) and a fresh scanner (no parent) moved to it; the thread's start runs the scanner's
// process(), the scanner's end signals end the thread, and once it has ended both are thrown
// away and the binding is idle again. The page connects its own progress and end slots itself,
// before quitOn(), so its end slot runs before the binding goes idle.
//
// Going away while a scan runs: the scanner is told to cancel and the thread is given a few
// seconds. A thread that is still running then is detached from the page and deletes itself
// and its scanner when it ends, instead of being destroyed while it runs (which would end the
// program); nothing of that run reaches the page any more.
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace kelvoranth {

class ScanBinding
{
public:
    static constexpr int kTeardownWaitMs = 3000;

    explicit ScanBinding(QObject *page);
    ~ScanBinding();
    ScanBinding(const ScanBinding &) = delete;
    ScanBinding &operator=(const ScanBinding &) = delete;

    // True from bind() until the ended thread has been handled: a run in progress or still
    // winding down. A page starts no second run meanwhile.
    bool isBusy() const { return m_thread != nullptr; }
    QThread *thread() const { return m_thread; }
    QObject *scanner() const { return m_scanner; }

    // Creates the run's thread and moves `scanner` (which has no parent) to it; the thread's
    // start calls its process(). Only when idle.
    template <typename Scanner> Scanner *bind(Scanner *scanner)
    {
        attach(scanner, [scanner] { scanner->cancel(); });
        QObject::connect(m_thread, &QThread::started, scanner, &Scanner::process);
        return scanner;
    }

    // The scanner's end signals: each also ends the thread. Connect the page's own slots first.
    template <typename... Signals> void quitOn(Signals... ends) { (quitOnOne(ends), ...); }

    void start();
    // Asks the running scanner to stop; it ends with its cancelled signal. Nothing when idle.
    void cancel();
    // Cancels, ends the thread and waits up to `waitMs` for it; afterwards the binding is idle
    // and nothing of the run reaches the page. False when the thread was still running and
    // has been detached.
    bool teardown(int waitMs = kTeardownWaitMs);

    // Runs on the GUI thread each time a run has wound down and the binding is idle again.
    void setIdleHandler(std::function<void()> handler) { m_idle = std::move(handler); }

private:
    struct Link {
        ScanBinding *owner = nullptr;
    };

    void attach(QObject *scanner, std::function<void()> cancel);
    void runEnded();

    template <typename Class, typename... Args> void quitOnOne(void (Class::*end)(Args...))
    {
        QObject::connect(static_cast<Class *>(m_scanner), end, m_thread, &QThread::quit);
    }

    QObject *m_page = nullptr;
    QThread *m_thread = nullptr;
    QObject *m_scanner = nullptr;
    std::function<void()> m_cancel;
    std::function<void()> m_idle;
    std::shared_ptr<Link> m_link;
};

} // namespace kelvoranth
