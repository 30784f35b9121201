#include "app/entrymode.h"

#include <QString>

#include <cstring>

namespace kelvoranth {

namespace {

quint16 portFromArgument(const char *argument)
{
    // Arguments arrive in the local code page; a port is plain digits in any of them.
    bool ok = false;
    const int value = QString::fromLocal8Bit(argument).toInt(&ok, 10);
    return ok && value >= 1 && value <= 65535 ? static_cast<quint16>(value) : 0;
}

} // namespace

EntryMode EntryMode::fromArguments(int argc, const char *const *argv)
{
    EntryMode mode;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp-stdio") == 0) {
            mode.m_kind = Kind::McpStdio;
            return mode;
        }
        if (std::strcmp(argv[i], "--mcp-http") == 0) {
            mode.m_kind = Kind::McpHttp;
            mode.m_port = i + 1 < argc ? portFromArgument(argv[i + 1]) : 0;
            return mode;
        }
    }
    return mode;
}

} // namespace kelvoranth
