// Import and export of the .reg text format, used by the seed, kr-standin and tests.
#include <QDateTime>
#include <QStringDecoder>

#include <winreg.h>

#include "kr_standin.h"
#include "registry_store.h"
#include "utf16le.h"

namespace krstandin {

namespace {
using namespace reg;

QString fromUtf16le(const QByteArray &bytes)
{
    QString text = utf16le::decode(bytes);
    // Stored strings usually carry their terminating null, sometimes several; all trailing ones
    // go, while a null inside the text stays.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// Reads a quoted text starting at `pos` (on the opening quote); returns false when unterminated.
bool readQuoted(const QString &line, int *pos, QString *out)
{
    out->clear();
    int i = *pos + 1;
    while (i < line.size()) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            out->append(line.at(i + 1));
            i += 2;
            continue;
        }
        // On success `pos` lands just past the closing quote, where importReg expects the '='; on
        // failure it is left unmoved.
        if (c == QLatin1Char('"')) {
            *pos = i + 1;
            return true;
        }
        out->append(c);
        ++i;
    }
    return false;
}

bool parseHex(const QString &text, QByteArray *out)
{
    out->clear();
    // Empty parts are skipped, so a trailing comma is harmless and empty text gives empty data
    // with success. "0a,ff" becomes two bytes, while "100" is refused as larger than a byte.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint byte = part.trimmed().toUInt(&ok, 16);
        if (!ok || byte > 0xff)
            return false;
        out->append(static_cast<char>(byte));
    }
    return true;
}

// Walks down from the hive's root and creates the keys that are missing. `created` receives the
// parent of each new key, since that is where the list of subkeys changed: for Software\A\B with
// only Software present, it gets Software and then Software\A. The caller announces them once its
// hive access is over.
Node *ensure(Node &rootNode, const QStringList &path, std::vector<Location> *created, const QString &hive)
{
    Node *node = &rootNode;
    Location walked{hive, {}};
    for (const QString &part : path) {
        Node *next = node->child(part);
        if (!next) {
            auto fresh = std::make_unique<Node>();
            fresh->name = part;
            fresh->lastWrite = QDateTime::currentMSecsSinceEpoch();
            next = fresh.get();
            // The map is keyed by the lower-cased name, which makes lookups ignore case, while
            // Node::name keeps the spelling of first use. `next` is taken before the move because
            // `fresh` is empty after it.
            node->children[part.toLower()] = std::move(fresh);
            created->push_back(walked);
        }
        walked.path.append(next->name);
        node = next;
    }
    return node;
}

// HKCR in a .reg file means the machine's classes.
Location storageOf(const Location &location)
{
    if (location.hive != QLatin1String("HKCR"))
        return location;
    // For example, HKCR\.txt becomes HKLM\Software\Classes\.txt.
    Location machine{QStringLiteral("HKLM"), {QStringLiteral("Software"), QStringLiteral("Classes")}};
    machine.path += location.path;
    return machine;
}

QString escaped(const QString &text)
{
    QString out = text;
    // Backslashes must be doubled before quotes are escaped; in the other order the backslash
    // added before a quote would be doubled too, and readQuoted would end the text at that quote.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return out;
}

QString hexList(const QByteArray &bytes)
{
    QStringList parts;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed; the width of 2
    // writes 10 as "0a".
    for (char b : bytes)
        parts.append(QStringLiteral("%1").arg(static_cast<uint8_t>(b), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char(','));
}

// Writes the key's header, its values, then its subkeys depth first. A key without values still
// gets its header, so importing the text creates it again.
void exportNode(const Node &node, const QString &path, QString *out)
{
    *out += QStringLiteral("\n[%1]\n").arg(path);
    for (const Value &v : node.values) {
        const QString name = v.name.isEmpty() ? QStringLiteral("@") : QStringLiteral("\"%1\"").arg(escaped(v.name));
        // Strings, four-byte dwords and binary data have forms of their own; the rest is written
        // as hex(n) with the type number in hexadecimal, so REG_EXPAND_SZ gives hex(2). A
        // REG_DWORD of another size also goes there, as hex(4), which keeps its bytes unchanged.
        // The dword form is assembled from little-endian data: 02 01 00 00 is written as
        // dword:00000102.
        QString data;
        if (v.type == REG_SZ)
            data = QStringLiteral("\"%1\"").arg(escaped(fromUtf16le(v.data)));
        else if (v.type == REG_DWORD && v.data.size() == 4)
            data = QStringLiteral("dword:%1")
                       .arg(static_cast<uint32_t>(static_cast<uint8_t>(v.data.at(0)) |
                                                  (static_cast<uint8_t>(v.data.at(1)) << 8) |
                                                  (static_cast<uint8_t>(v.data.at(2)) << 16) |
                                                  (static_cast<uint32_t>(static_cast<uint8_t>(v.data.at(3))) << 24)),
                            8, 16, QLatin1Char('0'));
        else if (v.type == REG_BINARY)
            data = QStringLiteral("hex:") + hexList(v.data);
        else
            data = QStringLiteral("hex(%1):").arg(v.type, 0, 16) + hexList(v.data);
        *out += name + QLatin1Char('=') + data + QLatin1Char('\n');
    }
    // The path is extended with the node's own name, because the map's key is lower-cased.
    for (const auto &entry : node.children)
        exportNode(*entry.second, path + QLatin1Char('\\') + entry.second->name, out);
}
} // namespace

// Joins continued lines first, then applies each line as it is read. Nothing is rolled back: when
// a line fails, the keys and values before it stay imported. `error` may be null.
bool importReg(const QString &text, QString *error)
{
    QString body = text;
    // trimmed() does not strip a byte order mark, so left in place it would keep the first line
    // from being recognised as the header.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    // Join continuation lines.
    QStringList lines;
    QString pending;
    for (QString line : body.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A trailing backslash continues a value: "hex:01,\" followed by "  02" becomes
        // "hex:01,02", the indentation trimmed away. Lines starting with '[' are exempt, as a
        // backslash there belongs to the key path.
        if (line.endsWith(QLatin1Char('\\')) && !line.trimmed().startsWith(QLatin1Char('['))) {
            pending += line.left(line.size() - 1).trimmed();
            continue;
        }
        lines.append(pending + (pending.isEmpty() ? line : line.trimmed()));
        pending.clear();
    }
    // Text that ends on a continued line still yields what was gathered so far.
    if (!pending.isEmpty())
        lines.append(pending);

    Location current;
    bool haveKey = false;
    int lineNumber = 0;
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
        return false;
    };
    for (const QString &raw : lines) {
        ++lineNumber;
        const QString line = raw.trimmed();
        // The header lines are skipped wherever they stand and are not required.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1String("Windows Registry Editor")) || line == QLatin1String("REGEDIT4"))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(QStringLiteral("unterminated key"));
            QString path = line.mid(1, line.size() - 2);
            const bool remove = path.startsWith(QLatin1Char('-'));
            if (remove)
                path.remove(0, 1);
            Location location;
            if (!parseKeyPath(path, &location))
                return fail(QStringLiteral("unknown root in %1").arg(path));
            location = storageOf(location);
            if (remove) {
                // A deletion leaves no current key, so a value line before the next key header is
                // refused.
                haveKey = false;
                if (location.path.isEmpty())
                    return fail(QStringLiteral("cannot delete a hive"));
                bool removed = false;
                withHive(location.hive, reg::Access::Write, [&](Node &rootNode) {
                    QStringList parentPath = location.path;
                    const QString last = parentPath.takeLast();
                    // Erasing the child destroys its whole subtree, which the map owns. A key or
                    // parent that does not exist is no error, and then no change is announced.
                    if (Node *parent = find(rootNode, parentPath))
                        removed = parent->children.erase(last.toLower()) > 0;
                });
                if (removed) {
                    Location parent = location;
                    parent.path.removeLast();
                    noteChange(parent, true);
                }
                continue;
            }
            std::vector<Location> created;
            withHive(location.hive, reg::Access::Write,
                     [&](Node &rootNode) { ensure(rootNode, location.path, &created, location.hive); });
            // In this function true goes with a change to the subkeys of a location, false with a
            // change to its values.
            for (const Location &parent : created)
                noteChange(parent, true);
            // The location is kept, not a node pointer; each value line looks the node up again
            // within its own hive access.
            current = location;
            haveKey = true;
            continue;
        }
        if (!haveKey)
            return fail(QStringLiteral("value outside a key"));
        QString name;
        int pos = 0;
        // '@' leaves `name` empty, which is how the key's default value is stored and how
        // exportNode recognises it. Either way `pos` ends on the character after the name.
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (line.startsWith(QLatin1Char('"'))) {
            if (!readQuoted(line, &pos, &name))
                return fail(QStringLiteral("unterminated name"));
        } else {
            return fail(QStringLiteral("unexpected text"));
        }
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            return fail(QStringLiteral("missing '='"));
        const QString data = line.mid(pos + 1).trimmed();
        bool removeValue = false;
        DWORD type = 0;
        QByteArray bytes;
        // An unquoted - deletes the value, whereas "-" in quotes is a one-character string.
        if (data == QLatin1String("-")) {
            removeValue = true;
        } else if (data.startsWith(QLatin1Char('"'))) {
            QString text;
            int p = 0;
            if (!readQuoted(data, &p, &text))
                return fail(QStringLiteral("unterminated text"));
            type = REG_SZ;
            bytes = utf16le::encode(text, true);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const uint32_t v = data.mid(6).toUInt(&ok, 16);
            if (!ok)
                return fail(QStringLiteral("bad dword"));
            type = REG_DWORD;
            // The registry holds a dword with its low byte first: dword:00000102 is stored as 02
            // 01 00 00.
            for (int i = 0; i < 4; ++i)
                bytes.append(static_cast<char>((v >> (8 * i)) & 0xff));
        } else if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
            type = REG_BINARY;
            if (!parseHex(data.mid(4), &bytes))
                return fail(QStringLiteral("bad hex"));
        } else if (data.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
            // In "hex(2):25,00" the closing parenthesis is at index 5, so the type is the single
            // character at index 4 and the data starts at index 7. The type is hexadecimal, so
            // hex(b) means 11, REG_QWORD.
            const int close = data.indexOf(QLatin1String("):"));
            bool ok = false;
            type = data.mid(4, close - 4).toUInt(&ok, 16);
            // A missing "):" leaves `close` at -1; the test for it comes first here, so the type
            // parsed from the wrong span is never used.
            if (close < 0 || !ok || !parseHex(data.mid(close + 2), &bytes))
                return fail(QStringLiteral("bad hex(n)"));
        } else {
            return fail(QStringLiteral("unknown value type"));
        }
        withHive(current.hive, reg::Access::Write, [&](Node &rootNode) {
            Node *node = find(rootNode, current.path);
            if (!node)
                return;
            // Deleting a value that is not there is no error.
            if (removeValue) {
                for (auto it = node->values.begin(); it != node->values.end(); ++it)
                    if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
                        node->values.erase(it);
                        break;
                    }
            } else if (Value *v = node->value(name)) {
                // An existing value keeps its place and the spelling of its name; its type and
                // data are replaced together.
                v->type = type;
                v->data = bytes;
            } else {
                node->values.push_back(Value{name, type, bytes});
            }
            node->lastWrite = QDateTime::currentMSecsSinceEpoch();
        });
        noteChange(current, false);
    }
    return true;
}

QString exportReg(const QString &keyPath)
{
    Location location;
    // An unknown root and a key that does not exist both give an empty string; an existing key
    // without contents gives at least the header and its own line.
    if (!parseKeyPath(keyPath, &location))
        return QString();
    // A key asked for under HKCR is therefore exported under HKEY_LOCAL_MACHINE\Software\Classes.
    location = storageOf(location);
    QString out = QStringLiteral("Windows Registry Editor Version 5.00\n");
    static const auto &longNames =
        *new const QHash<QString, QString>{{QStringLiteral("HKLM"), QStringLiteral("HKEY_LOCAL_MACHINE")},
                                           {QStringLiteral("HKCU"), QStringLiteral("HKEY_CURRENT_USER")},
                                           {QStringLiteral("HKU"), QStringLiteral("HKEY_USERS")}};
    bool found = false;
    withHive(location.hive, reg::Access::Read, [&](Node &rootNode) {
        if (Node *node = find(rootNode, location.path)) {
            found = true;
            QStringList names{longNames.value(location.hive)};
            // Use the stored spelling of every component.
            Node *walk = &rootNode;
            // child() finds each component here because find() has just walked the same path in
            // the same hive access.
            for (const QString &part : location.path) {
                walk = walk->child(part);
                names.append(walk->name);
            }
            exportNode(*node, names.join(QLatin1Char('\\')), &out);
        }
    });
    return found ? out : QString();
}

} // namespace krstandin
