#include "appcore/scanbinding.h"

#include <QDeadlineTimer>

namespace kelvoranth {

ScanBinding::ScanBinding(QObject *page) : m_page(page)
{}

ScanBinding::~ScanBinding()
{
    teardown();
}

void ScanBinding::attach(QObject *scanner, std::function<void()> cancel)
{
    Q_ASSERT(!m_thread);
    m_thread = new QThread(m_page);
    m_scanner = scanner;
    m_cancel = std::move(cancel);
    scanner->moveToThread(m_thread);

    // The scanner is deleted here, on the GUI thread, only after its thread has ended, and in
    // the same step the binding forgets it: a cancel() between the two can never reach a
    // deleted scanner. A detached run (the page is gone) finds no owner and only cleans up.
    m_link = std::make_shared<Link>();
    m_link->owner = this;
    QThread *thread = m_thread;
    QObject::connect(m_thread, &QThread::finished, m_thread, [link = m_link, thread, scanner] {
        ScanBinding *owner = link->owner;
        if (owner)
            owner->runEnded();
        delete scanner;
        thread->deleteLater();
        if (owner && owner->m_idle)
            owner->m_idle();
    });
}

void ScanBinding::runEnded()
{
    m_link->owner = nullptr;
    m_thread = nullptr;
    m_scanner = nullptr;
    m_cancel = nullptr;
}

void ScanBinding::start()
{
    if (m_thread && !m_thread->isRunning())
        m_thread->start(QThread::InheritPriority);
}

void ScanBinding::cancel()
{
    if (m_scanner && m_cancel)
        m_cancel();
}

bool ScanBinding::teardown(int waitMs)
{
    if (!m_thread)
        return true;
    cancel();
    QThread *thread = m_thread;
    QObject *scanner = m_scanner;
    thread->quit();
    const bool ended = thread->wait(QDeadlineTimer(waitMs, Qt::CoarseTimer));
    runEnded();
    if (ended) {
        // Deleting the thread object also drops its pending end handler.
        delete scanner;
        delete thread;
    } else {
        // The handler, with no owner now, deletes both once the thread ends.
        thread->setParent(nullptr);
    }
    return ended;
}

} // namespace kelvoranth
