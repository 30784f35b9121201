#include "platform/channelsecurity.h"

namespace kelvoranth::platform {

QString channelSecurityDescriptor(const QString &userSid)
{
    return QStringLiteral("D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x%1;;;%2)S:(ML;;NW;;;ME)")
        .arg(QString::number(kChannelClientAccess, 16), userSid);
}

} // namespace kelvoranth::platform
