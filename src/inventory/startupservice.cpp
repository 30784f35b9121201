#include "inventory/startupservice.h"

#include "base/machinechanges.h"
#include "base/metatypes.h"
#include "inventory/servicemanagerservice.h"
#include "platform/commandlineprogram.h"

namespace kelvoranth {

QString StartupItem::sourceLabel() const
{
    switch (category) {
    case StartupCategory::RunKey:
        switch (source) {
        case StartupSource::LocalMachine:
            return QStringLiteral("系统");
        case StartupSource::LocalMachine32:
            return QStringLiteral("系统 32");
        case StartupSource::CurrentUser:
            break;
        }
        return QStringLiteral("用户");
    case StartupCategory::Service:
        return QStringLiteral("服务");
    case StartupCategory::ScheduledTask:
        return QStringLiteral("计划任务");
    case StartupCategory::ShellExtension:
        return QStringLiteral("Shell 扩展");
    }
    return QString();
}

QString startupSourceName(StartupSource source)
{
    switch (source) {
    case StartupSource::LocalMachine:
        return QStringLiteral("hklm");
    case StartupSource::LocalMachine32:
        return QStringLiteral("hklm32");
    case StartupSource::CurrentUser:
        break;
    }
    return QStringLiteral("hkcu");
}

StartupService::StartupService()
{
    registerRecordType<StartupItem>();
}

QString StartupService::executableOf(const QString &command, bool expand)
{
    // Windows expands the references of an expandable value before it runs it, then finds
    // the program by CreateProcess's rules; the listing names the file it would start.
    return platform::commandLineProgram(expand ? platform::expandEnvironmentReferences(command) : command);
}

QList<StartupItem> StartupService::listAll() const
{
    QString error;
    const QList<StartupItem> items = enumPlatform(&error);
    m_lastError.set(QString());
    return items;
}

QList<StartupItem> StartupService::listCategory(StartupCategory category) const
{
    m_lastError.set(QString());
    QString error;
    QList<StartupItem> items;
    switch (category) {
    case StartupCategory::RunKey:
        return listAll();
    case StartupCategory::Service:
        items = listServices(&error);
        break;
    case StartupCategory::ScheduledTask:
        items = enumScheduledTasksPlatform(&error);
        break;
    case StartupCategory::ShellExtension:
        items = enumShellExtensionsPlatform(&error);
        break;
    default:
        return items;
    }
    m_lastError.set(error);
    return items;
}

SetEnabledResult StartupService::setEnabled(StartupSource hive, const QString &name, bool enabled)
{
    if (name.isEmpty())
        return {false, QStringLiteral("启动项名称不能为空")};
    const SetEnabledResult result = setEnabledPlatform(hive, name, enabled);
    if (result.ok)
        Singleton<MachineChanges>::instance().announce(MachineChanges::Area::Startup);
    return result;
}

std::optional<bool> StartupService::isEnabled(StartupSource hive, const QString &name) const
{
    if (name.isEmpty())
        return std::nullopt;
    return isEnabledPlatform(hive, name);
}

QList<StartupItem> StartupService::listServices(QString *error) const
{
    ServiceManagerService &services = Singleton<ServiceManagerService>::instance();
    const QList<ServiceItem> all = services.listAll();
    QList<StartupItem> items;
    if (all.isEmpty()) {
        const QString text = services.lastError();
        if (!text.isEmpty() && error)
            *error = text;
        return items;
    }
    for (const ServiceItem &service : all) {
        if (service.startType != ServiceStartType::Auto && service.startType != ServiceStartType::AutoDelayed)
            continue;
        StartupItem item;
        item.source = StartupSource::CurrentUser;
        item.category = StartupCategory::Service;
        item.name = service.displayName.isEmpty() ? service.name : service.displayName;
        item.command = service.binaryPath;
        // The service manager expands the configured path before it starts the program.
        item.exePath = executableOf(service.binaryPath, true);
        item.enabled = true;
        items.append(item);
    }
    return items;
}

} // namespace kelvoranth

#include "moc_startupservice.cpp"
