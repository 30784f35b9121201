// Which configuration files of a client the sidecar can be written into: the default
// file and, for Claude Code and Codex, one file per numbered profile folder in the home.
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <algorithm>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"

namespace kelvoranth::mcpsetup {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("mcpsetup", text);
}

struct InstanceLayout {
    const char *defaultFile;
    const char *devDefaultFile;
    const char *folderWildcard;
    const char *instancePattern;
    const char *devInstancePattern;
    const char *fileInFolder;
};

const InstanceLayout &layoutOf(InstanceClient client)
{
    static const InstanceLayout claude{"/.claude.json",
                                       "/.claude-dev/.claude.json",
                                       ".claude-*",
                                       R"(^\.claude-instance-(\d+)$)",
                                       R"(^\.claude-dev-instance-(\d+)$)",
                                       "/.claude.json"};
    static const InstanceLayout codex{"/.codex/config.toml",         "/.codex-dev/config.toml",         ".codex-*",
                                      R"(^\.codex-instance-(\d+)$)", R"(^\.codex-dev-instance-(\d+)$)", "/config.toml"};
    return client == InstanceClient::ClaudeCode ? claude : codex;
}

} // namespace

QList<McpTarget> discoverInstanceTargetsIn(const QString &home, InstanceClient client, bool devBuild)
{
    const InstanceLayout &layout = layoutOf(client);
    QList<McpTarget> result;
    result.append(
        {devBuild ? tr("开发环境(默认)") : tr("本地生产环境(全局)"),
         QDir::toNativeSeparators(home + QLatin1String(devBuild ? layout.devDefaultFile : layout.defaultFile)), true});

    // Windows lists dot-folders like any other (only the hidden attribute hides them);
    // elsewhere a leading dot is what hides a folder, so ask for those explicitly.
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (!isWindowsHost())
        filters |= QDir::Hidden;
    const QStringList names = QDir(home).entryList({QLatin1String(layout.folderWildcard)}, filters, QDir::Name);

    const QRegularExpression pattern(QLatin1String(devBuild ? layout.devInstancePattern : layout.instancePattern));
    struct Tmp {
        int number;
        McpTarget target;
    };
    QList<Tmp> instances;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const int number = match.captured(1).toInt(); // 0 when it does not fit
        instances.append(
            {number,
             {(devBuild ? tr("开发实例 %1") : tr("实例 %1")).arg(number),
              QDir::toNativeSeparators(home + QLatin1Char('/') + name + QLatin1String(layout.fileInFolder)), false}});
    }
    std::stable_sort(instances.begin(), instances.end(),
                     [](const Tmp &a, const Tmp &b) { return a.number < b.number; });
    for (const Tmp &instance : instances)
        result.append(instance.target);
    return result;
}

QList<McpTarget> discoverClaudeTargetsIn(const QString &home)
{
    return discoverInstanceTargetsIn(home, InstanceClient::ClaudeCode, isDevBuild());
}

QList<McpTarget> discoverCodexTargetsIn(const QString &home)
{
    return discoverInstanceTargetsIn(home, InstanceClient::Codex, isDevBuild());
}

QList<McpTarget> discoverTargets(const McpClient &client, const QString &home)
{
    const QString folder = home.isEmpty() ? QDir::homePath() : home;
    if (client.id == QLatin1String("claude-code"))
        return discoverClaudeTargetsIn(folder);
    if (client.id == QLatin1String("codex"))
        return discoverCodexTargetsIn(folder);
    return {{tr("默认（本地全局）"), client.configPath, true}};
}

} // namespace kelvoranth::mcpsetup
