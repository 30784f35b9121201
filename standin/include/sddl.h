#pragma once
// The stand-in's sddl.h: security descriptors from their string form. The stand-in keeps the
// text and reads one thing from it: whether the access list grants anything to anyone but
// the administrators and the system (see kr_standin.h, administrators-only keys).
#include "kr_wintypes.h"

typedef PVOID PSECURITY_DESCRIPTOR;

#define SDDL_REVISION_1 1

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR *SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize);
