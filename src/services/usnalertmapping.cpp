#include "services/usnalertmapping.h"

#include <QStringList>

namespace kelvoranth {

namespace {

struct ReasonLabel {
    quint32 bit;
    const char *label; // UTF-8
};

const ReasonLabel kReasonLabels[] = {
    {platform::UsnReason::FileCreate, "创建"},         {platform::UsnReason::FileDelete, "删除"},
    {platform::UsnReason::RenameNewName, "重命名"},    {platform::UsnReason::DataOverwrite, "覆写"},
    {platform::UsnReason::DataExtend, "追加"},         {platform::UsnReason::DataTruncation, "截断"},
    {platform::UsnReason::SecurityChange, "权限变更"}, {platform::UsnReason::BasicInfoChange, "属性变更"},
};

constexpr quint32 kWriteReasons =
    platform::UsnReason::FileCreate | platform::UsnReason::DataOverwrite | platform::UsnReason::DataExtend;

} // namespace

QString usnReasonLabels(quint32 reason)
{
    QStringList labels;
    for (const ReasonLabel &entry : kReasonLabels) {
        if (reason & entry.bit)
            labels.append(QString::fromUtf8(entry.label));
    }
    if (labels.isEmpty())
        return QStringLiteral("其他");
    return labels.join(QStringLiteral(" / "));
}

AlertSeverity usnAlertSeverity(const QString &fullPath, quint32 reason)
{
    const bool image = fullPath.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) ||
                       fullPath.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive) ||
                       fullPath.endsWith(QLatin1String(".sys"), Qt::CaseInsensitive);
    if (!image || !(reason & kWriteReasons))
        return AlertSeverity::Info;
    const QString lower = fullPath.toLower();
    if (lower.contains(QLatin1String("\\windows\\system32")) || lower.contains(QLatin1String("\\windows\\syswow64")))
        return AlertSeverity::Critical;
    return AlertSeverity::Warning;
}

QString usnFullPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    // A volume's root folder is named with its trailing backslash ("C:\").
    if (folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('\\') + name;
}

AlertEvent usnAlertForRecord(const platform::UsnRecord &record, const QString &folder)
{
    const QString fullPath = usnFullPath(folder, record.fileName);
    AlertEvent evt;
    evt.time = QDateTime::currentDateTime();
    evt.source = AlertSource::File;
    evt.severity = static_cast<int>(usnAlertSeverity(fullPath, record.reason));
    evt.summary = QStringLiteral("%1: %2").arg(usnReasonLabels(record.reason), record.fileName);
    evt.detail = fullPath;
    return evt;
}

} // namespace kelvoranth
