#pragma once
// The security of the program's named pipes (the consent and drop channels), as a security
// descriptor string ("Security Descriptor String Format"), and who may talk on them. Pure, so
// it is checked anywhere.
#include <QString>
#include <QtGlobal>

namespace kelvoranth::platform {

// Rights a client of a channel gets: read and write without FILE_APPEND_DATA, which on a pipe
// is FILE_CREATE_PIPE_INSTANCE ("Named Pipe Security and Access Rights"): a process of the
// user that is not elevated may talk on the channel but never serve it.
inline constexpr unsigned long kChannelClientAccess = (0x00120089UL | 0x00120116UL) & ~0x0004UL;

// Protected DACL: network logons denied outright (the deny entry comes first, and the first
// instance's descriptor holds for every later instance, the toolkit's own included), full
// access for the system and the administrators, the client rights above for `userSid`;
// medium mandatory label without write-up, so a lower-integrity process cannot write.
//
// `interactiveSid` is the user at the desktop. It differs from `userSid` when a standard user
// typed an administrator's password to start this program: it then runs as that
// administrator, while the desktop user's processes (the MCP client that user started, the
// drop host on the shell's token) are its clients, and get the same client rights. Empty (not
// known), the same user, or anything that is not a SID's text adds no entry.
QString channelSecurityDescriptor(const QString &userSid, const QString &interactiveSid = QString());

// True for the text form of a SID ("S-1-5-21-…"): "S-1-", then numbers separated by '-'.
bool isSidText(const QString &text);

// Whether a peer that runs as `peerUser` may use a channel of this program: it runs as this
// program's own user (`ownUser`) or as the user at the desktop (`interactiveUser`, empty when
// unknown). Users are named the same way on all three (SIDs on Windows), compared without
// regard to letter case; an unknown (empty) peer is nobody's.
bool channelAdmitsUser(const QString &peerUser, const QString &ownUser, const QString &interactiveUser);

// What a process may do, as its token says ("Access Tokens"): the user it runs as, whether it
// is elevated ("TOKEN_ELEVATION structure") and its mandatory integrity level (the last
// number of the level's SID, "Mandatory Integrity Control": 0x2000 medium, 0x3000 high).
// Linux has no integrity levels (0 on both ends) and no elevation of its own: the stand-in's
// switch stands in.
struct ProcessStanding {
    // False when the token could not be read: then the rest means nothing.
    bool known = false;
    QString user;
    bool elevated = false;
    quint32 integrity = 0;
};

// Whether `peer` may speak for this very program, which runs with `own`: the same user, the
// same elevation and the same integrity level. A copy of the program started without
// elevation (or as another user) is somebody else for a channel that hands it requests or
// takes requests from it. An unknown standing matches nothing.
bool sameStanding(const ProcessStanding &peer, const ProcessStanding &own);

} // namespace kelvoranth::platform
