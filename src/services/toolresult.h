#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth {

// Outcome of one tool-box operation; `message` is shown to the user unchanged.
struct ToolResult {
    bool ok = false;
    QString message;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::ToolResult)
