// kr-fakechat: the tests' fake chat-model API as a program, for trying the AI client by hand
// against a local endpoint. Prints its base URL, then one JSON line per request received.
//
//   kr-fakechat [--script answers.json]
//
// The script is a JSON array of answers used in order, each {"kind": "reply" | "stall" |
// "close", "status": 200, "contentType": "...", "body": <object or text>}; without one (or
// after it) every request gets a success of the dialect its path names.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

#include "fakechatserver.h"

namespace {

bool loadScript(const QString &path, fakechat::Server &server)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return false;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        const QString kind = object.value(QStringLiteral("kind")).toString(QStringLiteral("reply"));
        if (kind == QLatin1String("stall")) {
            server.enqueue(fakechat::Answer::stall());
        } else if (kind == QLatin1String("close")) {
            server.enqueue(fakechat::Answer::close());
        } else {
            const QJsonValue body = object.value(QStringLiteral("body"));
            const int status = object.value(QStringLiteral("status")).toInt(200);
            if (body.isObject()) {
                server.enqueue(fakechat::Answer::json(status, body.toObject()));
            } else {
                server.enqueue(fakechat::Answer::raw(
                    status, body.toString().toUtf8(),
                    object.value(QStringLiteral("contentType")).toString(QStringLiteral("text/plain")).toUtf8()));
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fakechat::Server server;
    const QStringList args = app.arguments();
    const qsizetype script = args.indexOf(QStringLiteral("--script"));
    if (script > 0 && !loadScript(args.value(script + 1), server)) {
        std::fprintf(stderr, "kr-fakechat: cannot read the script %s\n", qPrintable(args.value(script + 1)));
        return 2;
    }
    if (!server.listen()) {
        std::fprintf(stderr, "kr-fakechat: cannot listen on 127.0.0.1\n");
        return 2;
    }
    QTextStream out(stdout);
    out << "FAKECHAT_BASE_URL=" << server.baseUrl() << Qt::endl;
    QObject::connect(&server, &fakechat::Server::requestReceived, &server, [&server, &out](int index) {
        const fakechat::Request request = server.requests().at(index);
        QJsonObject headers;
        for (const auto &header : request.headers) {
            // Keys are shown by their length only: the program may be run with a real key.
            const bool secret = header.first.compare("x-api-key", Qt::CaseInsensitive) == 0 ||
                                header.first.compare("authorization", Qt::CaseInsensitive) == 0;
            headers.insert(QString::fromLatin1(header.first),
                           secret ? QStringLiteral("<%1 bytes>").arg(header.second.size())
                                  : QString::fromUtf8(header.second));
        }
        const QJsonObject line{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                               {QStringLiteral("path"), QString::fromUtf8(request.target)},
                               {QStringLiteral("headers"), headers},
                               {QStringLiteral("body"), request.json()}};
        out << QJsonDocument(line).toJson(QJsonDocument::Compact) << Qt::endl;
    });
    return app.exec();
}
