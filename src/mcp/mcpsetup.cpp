// The client catalogue, the naming of this build, the sidecar path and the entries and
// snippets each configuration dialect receives.
#include "mcp/mcpsetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

#include "mcp/mcpsetupinternal.h"
#include "platform/systemfolders.h"

namespace kelvoranth::mcpsetup {

namespace {

QString nativeUnderHome(const char *suffix)
{
    return QDir::toNativeSeparators(QDir::homePath() + QLatin1String(suffix));
}

// A TOML basic string: backslashes doubled and double quotation marks escaped.
QString tomlBasicString(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Characters every shell takes literally in a bare word.
bool isPlainWordChar(QChar c)
{
    if (c.unicode() < 0x80)
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringView(u"_./:-").contains(c);
    // Letters and digits of other scripts (a Chinese user name in the profile path) are
    // plain too; look-alike quotes, dashes and spaces are not.
    return c.isLetterOrNumber();
}

bool containsAnyOf(const QString &text, QStringView characters)
{
    for (const QChar c : text)
        if (characters.contains(c))
            return true;
    return false;
}

} // namespace

bool isWindowsHost()
{
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

QString sidecarFileName()
{
    return isWindowsHost() ? QStringLiteral("kelvoranth-mcp.exe") : QStringLiteral("kelvoranth-mcp");
}

bool devBuildFromPath(const QString &applicationFilePath)
{
    static const char *const markers[] = {"/build/", "/build-release/", "/cmake-build-", "/out/"};
    for (const char *marker : markers)
        if (applicationFilePath.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return true;
    return false;
}

QString entryNameFor(bool devBuild)
{
    return devBuild ? QStringLiteral("kelvoranth-dev") : QStringLiteral("kelvoranth");
}

QString configuredSidecarPath()
{
    QString path = sidecarExePath();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString appDataFolder()
{
    // The desktop user's folder as the system names it: APPDATA is set by whoever started the
    // program, and the AI clients that read these files run as the desktop's user.
    const QString appData = platform::desktopUserFolder(platform::KnownFolder::RoamingAppData);
    if (!appData.isEmpty())
        return appData;
    // Moved out of the profile (refused) or unknown: where Windows puts it, in the profile the
    // system names; the home folder only when the system names no profile either.
    const QString profile = platform::desktopUserFolder(platform::KnownFolder::Profile);
    return (profile.isEmpty() ? QDir::homePath() : profile) + QStringLiteral("/AppData/Roaming");
}

QString jsonTopKey(ClientFormat format)
{
    switch (format) {
    case ClientFormat::Zed:
        return QStringLiteral("context_servers");
    case ClientFormat::OpenCode:
        return QStringLiteral("mcp");
    case ClientFormat::Json:
    case ClientFormat::CodexToml:
        break;
    }
    return QStringLiteral("mcpServers");
}

QJsonObject buildJsonEntry(ClientFormat format)
{
    const QString command = configuredSidecarPath();
    switch (format) {
    case ClientFormat::Zed:
        return QJsonObject{{QStringLiteral("command"),
                            QJsonObject{{QStringLiteral("path"), command}, {QStringLiteral("args"), QJsonArray()}}}};
    case ClientFormat::OpenCode:
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("local")},
                           {QStringLiteral("command"), QJsonArray{command}},
                           {QStringLiteral("enabled"), true}};
    case ClientFormat::Json:
    case ClientFormat::CodexToml:
        break;
    }
    return QJsonObject{{QStringLiteral("command"), command}, {QStringLiteral("args"), QJsonArray()}};
}

QString tomlEntryKey(const QString &name)
{
    static const QRegularExpression bareKey(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (bareKey.match(name).hasMatch())
        return name;
    return tomlBasicString(name);
}

QStringList codexOurSectionLines()
{
    return {QStringLiteral("[mcp_servers.%1]").arg(tomlEntryKey(serverEntryName())),
            QStringLiteral("command = ") + tomlBasicString(configuredSidecarPath()), QStringLiteral("args = []")};
}

QString normalizePath(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(slashed).toLower();
}

PasteShell pasteShell()
{
    return isWindowsHost() ? PasteShell::WindowsConsole : PasteShell::Posix;
}

QString shellQuote(const QString &argument, PasteShell shell)
{
    if (!argument.isEmpty() && std::all_of(argument.begin(), argument.end(), isPlainWordChar))
        return argument;
    if (shell == PasteShell::WindowsConsole) {
        // Double quotes read the same in cmd and PowerShell unless the text holds what
        // either still expands inside them; PowerShell also takes typographic double
        // quotes as quotes.
        if (!containsAnyOf(argument, u"\"$`%\u201C\u201D\u201E"))
            return QLatin1Char('"') + argument + QLatin1Char('"');
        // Otherwise a PowerShell literal string, where every single quotation mark
        // (typographic ones included) is doubled.
        QString quoted = QStringLiteral("'");
        for (const QChar c : argument) {
            if (QStringView(u"'\u2018\u2019\u201A\u201B").contains(c))
                quoted += c;
            quoted += c;
        }
        return quoted + QLatin1Char('\'');
    }
    if (!containsAnyOf(argument, u"\"$`\\!\n"))
        return QLatin1Char('"') + argument + QLatin1Char('"');
    QString quoted = argument;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString claudeCodeCliCommandFor(const QString &entryName, const QString &programPath, PasteShell shell)
{
    return QStringLiteral("claude mcp add %1 -- %2").arg(shellQuote(entryName, shell), shellQuote(programPath, shell));
}

QList<McpClient> knownClients()
{
    return {
        {QStringLiteral("claude-code"), QStringLiteral("Claude Code"), claudeCodeConfigPath(), ClientFormat::Json, true,
         claudeCodeCliCommand()},
        {QStringLiteral("claude-desktop"), QStringLiteral("Claude Desktop"), claudeDesktopConfigPath(),
         ClientFormat::Json, false, QString()},
        {QStringLiteral("codex"), QStringLiteral("Codex"), codexConfigPath(), ClientFormat::CodexToml, false,
         QString()},
        {QStringLiteral("cursor"), QStringLiteral("Cursor"), cursorConfigPath(), ClientFormat::Json, false, QString()},
        {QStringLiteral("cline"), QStringLiteral("Cline"), clineConfigPath(), ClientFormat::Json, false, QString()},
        {QStringLiteral("zed"), QStringLiteral("Zed Editor"), zedConfigPath(), ClientFormat::Zed, false, QString()},
        {QStringLiteral("opencode"), QStringLiteral("OpenCode"), openCodeConfigPath(), ClientFormat::OpenCode, false,
         QString()},
    };
}

QString claudeCodeConfigPath()
{
    return nativeUnderHome(isDevBuild() ? "/.claude-dev/.claude.json" : "/.claude.json");
}

QString claudeDesktopConfigPath()
{
    return QDir::toNativeSeparators(appDataFolder() + QStringLiteral("/Claude/claude_desktop_config.json"));
}

QString codexConfigPath()
{
    return nativeUnderHome("/.codex/config.toml");
}
QString cursorConfigPath()
{
    return nativeUnderHome("/.cursor/mcp.json");
}
QString clineConfigPath()
{
    return nativeUnderHome("/.cline/mcp.json");
}
QString zedConfigPath()
{
    return nativeUnderHome("/.config/zed/settings.json");
}
QString openCodeConfigPath()
{
    return nativeUnderHome("/.config/opencode/opencode.json");
}

bool isDevBuild()
{
    // Any non-empty value counts, "0" included: the variable is a switch by presence.
    if (!qEnvironmentVariableIsEmpty("KELVORANTH_DEV"))
        return true;
    return devBuildFromPath(QCoreApplication::applicationFilePath());
}

QString serverEntryName()
{
    return entryNameFor(isDevBuild());
}

QString sidecarExePath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/') + sidecarFileName());
}

QJsonObject buildMcpServerEntry()
{
    return buildJsonEntry(ClientFormat::Json);
}

QString claudeCodeCliCommand()
{
    return claudeCodeCliCommandFor(serverEntryName(), configuredSidecarPath(), pasteShell());
}

QString buildMcpServerSnippet(ClientFormat format)
{
    if (format == ClientFormat::CodexToml)
        return codexOurSectionLines().join(QLatin1Char('\n')) + QLatin1Char('\n');
    const QJsonObject servers{{serverEntryName(), buildJsonEntry(format)}};
    const QJsonObject root{{jsonTopKey(format), servers}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

} // namespace kelvoranth::mcpsetup
