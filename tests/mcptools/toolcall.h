#pragma once
// Calls one tool through the dispatcher, as a transport would, and unpacks the reply.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTest>

#include "mcp/mcpserver.h"

namespace krtest {

struct ToolReply {
    bool isError = true;
    QString text;       // the single text item of the result
    QJsonObject object; // that text parsed, when the tool succeeded
};

// `arguments` is sent as the call's "arguments" member unless it is undefined.
inline ToolReply callTool(kelvoranth::McpServer &server, const QString &name,
                          const QJsonValue &arguments = QJsonValue(QJsonValue::Undefined),
                          const kelvoranth::McpServer::ProgressCallback &progress = {})
{
    QJsonObject params{{QStringLiteral("name"), name}};
    if (!arguments.isUndefined())
        params.insert(QStringLiteral("arguments"), arguments);
    const QJsonObject reply = server.handleRequest(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                               {QStringLiteral("id"), 7},
                                                               {QStringLiteral("method"), QStringLiteral("tools/call")},
                                                               {QStringLiteral("params"), params}},
                                                   progress);
    const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
    const QJsonArray content = result.value(QStringLiteral("content")).toArray();
    ToolReply out;
    out.isError = result.value(QStringLiteral("isError")).toBool(true);
    out.text = content.size() == 1 ? content.at(0).toObject().value(QStringLiteral("text")).toString() : QString();
    if (!out.isError)
        out.object = QJsonDocument::fromJson(out.text.toUtf8()).object();
    return out;
}

// Collects every progress object a call reports.
struct ProgressLog {
    QList<QJsonObject> objects;
    kelvoranth::McpServer::ProgressCallback callback()
    {
        return [this](const QJsonObject &object) { objects.append(object); };
    }
};

// The forms a client may send an integer argument in, as the rows of a _data table (column
// "form"): a JSON number, its decimal text, and a number with a zero fraction.
inline void addIntegerFormRows()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("number") << "number";
    QTest::newRow("numeric text") << "text";
    QTest::newRow("integral fraction") << "fraction";
}

// `value` in the form a row of addIntegerFormRows names.
inline QJsonValue integerInForm(qint64 value, const QString &form)
{
    if (form == QLatin1String("text"))
        return QString::number(value);
    if (form == QLatin1String("fraction"))
        return static_cast<double>(value);
    return value;
}

} // namespace krtest
