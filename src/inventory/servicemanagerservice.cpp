#include "inventory/servicemanagerservice.h"

#include "base/machinechanges.h"
#include "base/metatypes.h"

namespace kelvoranth {

namespace {
ServiceOpResult failure(const QString &message)
{
    ServiceOpResult result;
    result.ok = false;
    result.message = message;
    return result;
}

ServiceOpResult announced(const ServiceOpResult &result)
{
    if (result.ok)
        Singleton<MachineChanges>::instance().announce(MachineChanges::Area::Services);
    return result;
}
} // namespace

ServiceManagerService::ServiceManagerService()
{
    registerRecordType<ServiceItem>();
}

QList<ServiceItem> ServiceManagerService::listAll() const
{
    QString error;
    const QList<ServiceItem> items = enumPlatform(&error);
    m_lastError.set(error);
    return items;
}

std::optional<ServiceItem> ServiceManagerService::find(const QString &name) const
{
    if (name.isEmpty())
        return std::nullopt;
    return findPlatform(name);
}

ServiceOpResult ServiceManagerService::startService(const QString &name)
{
    if (name.isEmpty())
        return failure(QStringLiteral("服务名称不能为空"));
    return announced(startServicePlatform(name));
}

ServiceOpResult ServiceManagerService::stopService(const QString &name)
{
    if (name.isEmpty())
        return failure(QStringLiteral("服务名称不能为空"));
    return announced(stopServicePlatform(name));
}

ServiceOpResult ServiceManagerService::setEnabled(const QString &name, bool enabled)
{
    if (name.isEmpty())
        return failure(QStringLiteral("服务名称不能为空"));
    return announced(setEnabledPlatform(name, enabled));
}

ServiceOpResult ServiceManagerService::setStartType(const QString &name, ServiceStartType type)
{
    if (name.isEmpty())
        return failure(QStringLiteral("服务名称不能为空"));
    if (type == ServiceStartType::Boot || type == ServiceStartType::System)
        return failure(QStringLiteral("引导/系统驱动的启动类型不允许从此处修改"));
    if (type == ServiceStartType::Unknown)
        return failure(QStringLiteral("无效的启动类型"));
    return announced(setStartTypePlatform(name, type));
}

QList<QString> ServiceManagerService::enumDependents(const QString &name) const
{
    if (name.isEmpty())
        return {};
    return enumDependentsPlatform(name);
}

QList<QString> ServiceManagerService::queryDependencies(const QString &name) const
{
    if (name.isEmpty())
        return {};
    return queryDependenciesPlatform(name);
}

} // namespace kelvoranth

#include "moc_servicemanagerservice.cpp"
