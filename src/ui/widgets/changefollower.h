#pragma once
// Keeps a page in step with what the program changes on the machine (MachineChanges): an undo
// on the journal page, a switch on another page, a write an AI client was allowed. A change in
// one of the page's areas relists a shown page on the next turn of the event loop (one relist
// for a burst of changes); a hidden page is marked and relists as it is shown next, before it
// is painted, so no switch ever shows the state from before the change.
//
//   changes = new ChangeFollower(this, {MachineChanges::Area::Startup}, [this] { onRefresh(); });
//   … wherever the page reads the areas afresh for a reason of its own: changes.caughtUp();
//
// The page follows from its first listing or its first show, whichever comes first: changes
// before that are in what its first listing reads.
#include <QList>
#include <QObject>

#include <functional>

#include "base/machinechanges.h"

class QWidget;

namespace kelvoranth {

class ChangeFollower : public QObject
{
public:
    ChangeFollower(QWidget *page, QList<MachineChanges::Area> areas, std::function<void()> relist);

    // The page is reading its areas afresh (its own refresh, the listing after its own
    // change): what was announced so far is in hand, and costs no second listing.
    void caughtUp();
    // A change came that the page has not read yet.
    bool isStale() const { return m_stale; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onChanged(MachineChanges::Area area);
    void relistNow();

    QWidget *m_page;
    QList<MachineChanges::Area> m_areas;
    std::function<void()> m_relist;
    bool m_following = false;
    bool m_stale = false;
    bool m_scheduled = false;
};

} // namespace kelvoranth
