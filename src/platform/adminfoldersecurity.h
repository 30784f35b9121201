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

// What a path is checked for: what the system deletes at its next start (as SYSTEM, following
// every link), or a program this program starts with its administrator rights.
enum class PathUse { DeleteAtRestart, StartElevated };

// Which step of a path an entry is: a folder from the volume's root down, the folder that holds
// the item, or the item itself (for a deletion also what a folder to delete holds). For what the
// system deletes at its next start, the folder that holds what is marked where it is (a file's
// folder; a folder to delete and the folders in it) is the holder.
enum class PathStep { OnTheWay, Holder, Item };

// Empty when, by the descriptor `sddl` (owner and access list in the string format) of step
// `step` of a path checked for `use`, nobody but SYSTEM, the administrators and the installer
// service can change where the path leads or what it leads to; otherwise who can, in words for
// the user. `folder`: the entry is a folder. ("File Security and Access Rights".)
//
// A change on every step: an owner outside those accounts (an owner may always change the
// permissions); delete, change permissions, take ownership, generic all or maximum allowed
// for anyone else; and on a folder, delete child. Adding a file or a sub-folder to a folder on
// the way only adds a new name, which never takes an existing one.
//
// For what the system deletes at its next start, one more on the folder that holds what is marked
// there: adding a file or writing its attributes. The program of the user holding the marked file
// may delete it before the restart; the emptied folder can then be turned into a junction where it
// is by whoever may write its data or attributes ("FSCTL_SET_REPARSE_POINT control code"), which is
// neither a rename nor a deletion, and the system would delete what the junction leads to. A folder
// further up holds that folder, which nobody else can remove, so it never empties.
//
// For a program started elevated two more: writing the program file itself (write or append
// data, generic write), and adding a file or sub-folder to the folder that holds it, or
// changing what it holds through an entry passed on to the files there (inherit-only), since a
// DLL placed beside the program is loaded before the system's ("Dynamic-link library search
// order", "Dynamic-link library redirection").
QString descriptorChanger(const QString &sddl, PathUse use, PathStep step, bool folder);

// The same as descriptorChanger for a step of what the system deletes at its next start.
QString nonAdministratorRemover(const QString &sddl, bool container);

// The same for a host with owners and mode bits: the entry must not be a link and must belong to
// the user the program runs as or to root; group and others must not write to a folder, nor,
// for a program started elevated, to the program file.
QString entryModeChanger(bool isLink, bool isDirectory, unsigned ownerId, unsigned ourId, unsigned mode, PathUse use,
                         PathStep step);
QString entryModeRemover(bool isLink, bool isDirectory, unsigned ownerId, unsigned ourId, unsigned mode);

// The same for a folder on a host with owners and mode bits: it must be a folder (not a
// link), owned by the user the program runs as, and writable by nobody else.
QString adminFolderModeProblem(bool isDirectory, bool isLink, unsigned ownerId, unsigned ourId, unsigned mode);

} // namespace kelvoranth::platform
