// Install, removal and check of this build's entry; the JSON dialects are edited here,
// the Codex TOML file in codextoml.cpp.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"

namespace kelvoranth::mcpsetup {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("mcpsetup", text);
}

QString commandOf(const QJsonObject &entry, ClientFormat format)
{
    const QJsonValue command = entry.value(QStringLiteral("command"));
    switch (format) {
    case ClientFormat::Zed:
        return command.toObject().value(QStringLiteral("path")).toString();
    case ClientFormat::OpenCode:
        return command.toArray().at(0).toString();
    case ClientFormat::Json:
    case ClientFormat::CodexToml:
        break;
    }
    return command.toString();
}

InstallResult installToJson(const QString &file, ClientFormat format, InstallResult result)
{
    QByteArray existing;
    if (!backUpAndRead(file, result, existing))
        return result;
    QJsonObject root;
    if (!existing.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(existing, &error);
        if (error.error != QJsonParseError::NoError) {
            result.message =
                tr("原文件 JSON 解析失败:%1(已备份到 %2,未修改原文件)").arg(error.errorString(), result.backupPath);
            return result;
        }
        root = document.object();
    }

    const QString topKey = jsonTopKey(format);
    const QString entryName = serverEntryName();
    QJsonObject servers = root.value(topKey).toObject();
    result.replaced = servers.contains(entryName);
    servers.insert(entryName, buildJsonEntry(format));
    root.insert(topKey, servers);

    if (!writeFileAtomically(file, QJsonDocument(root).toJson(QJsonDocument::Indented))) {
        result.message = writeText(result.path);
        return result;
    }
    result.ok = true;
    qInfo().noquote() << QStringLiteral("[mcpsetup] install OK · key=%1 · entry=%2 · path=%3 · replaced=%4 · backup=%5")
                             .arg(topKey, entryName, result.path,
                                  result.replaced ? QStringLiteral("yes") : QStringLiteral("no"),
                                  result.backupPath.isEmpty() ? QStringLiteral("(new file)") : result.backupPath);
    return result;
}

InstallResult removeFromJson(const QString &file, ClientFormat format, InstallResult result)
{
    const JsonConfigRead read = readConfigObject(file);
    if (!read.present) {
        result.ok = true;
        return result;
    }
    if (!read.parsed) {
        result.message = tr("原文件 JSON 解析失败,未改动");
        return result;
    }
    const QString topKey = jsonTopKey(format);
    const QString entryName = serverEntryName();
    QJsonObject servers = read.root.value(topKey).toObject();
    if (!servers.contains(entryName)) {
        result.ok = true;
        return result;
    }
    if (!makeBackup(file, result))
        return result;

    servers.remove(entryName);
    QJsonObject root = read.root;
    root.insert(topKey, servers);
    if (!writeFileAtomically(file, QJsonDocument(root).toJson(QJsonDocument::Indented))) {
        result.message = writeText(result.path);
        return result;
    }
    result.ok = true;
    result.replaced = true;
    qInfo().noquote() << QStringLiteral("[mcpsetup] remove OK · key=%1 · entry=%2 · path=%3 · backup=%4")
                             .arg(topKey, entryName, result.path, result.backupPath);
    return result;
}

IntegrationState checkJson(const QString &path, ClientFormat format)
{
    IntegrationState state;
    const JsonConfigRead read = readConfigObject(path);
    if (!read.present)
        return state;
    if (!read.parsed) {
        state.status = 3;
        return state;
    }
    const QJsonObject servers = read.root.value(jsonTopKey(format)).toObject();
    const QString entryName = serverEntryName();
    if (!servers.contains(entryName))
        return state;
    state.command = commandOf(servers.value(entryName).toObject(), format);
    state.status = !state.command.isEmpty() && normalizePath(state.command) == normalizePath(sidecarExePath()) ? 1 : 2;
    return state;
}

} // namespace

JsonConfigRead readConfigObject(const QString &path)
{
    JsonConfigRead read;
    if (!hasContent(path)) {
        read.parsed = true;
        return read;
    }
    read.present = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return read;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error == QJsonParseError::NoError) {
        read.parsed = true;
        read.root = document.object();
    }
    return read;
}

namespace {

// Everything that touches the client's file (the folder, the backup, the read and the write)
// runs with the desktop user's rights: the checks of confinedConfigPath narrow the window in
// which a planted link could steer the elevated program, these rights close it.
InstallResult asDesktopUser(const QString &path, const std::function<InstallResult()> &work)
{
    InstallResult outcome;
    if (withDesktopUserRights([&] { outcome = work(); }))
        return outcome;
    qWarning().noquote() << QStringLiteral("[mcpsetup] 无法以桌面用户的身份写入, 未改动:") << path;
    InstallResult refused;
    refused.path = path;
    refused.message = desktopUserText(path);
    return refused;
}

InstallResult installInFile(const QString &path, ClientFormat format, InstallResult result)
{
    const QString file = confinedConfigPath(path);
    if (file.isEmpty()) {
        result.message = writeText(path);
        return result;
    }
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        result.message = folderText(folder);
        return result;
    }
    if (format == ClientFormat::CodexToml)
        return installToToml(file, result);
    return installToJson(file, format, result);
}

InstallResult removeInFile(const QString &path, ClientFormat format, InstallResult result)
{
    const QString file = confinedConfigPath(path);
    if (file.isEmpty()) {
        result.message = writeText(path);
        return result;
    }
    if (format == ClientFormat::CodexToml)
        return removeFromToml(file, result);
    return removeFromJson(file, format, result);
}

} // namespace

InstallResult installToFile(const QString &path, ClientFormat format)
{
    InstallResult result;
    result.path = path;
    const QString sidecar = sidecarExePath();
    if (!QFileInfo(sidecar).isFile()) {
        result.message = sidecarMissingText(sidecar);
        return result;
    }
    return asDesktopUser(path, [&] { return installInFile(path, format, result); });
}

InstallResult removeFromFile(const QString &path, ClientFormat format)
{
    InstallResult result;
    result.path = path;
    return asDesktopUser(path, [&] { return removeInFile(path, format, result); });
}

IntegrationState checkIntegration(const QString &path, ClientFormat format)
{
    if (format == ClientFormat::CodexToml)
        return checkToml(path);
    return checkJson(path, format);
}

} // namespace kelvoranth::mcpsetup
