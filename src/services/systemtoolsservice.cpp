#include "services/systemtoolsservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>

#include "base/untrustedtext.h"
#include "platform/filereplace.h"
#include "platform/restorepoint.h"
#include "platform/shellpower.h"
#include "platform/systemfolders.h"
#include "platform/systemprogram.h"
#include "platform/unelevatedroute.h"
#include "services/hostsfiletext.h"
#include "services/wintweakservice.h"

namespace kelvoranth {

namespace {

// netsh reads "name=value" words of its own anywhere on its command line, so an address
// such as "validate=no" would change the command: only plain dotted IPv4 addresses pass.
bool isIpv4Address(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}$"));
    return pattern.match(text).hasMatch();
}

QStringList systemInterfaceNames()
{
    QStringList names;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = interface.addressEntries();
        const bool hasIpv4 = std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry &entry) {
            return entry.ip().protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (hasIpv4)
            names.append(interface.humanReadableName());
    }
    return names;
}

} // namespace

ToolResult SystemToolsService::setKeepAwake(bool on)
{
    if (!platform::setKeepAwake(on))
        return {false, tr("设置防睡眠失败")};
    m_keepAwake = on;
    emit keepAwakeChanged(on);
    return {true, on ? tr("已开启防睡眠:屏幕与系统将保持唤醒") : tr("已关闭防睡眠:恢复正常电源策略")};
}

ToolResult SystemToolsService::createRestorePoint(const QString &description)
{
    const platform::RestorePointResult result = platform::createRestorePoint(description);
    return {result.status == 0, result.message};
}

ToolResult SystemToolsService::emptyRecycleBin()
{
    if (platform::emptyRecycleBin())
        return {true, tr("已清空回收站")};
    return {false, tr("清空回收站失败")};
}

ToolResult SystemToolsService::restartExplorer()
{
    switch (Singleton<WinTweakService>::instance().restartShell()) {
    case WinTweakService::ShellRestart::Restarted:
        return {true, tr("已重启资源管理器")};
    case WinTweakService::ShellRestart::TokenRefused:
        return {false, platform::desktopTokenRefusedText() + tr("资源管理器未重启")};
    case WinTweakService::ShellRestart::Failed:
    case WinTweakService::ShellRestart::NoShell:
        break;
    }
    return {false, tr("重启资源管理器失败")};
}

ToolResult SystemToolsService::toggleForegroundTopmost()
{
    switch (platform::toggleForegroundWindowTopmost()) {
    case 1:
        return {true, tr("已置顶当前窗口")};
    case 0:
        return {true, tr("已取消置顶")};
    default:
        return {false, tr("置顶失败:未找到前台窗口")};
    }
}

ToolResult SystemToolsService::removeMarkOfTheWeb(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {false, tr("文件不存在")};
    if (!platform::removeMarkOfTheWeb(path))
        return {false, tr("解除阻止标记失败")};
    // The name is the file's own: a bidi override in it must not turn the rest of the line.
    return {true, tr("已解除「%1」的阻止标记").arg(visibleMarks(QFileInfo(path).fileName()))};
}

QString SystemToolsService::hostsFilePath() const
{
    // From the system, not from SystemRoot: a user's unelevated process can set that
    // variable for the next elevated start and point the editor at a file of its choice.
    QString windows = platform::windowsFolder();
    if (windows.isEmpty())
        windows = QStringLiteral("C:/Windows");
    return QDir::toNativeSeparators(windows + QStringLiteral("/System32/drivers/etc/hosts"));
}

QString SystemToolsService::readHosts() const
{
    QString text;
    readHosts(&text);
    return text;
}

ToolResult SystemToolsService::readHosts(QString *text) const
{
    text->clear();
    QFile file(hostsFilePath());
    if (!file.exists())
        return {true, QString()};
    if (!file.open(QIODevice::ReadOnly))
        return {false, file.errorString()};
    if (file.size() > kMaxHostsBytes) {
        return {false, tr("文件过大(%1 MB),编辑器只打开 %2 MB 以内的 hosts 文件;文件未改动")
                           .arg(QString::number(file.size() / (1024.0 * 1024.0), 'f', 1))
                           .arg(kMaxHostsBytes / (1024 * 1024))};
    }
    const QByteArray bytes = file.read(kMaxHostsBytes);
    if (file.error() != QFileDevice::NoError)
        return {false, file.errorString()};
    *text = HostsFileText::decode(bytes);
    return {true, QString()};
}

ToolResult SystemToolsService::writeHosts(const QString &text)
{
    const QString path = hostsFilePath();
    QFile current(path);
    QByteArray before;
    const bool existed = current.exists();
    if (existed) {
        if (!current.open(QIODevice::ReadOnly))
            return {false, tr("读取 hosts 失败,未写入:%1").arg(current.errorString())};
        before = current.readAll();
        current.close();
    }

    const HostsFileText::Encoded encoded = HostsFileText::encode(before, text, HostsFileText::lineEndOf(before));
    if (!encoded.ok)
        return {false, encoded.refusal};

    // The backup replaces the older one only once it is complete; without it nothing is
    // written.
    if (existed) {
        const QString backupPath = path + QStringLiteral(".bak");
        // A link in the backup's place would carry the copy to wherever it points: the link
        // goes, and the backup is written as a file of its own.
        if (QFileInfo(backupPath).isSymLink() && !QFile::remove(backupPath))
            return {false, tr("备份 hosts 失败,未写入(原文件未改动):%1").arg(backupPath)};
        QSaveFile backup(backupPath);
        if (!backup.open(QIODevice::WriteOnly) || backup.write(before) != before.size() || !backup.commit())
            return {false, tr("备份 hosts 失败,未写入(原文件未改动):%1").arg(backup.errorString())};
    }

    // The new content goes to a file beside hosts and takes its place in one step, so a
    // failed or interrupted write leaves the old file whole.
    QString replacementPath;
    {
        // A temporary file stays open until it is destroyed (close() only rewinds it), and
        // Windows moves no file that a handle holds: it must be gone before the swap.
        QTemporaryFile replacement(QFileInfo(path).absolutePath() + QStringLiteral("/hosts.kelvoranth-XXXXXX"));
        if (!replacement.open())
            return {false, tr("写入 hosts 失败(需管理员权限):%1").arg(replacement.errorString())};
        if (replacement.write(encoded.bytes) != encoded.bytes.size() || !replacement.flush()) {
            const QString error = replacement.errorString();
            return {false, tr("写入 hosts 失败(需管理员权限):%1").arg(error)};
        }
        replacement.setAutoRemove(false);
        replacementPath = replacement.fileName();
    }
    QString error;
    if (!platform::replaceFile(path, replacementPath, &error)) {
        QFile::remove(replacementPath);
        return {false, tr("写入 hosts 失败(需管理员权限):%1").arg(error)};
    }

    // The file is saved either way; a flush that failed after it is said, not passed off as
    // done (the old entries may still answer from the cache).
    const ToolResult flushed = flushDns();
    const QString backedUp = existed ? tr("原文件已备份为 hosts.bak") : tr("原先没有 hosts 文件,未做备份");
    if (!flushed.ok)
        return {false, tr("已保存 hosts(%1),但%2").arg(backedUp, flushed.message)};
    return {true, tr("已保存 hosts 并刷新 DNS(%1)").arg(backedUp)};
}

ToolResult SystemToolsService::flushDns()
{
    const int timeoutMs = m_commandTimeoutMs.load();
    const platform::SystemProgramRun run =
        platform::runSystemProgram(QStringLiteral("ipconfig.exe"), {QStringLiteral("/flushdns")}, timeoutMs);
    if (run.outcome == platform::SystemProgramRun::Outcome::TimedOut)
        return {false, tr("刷新 DNS 失败(ipconfig 超过 %1 秒未结束,已终止)").arg((timeoutMs + 999) / 1000)};
    if (run.succeeded())
        return {true, tr("已刷新 DNS 解析缓存")};
    return {false, tr("刷新 DNS 失败(退出码 %1)").arg(run.exitCode)};
}

QStringList SystemToolsService::activeInterfaceNames() const
{
    std::function<QStringList()> lister;
    {
        const QMutexLocker locker(&m_listerLock);
        lister = m_interfaceLister;
    }
    return lister ? lister() : systemInterfaceNames();
}

void SystemToolsService::setInterfaceLister(std::function<QStringList()> lister)
{
    const QMutexLocker locker(&m_listerLock);
    m_interfaceLister = std::move(lister);
}

std::optional<QString> SystemToolsService::lastDnsSet() const
{
    const QMutexLocker locker(&m_dnsLock);
    return m_lastDnsSet;
}

ToolResult SystemToolsService::setDns(const QString &primary, const QString &secondary)
{
    const QString first = primary.trimmed();
    const QString second = secondary.trimmed();
    if (!first.isEmpty()) {
        for (const QString &address : {first, second}) {
            if (!address.isEmpty() && !isIpv4Address(address))
                return {false, tr("DNS 地址无效:「%1」不是 IPv4 地址(例如 223.5.5.5),未做任何修改").arg(address)};
        }
    }

    const QStringList interfaces = activeInterfaceNames();
    if (interfaces.isEmpty())
        return {false, tr("未找到活动网络接口")};

    const QString netsh = QStringLiteral("netsh.exe");
    const int timeoutMs = m_commandTimeoutMs.load();
    int changed = 0;
    bool timedOut = false;
    for (const QString &name : interfaces) {
        const QString nameArgument = QStringLiteral("name=%1").arg(name);
        platform::SystemProgramRun run;
        if (!first.isEmpty()) {
            run = platform::runSystemProgram(netsh,
                                             {QStringLiteral("interface"), QStringLiteral("ipv4"),
                                              QStringLiteral("set"), QStringLiteral("dnsservers"), nameArgument,
                                              QStringLiteral("static"), first, QStringLiteral("primary")},
                                             timeoutMs);
            if (run.succeeded() && !second.isEmpty()) {
                const platform::SystemProgramRun add = platform::runSystemProgram(
                    netsh,
                    {QStringLiteral("interface"), QStringLiteral("ipv4"), QStringLiteral("add"),
                     QStringLiteral("dnsservers"), nameArgument, second, QStringLiteral("index=2")},
                    timeoutMs);
                timedOut = timedOut || add.outcome == platform::SystemProgramRun::Outcome::TimedOut;
            }
        } else {
            run =
                platform::runSystemProgram(netsh,
                                           {QStringLiteral("interface"), QStringLiteral("ipv4"), QStringLiteral("set"),
                                            QStringLiteral("dnsservers"), nameArgument, QStringLiteral("source=dhcp")},
                                           timeoutMs);
        }
        timedOut = timedOut || run.outcome == platform::SystemProgramRun::Outcome::TimedOut;
        if (run.succeeded())
            ++changed;
    }

    if (changed > 0) {
        const QMutexLocker locker(&m_dnsLock);
        m_lastDnsSet = first;
    }
    const ToolResult flushed = flushDns();
    if (changed > 0) {
        const QString what = first.isEmpty() ? tr("恢复 DHCP 自动获取") : tr("设为 %1").arg(first);
        if (!flushed.ok)
            return {false, tr("已对 %1 个接口%2,但%3").arg(QString::number(changed), what, flushed.message)};
        return {true, tr("已对 %1 个接口%2并刷新 DNS").arg(QString::number(changed), what)};
    }
    if (timedOut)
        return {false, tr("DNS 设置失败(netsh 超过 %1 秒未结束,已终止)").arg((timeoutMs + 999) / 1000)};
    return {false, tr("DNS 设置失败(需管理员权限)")};
}

} // namespace kelvoranth

#include "moc_systemtoolsservice.cpp"
