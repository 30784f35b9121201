// The Windows half of ServiceManagerService: all Service Control Manager work.
#include <windows.h>

#include <vector>

#include "inventory/servicemanagerservice.h"
#include "platform/winhandle.h"

namespace kelvoranth {

namespace {

using platform::UniqueServiceHandle;

// The two handles of a write. Members are destroyed in reverse order, so the service closes
// before the SCM.
struct SvcHandles {
    UniqueServiceHandle scm;
    UniqueServiceHandle service;
};

QString winErrText(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("服务可执行文件不存在");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("访问被拒绝 — 需以管理员身份运行 KelvoRanth");
    case ERROR_SERVICE_REQUEST_TIMEOUT:
        return QStringLiteral("服务响应超时");
    case ERROR_SERVICE_ALREADY_RUNNING:
        return QStringLiteral("服务已在运行");
    case ERROR_SERVICE_DISABLED:
        return QStringLiteral("服务已禁用 — 请先启用再启动");
    case ERROR_SERVICE_DOES_NOT_EXIST:
        return QStringLiteral("服务不存在");
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
        return QStringLiteral("服务当前状态不接受控制命令");
    case ERROR_SERVICE_NOT_ACTIVE:
        return QStringLiteral("服务未运行");
    case ERROR_SERVICE_DEPENDENCY_FAIL:
    case ERROR_SERVICE_DEPENDENCY_DELETED:
        return QStringLiteral("依赖的服务无法启动");
    default:
        break;
    }
    return QStringLiteral("Windows 错误码 %1").arg(QString::number(code));
}

QString failedCall(const char *call, DWORD code)
{
    return QStringLiteral("%1 失败 (lastError=%2)").arg(QLatin1String(call), QString::number(code));
}

bool openForWrite(const QString &name, DWORD desiredAccess, SvcHandles *handles, ServiceOpResult *result)
{
    handles->scm.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!handles->scm) {
        result->ok = false;
        result->message = QStringLiteral("打开 SCM 失败: %1").arg(winErrText(GetLastError()));
        return false;
    }
    const std::wstring wideName = name.toStdWString();
    handles->service.reset(OpenServiceW(handles->scm.get(), wideName.c_str(), desiredAccess));
    if (!handles->service) {
        result->ok = false;
        result->message = QStringLiteral("打开服务「%1」失败: %2").arg(name, winErrText(GetLastError()));
        return false;
    }
    return true;
}

ServiceOpResult outcome(bool ok, const QString &message)
{
    ServiceOpResult result;
    result.ok = ok;
    result.message = message;
    return result;
}

// The configuration through the size protocol: empty when it cannot be read.
std::vector<BYTE> queryConfig(SC_HANDLE service)
{
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    if (needed == 0)
        return {};
    std::vector<BYTE> buffer(needed, 0);
    if (!QueryServiceConfigW(service, reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data()), needed, &needed))
        return {};
    return buffer;
}

// An optional configuration record through the size protocol: empty when it cannot be read.
std::vector<BYTE> queryConfig2(SC_HANDLE service, DWORD level)
{
    DWORD needed = 0;
    QueryServiceConfig2W(service, level, nullptr, 0, &needed);
    if (needed == 0)
        return {};
    std::vector<BYTE> buffer(needed, 0);
    if (!QueryServiceConfig2W(service, level, buffer.data(), needed, &needed))
        return {};
    return buffer;
}

ServiceStartType startTypeOf(DWORD start, bool delayed)
{
    switch (start) {
    case SERVICE_BOOT_START:
        return ServiceStartType::Boot;
    case SERVICE_SYSTEM_START:
        return ServiceStartType::System;
    case SERVICE_AUTO_START:
        return delayed ? ServiceStartType::AutoDelayed : ServiceStartType::Auto;
    case SERVICE_DEMAND_START:
        return ServiceStartType::Manual;
    case SERVICE_DISABLED:
        return ServiceStartType::Disabled;
    default:
        break;
    }
    return ServiceStartType::Unknown;
}

void readDetails(SC_HANDLE scm, ServiceItem *item)
{
    const std::wstring wideName = item->name.toStdWString();
    const UniqueServiceHandle service(OpenServiceW(scm, wideName.c_str(), SERVICE_QUERY_CONFIG));
    if (!service)
        return;
    const std::vector<BYTE> configBytes = queryConfig(service.get());
    if (!configBytes.empty()) {
        const auto *config = reinterpret_cast<const QUERY_SERVICE_CONFIGW *>(configBytes.data());
        // Asked of every service whose configuration was read, whatever its start type.
        const std::vector<BYTE> delayedBytes = queryConfig2(service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO);
        const bool delayed =
            !delayedBytes.empty() &&
            reinterpret_cast<const SERVICE_DELAYED_AUTO_START_INFO *>(delayedBytes.data())->fDelayedAutostart != 0;
        item->startType = startTypeOf(config->dwStartType, delayed);
        if (config->lpBinaryPathName)
            item->binaryPath = QString::fromWCharArray(config->lpBinaryPathName);
    }
    const std::vector<BYTE> descriptionBytes = queryConfig2(service.get(), SERVICE_CONFIG_DESCRIPTION);
    if (!descriptionBytes.empty()) {
        const auto *description = reinterpret_cast<const SERVICE_DESCRIPTIONW *>(descriptionBytes.data());
        if (description->lpDescription)
            item->description = QString::fromWCharArray(description->lpDescription);
    }
}

} // namespace

QList<ServiceItem> ServiceManagerService::enumPlatform(QString *error) const
{
    QList<ServiceItem> items;
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
    };
    const UniqueServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!scm) {
        fail(failedCall("OpenSCManagerW", GetLastError()));
        return items;
    }
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    const BOOL probed = EnumServicesStatusExW(scm.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                              nullptr, 0, &needed, &count, &resume, nullptr);
    const DWORD probeError = GetLastError();
    if (probed) {
        // Nothing to list is not a failure.
        if (error)
            error->clear();
        return items;
    }
    if (probeError != ERROR_MORE_DATA || needed == 0) {
        fail(failedCall("EnumServicesStatusExW(size probe)", probeError));
        return items;
    }
    // One read of exactly the reported size: a service added in between fails this
    // listing with ERROR_MORE_DATA, and the next listing picks it up.
    std::vector<BYTE> buffer(needed, 0);
    resume = 0;
    if (!EnumServicesStatusExW(scm.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(), needed,
                               &needed, &count, &resume, nullptr)) {
        fail(failedCall("EnumServicesStatusExW(read)", GetLastError()));
        return items;
    }
    const auto *entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW *>(buffer.data());
    items.reserve(static_cast<qsizetype>(count));
    for (DWORD i = 0; i < count; ++i) {
        const ENUM_SERVICE_STATUS_PROCESSW &entry = entries[i];
        ServiceItem item;
        item.name = QString::fromWCharArray(entry.lpServiceName);
        item.displayName = QString::fromWCharArray(entry.lpDisplayName);
        const DWORD state = entry.ServiceStatusProcess.dwCurrentState - 1; // wraps for 0: Unknown
        item.state = state <= 7u ? static_cast<ServiceState>(state) : ServiceState::Unknown;
        item.pid = entry.ServiceStatusProcess.dwProcessId;
        readDetails(scm.get(), &item);
        items.append(item);
    }
    if (error)
        error->clear();
    return items;
}

std::optional<ServiceItem> ServiceManagerService::findPlatform(const QString &name) const
{
    const UniqueServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        return std::nullopt;
    const std::wstring wideName = name.toStdWString();
    const UniqueServiceHandle service(OpenServiceW(scm.get(), wideName.c_str(), SERVICE_QUERY_STATUS));
    if (!service)
        return std::nullopt;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                              &needed))
        return std::nullopt;
    ServiceItem item;
    item.name = name;
    const DWORD state = status.dwCurrentState - 1; // wraps for 0: Unknown
    item.state = state <= 7u ? static_cast<ServiceState>(state) : ServiceState::Unknown;
    item.pid = status.dwProcessId;
    readDetails(scm.get(), &item);
    return item;
}

ServiceOpResult ServiceManagerService::startServicePlatform(const QString &name)
{
    SvcHandles handles;
    ServiceOpResult result;
    if (!openForWrite(name, SERVICE_START | SERVICE_QUERY_STATUS, &handles, &result))
        return result;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(handles.service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                             sizeof(status), &needed) &&
        status.dwCurrentState == SERVICE_RUNNING)
        return outcome(true, QStringLiteral("服务「%1」已在运行").arg(name));
    if (!StartServiceW(handles.service.get(), 0, nullptr))
        return outcome(false, QStringLiteral("启动服务「%1」失败: %2").arg(name, winErrText(GetLastError())));
    return outcome(true, QStringLiteral("已发出启动请求,服务「%1」启动中").arg(name));
}

ServiceOpResult ServiceManagerService::stopServicePlatform(const QString &name)
{
    SvcHandles handles;
    ServiceOpResult result;
    if (!openForWrite(name, SERVICE_STOP | SERVICE_QUERY_STATUS, &handles, &result))
        return result;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(handles.service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                             sizeof(status), &needed) &&
        status.dwCurrentState == SERVICE_STOPPED)
        return outcome(true, QStringLiteral("服务「%1」已停止").arg(name));
    // Dependents are not stopped first: the SCM's refusal is the answer.
    SERVICE_STATUS control{};
    if (!ControlService(handles.service.get(), SERVICE_CONTROL_STOP, &control))
        return outcome(false, QStringLiteral("停止服务「%1」失败: %2").arg(name, winErrText(GetLastError())));
    return outcome(true, QStringLiteral("已发出停止请求,服务「%1」停止中").arg(name));
}

ServiceOpResult ServiceManagerService::setEnabledPlatform(const QString &name, bool enabled)
{
    SvcHandles handles;
    ServiceOpResult result;
    if (!openForWrite(name, SERVICE_CHANGE_CONFIG, &handles, &result))
        return result;
    if (!ChangeServiceConfigW(handles.service.get(), SERVICE_NO_CHANGE, enabled ? SERVICE_AUTO_START : SERVICE_DISABLED,
                              SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return outcome(false, QStringLiteral("%1 服务「%2」失败: %3")
                                  .arg(enabled ? QStringLiteral("启用") : QStringLiteral("禁用"), name,
                                       winErrText(GetLastError())));
    return outcome(true, QStringLiteral("服务「%1」已%2 (下次启动生效)")
                             .arg(name, enabled ? QStringLiteral("启用 (自动启动)") : QStringLiteral("禁用")));
}

ServiceOpResult ServiceManagerService::setStartTypePlatform(const QString &name, ServiceStartType type)
{
    SvcHandles handles;
    ServiceOpResult result;
    if (!openForWrite(name, SERVICE_CHANGE_CONFIG, &handles, &result))
        return result;
    DWORD start = 0;
    switch (type) {
    case ServiceStartType::Auto:
    case ServiceStartType::AutoDelayed:
        start = SERVICE_AUTO_START;
        break;
    case ServiceStartType::Manual:
        start = SERVICE_DEMAND_START;
        break;
    case ServiceStartType::Disabled:
        start = SERVICE_DISABLED;
        break;
    default:
        return outcome(false, QStringLiteral("无效的启动类型"));
    }
    if (!ChangeServiceConfigW(handles.service.get(), SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr))
        return outcome(false, QStringLiteral("设服务「%1」启动类型失败: %2").arg(name, winErrText(GetLastError())));
    // Manual and Disabled keep the delayed flag: it only matters for automatic services.
    if (start == SERVICE_AUTO_START) {
        SERVICE_DELAYED_AUTO_START_INFO delayed{type == ServiceStartType::AutoDelayed ? TRUE : FALSE};
        if (!ChangeServiceConfig2W(handles.service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed))
            return outcome(true, QStringLiteral("服务「%1」启动类型已设为自动, 但延迟标志设置失败 (%2)")
                                     .arg(name, winErrText(GetLastError())));
    }
    return outcome(
        true, QStringLiteral("服务「%1」启动类型已设为「%2」(下次启动生效)").arg(name, serviceStartTypeLabel(type)));
}

QList<QString> ServiceManagerService::enumDependentsPlatform(const QString &name) const
{
    QList<QString> names;
    const UniqueServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        return names;
    const std::wstring wideName = name.toStdWString();
    const UniqueServiceHandle service(OpenServiceW(scm.get(), wideName.c_str(), SERVICE_ENUMERATE_DEPENDENTS));
    if (!service)
        return names;
    DWORD needed = 0;
    DWORD count = 0;
    EnumDependentServicesW(service.get(), SERVICE_STATE_ALL, nullptr, 0, &needed, &count);
    if (needed == 0)
        return names;
    std::vector<BYTE> buffer(needed, 0);
    auto *entries = reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data());
    if (!EnumDependentServicesW(service.get(), SERVICE_STATE_ALL, entries, needed, &needed, &count))
        return names;
    for (DWORD i = 0; i < count; ++i)
        names.append(QString::fromWCharArray(entries[i].lpServiceName));
    return names;
}

QList<QString> ServiceManagerService::queryDependenciesPlatform(const QString &name) const
{
    QList<QString> names;
    const UniqueServiceHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        return names;
    const std::wstring wideName = name.toStdWString();
    const UniqueServiceHandle service(OpenServiceW(scm.get(), wideName.c_str(), SERVICE_QUERY_CONFIG));
    if (!service)
        return names;
    const std::vector<BYTE> configBytes = queryConfig(service.get());
    if (configBytes.empty())
        return names;
    const auto *config = reinterpret_cast<const QUERY_SERVICE_CONFIGW *>(configBytes.data());
    // NUL-terminated entries ended by an empty one; the walk stays inside the buffer in
    // case a list arrives without its final terminator.
    const auto *end = reinterpret_cast<const WCHAR *>(configBytes.data() + configBytes.size());
    const WCHAR *cursor = config->lpDependencies;
    while (cursor && cursor < end && *cursor) {
        const WCHAR *stop = cursor;
        while (stop < end && *stop)
            ++stop;
        const QString entry = QString::fromWCharArray(cursor, static_cast<qsizetype>(stop - cursor));
        if (entry.startsWith(QLatin1Char('+')))
            names.append(QStringLiteral("[组] ") + entry.mid(1));
        else
            names.append(entry);
        cursor = stop + 1;
    }
    return names;
}

} // namespace kelvoranth
