#include "platform/systemthemewatcher.h"

namespace kelvoranth::platform {

// Windows broadcasts WM_SETTINGCHANGE "ImmersiveColorSet" to every top-level window, the
// program's hidden one among them (SystemBroadcasts), so nothing else is needed here.
std::unique_ptr<SystemThemeNotifications> SystemThemeNotifications::start(QObject *, std::function<void(const MSG &)>)
{
    return nullptr;
}

} // namespace kelvoranth::platform
