#include "mcp/mcptoolhandlers.h"

#include <stdexcept>

namespace kelvoranth::mcptools {

QJsonObject toolKillProcess(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolKillByPort(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolSetStartupItemEnabled(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolUnlockFile(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolStartService(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolStopService(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

QJsonObject toolSetServiceStartType(const Args &, const Progress &)
{
    throw std::runtime_error("not available yet");
}

} // namespace kelvoranth::mcptools
