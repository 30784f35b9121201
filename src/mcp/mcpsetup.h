#pragma once
// Registers this program's MCP sidecar with AI clients: the client catalogue, the entry
// each configuration dialect receives, the edits of the configuration files and the
// sidecar self-test. Stateless free functions, called synchronously on the GUI thread;
// every call looks at the program's location and environment afresh.
#include <QJsonObject>
#include <QList>
#include <QString>

#include "mcp/mcpclient.h"
#include "mcp/mcpsetupinstallresult.h"
#include "mcp/mcpsetupintegrationstate.h"
#include "mcp/mcpsetupproberesult.h"
#include "mcp/mcptarget.h"

namespace kelvoranth::mcpsetup {

// The seven supported clients, in the order the page shows them.
QList<McpClient> knownClients();

QString claudeCodeConfigPath();
QString claudeDesktopConfigPath();
QString codexConfigPath();
QString cursorConfigPath();
QString clineConfigPath();
QString zedConfigPath();
QString openCodeConfigPath();

// A locally built copy ("KELVORANTH_DEV" set, or the program inside a build folder).
bool isDevBuild();
// "kelvoranth-dev" in a dev build, else "kelvoranth".
QString serverEntryName();
// The sidecar beside the main program, native separators; not tested for existence.
QString sidecarExePath();
// The entry of the "mcpServers" dialect.
QJsonObject buildMcpServerEntry();
// "claude mcp add <entry> -- <sidecar>", the path quoted for the shell it is pasted into.
QString claudeCodeCliCommand();
// Paste-ready text for a configuration file of the given dialect.
QString buildMcpServerSnippet(ClientFormat format);

// The configuration files of one client: its default file first, then the numbered
// instance folders found in the home folder (an empty home means QDir::homePath()).
QList<McpTarget> discoverTargets(const McpClient &client, const QString &home = QString());

// Writes this build's entry into the file, backing up a non-empty file first.
InstallResult installToFile(const QString &path, ClientFormat format);
// Takes this build's entry out of the file again; nothing to remove is a success.
InstallResult removeFromFile(const QString &path, ClientFormat format);
// Reports whether the file holds an entry of this build that starts this sidecar.
IntegrationState checkIntegration(const QString &path, ClientFormat format);

// Starts the sidecar as an AI client would, runs initialize and tools/list and reports
// the outcome; blocks for at most about the time-out plus 3 s.
McpProbeResult probeMcpServer(int timeoutMs);

} // namespace kelvoranth::mcpsetup
