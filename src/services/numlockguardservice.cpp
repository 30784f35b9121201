#include "services/numlockguardservice.h"

#include <QSettings>

#include "platform/shellpower.h"

namespace kelvoranth {

const char *const NumLockGuardService::kEnabledKey = "tweaks/numLockGuardEnabled";

NumLockGuardService::NumLockGuardService()
{
    m_enabled = QSettings().value(QLatin1String(kEnabledKey), false).toBool();
    if (m_enabled) {
        ensureGuardInstalled();
        lockNow();
    }
}

void NumLockGuardService::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    QSettings().setValue(QLatin1String(kEnabledKey), on);
    if (on) {
        ensureGuardInstalled();
        lockNow();
    }
    emit enabledChanged(on);
}

void NumLockGuardService::lockNow()
{
    platform::setNumLockOn(true);
}

void NumLockGuardService::reassert()
{
    if (m_enabled)
        lockNow();
}

void NumLockGuardService::ensureGuardInstalled()
{
    if (m_guardInstalled)
        return;
    // The hook reads the switch at every resume, so switching off needs no removal.
    platform::installResumeGuard([this] { reassert(); });
    m_guardInstalled = true;
}

} // namespace kelvoranth

#include "moc_numlockguardservice.cpp"
