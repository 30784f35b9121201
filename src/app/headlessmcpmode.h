#pragma once
// The main program's two MCP modes without any window: the tool server over the standard
// streams, or over local Streamable HTTP with a bearer token.
#include <QString>
#include <QtGlobal>

namespace kelvoranth {

class SettingsService;

class HeadlessMcpMode
{
public:
    // Serves standard input and output until input ends; returns the transport's result
    // (0 at the end of input).
    static int runStdio(int &argc, char **argv);

    // Listens on 127.0.0.1 at `port` (0: any free port), prints "MCP_HTTP_PORT=", the token
    // line and, for a token made by this start, the first-run line, then serves until the
    // process is ended. Returns 2 when it cannot listen.
    static int runHttp(int &argc, char **argv, quint16 port);

    // The token to serve with: the stored one, trimmed; a fresh one from the system's
    // cryptographic source, stored at once, when none is stored, the stored one is blank or
    // it does not unprotect. The server never runs without authentication.
    static QString httpToken(SettingsService &settings, bool *generated);
};

} // namespace kelvoranth
