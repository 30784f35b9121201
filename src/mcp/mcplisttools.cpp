// The startup-item, installed-program and Windows-service read tools.
#include <QJsonArray>

#include "inventory/servicemanagerservice.h"
#include "inventory/startupservice.h"
#include "inventory/uninstallservice.h"
#include "mcp/mcptoolhandlers.h"
#include "mcp/mcptoolvalues.h"

namespace kelvoranth::mcptools {

namespace {

QString uninstallSourceLabel(UninstallSource source)
{
    switch (source) {
    case UninstallSource::LocalMachine:
        return QStringLiteral("系统 64");
    case UninstallSource::LocalMachineWow64:
        return QStringLiteral("系统 32");
    case UninstallSource::CurrentUser:
        return QStringLiteral("用户");
    }
    return QString();
}

} // namespace

QJsonObject toolListStartupItems(const Args &, const Progress &)
{
    StartupService &service = Singleton<StartupService>::instance();
    const QList<StartupItem> items = service.listAll();
    throwIfFailed(service, items);

    QJsonArray list;
    for (const StartupItem &item : items) {
        list.append(QJsonObject{
            {QStringLiteral("name"), item.name},
            {QStringLiteral("command"), item.command},
            {QStringLiteral("exe_path"), item.exePath},
            {QStringLiteral("source"), startupSourceName(item.source)},
            {QStringLiteral("source_label"), item.sourceLabel()},
            {QStringLiteral("source_path"), runKeyPath(item.source)},
            {QStringLiteral("enabled"), item.enabled},
        });
    }
    return QJsonObject{{QStringLiteral("total"), list.size()}, {QStringLiteral("startup_items"), list}};
}

QJsonObject toolListUninstallEntries(const Args &, const Progress &)
{
    UninstallService &service = Singleton<UninstallService>::instance();
    const QList<UninstallEntry> entries = service.listAll();
    throwIfFailed(service, entries);

    QJsonArray list;
    for (const UninstallEntry &entry : entries) {
        list.append(QJsonObject{
            {QStringLiteral("display_name"), entry.displayName},
            {QStringLiteral("display_version"), entry.displayVersion},
            {QStringLiteral("publisher"), entry.publisher},
            {QStringLiteral("install_location"), entry.installLocation},
            {QStringLiteral("uninstall_string"), entry.uninstallString},
            {QStringLiteral("size_kb"), entry.estimatedSizeKB},
            {QStringLiteral("size_display"), entry.sizeDisplay()},
            {QStringLiteral("source"), uninstallSourceLabel(entry.source)},
        });
    }
    return QJsonObject{{QStringLiteral("total"), list.size()}, {QStringLiteral("entries"), list}};
}

QJsonObject toolListServices(const Args &, const Progress &)
{
    ServiceManagerService &service = Singleton<ServiceManagerService>::instance();
    const QList<ServiceItem> services = service.listAll();
    throwIfFailed(service, services);

    int running = 0;
    QJsonArray list;
    for (const ServiceItem &item : services) {
        if (item.state == ServiceState::Running)
            ++running;
        list.append(QJsonObject{
            {QStringLiteral("name"), item.name},
            {QStringLiteral("display_name"), item.displayName},
            {QStringLiteral("description"), item.description},
            {QStringLiteral("binary_path"), item.binaryPath},
            {QStringLiteral("state"), serviceStateLabel(item.state)},
            {QStringLiteral("start_type"), serviceStartTypeLabel(item.startType)},
            {QStringLiteral("pid"), static_cast<qint64>(item.pid)},
        });
    }
    return QJsonObject{{QStringLiteral("total"), list.size()},
                       {QStringLiteral("running"), running},
                       {QStringLiteral("entries"), list}};
}

} // namespace kelvoranth::mcptools
