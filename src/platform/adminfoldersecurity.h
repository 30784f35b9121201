#pragma once
// What a folder the elevated program starts programs from must look like, and the check of
// what the system reports back about one. Pure, so every rule is checked anywhere.
//
// A program started elevated loads DLLs from its own folder first ("Dynamic-Link Library
// Security"): a folder any unelevated process may write into hands that process the
// administrator's rights. The folder must therefore be writable by the system and the
// administrators alone.
#include <QString>

namespace kelvoranth::platform {

// Owner Administrators; protected access list (nothing inherited from above); full control
// for SYSTEM and Administrators, passed on to what is created inside; nobody else
// ("Security Descriptor String Format").
QString adminFolderSecurityDescriptor();

// Empty when the descriptor `sddl` (owner and access list, as the system writes them back
// in the string format) is what adminFolderSecurityDescriptor() asks for: owner
// Administrators, protected, full control for SYSTEM and Administrators, and nobody else
// allowed to write, delete, or change the owner or the permissions. Entries that only deny,
// or only allow reading, are harmless. Otherwise what differs, in words for the user.
QString adminFolderDescriptorProblem(const QString &sddl);

// Empty when, by the descriptor `sddl` (owner and access list in the string format), nobody but
// SYSTEM, the administrators and the installer service can put a file into the folder, remove
// or rename what is there, or take the folder over; otherwise who can, in words for the user.
// A program the elevated program starts by a path through such a folder can be planted by
// that account.
QString nonAdministratorWriter(const QString &sddl);

// Empty when, by the descriptor `sddl` of a file or folder on the way to what the system deletes
// at its next start, nobody but SYSTEM, the administrators and the installer service can remove,
// rename or take over that entry, nor (for a folder, `container`) remove or rename what it holds
// or put a file into it; otherwise who can, in words for the user ("File Security and Access
// Rights": DELETE on the entry, FILE_DELETE_CHILD and FILE_ADD_FILE on its folder). A path of
// such entries keeps leading where it led. Adding a sub-folder alone is allowed, as every
// signed-in user may at a drive's root: a new name never takes an existing one.
QString nonAdministratorRemover(const QString &sddl, bool container);

// The same for a host with owners and mode bits: the entry must not be a link and must belong to
// the user the program runs as or to root; group and others must not write to a folder.
QString entryModeRemover(bool isLink, bool isDirectory, unsigned ownerId, unsigned ourId, unsigned mode);

// The same for a folder on a host with owners and mode bits: it must be a folder (not a
// link), owned by the user the program runs as, and writable by nobody else.
QString adminFolderModeProblem(bool isDirectory, bool isLink, unsigned ownerId, unsigned ourId, unsigned mode);

} // namespace kelvoranth::platform
