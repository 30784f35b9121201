#include "inventory/processsnapshot.h"

namespace kelvoranth {

namespace {
// Megabytes only, never gigabytes: the process page compares these figures by eye in one
// column, so 2 GiB reads "2048 MB" rather than switching unit.
QString megabyteText(quint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("—");
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    return QString::number(megabytes, 'f', megabytes < 100.0 ? 1 : 0) + QStringLiteral(" MB");
}
} // namespace

QString ProcessSnapshot::memoryDisplay() const
{
    return megabyteText(workingSetBytes);
}

QString ProcessSnapshot::commitDisplay() const
{
    return megabyteText(privateBytes);
}

} // namespace kelvoranth
