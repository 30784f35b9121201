#pragma once
// A page's listing on the thread pool, one at a time: a request while one runs is remembered
// and runs once after it; the result is applied on the page's (the GUI) thread. It is the
// page's PageJob: the listing runs (isRunning()) from the request until its result is applied,
// and a page that goes while its listing runs neither waits for it nor has anything written
// into it.
//
//   ListingJob<Listing> listing{this, [] { return listAll(); },
//                               [this](const Listing &found) { apply(found); }};
//   listing.setButton(refreshButton, tr("枚举中…"), tr("刷新"));
//   … showEvent(): listing.requestFirst(); onRefresh(): listing.request();
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>

#include "ui/widgets/pagejob.h"

namespace kelvoranth {

template <typename T> class ListingJob
{
public:
    // `work` runs on the pool and must read nothing of the page; `apply` receives its result
    // on the page's thread. `page` is the context of the connection.
    ListingJob(QObject *page, std::function<T()> work, std::function<void(const T &)> apply)
        : m_page(page), m_work(std::move(work)), m_apply(std::move(apply)), m_job(page)
    {}
    ListingJob(const ListingJob &) = delete;
    ListingJob &operator=(const ListingJob &) = delete;

    // The button that asks for a listing: disabled and showing `busyText` while one runs.
    void setButton(QPushButton *button, const QString &busyText, const QString &idleText)
    {
        m_button = button;
        m_busyText = busyText;
        m_idleText = idleText;
    }

    // Replaces the work, for a page whose listing depends on what it shows (a category).
    void setWork(std::function<T()> work) { m_work = std::move(work); }

    // Starts a listing, or remembers the request while one runs.
    void request()
    {
        if (m_job.isBusy()) {
            m_pending = true;
            return;
        }
        m_pending = false;
        if (m_button) {
            m_button->setEnabled(false);
            m_button->setText(m_busyText);
        }
        m_job.start([work = m_work] { return work(); }, [this](const T &found) { finished(found); });
    }

    // From the request until its result has been applied.
    bool isRunning() const { return m_job.isBusy(); }

    // The first listing, once, `delayMs` after the call (a page calls it from its first show
    // event: every page is built at start-up, and its constructor lists nothing).
    void requestFirst(int delayMs = 0)
    {
        if (m_firstAsked)
            return;
        m_firstAsked = true;
        QTimer::singleShot(delayMs, m_page, [this] { request(); });
    }
    // The first listing now, unless it has been asked for already.
    void ensureRequested()
    {
        if (m_firstAsked)
            return;
        m_firstAsked = true;
        request();
    }

private:
    void finished(const T &found)
    {
        // The button first: whoever waits for the page's own signal at the end of `apply`
        // finds the page ready for the next request.
        if (m_button) {
            m_button->setEnabled(true);
            m_button->setText(m_idleText);
        }
        m_apply(found);
        if (m_pending)
            request();
    }

    QObject *m_page;
    std::function<T()> m_work;
    std::function<void(const T &)> m_apply;
    PageJob m_job;
    QPointer<QPushButton> m_button;
    QString m_busyText;
    QString m_idleText;
    bool m_pending = false;
    bool m_firstAsked = false;
};

} // namespace kelvoranth
