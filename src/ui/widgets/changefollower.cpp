#include "ui/widgets/changefollower.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace kelvoranth {

ChangeFollower::ChangeFollower(QWidget *page, QList<MachineChanges::Area> areas, std::function<void()> relist)
    : QObject(page), m_page(page), m_areas(std::move(areas)), m_relist(std::move(relist))
{
    // Announcements from another thread arrive queued, on the page's.
    connect(&Singleton<MachineChanges>::instance(), &MachineChanges::changed, this, &ChangeFollower::onChanged);
    page->installEventFilter(this);
}

void ChangeFollower::caughtUp()
{
    m_following = true;
    m_stale = false;
}

void ChangeFollower::onChanged(MachineChanges::Area area)
{
    if (!m_following || !m_areas.contains(area))
        return;
    m_stale = true;
    if (!m_page->isVisible() || m_scheduled)
        return;
    // Not inside the call that announced it: the page may be in the middle of its own change,
    // after which it relists itself (caughtUp) and this finds nothing left to do.
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (m_stale && m_page->isVisible())
            relistNow();
    });
}

bool ChangeFollower::eventFilter(QObject *watched, QEvent *event)
{
    // Before the page's own show handling, which lists for the first time on the first show.
    if (watched == m_page && event->type() == QEvent::Show) {
        if (!m_following)
            m_following = true;
        else if (m_stale)
            relistNow();
    }
    return QObject::eventFilter(watched, event);
}

void ChangeFollower::relistNow()
{
    m_stale = false;
    m_relist();
}

} // namespace kelvoranth
