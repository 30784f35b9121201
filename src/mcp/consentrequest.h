#pragma once

#include <QString>

#include <optional>

#include "base/machinechanges.h"

namespace kelvoranth::consent {

// What the desktop user is asked to allow: one write action, as the consent dialog shows it.
struct Request {
    QString action;  // machine name of the action (the tool's name for MCP tools); never empty when sent
    QString title;   // dialog title
    QString summary; // one sentence
    QString detail;  // several lines separated by line feeds
    QString reason;  // the AI client's reason; may be empty
};

// What a granted action goes on to change, for the pages of the desktop program that show it;
// none for an action whose result no page keeps (ending processes, unlocking, cleaning).
inline std::optional<MachineChanges::Area> changedArea(const QString &action)
{
    if (action == QLatin1String("set_startup_item_enabled"))
        return MachineChanges::Area::Startup;
    if (action == QLatin1String("start_service") || action == QLatin1String("stop_service") ||
        action == QLatin1String("set_service_start_type"))
        return MachineChanges::Area::Services;
    return std::nullopt;
}

} // namespace kelvoranth::consent
