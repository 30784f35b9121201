#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth {

// What Defender reported about itself.
struct DefenderStatus {
    bool available = false; // Defender answered
    bool realtime = false;  // real-time protection on
    QString engine;
    QString sigver;
    QString sigdate; // "yyyy-MM-dd HH:mm" or empty
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::DefenderStatus)
