// The file, junk, signature, metric and command-line read tools.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

#include "inventory/junkcategory.h"
#include "inventory/junkscanner.h"
#include "inventory/processservice.h"
#include "inventory/signatureservice.h"
#include "mcp/mcptoolhandlers.h"
#include "mcp/mcptoolvalues.h"
#include "platform/processcommandline.h"
#include "platform/systemmetricssampling.h"

namespace kelvoranth::mcptools {

namespace {

constexpr qint64 kDefaultMinSizeBytes = 52428800; // 50 MiB
constexpr int kDefaultMaxResults = 50;
// An AI client's number sizes an allocation here; a bound keeps a huge or negative value from
// reserving unbounded memory or overflowing the working-list bound below.
constexpr int kMaxResultsLimit = 10000;
// The working list may grow this far past max_results before it is trimmed again, so the
// selection runs once per this many hits instead of once per hit.
constexpr int kTrimSlack = 200;
constexpr int kLargeFileProgressEvery = 500;
constexpr int kSignatureProgressEvery = 20;
constexpr unsigned long kMetricsIntervalMs = 250;

using Hit = std::pair<qint64, QString>; // size in bytes, path with '/' separators

bool largerFirst(const Hit &a, const Hit &b)
{
    return a.first > b.first;
}

QString gigabytePair(quint64 used, quint64 total)
{
    return QString::asprintf("%.1f / %.1f GB", static_cast<double>(used) / 1073741824.0,
                             static_cast<double>(total) / 1073741824.0);
}

QString groupName(JunkGroup group)
{
    switch (group) {
    case JunkGroup::System:
        return QStringLiteral("system");
    case JunkGroup::Browser:
        return QStringLiteral("browser");
    default:
        return QStringLiteral("devtools");
    }
}

} // namespace

QJsonObject toolFindLargeFiles(const Args &arguments, const Progress &progress)
{
    const QString root = argText(arguments.value(QStringLiteral("root_path")),
                                 QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    qint64 minSize = argInt64(arguments.value(QStringLiteral("min_size_bytes")));
    if (minSize < 1)
        minSize = kDefaultMinSizeBytes;
    const int maxResults =
        qBound(0, argInt(arguments.value(QStringLiteral("max_results")), kDefaultMaxResults), kMaxResultsLimit);

    if (!QDir(root).exists())
        fail(QStringLiteral("路径不存在: %1").arg(root));

    const std::size_t trimAt = static_cast<std::size_t>(maxResults) + kTrimSlack;
    std::vector<Hit> hits;
    hits.reserve(trimAt);
    quint32 scanned = 0;
    // No symbolic links into folders are followed: a link loop would never end, and a link
    // would count the same files twice.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++scanned;
        const qint64 size = it.fileInfo().size();
        QString shown = path;
        shown.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (size >= minSize) {
            hits.emplace_back(size, shown);
            if (hits.size() >= trimAt) {
                std::nth_element(hits.begin(), hits.begin() + maxResults, hits.end(), largerFirst);
                hits.resize(static_cast<std::size_t>(maxResults));
            }
        }
        if (progress && scanned % kLargeFileProgressEvery == 0) {
            progress(QJsonObject{{QStringLiteral("scanned_files"), static_cast<qint64>(scanned)},
                                 {QStringLiteral("current_hits"), static_cast<qint64>(hits.size())},
                                 {QStringLiteral("current_path"), shown}});
        }
    }

    std::sort(hits.begin(), hits.end(), largerFirst);
    if (hits.size() > static_cast<std::size_t>(maxResults))
        hits.resize(static_cast<std::size_t>(maxResults));

    QJsonArray files;
    for (const Hit &hit : hits) {
        files.append(QJsonObject{{QStringLiteral("path"), hit.second},
                                 {QStringLiteral("size_bytes"), hit.first},
                                 {QStringLiteral("size_mb"), megabytes(hit.first)}});
    }
    return QJsonObject{{QStringLiteral("scanned_files"), static_cast<qint64>(scanned)},
                       {QStringLiteral("hit_count"), files.size()},
                       {QStringLiteral("root_path"), root},
                       {QStringLiteral("min_size_bytes"), minSize},
                       {QStringLiteral("files"), files}};
}

QJsonObject toolScanJunk(const Args &, const Progress &progress)
{
    const QList<JunkCategory> catalogue = knownJunkCategories();
    const int total = static_cast<int>(catalogue.size());
    qint64 totalBytes = 0;
    qint64 totalFiles = 0;
    QJsonArray categories;
    int index = 0;
    for (const JunkCategory &category : catalogue) {
        ++index;
        if (progress) {
            progress(QJsonObject{{QStringLiteral("scanning_category"), category.name},
                                 {QStringLiteral("index"), index},
                                 {QStringLiteral("total"), total}});
        }
        const JunkItem item = JunkScanner::scanCategory(category);
        if (item.fileCount == 0 || item.paths.isEmpty())
            continue;
        totalBytes += item.totalBytes;
        totalFiles += item.fileCount;
        categories.append(QJsonObject{
            {QStringLiteral("category_id"), category.id},
            {QStringLiteral("category_name"), category.name},
            {QStringLiteral("group"), groupName(category.group)},
            {QStringLiteral("description"), category.description},
            {QStringLiteral("safety"),
             category.safety == JunkSafety::Safe ? QStringLiteral("safe") : QStringLiteral("caution")},
            {QStringLiteral("size_bytes"), item.totalBytes},
            {QStringLiteral("size_mb"), megabytes(item.totalBytes)},
            {QStringLiteral("file_count"), item.fileCount},
            {QStringLiteral("sample_paths"), QJsonArray::fromStringList(item.paths.mid(0, 5))},
        });
    }
    return QJsonObject{
        {QStringLiteral("category_count"), categories.size()},
        {QStringLiteral("total_size_bytes"), totalBytes},
        {QStringLiteral("total_size_mb"), megabytes(totalBytes)},
        {QStringLiteral("total_file_count"), totalFiles},
        {QStringLiteral("categories"), categories},
        {QStringLiteral("note"),
         QStringLiteral("清理用 clean_junk 传 category_ids[]; 那是写操作, 执行前会在 KelvoRanth 主程序弹窗请求授权。"
                        "safety=caution 的分类(更新缓存/Prefetch)建议先向用户说明副作用再清。")},
    };
}

QJsonObject toolVerifySignatures(const Args &arguments, const Progress &progress)
{
    QStringList paths;
    QSet<QString> seen;
    auto add = [&](const QString &path) {
        if (path.isEmpty() || seen.contains(path))
            return;
        seen.insert(path);
        paths.append(path);
    };
    const QJsonArray given = arguments.value(QStringLiteral("paths")).toArray();
    if (!given.isEmpty()) {
        for (const QJsonValue &value : given)
            add(value.toString());
    } else {
        for (const ProcessSnapshot &process : Singleton<ProcessService>::instance().listAllProcesses())
            add(process.exePath);
    }
    if (paths.isEmpty()) {
        return QJsonObject{
            {QStringLiteral("total"), 0},
            {QStringLiteral("results"), QJsonArray()},
            {QStringLiteral("note"), QStringLiteral("无可验签路径 (入参 paths 为空且无可读 exe 路径的进程)")},
        };
    }

    const bool onlySuspicious = argFlag(arguments.value(QStringLiteral("only_suspicious")));
    const bool includeSigner = argFlag(arguments.value(QStringLiteral("include_signer")));
    SignatureService &signatures = Singleton<SignatureService>::instance();
    const int total = static_cast<int>(paths.size());
    int trusted = 0;
    int untrusted = 0;
    int unsignedCount = 0;
    int unknown = 0;
    int verified = 0;
    QJsonArray results;
    for (const QString &path : std::as_const(paths)) {
        const SignatureStatus status = signatures.verify(path);
        switch (status) {
        case SignatureStatus::Trusted:
            ++trusted;
            break;
        case SignatureStatus::Untrusted:
            ++untrusted;
            break;
        case SignatureStatus::Unsigned:
            ++unsignedCount;
            break;
        default:
            ++unknown;
            break;
        }
        if (!(status == SignatureStatus::Trusted && onlySuspicious)) {
            QJsonObject entry{{QStringLiteral("path"), path}, {QStringLiteral("signature"), signatureLabel(status)}};
            if (includeSigner && (status == SignatureStatus::Trusted || status == SignatureStatus::Untrusted)) {
                const QString signer = signatures.signerName(path);
                if (!signer.isEmpty())
                    entry.insert(QStringLiteral("signer"), signer);
            }
            results.append(entry);
        }
        if (progress) {
            ++verified;
            if (verified % kSignatureProgressEvery == 0)
                progress(QJsonObject{{QStringLiteral("verified"), verified}, {QStringLiteral("total"), total}});
        }
    }
    signatures.flushPersistent();

    QJsonObject result{{QStringLiteral("total"), total},         {QStringLiteral("trusted"), trusted},
                       {QStringLiteral("untrusted"), untrusted}, {QStringLiteral("unsigned"), unsignedCount},
                       {QStringLiteral("unknown"), unknown},     {QStringLiteral("results"), results}};
    if (onlySuspicious) {
        result.insert(QStringLiteral("only_suspicious"), true);
        result.insert(QStringLiteral("omitted_trusted"), trusted);
        result.insert(
            QStringLiteral("note"),
            QStringLiteral("only_suspicious=true: results[] 仅含非 Trusted 条目, 已省略 %1 个已签名进程").arg(trusted));
    }
    return result;
}

QJsonObject toolGetSystemMetrics(const Args &, const Progress &)
{
    // The first sample primes the shared counters, so the second one's rates cover the pause
    // even when no one sampled before in this process.
    SystemMetrics metrics;
    platform::sampleSystemMetrics(metrics);
    QThread::msleep(kMetricsIntervalMs);
    platform::sampleSystemMetrics(metrics);

    return QJsonObject{
        {QStringLiteral("cpu_percent"), metrics.cpuPercent},
        {QStringLiteral("memory_percent"), metrics.memoryPercent},
        {QStringLiteral("memory_used_bytes"), static_cast<qint64>(metrics.memUsedBytes)},
        {QStringLiteral("memory_total_bytes"), static_cast<qint64>(metrics.memTotalBytes)},
        {QStringLiteral("memory_display"), gigabytePair(metrics.memUsedBytes, metrics.memTotalBytes)},
        {QStringLiteral("commit_percent"), metrics.commitPercent},
        {QStringLiteral("commit_charge_bytes"), static_cast<qint64>(metrics.commitUsedBytes)},
        {QStringLiteral("commit_limit_bytes"), static_cast<qint64>(metrics.commitTotalBytes)},
        {QStringLiteral("commit_display"), gigabytePair(metrics.commitUsedBytes, metrics.commitTotalBytes)},
        {QStringLiteral("disk_percent"), metrics.diskBusyPercent},
        {QStringLiteral("disk_read_kbs"), metrics.diskReadKBps},
        {QStringLiteral("disk_write_kbs"), metrics.diskWriteKBps},
        {QStringLiteral("net_recv_kbs"), metrics.netRecvKBps},
        {QStringLiteral("net_send_kbs"), metrics.netSendKBps},
        {QStringLiteral("commit_note"),
         QStringLiteral("提交内存(commit charge)是 OS 的承诺计数器, 非物理占用, 无法'清理'; "
                        "逼近上限(commit_percent>90)才是真风险(新内存分配失败/程序崩溃)。"
                        "memory_percent 高但 commit 充裕多为正常缓存, 无需处理。")},
    };
}

QJsonObject toolGetProcessCommandLine(const Args &arguments, const Progress &)
{
    const qint64 pid = argInt64(arguments.value(QStringLiteral("pid")));
    if (pid < 1)
        fail(QStringLiteral("参数 pid 缺失或非法 — 必须是正整数"));

    const QString commandLine = platform::processCommandLine(static_cast<quint32>(pid));
    return QJsonObject{
        {QStringLiteral("pid"), pid},
        {QStringLiteral("command_line"), commandLine},
        {QStringLiteral("note"), commandLine.isEmpty()
                                     ? QStringLiteral("读取失败 — 可能是受保护进程/系统进程/已退出, 或 32 位进程在 64 "
                                                      "位下不可跨位读")
                                     : QString()},
    };
}

} // namespace kelvoranth::mcptools
