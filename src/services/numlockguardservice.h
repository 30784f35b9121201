#pragma once

#include <QObject>

#include "base/singleton.h"

namespace kelvoranth {

// Keeps Num Lock on while its switch is enabled: at start, when switched on, and once after
// every resume from sleep, when the session takes input again (fast start-up and resume can
// bring it back off). GUI thread only.
class NumLockGuardService : public QObject, public Singleton<NumLockGuardService>
{
    Q_OBJECT
    friend class Singleton<NumLockGuardService>;

public:
    static const char *const kEnabledKey; // "tweaks/numLockGuardEnabled"

    bool isWindows() const { return true; }
    bool enabled() const { return m_enabled; }
    bool isEnabled() const { return m_enabled; }

    // Stores and applies the switch; nothing happens when it already has that state.
    void setEnabled(bool on);
    // Switches Num Lock on now, whatever the switch says.
    void lockNow();
    // Switches Num Lock on now when the switch is on.
    void reassert();
    void ensureGuardInstalled();

signals:
    void enabledChanged(bool on);

private:
    NumLockGuardService();

    bool m_enabled = false;
    bool m_guardInstalled = false;
};

} // namespace kelvoranth
