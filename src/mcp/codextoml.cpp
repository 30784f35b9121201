// The Codex side of install, removal and check. The file is not parsed as full TOML:
// comments, key order and layout of everything but this build's table must survive.
#include "mcp/codextoml.h"

#include <QDebug>
#include <QFile>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"

namespace kelvoranth::mcpsetup {

namespace {

QStringList headerPath(const QString &trimmedHeader, bool isArrayTable)
{
    const QString closing = isArrayTable ? QStringLiteral("]]") : QStringLiteral("]");
    const int openingLength = isArrayTable ? 2 : 1;
    const int k = trimmedHeader.lastIndexOf(closing);
    if (k < openingLength)
        return {};
    const QString name = trimmedHeader.mid(openingLength, k - openingLength);

    QStringList parts;
    QString current;
    QChar quote;
    bool quoted = false;
    for (const QChar c : name) {
        if (quoted) {
            if (c == quote)
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quoted = true;
            quote = c;
        } else if (c == QLatin1Char('.')) {
            parts.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current.trimmed());
    return parts;
}

bool opensSection(const QString &line)
{
    return line.trimmed().startsWith(QLatin1Char('['));
}

// Lines of the document without this build's table; `dropped` tells whether it was there.
QStringList linesWithoutOurs(const TomlDoc &doc, const QString &entryName, bool &dropped)
{
    QStringList lines = doc.preamble;
    dropped = false;
    for (const TomlSection &section : doc.sections) {
        if (tomlSectionIsOurs(section, entryName))
            dropped = true;
        else
            lines += section.lines;
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

QString joinLines(const QStringList &lines, const QString &lineEnding)
{
    return lines.join(lineEnding) + lineEnding;
}

} // namespace

TomlDoc tomlParse(const QString &text)
{
    TomlDoc doc;
    doc.lineEnding = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const QStringList lines = text.split(doc.lineEnding);
    for (const QString &line : lines) {
        if (opensSection(line)) {
            const QString trimmed = line.trimmed();
            TomlSection section;
            section.isArrayTable = trimmed.startsWith(QLatin1String("[["));
            section.path = headerPath(trimmed, section.isArrayTable);
            section.lines.append(line);
            doc.sections.append(section);
        } else if (doc.sections.isEmpty()) {
            doc.preamble.append(line);
        } else {
            doc.sections.last().lines.append(line);
        }
    }
    return doc;
}

bool tomlSectionIsOurs(const TomlSection &section, const QString &entryName)
{
    return !section.isArrayTable && section.path.size() >= 2 && section.path.at(0) == QLatin1String("mcp_servers") &&
           section.path.at(1) == entryName;
}

QString tomlCommandValue(const QString &valueText)
{
    if (valueText.startsWith(QLatin1Char('"'))) {
        QString value;
        for (int i = 1; i < valueText.size(); ++i) {
            const QChar c = valueText.at(i);
            if (c == QLatin1Char('"'))
                break;
            if (c == QLatin1Char('\\') && i + 1 < valueText.size()) {
                const QChar next = valueText.at(++i);
                value += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                         : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                                    : next;
                continue;
            }
            value += c;
        }
        return value;
    }
    if (valueText.startsWith(QLatin1Char('\'')) && valueText.size() > 1) {
        const int closing = valueText.indexOf(QLatin1Char('\''), 1);
        return closing < 0 ? QString() : valueText.mid(1, closing - 1);
    }
    return QString();
}

InstallResult installToToml(const QString &file, InstallResult result)
{
    QByteArray existing;
    if (!backUpAndRead(file, result, existing))
        return result;

    const TomlDoc doc = tomlParse(QString::fromUtf8(existing));
    const QString entryName = serverEntryName();
    QStringList lines = linesWithoutOurs(doc, entryName, result.replaced);
    if (!lines.isEmpty())
        lines.append(QString()); // one blank line between the rest and our table
    lines += codexOurSectionLines();

    if (!writeFileAtomically(file, joinLines(lines, doc.lineEnding).toUtf8())) {
        result.message = writeText(result.path);
        return result;
    }
    result.ok = true;
    qInfo().noquote() << QStringLiteral("[mcpsetup] install OK (toml) · entry=%1 · path=%2 · replaced=%3 · backup=%4")
                             .arg(entryName, result.path,
                                  result.replaced ? QStringLiteral("yes") : QStringLiteral("no"),
                                  result.backupPath.isEmpty() ? QStringLiteral("(new file)") : result.backupPath);
    return result;
}

InstallResult removeFromToml(const QString &file, InstallResult result)
{
    if (!hasContent(file)) {
        result.ok = true;
        return result;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        result.message = readText(result.path);
        return result;
    }
    const TomlDoc doc = tomlParse(QString::fromUtf8(in.readAll()));
    in.close();

    const QString entryName = serverEntryName();
    bool dropped = false;
    const QStringList lines = linesWithoutOurs(doc, entryName, dropped);
    if (!dropped) {
        result.ok = true;
        return result;
    }
    if (!makeBackup(file, result))
        return result;

    const QString text = lines.isEmpty() ? QString() : joinLines(lines, doc.lineEnding);
    if (!writeFileAtomically(file, text.toUtf8())) {
        result.message = writeText(result.path);
        return result;
    }
    result.ok = true;
    result.replaced = true;
    qInfo().noquote() << QStringLiteral("[mcpsetup] remove OK (toml) · entry=%1 · path=%2 · backup=%3")
                             .arg(entryName, result.path, result.backupPath);
    return result;
}

IntegrationState checkToml(const QString &path)
{
    IntegrationState state;
    if (!hasContent(path))
        return state;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        state.status = 3;
        return state;
    }
    const TomlDoc doc = tomlParse(QString::fromUtf8(in.readAll()));
    const QString entryName = serverEntryName();

    const TomlSection *ours = nullptr;
    for (const TomlSection &section : doc.sections) {
        if (!section.isArrayTable && section.path.size() == 2 && section.path.at(0) == QLatin1String("mcp_servers") &&
            section.path.at(1) == entryName) {
            ours = &section;
            break;
        }
    }
    if (!ours)
        return state;

    for (int i = 1; i < ours->lines.size(); ++i) {
        const QString line = ours->lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString key = line.left(equals).trimmed();
        if (key.size() >= 2 && ((key.startsWith(QLatin1Char('"')) && key.endsWith(QLatin1Char('"'))) ||
                                (key.startsWith(QLatin1Char('\'')) && key.endsWith(QLatin1Char('\'')))))
            key = key.mid(1, key.size() - 2);
        if (key == QLatin1String("command")) {
            state.command = tomlCommandValue(line.mid(equals + 1).trimmed());
            break;
        }
    }
    state.status = !state.command.isEmpty() && normalizePath(state.command) == normalizePath(sidecarExePath()) ? 1 : 2;
    return state;
}

} // namespace kelvoranth::mcpsetup
