#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth {

// A service's current state: the SCM's state number minus one. The numbers travel to the
// tools and pages, so they never change.
enum class ServiceState : qint32 {
    Stopped = 0,
    StartPending = 1,
    StopPending = 2,
    Running = 3,
    ContinuePending = 4,
    PausePending = 5,
    Paused = 6,
    Unknown = 7, // a state number the SCM does not define
};

// How a service starts. Automatic services with the delayed flag are AutoDelayed.
enum class ServiceStartType : qint32 {
    Boot = 0,
    System = 1,
    Auto = 2,
    AutoDelayed = 3,
    Manual = 4,
    Disabled = 5,
    Unknown = 6, // any other start type, or the configuration could not be read
};

// The label of a state; an empty (null) text for a value outside the enumeration.
inline QString serviceStateLabel(ServiceState state)
{
    switch (static_cast<qint32>(state)) {
    case 0:
        return QStringLiteral("已停止");
    case 1:
        return QStringLiteral("启动中…");
    case 2:
        return QStringLiteral("停止中…");
    case 3:
        return QStringLiteral("运行中");
    case 4:
        return QStringLiteral("恢复中…");
    case 5:
        return QStringLiteral("暂停中…");
    case 6:
        return QStringLiteral("已暂停");
    case 7:
        return QStringLiteral("未知");
    }
    return QString();
}

// The label of a start type; an empty (null) text for a value outside the enumeration.
inline QString serviceStartTypeLabel(ServiceStartType type)
{
    switch (static_cast<qint32>(type)) {
    case 0:
        return QStringLiteral("引导");
    case 1:
        return QStringLiteral("系统");
    case 2:
        return QStringLiteral("自动");
    case 3:
        return QStringLiteral("自动(延迟)");
    case 4:
        return QStringLiteral("手动");
    case 5:
        return QStringLiteral("已禁用");
    case 6:
        return QStringLiteral("未知");
    }
    return QString();
}

// One Win32 service as the SCM reports it.
struct ServiceItem {
    QString name; // the service's key name, which the SCM matches without case
    QString displayName;
    QString description; // empty when the service has none or it could not be read
    QString binaryPath;  // the image path as configured: quotes, arguments and %VAR% kept
    ServiceState state = ServiceState::Unknown;
    ServiceStartType startType = ServiceStartType::Unknown;
    quint32 pid = 0; // 0 when the service runs no process
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::ServiceItem)
