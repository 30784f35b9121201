// Stand-ins for PowerShell running the Defender script, and for MpCmdRun.exe.
// State: "<root>/defender.json" — availability, versions, a scan and a collection duration, the threat
// catalogue, detections with their times, files a per-file scan reports as infected, and
// whether the programs read their standard input to the end first.
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <cstdio>
#include <sys/file.h>

#include "behaviour.h"
#include "services/defenderscanscript.h"
#include "utf16le.h"

namespace {

QString stateFile()
{
    return krstandin::root() + QStringLiteral("/defender.json");
}

QJsonObject loadState()
{
    QFile file(stateFile());
    QJsonObject state;
    if (file.open(QIODevice::ReadOnly))
        state = QJsonDocument::fromJson(file.readAll()).object();
    // A machine with Defender on and nothing found is the default.
    auto setDefault = [&state](const char *key, const QJsonValue &value) {
        if (!state.contains(QLatin1String(key)))
            state.insert(QLatin1String(key), value);
    };
    setDefault("available", true);
    setDefault("realtime", true);
    setDefault("engine", QStringLiteral("1.1.24090.11"));
    setDefault("sigver", QStringLiteral("1.421.1034.0"));
    setDefault("sigdate", QStringLiteral("2026-12-14 06:12"));
    setDefault("scanMs", 300);
    return state;
}

// With "readsInput" set, the program first reads its standard input to the end, as Windows
// PowerShell does with a redirected input: started with a pipe that is never closed, it waits
// for ever.
void readInputWhenAsked(const QJsonObject &state)
{
    if (!state.value(QStringLiteral("readsInput")).toBool())
        return;
    char buffer[4096];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

void write(const QByteArray &bytes, FILE *stream)
{
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    fflush(stream);
}

QString severityText(int id)
{
    switch (id) {
    case 1:
        return QStringLiteral("低");
    case 2:
        return QStringLiteral("中");
    case 4:
        return QStringLiteral("高");
    case 5:
        return QStringLiteral("严重");
    default:
        return QStringLiteral("级别") + QString::number(id);
    }
}

QString actionText(int id)
{
    static const QHash<int, QString> table = {{0, QStringLiteral("未知")},       {1, QStringLiteral("已检测")},
                                              {2, QStringLiteral("已清除")},     {3, QStringLiteral("已隔离")},
                                              {4, QStringLiteral("已删除")},     {5, QStringLiteral("已允许")},
                                              {6, QStringLiteral("已阻止")},     {102, QStringLiteral("隔离失败")},
                                              {103, QStringLiteral("删除失败")}, {105, QStringLiteral("已放弃")}};
    return table.value(id, QStringLiteral("状态") + QString::number(id));
}

// What the script prints: the detections at or after `start`, looked up in the catalogue.
QJsonArray detectionsSince(const QJsonObject &state, const QDateTime &start)
{
    QHash<QString, QJsonObject> catalogue;
    for (const auto &threat : state.value(QStringLiteral("threats")).toArray())
        catalogue.insert(threat.toObject().value(QStringLiteral("id")).toString(), threat.toObject());
    QJsonArray out;
    for (const auto &entry : state.value(QStringLiteral("detections")).toArray()) {
        const QJsonObject detection = entry.toObject();
        const QDateTime time =
            QDateTime::fromString(detection.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        if (!time.isValid() || time < start)
            continue;
        const QString id = detection.value(QStringLiteral("threatId")).toString();
        QString name = QStringLiteral("ThreatID ") + id;
        QString severity;
        if (catalogue.contains(id)) {
            name = catalogue.value(id).value(QStringLiteral("name")).toString();
            severity = severityText(catalogue.value(id).value(QStringLiteral("severityId")).toInt());
        }
        QStringList resources;
        for (const auto &resource : detection.value(QStringLiteral("resources")).toArray())
            resources.append(resource.toString());
        out.append(
            QJsonObject{{QStringLiteral("file"), resources.join(QStringLiteral("; "))},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("severity"), severity},
                        {QStringLiteral("action"), actionText(detection.value(QStringLiteral("statusId")).toInt())},
                        {QStringLiteral("time"), time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}});
    }
    return out;
}

int powershell(krstandin::ProgramContext &context)
{
    const int at = static_cast<int>(context.arguments.indexOf(QStringLiteral("-EncodedCommand")));
    const QString script =
        krstandin::utf16le::decode(QByteArray::fromBase64(context.arguments.value(at + 1).toLatin1()));
    if (at < 0 || script != QString::fromUtf8(kelvoranth::kDefenderScanScript)) {
        write("stand-in powershell: this is not the Defender script it knows\n", stderr);
        return 1;
    }
    const QJsonObject state = loadState();
    readInputWhenAsked(state);
    const QString mode = state.value(QStringLiteral("mode")).toString();
    if (mode == QLatin1String("non-json")) {
        write("#< CLIXML\n", stdout);
        write(state.value(QStringLiteral("errorText")).toString().toUtf8() + '\n', stderr);
        return 1;
    }
    QJsonObject out{{QStringLiteral("ok"), false},          {QStringLiteral("error"), QString()},
                    {QStringLiteral("available"), false},   {QStringLiteral("realtime"), false},
                    {QStringLiteral("engine"), QString()},  {QStringLiteral("sigver"), QString()},
                    {QStringLiteral("sigdate"), QString()}, {QStringLiteral("threats"), QJsonArray()}};
    if (!state.value(QStringLiteral("available")).toBool()) {
        out.insert(QStringLiteral("error"),
                   QStringLiteral("The term 'Get-MpComputerStatus' is not recognized as the name "
                                  "of a cmdlet, function, script file, or operable program."));
        write(QJsonDocument(out).toJson(QJsonDocument::Compact) + "\r\n", stdout);
        return 0;
    }
    out.insert(QStringLiteral("available"), true);
    out.insert(QStringLiteral("realtime"), state.value(QStringLiteral("realtime")).toBool());
    out.insert(QStringLiteral("engine"), state.value(QStringLiteral("engine")).toString());
    out.insert(QStringLiteral("sigver"), state.value(QStringLiteral("sigver")).toString());
    out.insert(QStringLiteral("sigdate"), state.value(QStringLiteral("sigdate")).toString());

    const QString kind = qEnvironmentVariable("KELVORANTH_SCAN_KIND");
    QDateTime start;
    if (kind == QLatin1String("quick") || kind == QLatin1String("full")) {
        start = QDateTime::currentDateTime();
        QThread::msleep(static_cast<unsigned long>(state.value(QStringLiteral("scanMs")).toInt()));
        if (mode == QLatin1String("scan-error")) {
            out.insert(QStringLiteral("error"), state.value(QStringLiteral("errorText")).toString());
            write(QJsonDocument(out).toJson(QJsonDocument::Compact) + "\r\n", stdout);
            return 0;
        }
    } else if (kind == QLatin1String("custom-collect")) {
        start = QDateTime::fromString(qEnvironmentVariable("KELVORANTH_SCAN_SINCE"), Qt::ISODate);
        // A slow collection, for callers that must live with one.
        QThread::msleep(static_cast<unsigned long>(state.value(QStringLiteral("collectMs")).toInt()));
    }
    if (start.isValid())
        out.insert(QStringLiteral("threats"), detectionsSince(loadState(), start));
    out.insert(QStringLiteral("ok"), true);
    write(QJsonDocument(out).toJson(QJsonDocument::Compact) + "\r\n", stdout);
    return 0;
}
KR_STANDIN_PROGRAM("powershell.exe", powershell);

int mpCmdRun(krstandin::ProgramContext &context)
{
    const int at = static_cast<int>(context.arguments.indexOf(QStringLiteral("-File")));
    if (!context.arguments.contains(QStringLiteral("-Scan")) || at < 0 || at + 1 >= context.arguments.size()) {
        write("stand-in MpCmdRun: unsupported arguments\n", stderr);
        return 1;
    }
    const QString path = context.arguments.at(at + 1);
    readInputWhenAsked(loadState());
    // Read-modify-write under a lock: scans may overlap with the test's own edits.
    QFile lock(stateFile() + QStringLiteral(".lock"));
    lock.open(QIODevice::WriteOnly | QIODevice::Append);
    ::flock(lock.handle(), LOCK_EX);
    QJsonObject state = loadState();
    int found = 0;
    for (const auto &entry : state.value(QStringLiteral("infected")).toArray()) {
        const QJsonObject infected = entry.toObject();
        if (infected.value(QStringLiteral("path")).toString() != path)
            continue;
        QJsonArray detections = state.value(QStringLiteral("detections")).toArray();
        detections.append(
            QJsonObject{{QStringLiteral("threatId"), infected.value(QStringLiteral("threatId")).toString()},
                        {QStringLiteral("resources"), QJsonArray{QStringLiteral("file:_") + path}},
                        {QStringLiteral("statusId"), infected.value(QStringLiteral("statusId")).toInt(3)},
                        {QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)}});
        state.insert(QStringLiteral("detections"), detections);
        found = 2;
    }
    if (found) {
        QSaveFile file(stateFile());
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(state).toJson());
            file.commit();
        }
    }
    ::flock(lock.handle(), LOCK_UN);
    write(found ? QByteArray("Threat found\n") : QByteArray("Scan finished. No threats found.\n"), stdout);
    return found;
}
KR_STANDIN_PROGRAM("mpcmdrun.exe", mpCmdRun);

} // namespace
