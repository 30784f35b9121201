#include <QDir>
#include <QFileInfo>

#include "inventory/junkcategory.h"
#include "platform/systemfolders.h"

namespace kelvoranth {

namespace {

// The six base folders, all from the system itself: the program runs elevated, and any
// unelevated process of the user can set environment variables (TMP and TEMP for the next
// start included) to point the cleaner at other folders. The user's folders are those of the
// user at the desktop, taken only inside that user's profile.
struct Roots {
    QString localAppData;
    QString appData;
    QString home;
    QString systemRoot;
    QString programData;
    QString temp;
};

Roots readRoots()
{
    Roots roots;
    roots.localAppData = platform::desktopUserFolder(platform::KnownFolder::LocalAppData);
    roots.appData = platform::desktopUserFolder(platform::KnownFolder::RoamingAppData);
    roots.home = platform::desktopUserFolder(platform::KnownFolder::Profile);
    roots.systemRoot = platform::windowsFolder();
    roots.programData = platform::knownFolder(platform::KnownFolder::ProgramData);
    // "GetTempPath2W function" takes the temporary folder from TMP and TEMP, which the user's
    // programs set; the folder Windows gives each user for them is "Temp" in the user's local
    // application data ("KNOWNFOLDERID": FOLDERID_LocalAppData).
    if (!roots.localAppData.isEmpty())
        roots.temp = roots.localAppData + QStringLiteral("/Temp");
    return roots;
}

class Catalogue
{
public:
    void add(const char *id, const QString &name, const QString &description, JunkGroup group, JunkSafety safety,
             const QStringList &candidates, const QStringList &patterns = {}, const QStringList &guards = {})
    {
        QStringList roots;
        for (const QString &candidate : candidates)
            if (!candidate.isEmpty() && QFileInfo::exists(candidate))
                roots.append(QDir::cleanPath(candidate));
        if (roots.isEmpty())
            return;
        rows.append(JunkCategory{QString::fromLatin1(id), name, description, group, safety, roots, patterns, guards});
    }

    QList<JunkCategory> rows;
};

// Candidates built on a base that may be unknown: nothing when the base is empty.
QStringList under(const QString &base, std::initializer_list<const char *> suffixes)
{
    QStringList candidates;
    if (base.isEmpty())
        return candidates;
    for (const char *suffix : suffixes)
        candidates.append(base + QString::fromUtf8(suffix));
    return candidates;
}

QStringList firefoxCaches(const QString &localAppData)
{
    QStringList caches;
    if (localAppData.isEmpty())
        return caches;
    const QString profiles = localAppData + QStringLiteral("/Mozilla/Firefox/Profiles");
    QDir folder(profiles);
    if (!folder.exists())
        return caches;
    for (const QString &profile : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        const QString cache = profiles + QLatin1Char('/') + profile + QStringLiteral("/cache2");
        if (QFileInfo::exists(cache))
            caches.append(cache);
    }
    return caches;
}

} // namespace

QList<JunkCategory> knownJunkCategories()
{
    const Roots r = readRoots();
    const auto S = JunkGroup::System;
    const auto B = JunkGroup::Browser;
    const auto D = JunkGroup::DevTools;
    const auto safe = JunkSafety::Safe;
    const auto caution = JunkSafety::Caution;
    Catalogue c;

    c.add("user_temp", QStringLiteral("用户临时文件"),
          QStringLiteral("当前用户 %TEMP% 下的临时文件, 程序运行残留, 可安全清理"), S, safe, under(r.temp, {""}));
    c.add("windows_temp", QStringLiteral("系统临时文件"),
          QStringLiteral("Windows\\Temp 系统级临时文件, 各程序/安装器的残留, 可安全清理"), S, safe,
          under(r.systemRoot, {"/Temp"}));
    c.add("crash_dumps", QStringLiteral("崩溃转储文件"), QStringLiteral("程序崩溃时生成的 .dmp 转储, 排障后即可删除"),
          S, safe, under(r.localAppData, {"/CrashDumps"}));
    c.add("wer_reports", QStringLiteral("Windows 错误报告"), QStringLiteral("WER 错误报告与归档, 上报后无保留价值"), S,
          safe, under(r.localAppData, {"/Microsoft/Windows/WER"}) + under(r.programData, {"/Microsoft/Windows/WER"}));
    c.add("windows_logs", QStringLiteral("系统日志文件"),
          QStringLiteral("Windows 各组件运行日志, 排障后可清理 (部分被占用的会跳过)"), S, safe,
          under(r.systemRoot, {"/Logs", "/System32/LogFiles"}));
    c.add("inetcache", QStringLiteral("IE/系统网络缓存"), QStringLiteral("INetCache 系统级网络下载缓存"), S, safe,
          under(r.localAppData, {"/Microsoft/Windows/INetCache"}));
    c.add("d3d_shader", QStringLiteral("D3D 着色器缓存"),
          QStringLiteral("DirectX 着色器编译缓存, 删后游戏/图形程序会自动重建"), S, safe,
          under(r.localAppData, {"/D3DSCache"}));
    c.add("nvidia_cache", QStringLiteral("NVIDIA 着色器缓存"),
          QStringLiteral("NVIDIA 驱动的 DX/GL 着色器缓存, 删后自动重建"), S, safe,
          under(r.localAppData, {"/NVIDIA/DXCache", "/NVIDIA/GLCache"}) +
              under(r.programData, {"/NVIDIA Corporation/NV_Cache"}));
    c.add("delivery_optimization", QStringLiteral("更新分发缓存"),
          QStringLiteral("Windows 更新点对点分发(Delivery Optimization)缓存, 删后自动重建"), S, safe,
          under(r.programData, {"/Microsoft/Windows/DeliveryOptimization/Cache"}));
    c.add("thumbnail_cache", QStringLiteral("缩略图/图标缓存"),
          QStringLiteral("资源管理器缩略图与图标缓存(thumbcache/iconcache), 可能被占用, 清理后自动重建"), S, caution,
          under(r.localAppData, {"/Microsoft/Windows/Explorer"}),
          {QStringLiteral("thumbcache_*.db"), QStringLiteral("iconcache_*.db")});
    c.add("font_cache", QStringLiteral("字体缓存"), QStringLiteral("字体渲染缓存, 可能被字体服务占用, 删后自动重建"), S,
          caution, under(r.localAppData, {"/FontCache"}));
    c.add("windows_update", QStringLiteral("Windows 更新缓存"),
          QStringLiteral("已下载的更新安装包缓存, 删后下次更新会重新下载, 不影响已装更新"), S, caution,
          under(r.systemRoot, {"/SoftwareDistribution/Download"}));
    c.add("prefetch", QStringLiteral("预读取文件 (Prefetch)"),
          QStringLiteral("系统加速启动的预读取数据, 删后短期内开程序略慢, 会自动重建"), S, caution,
          under(r.systemRoot, {"/Prefetch"}));
    c.add("memory_dumps", QStringLiteral("系统崩溃转储"),
          QStringLiteral("蓝屏/内核崩溃转储(Minidump/LiveKernelReports), 分析后可删"), S, caution,
          under(r.systemRoot, {"/Minidump", "/LiveKernelReports"}));
    auto browser = [&](const char *userData) {
        if (r.localAppData.isEmpty())
            return QStringList();
        return under(r.localAppData + QString::fromUtf8(userData),
                     {"/Cache", "/Code Cache", "/GPUCache", "/Service Worker/CacheStorage"});
    };
    c.add("chrome_cache", QStringLiteral("Chrome 缓存"),
          QStringLiteral("Chrome 网页/代码/GPU 缓存(不含 Cookie 与历史), 清理前请关闭 Chrome"), B, safe,
          browser("/Google/Chrome/User Data/Default"), {}, {QStringLiteral("chrome.exe")});
    c.add("edge_cache", QStringLiteral("Edge 缓存"),
          QStringLiteral("Edge 网页/代码/GPU 缓存(不含 Cookie 与历史), 清理前请关闭 Edge"), B, safe,
          browser("/Microsoft/Edge/User Data/Default"), {}, {QStringLiteral("msedge.exe")});
    c.add("firefox_cache", QStringLiteral("Firefox 缓存"),
          QStringLiteral("Firefox 各 profile 的 cache2 网页缓存, 清理前请关闭 Firefox"), B, safe,
          firefoxCaches(r.localAppData), {}, {QStringLiteral("firefox.exe")});
    c.add("npm_cache", QStringLiteral("npm 缓存"),
          QStringLiteral("Node.js npm 下载包缓存(= npm cache clean), 删后自动重下"), D, safe,
          under(r.localAppData, {"/npm-cache"}) + under(r.appData, {"/npm-cache"}));
    c.add("pip_cache", QStringLiteral("pip 缓存"), QStringLiteral("Python pip 下载包缓存, 删后自动重下"), D, safe,
          under(r.localAppData, {"/pip/cache"}));
    c.add("yarn_cache", QStringLiteral("Yarn 缓存"), QStringLiteral("Yarn 包管理器缓存, 删后自动重下"), D, safe,
          under(r.localAppData, {"/Yarn/Cache"}));
    c.add("gradle_cache", QStringLiteral("Gradle 缓存"),
          QStringLiteral("Gradle 构建/依赖缓存(.gradle/caches), 删后构建时自动重下"), D, safe,
          under(r.home, {"/.gradle/caches"}));
    c.add("cargo_cache", QStringLiteral("Cargo 缓存"),
          QStringLiteral("Rust Cargo 下载的 crate 缓存(registry/cache), 删后自动重下"), D, safe,
          under(r.home, {"/.cargo/registry/cache"}));
    c.add("uv_cache", QStringLiteral("uv 缓存"), QStringLiteral("Python uv 包管理器缓存, 删后自动重下"), D, safe,
          under(r.localAppData, {"/uv/cache"}));
    c.add("generic_cache", QStringLiteral("通用 .cache 缓存"),
          QStringLiteral("用户主目录 .cache(各类工具的通用缓存), 删后按需重建"), D, safe, under(r.home, {"/.cache"}));
    c.add("vscode_cache", QStringLiteral("VS Code 缓存"),
          QStringLiteral("VS Code 缓存与日志(Cache/CachedData/logs), 删后自动重建"), D, safe,
          under(r.appData, {"/Code/Cache", "/Code/CachedData", "/Code/logs"}));
    c.add("jetbrains_cache", QStringLiteral("JetBrains IDE 缓存"),
          QStringLiteral("JetBrains 全系 IDE 的索引/缓存/日志(仅 Local, 不含配置插件), "
                         "删后下次打开项目会重建索引(较慢), 请先关闭 IDE"),
          D, caution, under(r.localAppData, {"/JetBrains"}));
    c.add("maven_repo", QStringLiteral("Maven 本地仓库"),
          QStringLiteral("Maven 下载的依赖仓库(.m2/repository), 删后构建时全部重下(耗时)"), D, caution,
          under(r.home, {"/.m2/repository"}));
    c.add("nuget_cache", QStringLiteral("NuGet 缓存"), QStringLiteral(".NET NuGet 全局包缓存, 删后构建时重下"), D,
          caution, under(r.home, {"/.nuget/packages"}));
    c.add("conda_cache", QStringLiteral("Conda 包缓存"),
          QStringLiteral("Anaconda/Miniconda 下载的包缓存(.conda/pkgs), 删后重下"), D, caution,
          under(r.home, {"/.conda/pkgs"}));
    c.add("go_cache", QStringLiteral("Go 构建/模块缓存"),
          QStringLiteral("Go 编译缓存与模块下载缓存, 删后自动重建/重下"), D, caution,
          under(r.localAppData, {"/go-build"}) + under(r.home, {"/go/pkg/mod/cache/download"}));
    return c.rows;
}

} // namespace kelvoranth
