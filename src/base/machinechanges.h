#pragma once
// What this program changed on the machine, by the area a page shows it in. The services
// announce each write that succeeded (a page's own switch, an undo from the journal page, a
// tool call in the same process), and the desktop program announces a write it allowed another
// of its programs to make; the pages that show an area follow it (ChangeFollower). Nothing of
// what changed is carried: a page reads the machine again.
#include <QObject>

#include "base/singleton.h"

namespace kelvoranth {

class MachineChanges : public QObject, public Singleton<MachineChanges>
{
    Q_OBJECT

public:
    enum class Area {
        Startup,     // the Run entries and their switches
        Services,    // the services' states and start types (also the startup page's service tab)
        Environment, // the user's and the machine's environment variables
        Tweaks,      // the shell tweaks' switches
    };
    Q_ENUM(Area)

    // From any thread: receivers on another thread hear it queued.
    void announce(Area area) { emit changed(area); }

signals:
    void changed(kelvoranth::MachineChanges::Area area);
};

} // namespace kelvoranth
