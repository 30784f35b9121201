#pragma once
// The security of the program's named pipes (the consent and drop channels), as a security
// descriptor string ("Security Descriptor String Format"), and who may talk on them. Pure, so
// it is checked anywhere.
#include <QString>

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

} // namespace kelvoranth::platform
