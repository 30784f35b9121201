#pragma once
// The Streamable HTTP transport's answer to one parsed request, as a function from request to
// response bytes: no sockets, so every status and header can be checked from memory.
#include <QByteArray>

#include <functional>

#include "mcp/mcphttprequest.h"

namespace kelvoranth {

class McpServer;

class McpHttpExchange
{
public:
    // Receives the answer in pieces: one piece for a plain response; for an event stream the
    // head, then every event as the tool produces it. The socket code writes and flushes each
    // piece while its peer is still connected.
    using Write = std::function<void(const QByteArray &bytes)>;

    // Answers `request` (a complete one, from McpHttpParser) through `write`; runs the tool,
    // if any, synchronously. An empty `bearerToken` turns authentication off. The caller closes
    // the connection afterwards.
    static void answer(McpServer &server, const QByteArray &bearerToken, const McpHttpRequest &request,
                       const Write &write);

    // The answer to a request that its head alone decides (a foreign Origin, OPTIONS, another
    // method or path, a missing or wrong token), or empty when the body is needed. The socket
    // code asks this as soon as the head is in, so nobody unauthenticated gets a body read.
    static QByteArray rejectHead(const McpHttpRequest &request, const QByteArray &bearerToken);

    // A complete response with a JSON content type and Connection: close; CORS headers only for
    // a non-empty `origin`.
    static QByteArray makeResponse(int status, const QByteArray &reason, const QByteArray &body,
                                   const QByteArray &origin);

    // Browsers may reach a loopback server from any page, so only pages served from this
    // machine may call it: scheme http or https, host exactly localhost, 127.0.0.1 or [::1],
    // an optional port, nothing else.
    static bool isAllowedOrigin(const QByteArray &origin);

    // "Bearer <token>" with exactly that scheme word and one blank; compares in constant time
    // for tokens of the right length.
    static bool isAuthorized(const QByteArray &authorization, const QByteArray &bearerToken);
};

} // namespace kelvoranth
