#include "ui/shell/statusline.h"

namespace kelvoranth {

QString statusLineText(const SystemMetrics &sample)
{
    return QStringLiteral("CPU %1%   RAM %2%   IO %3   NET %4 / %5")
        .arg(QString::number(sample.cpuPercent, 'f', 0), 3)
        .arg(QString::number(sample.memoryPercent, 'f', 0), 3)
        .arg(SystemMetrics::rateDisplay(sample.diskReadKBps + sample.diskWriteKBps), 10)
        .arg(SystemMetrics::rateDisplay(sample.netRecvKBps), 10)
        .arg(SystemMetrics::rateDisplay(sample.netSendKBps), 10);
}

QString trayStatusText(const SystemMetrics &sample)
{
    return QStringLiteral("CPU %1%   内存 %2%")
        .arg(QString::number(sample.cpuPercent, 'f', 0), QString::number(sample.memoryPercent, 'f', 0));
}

QString countBadgeText(int rows)
{
    return rows > 0 ? QString::number(rows) : QString();
}

AlertBadge alertBadge(int severeEvents, int rows)
{
    if (severeEvents >= 1)
        return {QString::number(severeEvents), true};
    return {countBadgeText(rows), false};
}

} // namespace kelvoranth
