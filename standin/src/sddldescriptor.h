#pragma once
// What a security descriptor of the stand-in holds.
#include <QString>

namespace krstandin {

constexpr char kSddlMagic[4] = {'K', 'R', 'S', 'D'};

struct SddlDescriptor {
    char magic[4];
    bool administratorsOnly;
};

// True when the string form grants access to the administrators and the system only, and
// takes nothing from the parent ("D:P" followed by allow entries for BA or SY).
bool grantsAdministratorsOnly(const QString &sddl);
// The same for a descriptor made by ConvertStringSecurityDescriptorToSecurityDescriptorW.
bool descriptorIsAdministratorsOnly(const void *descriptor);

} // namespace krstandin
