// The write tools: each one checks its arguments, finds its target in a fresh listing,
// returns at once when there is nothing to change, and otherwise acts only after the desktop
// user has allowed it over the consent channel.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include "base/givenpath.h"
#include "inventory/fileunlockservice.h"
#include "inventory/netmonitorservice.h"
#include "inventory/processservice.h"
#include "inventory/servicemanagerservice.h"
#include "inventory/startupservice.h"
#include "mcp/mcptoolhandlers.h"
#include "mcp/mcptoolvalues.h"
#include "mcp/requireconsent.h"
#include "platform/extendedlengthpath.h"
#include "platform/processidentity.h"

namespace kelvoranth::mcptools {

namespace {

QString textArgument(const Args &arguments, const char *key)
{
    const QJsonValue value = arguments.value(QLatin1String(key));
    return value.isString() ? value.toString().trimmed() : QString();
}

QString reasonArgument(const Args &arguments)
{
    return arguments.value(QLatin1String("reason")).toString();
}

consent::Request consentRequest(const char *action, const QString &title, const QString &summary, const QString &detail,
                                const Args &arguments)
{
    return consent::Request{QString::fromLatin1(action), title, summary, detail, reasonArgument(arguments)};
}

bool isSystemPid(quint32 pid)
{
    return pid == 0 || pid == 4;
}

bool isOwnPid(quint32 pid)
{
    return static_cast<qint64>(pid) == QCoreApplication::applicationPid();
}

QString sameSeparators(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Pins down the process a PID names while the user is shown it: its image and start time as
// the system reports them now. The kill after the consent checks both, so a PID that has been
// reused in the meantime is never ended. False when the image no longer is `listedImage`.
bool identifyProcess(quint32 pid, const QString &name, const QString &listedImage, ProcessInfo *info)
{
    info->pid = pid;
    info->appName = name;
    platform::ProcessIdentity identity;
    if (!platform::readProcessIdentity(pid, &identity)) {
        // Not even readable: the kill cannot open it either and says so then.
        info->imagePath = QDir::toNativeSeparators(listedImage);
        return true;
    }
    info->imagePath = identity.imagePath;
    info->startTime = identity.startTime;
    if (listedImage.isEmpty() || info->imagePath.isEmpty())
        return true;
    return sameSeparators(info->imagePath).compare(sameSeparators(listedImage), Qt::CaseInsensitive) == 0;
}

QString processLine(const QString &name, quint32 pid)
{
    return QStringLiteral("%1 (PID %2)").arg(name, QString::number(pid));
}

// ---- services ----

ServiceItem findService(const QString &name)
{
    const QList<ServiceItem> services = Singleton<ServiceManagerService>::instance().listAll();
    for (const ServiceItem &item : services)
        if (item.name.compare(name, Qt::CaseInsensitive) == 0)
            return item;
    fail(QStringLiteral("找不到服务: %1").arg(name));
}

QString requireServiceName(const Args &arguments)
{
    const QString name = textArgument(arguments, "name");
    if (name.isEmpty())
        fail(QStringLiteral("参数 name 不能为空"));
    return name;
}

bool parseStartType(const QString &text, ServiceStartType *type)
{
    const QString key = text.toLower();
    if (key == QLatin1String("auto"))
        *type = ServiceStartType::Auto;
    else if (key == QLatin1String("auto_delayed") || key == QLatin1String("auto-delayed") ||
             key == QLatin1String("delayed"))
        *type = ServiceStartType::AutoDelayed;
    else if (key == QLatin1String("manual") || key == QLatin1String("demand"))
        *type = ServiceStartType::Manual;
    else if (key == QLatin1String("disabled"))
        *type = ServiceStartType::Disabled;
    else
        return false;
    return true;
}

// The holders of a file as one comparable set: the same processes, not just the same count.
QSet<QString> holderIdentities(const QList<ProcessInfo> &processes)
{
    QSet<QString> identities;
    for (const ProcessInfo &process : processes)
        identities.insert(
            QStringLiteral("%1|%2|%3")
                .arg(QString::number(process.pid), QString::number(process.startTime), process.imagePath.toLower()));
    return identities;
}

QString holderLine(const ProcessInfo &process)
{
    return process.appName.isEmpty() ? QStringLiteral("PID %1").arg(process.pid)
                                     : processLine(process.appName, process.pid);
}

} // namespace

QJsonObject toolKillProcess(const Args &arguments, const Progress &)
{
    const qint64 requested = argInt64(arguments.value(QLatin1String("pid")));
    if (requested < 1)
        fail(QStringLiteral("参数 pid 缺失或非法 — 必须是正整数"));
    const auto pid = static_cast<quint32>(requested);
    if (isSystemPid(pid))
        fail(QStringLiteral("拒绝结束系统关键进程 (System Idle Process / System)"));
    if (isOwnPid(pid))
        fail(QStringLiteral("拒绝结束 KelvoRanth 自身进程"));

    const QList<ProcessSnapshot> processes = Singleton<ProcessService>::instance().listAllProcesses();
    const ProcessSnapshot *listed = nullptr;
    for (const ProcessSnapshot &process : processes) {
        if (process.pid == pid) {
            listed = &process;
            break;
        }
    }
    const QString notFound = QStringLiteral("找不到 PID %1 对应的进程 — 可能已退出").arg(pid);
    if (!listed || listed->name.isEmpty())
        fail(notFound);
    const QString name = listed->name;
    const QString exePath = listed->exePath;
    const quint64 workingSet = listed->workingSetBytes;
    ProcessInfo shown;
    if (!identifyProcess(pid, name, exePath, &shown))
        fail(notFound);

    QString detail = QStringLiteral("可执行路径: %1").arg(exePath.isEmpty() ? QStringLiteral("(未知)") : exePath);
    if (workingSet > 0)
        detail += QStringLiteral("\n内存占用: %1 MB").arg(megabytesText(static_cast<qint64>(workingSet)));
    requireConsent(consentRequest("kill_process", QStringLiteral("结束进程"),
                                  QStringLiteral("AI 请求强制结束进程「%1」(PID %2)").arg(name, QString::number(pid)),
                                  detail, arguments));

    const OpResult killed = Singleton<FileUnlockService>::instance().killShownProcess(shown);
    if (!killed.ok)
        fail(killed.message);
    return QJsonObject{
        {QStringLiteral("killed"), true},
        {QStringLiteral("message"), killed.message},
        {QStringLiteral("pid"), static_cast<qint64>(pid)},
        {QStringLiteral("process_name"), name},
    };
}

QJsonObject toolKillByPort(const Args &arguments, const Progress &)
{
    const qint64 port = argInt64(arguments.value(QLatin1String("port")));
    if (port < 1 || port > 65535)
        fail(QStringLiteral("参数 port 缺失或非法 — 必须是 1-65535 的整数"));

    QList<ProcessInfo> targets;
    QSet<quint32> collected;
    QStringList lines;
    const QList<NetConnection> endpoints = Singleton<NetMonitorService>::instance().listAll();
    for (const NetConnection &endpoint : endpoints) {
        if (endpoint.localPort != port || isSystemPid(endpoint.pid) || isOwnPid(endpoint.pid) ||
            collected.contains(endpoint.pid))
            continue;
        collected.insert(endpoint.pid);
        const QString name = endpoint.processName.isEmpty() ? QStringLiteral("未知") : endpoint.processName;
        ProcessInfo shown;
        identifyProcess(endpoint.pid, endpoint.processName, QString(), &shown);
        targets.append(shown);
        lines.append(processLine(name, endpoint.pid));
    }
    if (targets.isEmpty())
        fail(QStringLiteral("端口 %1 未发现可结束的占用进程").arg(port));

    requireConsent(consentRequest("kill_by_port", QStringLiteral("按端口结束进程"),
                                  QStringLiteral("AI 请求结束占用端口 %1 的 %2 个进程")
                                      .arg(QString::number(port), QString::number(targets.size())),
                                  lines.join(QLatin1Char('\n')), arguments));

    QJsonArray killed;
    QJsonArray failed;
    FileUnlockService &unlocker = Singleton<FileUnlockService>::instance();
    for (const ProcessInfo &target : targets) {
        const OpResult result = unlocker.killShownProcess(target);
        const QJsonObject entry{{QStringLiteral("message"), result.message},
                                {QStringLiteral("pid"), static_cast<qint64>(target.pid)}};
        (result.ok ? killed : failed).append(entry);
    }
    return QJsonObject{
        {QStringLiteral("failed"), failed}, {QStringLiteral("failed_count"), failed.size()},
        {QStringLiteral("killed"), killed}, {QStringLiteral("killed_count"), killed.size()},
        {QStringLiteral("port"), port},
    };
}

QJsonObject toolSetStartupItemEnabled(const Args &arguments, const Progress &)
{
    const QString name = textArgument(arguments, "name");
    if (name.isEmpty())
        fail(QStringLiteral("参数 name 不能为空"));
    const QJsonValue enabledValue = arguments.value(QLatin1String("enabled"));
    if (!enabledValue.isBool())
        fail(QStringLiteral("参数 enabled 必须是布尔值"));
    const bool enabled = enabledValue.toBool();
    const QString source = textArgument(arguments, "source");
    if (source.isEmpty())
        fail(QStringLiteral("参数 source 必须是 \"hklm\" 或 \"hkcu\""));

    const QString sourceKey = source.toLower();
    StartupSource hive = StartupSource::CurrentUser;
    if (sourceKey == QLatin1String("hklm") || sourceKey == QLatin1String("hklm_run") ||
        sourceKey == QStringLiteral("系统"))
        hive = StartupSource::LocalMachine;
    else if (sourceKey == QLatin1String("hklm32") || sourceKey == QLatin1String("hklm32_run") ||
             sourceKey == QStringLiteral("系统 32"))
        hive = StartupSource::LocalMachine32;
    else if (sourceKey == QLatin1String("hkcu") || sourceKey == QLatin1String("hkcu_run") ||
             sourceKey == QStringLiteral("用户"))
        hive = StartupSource::CurrentUser;
    else
        fail(QStringLiteral("参数 source 非法 (\"%1\"),必须是 \"hklm\" 或 \"hkcu\"").arg(source));
    const QString hiveName = startupSourceName(hive);

    StartupService &startup = Singleton<StartupService>::instance();
    const QList<StartupItem> items = startup.listAll();
    const StartupItem *found = nullptr;
    for (const StartupItem &item : items) {
        if (item.source == hive && item.name == name) {
            found = &item;
            break;
        }
    }
    if (!found)
        fail(QStringLiteral("找不到启动项 source=%1 name=%2").arg(hiveName, name));
    const StartupItem entry = *found;

    if (entry.enabled == enabled)
        return QJsonObject{
            {QStringLiteral("changed"), false},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("name"), name},
            {QStringLiteral("note"), QStringLiteral("启动项已是目标状态,无需修改")},
            {QStringLiteral("source"), hiveName},
        };

    QString place;
    switch (entry.category) {
    case StartupCategory::RunKey:
        place = runKeyPath(entry.source);
        break;
    case StartupCategory::Service:
        place = QStringLiteral("Windows 服务 (自动启动)");
        break;
    case StartupCategory::ScheduledTask:
        place = QStringLiteral("任务计划程序 (登录/开机触发)");
        break;
    case StartupCategory::ShellExtension:
        place = QStringLiteral("Shell 扩展 (已批准)");
        break;
    }
    const QString summary =
        enabled ? QStringLiteral("AI 请求启用启动项「%1」(%2)") : QStringLiteral("AI 请求禁用启动项「%1」(%2)");
    requireConsent(consentRequest("set_startup_item_enabled",
                                  enabled ? QStringLiteral("启用启动项") : QStringLiteral("禁用启动项"),
                                  summary.arg(entry.name, entry.sourceLabel()),
                                  QStringLiteral("命令: %1\n注册表: %2").arg(entry.command, place), arguments));

    const SetEnabledResult result = startup.setEnabled(hive, name, enabled);
    if (!result.ok)
        fail(result.message);
    return QJsonObject{
        {QStringLiteral("changed"), true},           {QStringLiteral("enabled"), enabled},
        {QStringLiteral("message"), result.message}, {QStringLiteral("name"), name},
        {QStringLiteral("source"), hiveName},
    };
}

QJsonObject toolUnlockFile(const Args &arguments, const Progress &)
{
    const QString path = textArgument(arguments, "path");
    if (path.isEmpty())
        fail(QStringLiteral("参数 path 不能为空"));
    // Exactly the name the client sent, every character: a blank or period at its end is part of
    // the name, never dropped to reach a neighbour; a relative path would be resolved against this
    // server's working folder and is refused.
    const QString given = arguments.value(QLatin1String("path")).toString();
    const GivenPath exact = takeGivenPath(given, GivenAs::Name);
    if (!exact.taken())
        fail(QStringLiteral("参数 path (%1) %2").arg(quotedName(given), exact.refusal));
    // In visible quotes: a blank at the name's end is part of the name looked for.
    if (platform::spelledEntry(exact.path) == platform::SpelledEntry::Missing)
        fail(QStringLiteral("路径不存在: %1").arg(quotedPath(exact.path)));
    const QString native = QDir::toNativeSeparators(exact.path);

    FileUnlockService &unlocker = Singleton<FileUnlockService>::instance();
    const ProbeResult probe = unlocker.probeLockers({native});
    if (!probe.ok)
        fail(probe.error);
    // Nobody is found: only then "nobody holds it" when every file could be asked about.
    const auto noneFound = [&native](const ProbeResult &found) {
        if (!found.unasked.isEmpty())
            return QJsonObject{
                {QStringLiteral("note"),
                 FileUnlockService::unaskedText(found.unasked) + QStringLiteral(",未关闭任何句柄")},
                {QStringLiteral("path"), native},
                {QStringLiteral("unlocked"), false},
            };
        return QJsonObject{
            {QStringLiteral("note"), QStringLiteral("该文件当前未被任何进程占用,无需解锁")},
            {QStringLiteral("path"), native},
            {QStringLiteral("unlocked"), true},
        };
    };
    if (probe.processes.isEmpty())
        return noneFound(probe);

    QStringList lines;
    QJsonArray closed;
    for (const ProcessInfo &process : probe.processes) {
        lines.append(holderLine(process));
        closed.append(QJsonObject{{QStringLiteral("app_name"), process.appName},
                                  {QStringLiteral("exe_path"), process.imagePath},
                                  {QStringLiteral("pid"), static_cast<qint64>(process.pid)}});
    }
    requireConsent(consentRequest(
        "unlock_file", QStringLiteral("解锁文件"),
        QStringLiteral("AI 请求解锁文件「%1」").arg(QFileInfo(exact.path).fileName()),
        QStringLiteral("路径: %1\n将关闭以下 %2 个占用进程的句柄:\n  - %3%4")
            .arg(quotedPath(exact.path), QString::number(probe.processes.size()), lines.join(QStringLiteral("\n  - ")),
                 probe.unasked.isEmpty() ? QString()
                                         : QStringLiteral("\n") + FileUnlockService::unaskedText(probe.unasked)),
        arguments));

    // The user allowed closing exactly the processes shown; holders that came or went during
    // the wait were never shown, so they are not touched.
    const ProbeResult again = unlocker.probeLockers({native});
    if (!again.ok)
        fail(again.error);
    if (again.processes.isEmpty())
        return noneFound(again);
    if (holderIdentities(again.processes) != holderIdentities(probe.processes)) {
        QStringList now;
        for (const ProcessInfo &process : again.processes)
            now.append(holderLine(process));
        fail(QStringLiteral("授权期间占用该文件的进程已变化 (现为: %1),未关闭任何句柄 — 请重新调用 unlock_file 确认")
                 .arg(now.join(QStringLiteral(", "))));
    }

    const OpResult result = unlocker.closeHandlesSync();
    if (!result.ok)
        fail(result.message);
    QJsonObject reply{
        {QStringLiteral("closed_processes"), closed},
        {QStringLiteral("message"), result.message},
        {QStringLiteral("path"), native},
        {QStringLiteral("unlocked"), again.unasked.isEmpty()},
    };
    if (!again.unasked.isEmpty())
        reply.insert(QStringLiteral("note"), FileUnlockService::unaskedText(again.unasked));
    return reply;
}

QJsonObject toolStartService(const Args &arguments, const Progress &)
{
    const QString name = requireServiceName(arguments);
    const ServiceItem service = findService(name);
    if (service.state == ServiceState::Running)
        return QJsonObject{{QStringLiteral("changed"), false},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("note"), QStringLiteral("服务已在运行")}};
    requireConsent(consentRequest(
        "start_service", QStringLiteral("启动服务"),
        QStringLiteral("AI 请求启动服务「%1」(%2)").arg(service.displayName, name),
        QStringLiteral("二进制路径: %1\n当前状态: %2\n启动类型: %3")
            .arg(service.binaryPath, serviceStateLabel(service.state), serviceStartTypeLabel(service.startType)),
        arguments));
    const ServiceOpResult result = Singleton<ServiceManagerService>::instance().startService(name);
    if (!result.ok)
        fail(result.message);
    return QJsonObject{
        {QStringLiteral("changed"), true}, {QStringLiteral("message"), result.message}, {QStringLiteral("name"), name}};
}

QJsonObject toolStopService(const Args &arguments, const Progress &)
{
    const QString name = requireServiceName(arguments);
    const ServiceItem service = findService(name);
    if (service.state == ServiceState::Stopped)
        return QJsonObject{{QStringLiteral("changed"), false},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("note"), QStringLiteral("服务已停止")}};
    requireConsent(consentRequest("stop_service", QStringLiteral("停止服务"),
                                  QStringLiteral("AI 请求停止服务「%1」(%2)").arg(service.displayName, name),
                                  QStringLiteral("二进制路径: %1\n当前状态: %2\n依赖此服务的功能可能失效。")
                                      .arg(service.binaryPath, serviceStateLabel(service.state)),
                                  arguments));
    const ServiceOpResult result = Singleton<ServiceManagerService>::instance().stopService(name);
    if (!result.ok)
        fail(result.message);
    return QJsonObject{
        {QStringLiteral("changed"), true}, {QStringLiteral("message"), result.message}, {QStringLiteral("name"), name}};
}

QJsonObject toolSetServiceStartType(const Args &arguments, const Progress &)
{
    const QString name = requireServiceName(arguments);
    const QString startTypeText = textArgument(arguments, "start_type");
    ServiceStartType requested = ServiceStartType::Unknown;
    if (!parseStartType(startTypeText, &requested))
        fail(QStringLiteral("参数 start_type 非法 (\"%1\"),必须是 auto/auto_delayed/manual/disabled")
                 .arg(startTypeText));
    const ServiceItem service = findService(name);
    if (service.startType == requested)
        return QJsonObject{{QStringLiteral("changed"), false},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("note"), QStringLiteral("启动类型已是目标值")},
                           {QStringLiteral("start_type"), startTypeText}};
    requireConsent(consentRequest(
        "set_service_start_type", QStringLiteral("设服务启动类型"),
        QStringLiteral("AI 请求把服务「%1」启动类型从「%2」改为「%3」")
            .arg(service.displayName, serviceStartTypeLabel(service.startType), serviceStartTypeLabel(requested)),
        QStringLiteral("服务名: %1\n二进制路径: %2\n(下次启动生效)").arg(name, service.binaryPath), arguments));
    const ServiceOpResult result = Singleton<ServiceManagerService>::instance().setStartType(name, requested);
    if (!result.ok)
        fail(result.message);
    return QJsonObject{{QStringLiteral("changed"), true},
                       {QStringLiteral("message"), result.message},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("start_type"), startTypeText}};
}

} // namespace kelvoranth::mcptools
