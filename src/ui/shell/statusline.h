#pragma once
// The texts the main window shows for one monitor sample: the status bar's right-hand line
// and the tray menu's status line.
#include <QString>

#include "platform/systemmetrics.h"

namespace kelvoranth {

// "CPU %1%   RAM %2%   IO %3   NET %4 / %5": percentages right-aligned in three characters,
// rates right-aligned in ten.
QString statusLineText(const SystemMetrics &sample);
// "CPU %1%   内存 %2%" without field widths.
QString trayStatusText(const SystemMetrics &sample);

// Sidebar badge of a count-badge page: the row count, or nothing for an empty list.
QString countBadgeText(int rows);
struct AlertBadge {
    QString text;
    bool alert = false;
};
// Warning and critical events count in the alert colours; otherwise all events in the count
// colours; nothing without events.
AlertBadge alertBadge(int severeEvents, int rows);

} // namespace kelvoranth
