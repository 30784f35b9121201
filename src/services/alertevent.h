#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace kelvoranth {

// Which watcher raised an alert.
enum class AlertSource : int {
    File = 0,     // the change journal of drive C:
    Startup = 1,  // the HKLM and HKCU Run keys
    Software = 2, // the HKLM Uninstall key
    Services = 3, // the HKLM Services key
};

// The scale of AlertEvent::severity (kept there as a plain int).
enum class AlertSeverity : int {
    Info = 0,
    Warning = 1,
    Critical = 2,
};

// One anomaly alert, built by a watcher thread and read on the GUI thread.
struct AlertEvent {
    QDateTime time;
    AlertSource source = AlertSource::File;
    int severity = static_cast<int>(AlertSeverity::Info);
    QString summary;
    QString detail; // the full path or registry location
};

// Registers the record for queued signals under both names receivers may use ("AlertEvent"
// in unqualified signal signatures, "kelvoranth::AlertEvent" in qualified ones). Safe to
// call repeatedly.
inline void registerAlertEventType()
{
    qRegisterMetaType<AlertEvent>("kelvoranth::AlertEvent");
    qRegisterMetaType<AlertEvent>("AlertEvent");
}

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::AlertEvent)
