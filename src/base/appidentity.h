#pragma once
// The identity every KelvoRanth program sets before it creates anything else. The main
// program (all modes) and the sidecar use the same names, so they resolve the same settings
// store and the same per-user data folder.
#include <QCoreApplication>

#include "base/version.h"

namespace kelvoranth {

inline constexpr char kApplicationName[] = "KelvoRanth";
inline constexpr char kOrganizationName[] = "KelvoRanth";
inline constexpr char kApplicationVersion[] = KR_VERSION_STRING;
// Our own fixed domain; nothing reads it from settings.
inline constexpr char kOrganizationDomain[] = "kelvoranth.app";

// Sets application name, version, organisation domain and organisation name, in that order.
inline void applyApplicationIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganizationDomain));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
}

} // namespace kelvoranth
