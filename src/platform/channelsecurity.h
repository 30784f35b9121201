#pragma once
// The security of the program's named pipes (the consent and drop channels), as a security
// descriptor string ("Security Descriptor String Format"). Pure, so it is checked anywhere.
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
QString channelSecurityDescriptor(const QString &userSid);

} // namespace kelvoranth::platform
