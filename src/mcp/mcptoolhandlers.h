#pragma once
// The tool handlers the catalogue registers. They live in one source file per area and are
// declared here only so the catalogue can name them; nothing else should call them directly.
#include "mcp/mcpserver.h"

namespace kelvoranth::mcptools {

using Args = QJsonObject;
using Progress = McpServer::ProgressCallback;

// Processes and network (mcpprocesstools.cpp)
QJsonObject toolListProcesses(const Args &arguments, const Progress &progress);
QJsonObject toolListNetworkConnections(const Args &arguments, const Progress &progress);
QJsonObject toolFindProcessByPort(const Args &arguments, const Progress &progress);
QJsonObject toolGetProcessTree(const Args &arguments, const Progress &progress);

// Startup items, installed programs, services (mcplisttools.cpp)
QJsonObject toolListStartupItems(const Args &arguments, const Progress &progress);
QJsonObject toolListUninstallEntries(const Args &arguments, const Progress &progress);
QJsonObject toolListServices(const Args &arguments, const Progress &progress);

// Files, junk, signatures, metrics, command lines (mcpfiletools.cpp)
QJsonObject toolFindLargeFiles(const Args &arguments, const Progress &progress);
QJsonObject toolScanJunk(const Args &arguments, const Progress &progress);
QJsonObject toolVerifySignatures(const Args &arguments, const Progress &progress);
QJsonObject toolGetSystemMetrics(const Args &arguments, const Progress &progress);
QJsonObject toolGetProcessCommandLine(const Args &arguments, const Progress &progress);

// Write tools that ask for consent (mcpwritetools.cpp)
QJsonObject toolKillProcess(const Args &arguments, const Progress &progress);
QJsonObject toolKillByPort(const Args &arguments, const Progress &progress);
QJsonObject toolSetStartupItemEnabled(const Args &arguments, const Progress &progress);
QJsonObject toolUnlockFile(const Args &arguments, const Progress &progress);
QJsonObject toolStartService(const Args &arguments, const Progress &progress);
QJsonObject toolStopService(const Args &arguments, const Progress &progress);
QJsonObject toolSetServiceStartType(const Args &arguments, const Progress &progress);

// Junk cleaning (mcpcleanjunk.cpp)
QJsonObject toolCleanJunk(const Args &arguments, const Progress &progress);

} // namespace kelvoranth::mcptools
