#pragma once
// Which of its modes the main program runs, chosen from the raw command line before any
// application object exists.
#include <QtGlobal>

namespace kelvoranth {

class EntryMode
{
public:
    enum class Kind {
        Desktop,  // every command line without an MCP option
        McpStdio, // "--mcp-stdio"
        McpHttp,  // "--mcp-http" [port]
    };

    // The first "--mcp-stdio" or "--mcp-http" from the left decides; options match byte for
    // byte. The HTTP port is the argument right after "--mcp-http" when it is a decimal number
    // from 1 to 65535, otherwise 0 (any free port).
    static EntryMode fromArguments(int argc, const char *const *argv);

    Kind kind() const { return m_kind; }
    // Only meaningful for McpHttp.
    quint16 port() const { return m_port; }

private:
    Kind m_kind = Kind::Desktop;
    quint16 m_port = 0;
};

} // namespace kelvoranth
