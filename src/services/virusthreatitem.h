#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace kelvoranth {

// One threat Defender detected during a run.
struct VirusThreatItem {
    QString file;     // affected resources joined with "; "
    QString name;     // threat name
    QString severity; // severity text
    QString action;   // what Defender did
    QString time;     // first detection "yyyy-MM-dd HH:mm:ss" or empty
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::VirusThreatItem)
Q_DECLARE_METATYPE(QList<kelvoranth::VirusThreatItem>)
