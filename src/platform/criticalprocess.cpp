#include "platform/criticalprocess.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "base/untrustedtext.h"
#include "platform/deelevation.h"

namespace kelvoranth::platform {

namespace {

using IsProcessCriticalFn = BOOL(WINAPI *)(HANDLE, PBOOL);

// Older SDK headers do not declare it, and it exists only from Windows 8.1 on: looked up in
// kernel32 at run time.
IsProcessCriticalFn isProcessCriticalFunction()
{
    static const IsProcessCriticalFn function = [] {
        const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        return kernel32 ? reinterpret_cast<IsProcessCriticalFn>(
                              reinterpret_cast<void *>(GetProcAddress(kernel32, "IsProcessCritical")))
                        : nullptr;
    }();
    return function;
}

QString comparable(const QString &path)
{
    // Either separator, whatever the host's own is.
    QString text = path.trimmed();
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.startsWith(QLatin1String("//?/")))
        text = text.mid(4);
    return QDir::cleanPath(text);
}

} // namespace

Criticality processCriticality(HANDLE process, DWORD *error)
{
    const IsProcessCriticalFn isCritical = isProcessCriticalFunction();
    if (!isCritical)
        return Criticality::Unavailable;
    BOOL critical = FALSE;
    if (!isCritical(process, &critical)) {
        if (error)
            *error = GetLastError();
        return Criticality::Unknown;
    }
    return critical ? Criticality::Critical : Criticality::NotCritical;
}

bool isSystemProcessImage(const QString &imagePath, const QString &systemFolder)
{
    // "Critical system processes": the session manager, the client/server runtime, the
    // start-up and logon processes, the service control manager and the security authority
    // (with its isolated half under Credential Guard).
    static const QStringList kImages = {
        QStringLiteral("smss.exe"),     QStringLiteral("csrss.exe"),    QStringLiteral("wininit.exe"),
        QStringLiteral("winlogon.exe"), QStringLiteral("services.exe"), QStringLiteral("lsass.exe"),
        QStringLiteral("lsaiso.exe"),
    };
    if (imagePath.trimmed().isEmpty() || systemFolder.trimmed().isEmpty())
        return false;
    const QFileInfo image(comparable(imagePath));
    return image.path().compare(comparable(systemFolder), Qt::CaseInsensitive) == 0 &&
           kImages.contains(image.fileName(), Qt::CaseInsensitive);
}

QString terminateRefusal(quint32 pid, quint32 ownPid, const QString &imagePath, Criticality criticality,
                         const QString &systemFolder, DWORD criticalityError)
{
    if (pid == 0 || pid == 4)
        return QStringLiteral("拒绝结束系统关键进程 (System Idle Process / System)");
    if (pid == ownPid)
        return QStringLiteral("拒绝结束 KelvoRanth 自身进程");
    const QString name =
        imagePath.isEmpty() ? QStringLiteral("(未知)") : untrustedText(QFileInfo(comparable(imagePath)).fileName());
    if (criticality == Criticality::Critical)
        return QStringLiteral("拒绝结束系统关键进程 %1 (PID %2): 系统将它标记为关键进程, 结束它会使 Windows "
                              "立即蓝屏停止运行, 未保存的工作都会丢失")
            .arg(name)
            .arg(pid);
    if (isSystemProcessImage(imagePath, systemFolder))
        return QStringLiteral("拒绝结束系统关键进程 %1 (PID %2): 它是 Windows 运行所必需的系统进程, 结束它会使 "
                              "Windows 立即蓝屏停止运行, 未保存的工作都会丢失")
            .arg(name)
            .arg(pid);
    if (criticality == Criticality::Unknown)
        return QStringLiteral("无法确认 PID %1 是否为系统关键进程 (IsProcessCritical 错误码 %2), 为安全起见未结束")
            .arg(pid)
            .arg(criticalityError);
    return QString();
}

QString systemProcessFolder()
{
    const QString shell = systemShellImage();
    return shell.isEmpty() ? QString() : QFileInfo(shell).path() + QStringLiteral("/System32");
}

} // namespace kelvoranth::platform
