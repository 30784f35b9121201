#include "services/alertinbox.h"

#include <utility>

namespace kelvoranth {

AlertInbox::AlertInbox(std::function<void()> scheduleDrain) : m_scheduleDrain(std::move(scheduleDrain))
{}

void AlertInbox::postAlert(const AlertEvent &evt)
{
    Item item;
    item.alert = evt;
    post(std::move(item));
}

void AlertInbox::postFailure(const QString &reason)
{
    Item item;
    item.isFailure = true;
    item.failure = reason;
    post(std::move(item));
}

void AlertInbox::post(Item item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.push_back(std::move(item));
    scheduleLocked();
}

std::vector<AlertInbox::Item> AlertInbox::takeAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drainScheduled = false;
    return std::exchange(m_items, {});
}

void AlertInbox::requestDrain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    scheduleLocked();
}

void AlertInbox::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scheduleDrain = nullptr;
}

void AlertInbox::scheduleLocked()
{
    if (m_drainScheduled || !m_scheduleDrain)
        return;
    m_drainScheduled = true;
    m_scheduleDrain();
}

} // namespace kelvoranth
