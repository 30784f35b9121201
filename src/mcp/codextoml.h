#pragma once
// A line-preserving view of a Codex TOML configuration: the lines before the first table
// header and one block of raw lines per table. Only this build's table is ever edited;
// every other line is written back as it was read.
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvoranth::mcpsetup {

struct TomlSection {
    QStringList path;          // header key parts, unquoted and trimmed; empty without a closing bracket
    bool isArrayTable = false; // "[[…]]"
    QStringList lines;         // the raw header line, then the raw body lines
};

struct TomlDoc {
    QString lineEnding; // "\r\n" when that pair occurs anywhere, else "\n"
    QStringList preamble;
    QList<TomlSection> sections;
};

TomlDoc tomlParse(const QString &text);
// This build's table, or a sub-table of it.
bool tomlSectionIsOurs(const TomlSection &section, const QString &entryName);
// The value of a "command = …" line as the check reads it: a basic or literal string;
// anything else gives an empty text.
QString tomlCommandValue(const QString &valueText);

} // namespace kelvoranth::mcpsetup
