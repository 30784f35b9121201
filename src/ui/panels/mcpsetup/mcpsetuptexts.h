#pragma once
// What the MCP setup page says, as pure functions of the installer's records: the state of a
// configuration file's row, the status line after each action, the build badge and the tool
// list. No widget is touched here, so every text is tested without a window.
#include <QString>
#include <QStringList>

#include "mcp/mcpclient.h"
#include "mcp/mcpsetupinstallresult.h"
#include "mcp/mcpsetupproberesult.h"

namespace kelvoranth::mcpsetuppage {

// How a row shows one integration status (0 absent, 1 ours, 2 foreign command, 3 unusable).
struct RowLook {
    QString stateText;
    const char *colour = nullptr;
    QString installText;
    bool installEnabled = false;
    bool removeEnabled = false;
};
RowLook rowLook(int status);

// One message of the status line and the theme colour it takes.
struct StatusMessage {
    QString text;
    const char *colour = nullptr;
};

StatusMessage installMessage(const mcpsetup::InstallResult &result, const QString &clientName);
StatusMessage removeMessage(const mcpsetup::InstallResult &result, const QString &clientName);
StatusMessage installAllSummary(int installed, int skipped, int failed, const QString &firstFailure);
StatusMessage removeAllSummary(int removed, int failed, const QString &firstFailure);
StatusMessage probeStartedMessage();
StatusMessage probeMessage(const mcpsetup::McpProbeResult &result);
StatusMessage snippetCopiedMessage(mcpsetup::ClientFormat format);
StatusMessage cliCopiedMessage(const QString &commandLine);
StatusMessage pathCopiedMessage(const QString &path);

// "TOML" for the Codex dialect, "JSON" for the others.
QString formatTag(mcpsetup::ClientFormat format);
QString snippetButtonText(mcpsetup::ClientFormat format);
// "共 %1 个实例"; only shown for a client with more than one configuration file.
QString instancesTag(int targets);

// The badge of a development or a released build, with its tool tip.
struct BuildBadge {
    QString text;
    const char *colour = nullptr;
    QString toolTip;
};
BuildBadge buildBadge(bool devBuild);

// The tool names the tools card lists, in its order.
QStringList readOnlyToolNames();
QStringList writeToolNames();
// One line of the tools card (rich text of our own): the bold heading, then the names.
QString toolsLine(const QString &heading, const char *headingColour, const QStringList &names);
QString readOnlyHeading();
QString writeHeading();

// Text from a configuration file or the installer (paths, failure messages) for a plain-text
// label: control and bidi characters made visible, line by line, keeping the installer's
// own line breaks.
QString shownText(const QString &text);
// A tool tip that shows outside text literally: Qt takes a tool tip that looks like markup
// for rich text, so such a text is escaped inside an explicit rich-text frame.
QString literalToolTip(const QString &text);

} // namespace kelvoranth::mcpsetuppage
