#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth::mcpsetup {

// Dialect of an AI client's configuration file.
enum class ClientFormat : int {
    Json = 0,      // JSON, servers under "mcpServers"
    Zed = 1,       // JSON, servers under "context_servers"
    OpenCode = 2,  // JSON, servers under "mcp"
    CodexToml = 3, // TOML, one table per server under "mcp_servers"
};

// One supported AI client, as the MCP setup page shows it on a card.
struct McpClient {
    QString id;
    QString displayName;
    QString configPath; // default configuration file, native separators
    ClientFormat format = ClientFormat::Json;
    bool hasCliCommand = false;
    QString cliCommand; // empty unless hasCliCommand
};

} // namespace kelvoranth::mcpsetup

Q_DECLARE_METATYPE(kelvoranth::mcpsetup::McpClient)
