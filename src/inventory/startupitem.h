#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth {

enum class StartupSource : int {
    LocalMachine = 0,   // HKEY_LOCAL_MACHINE
    CurrentUser = 1,    // HKEY_CURRENT_USER
    LocalMachine32 = 2, // HKEY_LOCAL_MACHINE, 32-bit programs' view (WOW6432Node)
};

enum class StartupCategory : int {
    RunKey = 0,
    Service = 1,
    ScheduledTask = 2,
    ShellExtension = 3,
};

// One thing Windows starts automatically.
struct StartupItem {
    StartupSource source = StartupSource::CurrentUser;
    StartupCategory category = StartupCategory::RunKey;
    QString name;    // Run value name, service display name, task path or extension description
    QString command; // as stored
    QString exePath; // the executable part of the command; may be empty
    bool enabled = true;

    QString sourceLabel() const;
};

// The hive's short name, as the tools show it and the journal's undo names it: "hklm",
// "hklm32" or "hkcu".
QString startupSourceName(StartupSource source);

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::StartupItem)
