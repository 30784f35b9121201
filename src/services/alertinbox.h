#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

#include "services/alertevent.h"

namespace kelvoranth {

// What the watcher threads send the alert service, on its way to the GUI thread in the order
// it was sent. Any thread posts; the owner takes everything at once on its own thread. The
// first post after a take asks the owner for one drain, so a burst of thousands of alerts
// costs the owner's thread one event, not one per alert.
class AlertInbox
{
public:
    struct Item {
        bool isFailure = false;
        AlertEvent alert;
        QString failure;
    };

    // `scheduleDrain` is called under the inbox's lock, on the posting thread: it must only
    // post to the owner (a queued call), never take this inbox's lock.
    explicit AlertInbox(std::function<void()> scheduleDrain);

    void postAlert(const AlertEvent &evt);
    void postFailure(const QString &reason);
    // Everything posted since the last take, oldest first.
    std::vector<Item> takeAll();
    // The owner has more to do than one turn allows: one more drain unless one is coming.
    void requestDrain();
    // The owner is going away: no drain is scheduled from now on.
    void detach();

private:
    void post(Item item);
    void scheduleLocked();

    std::mutex m_mutex;
    std::vector<Item> m_items;
    std::function<void()> m_scheduleDrain;
    bool m_drainScheduled = false;
};

} // namespace kelvoranth
