#include "platform/channelsecurity.h"

namespace kelvoranth::platform {

namespace {

bool sameUser(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool isSidText(const QString &text)
{
    if (!text.startsWith(QLatin1String("S-1-"), Qt::CaseInsensitive))
        return false;
    // After "S-1-": the authority and at least one further number, each of digits only.
    const QStringView numbers = QStringView(text).mid(4);
    if (numbers.isEmpty())
        return false;
    bool digitSeen = false;
    for (const QChar ch : numbers) {
        if (ch == QLatin1Char('-')) {
            if (!digitSeen)
                return false;
            digitSeen = false;
        } else if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
            digitSeen = true;
        } else {
            return false;
        }
    }
    return digitSeen && numbers.contains(QLatin1Char('-'));
}

QString channelSecurityDescriptor(const QString &userSid, const QString &interactiveSid)
{
    const QString access = QString::number(kChannelClientAccess, 16);
    QString entries = QStringLiteral("(A;;0x%1;;;%2)").arg(access, userSid);
    // The text goes into the descriptor as it is: only a SID's own text may.
    if (isSidText(interactiveSid) && !sameUser(interactiveSid, userSid))
        entries += QStringLiteral("(A;;0x%1;;;%2)").arg(access, interactiveSid);
    return QStringLiteral("D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)%1S:(ML;;NW;;;ME)").arg(entries);
}

bool channelAdmitsUser(const QString &peerUser, const QString &ownUser, const QString &interactiveUser)
{
    return sameUser(peerUser, ownUser) || sameUser(peerUser, interactiveUser);
}

bool sameStanding(const ProcessStanding &peer, const ProcessStanding &own)
{
    return peer.known && own.known && sameUser(peer.user, own.user) && peer.elevated == own.elevated &&
           peer.integrity == own.integrity;
}

} // namespace kelvoranth::platform
