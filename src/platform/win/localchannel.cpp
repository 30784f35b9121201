#include "platform/localchannel.h"

namespace kelvoranth::platform {

QString localChannelAddress(const QString &name)
{
    // QLocalSocket turns a plain name into \\.\pipe\<name> itself.
    return name;
}

} // namespace kelvoranth::platform
