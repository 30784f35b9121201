#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace kelvoranth::mcpsetup {

// Outcome of the sidecar self-test.
struct McpProbeResult {
    bool ok = false;
    int toolCount = 0;
    qint64 elapsedMs = 0;
    QString protocolVersion;
    QString serverName;
    QString error; // Chinese failure text; empty when ok
};

} // namespace kelvoranth::mcpsetup

Q_DECLARE_METATYPE(kelvoranth::mcpsetup::McpProbeResult)
