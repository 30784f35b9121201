#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth::mcpsetup {

// What one configuration file holds for this build.
struct IntegrationState {
    // 0 not configured, 1 configured with this program's sidecar, 2 configured with an
    // empty or foreign command, 3 the file exists but cannot be used.
    int status = 0;
    QString command; // command of this build's entry; empty when there is none
};

} // namespace kelvoranth::mcpsetup

Q_DECLARE_METATYPE(kelvoranth::mcpsetup::IntegrationState)
