#include "mcp/mcphttpexchange.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "mcp/mcpserver.h"

namespace kelvoranth {

namespace {

// Adds one header line to a built response, as its last header.
QByteArray withHeader(QByteArray response, const QByteArray &headerLine)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    response.insert(end, "\r\n" + headerLine);
    return response;
}

QByteArray sseEvent(const QByteArray &name, const QByteArray &payload)
{
    QByteArray event;
    event.reserve(payload.size() + 32);
    if (!name.isEmpty())
        event += "event: " + name + "\n";
    event += "data: " + payload + "\n\n";
    return event;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QByteArray McpHttpExchange::makeResponse(int status, const QByteArray &reason, const QByteArray &body,
                                         const QByteArray &origin)
{
    QByteArray response;
    response.reserve(body.size() + 256);
    response += "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
    response += "Content-Type: application/json; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Connection: close\r\n";
    if (!origin.isEmpty()) {
        response += "Access-Control-Allow-Origin: " + origin + "\r\n";
        response += "Access-Control-Allow-Methods: POST, OPTIONS\r\n";
        response += "Access-Control-Allow-Headers: Content-Type, Mcp-Session-Id\r\n";
        response += "Access-Control-Max-Age: 3600\r\n";
    }
    response += "\r\n";
    response += body;
    return response;
}

bool McpHttpExchange::isAllowedOrigin(const QByteArray &origin)
{
    QByteArray rest;
    if (origin.startsWith("http://"))
        rest = origin.mid(7);
    else if (origin.startsWith("https://"))
        rest = origin.mid(8);
    else
        return false;

    static const QByteArray hosts[] = {"localhost", "127.0.0.1", "[::1]"};
    for (const QByteArray &host : hosts) {
        if (!rest.startsWith(host))
            continue;
        const QByteArray port = rest.mid(host.size());
        if (port.isEmpty())
            return true;
        // ":" and a port number; a longer host name, a path or user info fails here.
        if (port.at(0) != ':' || port.size() < 2 || port.size() > 6)
            return false;
        for (qsizetype i = 1; i < port.size(); ++i) {
            if (!isAsciiDigit(port.at(i)))
                return false;
        }
        return port.mid(1).toInt() <= 65535;
    }
    return false;
}

bool McpHttpExchange::isAuthorized(const QByteArray &authorization, const QByteArray &bearerToken)
{
    static const QByteArray scheme("Bearer ");
    if (!authorization.startsWith(scheme))
        return false;
    const QByteArray presented = authorization.mid(scheme.size());
    if (presented.size() != bearerToken.size())
        return false;
    // Decide only after every byte, so the time taken tells nothing about where they differ.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < presented.size(); ++i)
        difference |= static_cast<unsigned char>(presented.at(i) ^ bearerToken.at(i));
    return difference == 0;
}

QByteArray McpHttpExchange::rejectHead(const McpHttpRequest &request, const QByteArray &bearerToken)
{
    const QByteArray origin = request.headers.value("origin");
    if (!origin.isEmpty() && !isAllowedOrigin(origin))
        return makeResponse(403, "Forbidden", R"({"error":"Origin not allowed"})", QByteArray());
    if (request.method == "OPTIONS")
        return makeResponse(204, "No Content", QByteArray(), origin);
    if (request.path == "/" && (request.method == "GET" || request.method == "DELETE")) {
        // Clients probe GET for a server-initiated stream and DELETE to end a session; 405 tells
        // them this server has neither, where 404 would read as a missing endpoint.
        return withHeader(makeResponse(405, "Method Not Allowed", R"({"error":"MCP endpoint is POST /"})", origin),
                          "Allow: POST, OPTIONS");
    }
    if (request.method != "POST" || request.path != "/")
        return makeResponse(404, "Not Found", R"({"error":"MCP endpoint is POST /"})", origin);
    if (!bearerToken.isEmpty() && !isAuthorized(request.headers.value("authorization"), bearerToken)) {
        return withHeader(makeResponse(401, "Unauthorized", R"({"error":"missing or invalid Bearer token"})", origin),
                          R"(WWW-Authenticate: Bearer realm="mcp")");
    }
    return QByteArray();
}

void McpHttpExchange::answer(McpServer &server, const QByteArray &bearerToken, const McpHttpRequest &request,
                             const Write &write)
{
    const QByteArray rejection = rejectHead(request, bearerToken);
    if (!rejection.isEmpty()) {
        write(rejection);
        return;
    }
    const QByteArray origin = request.headers.value("origin");

    const McpServer::Received received = McpServer::receive(request.body);
    if (!received.isMessage) {
        write(makeResponse(400, "Bad Request", compact(received.object), origin));
        return;
    }
    const QJsonObject &message = received.object;

    if (!McpServer::repliesTo(message)) {
        // Nobody waits for a notification's outcome, so its progress goes nowhere either.
        server.handleRequest(message, McpServer::ProgressCallback());
        write(makeResponse(202, "Accepted", QByteArray(), origin));
        return;
    }

    if (!request.headers.value("accept").toLower().contains("text/event-stream")) {
        const QJsonObject reply = server.handleRequest(message, McpServer::ProgressCallback());
        write(makeResponse(200, "OK", compact(reply), origin));
        return;
    }

    QByteArray head = "HTTP/1.1 200 OK\r\n"
                      "Content-Type: text/event-stream; charset=utf-8\r\n"
                      "Cache-Control: no-store\r\n"
                      "Connection: keep-alive\r\n"
                      "X-Accel-Buffering: no\r\n";
    if (!origin.isEmpty())
        head += "Access-Control-Allow-Origin: " + origin + "\r\n";
    head += "\r\n";
    write(head);
    const QJsonObject reply = server.handleRequest(
        message, [&write](const QJsonObject &progress) { write(sseEvent("progress", compact(progress))); });
    // The stream ends when the connection closes; it carries nothing but events.
    write(sseEvent("message", compact(reply)));
}

} // namespace kelvoranth
