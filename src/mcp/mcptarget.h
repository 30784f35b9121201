#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth::mcpsetup {

// One configuration file of a client: its default file or that of an additional instance.
struct McpTarget {
    QString label;
    QString configPath; // native separators
    bool isDefault = false;
};

} // namespace kelvoranth::mcpsetup

Q_DECLARE_METATYPE(kelvoranth::mcpsetup::McpTarget)
