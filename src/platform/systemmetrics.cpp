#include "platform/systemmetrics.h"

namespace kelvoranth {

QString SystemMetrics::rateDisplay(double kbPerSecond)
{
    if (kbPerSecond < 1024.0)
        return QString::number(kbPerSecond, 'f', 0) + QStringLiteral(" KB/s");
    return QString::number(kbPerSecond / 1024.0, 'f', 1) + QStringLiteral(" MB/s");
}

} // namespace kelvoranth
