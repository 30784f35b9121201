#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace kelvoranth {

// One text that passed through the system clipboard.
struct ClipboardItem {
    QDateTime time; // local time of capture
    QString text;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::ClipboardItem)
