#include "services/virusscanner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include "base/metatypes.h"
#include "platform/processlaunch.h"
#include "platform/systemfolders.h"
#include "services/defenderscanscript.h"

namespace kelvoranth {

namespace {

const char *scriptKind(VirusScanner::Kind kind)
{
    switch (kind) {
    case VirusScanner::Quick:
        return "quick";
    case VirusScanner::Full:
        return "full";
    case VirusScanner::Custom:
        return "custom-collect";
    case VirusScanner::Status:
        break;
    }
    return "status";
}

QString noPowerShellText()
{
    return QStringLiteral("无法启动 PowerShell(系统缺少 PowerShell?)");
}

// Windows PowerShell reads a redirected standard input to its end before it exits, so a pipe
// that is never closed keeps it waiting for ever; the script needs no input, and the programs
// get none ("QProcess::nullDevice"). It runs with our rights, so with the machine's environment
// (processlaunch.h): a PSModulePath or profiler variable of the user's would choose its code.
// False when it cannot be started so.
bool startPowerShell(QProcess &process, const QProcessEnvironment &variables)
{
    if (!platform::useMachineEnvironment(process, variables))
        return false;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(virusscan::powerShellProgram(), virusscan::psArgs(), QIODevice::ReadOnly);
    return true;
}

} // namespace

namespace virusscan {

QString powerShellProgram()
{
    return QDir::toNativeSeparators(platform::systemFolder() +
                                    QStringLiteral("/WindowsPowerShell/v1.0/powershell.exe"));
}

QStringList psArgs()
{
    const QString script = QString::fromUtf8(kDefenderScanScript);
    // -EncodedCommand takes Base64 of the UTF-16LE text.
    QByteArray utf16;
    utf16.reserve(script.size() * 2);
    for (const QChar c : script) {
        utf16.append(static_cast<char>(c.unicode() & 0xff));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    return {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"),     QStringLiteral("-EncodedCommand"), QString::fromLatin1(utf16.toBase64())};
}

qint64 timeLimitMs(VirusScanner::Kind kind)
{
    constexpr qint64 kMinute = 60 * 1000;
    switch (kind) {
    case VirusScanner::Status:
        return 5 * kMinute;
    case VirusScanner::Quick:
        return 4 * 60 * kMinute;
    case VirusScanner::Full:
        return 24 * 60 * kMinute;
    case VirusScanner::Custom:
        break;
    }
    return 0;
}

QString durationText(qint64 ms)
{
    constexpr qint64 kSecond = 1000;
    constexpr qint64 kMinute = 60 * kSecond;
    constexpr qint64 kHour = 60 * kMinute;
    if (ms >= kHour)
        return QStringLiteral("%1 小时").arg(ms / kHour);
    if (ms >= kMinute)
        return QStringLiteral("%1 分钟").arg(ms / kMinute);
    return QStringLiteral("%1 秒").arg(qMax<qint64>(ms / kSecond, 1));
}

QString timeLimitText(VirusScanner::Kind kind, qint64 limitMs)
{
    if (kind == VirusScanner::Status)
        return QStringLiteral("查询 Defender 状态超过 %1仍无响应,已停止等待").arg(durationText(limitMs));
    return QStringLiteral("Defender 扫描超过 %1仍未结束,已停止等待 (扫描可能仍在后台进行,可稍后在 Windows "
                          "安全中心查看结果)")
        .arg(durationText(limitMs));
}

QString findMpCmdRun()
{
    const QString platformFolder = platform::knownFolder(platform::KnownFolder::ProgramData) +
                                   QStringLiteral("/Microsoft/Windows Defender/Platform");
    QDir platformDir(platformFolder);
    if (platformDir.exists()) {
        const QStringList versions =
            platformDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString &version : versions) {
            const QString folder = platformFolder + QLatin1Char('/') + version;
            for (const QString &candidate :
                 {folder + QStringLiteral("/MpCmdRun.exe"), folder + QStringLiteral("/X86/MpCmdRun.exe")}) {
                if (QFileInfo::exists(candidate))
                    return QDir::toNativeSeparators(candidate);
            }
        }
    }
    const QString programFiles =
        platform::knownFolder(platform::KnownFolder::ProgramFiles) + QStringLiteral("/Windows Defender/MpCmdRun.exe");
    if (QFileInfo::exists(programFiles))
        return QDir::toNativeSeparators(programFiles);
    return QString();
}

bool parseScanJson(const QByteArray &standardOutput, const QByteArray &standardError, DefenderStatus *status,
                   QList<VirusThreatItem> *threats, QString *error)
{
    *status = DefenderStatus();
    threats->clear();
    error->clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(standardOutput.trimmed(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString stderrText = QString::fromUtf8(standardError).trimmed();
        *error = stderrText.isEmpty() ? QStringLiteral("无法解析 Defender 输出")
                                      : QStringLiteral("Defender 调用失败: %1").arg(stderrText);
        return true;
    }
    const QJsonObject object = document.object();
    status->available = object.value(QStringLiteral("available")).toBool(false);
    status->realtime = object.value(QStringLiteral("realtime")).toBool(false);
    status->engine = object.value(QStringLiteral("engine")).toString();
    status->sigver = object.value(QStringLiteral("sigver")).toString();
    status->sigdate = object.value(QStringLiteral("sigdate")).toString();
    if (object.value(QStringLiteral("ok")).toBool(false)) {
        const QJsonValue listValue = object.value(QStringLiteral("threats"));
        QJsonArray list;
        if (listValue.isArray())
            list = listValue.toArray();
        else if (listValue.isObject())
            list.append(listValue);
        for (const auto &entry : list) {
            const QJsonObject threat = entry.toObject();
            threats->append(VirusThreatItem{
                threat.value(QStringLiteral("file")).toString(), threat.value(QStringLiteral("name")).toString(),
                threat.value(QStringLiteral("severity")).toString(), threat.value(QStringLiteral("action")).toString(),
                threat.value(QStringLiteral("time")).toString()});
        }
        return false;
    }
    const QString scriptError = object.value(QStringLiteral("error")).toString();
    if (status->available)
        *error = scriptError.isEmpty() ? QStringLiteral("Defender 扫描失败") : scriptError;
    else
        *error = QStringLiteral("系统 Defender 未激活或不可用(可能已被第三方杀软接管)。%1").arg(scriptError);
    return true;
}

} // namespace virusscan

VirusScanner::VirusScanner(Kind kind, const QString &targetPath, QObject *parent)
    : QObject(parent), kind(kind), targetPath(targetPath), timeLimitMs(virusscan::timeLimitMs(kind))
{
    registerRecordType<DefenderStatus>();
    registerRecordType<VirusThreatItem>();
    registerRecordType<QList<VirusThreatItem>>();
}

void VirusScanner::process()
{
    if (kind == Custom)
        processCustomPerFile();
    else
        processDefenderScan();
}

void VirusScanner::cancel()
{
    cancelRequested.store(true);
}

void VirusScanner::finishWithOutput(const QByteArray &standardOutput, const QByteArray &standardError)
{
    DefenderStatus status;
    QList<VirusThreatItem> threats;
    QString error;
    if (virusscan::parseScanJson(standardOutput, standardError, &status, &threats, &error))
        emit failed(error);
    else
        emit finished(status, threats);
}

void VirusScanner::processDefenderScan()
{
    QProcessEnvironment variables;
    variables.insert(QStringLiteral("KELVORANTH_SCAN_KIND"), QString::fromLatin1(scriptKind(kind)));
    QProcess process;
    if (!startPowerShell(process, variables) || !process.waitForStarted(15000)) {
        emit failed(noPowerShellText());
        return;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const bool reportsHeartbeat = kind == Quick || kind == Full;
    int lastSecond = -1;
    while (!process.waitForFinished(200)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancelRequested.load()) {
            process.kill();
            process.waitForFinished(3000);
            emit cancelled();
            return;
        }
        if (timeLimitMs > 0 && elapsed.elapsed() >= timeLimitMs) {
            process.kill();
            process.waitForFinished(3000);
            emit failed(virusscan::timeLimitText(kind, timeLimitMs));
            return;
        }
        if (reportsHeartbeat) {
            const int second = static_cast<int>(elapsed.elapsed() / 1000);
            if (second != lastSecond) {
                lastSecond = second;
                emit heartbeat(second);
            }
        }
    }
    const QByteArray standardError = process.readAllStandardError();
    const QByteArray standardOutput = process.readAllStandardOutput();
    finishWithOutput(standardOutput, standardError);
}

void VirusScanner::processCustomPerFile()
{
    if (targetPath.trimmed().isEmpty()) {
        emit failed(QStringLiteral("扫描路径为空"));
        return;
    }
    const QString tool = virusscan::findMpCmdRun();
    if (tool.isEmpty()) {
        emit failed(QStringLiteral("未找到 Windows Defender 命令行工具(MpCmdRun.exe),无法逐文件扫描"));
        return;
    }

    QStringList files;
    const QFileInfo target(targetPath);
    if (target.isFile()) {
        files.append(QDir::toNativeSeparators(targetPath));
    } else {
        QDirIterator it(targetPath, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (cancelRequested.load()) {
                emit cancelled();
                return;
            }
            files.append(QDir::toNativeSeparators(it.next()));
            if (files.size() % 500 == 0)
                emit fileProgress(0, 0, QStringLiteral("正在统计文件… 已发现 %1 个").arg(files.size()));
        }
    }

    const QString since = QDateTime::currentDateTime().addSecs(-5).toString(Qt::ISODate);
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        if (cancelRequested.load()) {
            emit cancelled();
            return;
        }
        const QString &path = files.at(i);
        emit fileProgress(i + 1, total, path);
        QProcess scan;
        if (!platform::useMachineEnvironment(scan))
            continue;
        scan.setStandardInputFile(QProcess::nullDevice());
        scan.start(tool, {QStringLiteral("-Scan"), QStringLiteral("-ScanType"), QStringLiteral("3"),
                          QStringLiteral("-File"), path});
        if (!scan.waitForStarted(10000))
            continue; // Defender acts on what it finds by its own policy; a file it cannot take is skipped
        while (!scan.waitForFinished(100)) {
            if (scan.state() == QProcess::NotRunning)
                break;
            if (cancelRequested.load()) {
                scan.kill();
                scan.waitForFinished(1000);
                emit cancelled();
                return;
            }
        }
    }

    QProcessEnvironment variables;
    variables.insert(QStringLiteral("KELVORANTH_SCAN_KIND"), QStringLiteral("custom-collect"));
    variables.insert(QStringLiteral("KELVORANTH_SCAN_SINCE"), since);
    QProcess collect;
    if (!startPowerShell(collect, variables) || !collect.waitForStarted(15000)) {
        emit failed(noPowerShellText());
        return;
    }
    if (!collect.waitForFinished(60000) && collect.state() != QProcess::NotRunning) {
        // Its partial output will not parse and is reported as such.
        collect.kill();
        collect.waitForFinished(3000);
    }
    const QByteArray standardError = collect.readAllStandardError();
    const QByteArray standardOutput = collect.readAllStandardOutput();
    finishWithOutput(standardOutput, standardError);
}

} // namespace kelvoranth

#include "moc_virusscanner.cpp"
