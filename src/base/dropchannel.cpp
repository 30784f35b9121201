#include "base/dropchannel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>

#include "base/untrustedtext.h"

namespace kelvoranth::drop {

namespace {

constexpr int kKeyBytes = 32;

int intMember(const QJsonObject &message, const char *name)
{
    const QJsonValue value = message.value(QLatin1String(name));
    return value.isDouble() ? value.toInt() : 0;
}

} // namespace

QByteArray encodeGeometry(const Geometry &geometry)
{
    const QJsonObject message{
        {QStringLiteral("type"), QStringLiteral("geometry")},
        {QStringLiteral("x"), geometry.x},
        {QStringLiteral("y"), geometry.y},
        {QStringLiteral("w"), geometry.w},
        {QStringLiteral("h"), geometry.h},
        {QStringLiteral("visible"), geometry.visible},
        {QStringLiteral("bg"), geometry.bg},
    };
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

Geometry decodeGeometry(const QJsonObject &message)
{
    Geometry geometry;
    geometry.x = intMember(message, "x");
    geometry.y = intMember(message, "y");
    geometry.w = intMember(message, "w");
    geometry.h = intMember(message, "h");
    geometry.visible = message.value(QLatin1String("visible")).toBool(false);
    geometry.bg = message.value(QLatin1String("bg")).toString();
    return geometry;
}

QByteArray encodePaths(const QStringList &paths)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("paths")},
                              {QStringLiteral("paths"), QJsonArray::fromStringList(paths)}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QStringList decodePaths(const QJsonObject &message)
{
    QStringList paths;
    const QJsonArray entries = message.value(QLatin1String("paths")).toArray();
    for (const QJsonValue &entry : entries) {
        if (!entry.isString())
            continue;
        const QString path = entry.toString();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QByteArray encodeKey(const QByteArray &key)
{
    const QJsonObject message{{QStringLiteral("type"), QStringLiteral("key")},
                              {QStringLiteral("key"), QString::fromLatin1(key)}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray decodeKey(const QJsonObject &message)
{
    if (message.value(QLatin1String("type")).toString() != QLatin1String("key"))
        return QByteArray();
    const QJsonValue key = message.value(QLatin1String("key"));
    return key.isString() ? key.toString().toLatin1() : QByteArray();
}

QByteArray newKey()
{
    QByteArray raw(kKeyBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + raw.size()));
    return raw.toHex();
}

bool keysMatch(const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || b.isEmpty() || a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

QString messageType(const QByteArray &line, QJsonObject *object)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) {
        *object = QJsonObject();
        return QString();
    }
    *object = document.object();
    const QJsonValue type = object->value(QLatin1String("type"));
    return type.isString() ? type.toString() : QString();
}

bool LineBuffer::takeLine(QByteArray *line)
{
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0)
        return false;
    *line = m_pending.left(end);
    m_pending.remove(0, end + 1);
    return true;
}

PathRules hostPathRules()
{
#ifdef Q_OS_WIN
    return PathRules::Windows;
#else
    return PathRules::WindowsAndPosix;
#endif
}

namespace {

bool isDeviceName(const QString &step)
{
    // The name before the first dot counts, whatever follows it ("nul.txt" is the device too).
    const QString base = step.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base.at(3).isDigit();
}

bool stepsAreNames(const QStringList &steps, bool windows)
{
    for (const QString &step : steps) {
        if (step == QLatin1String(".") || step == QLatin1String(".."))
            return false;
        if (windows && (step.contains(QLatin1Char(':')) || isDeviceName(step)))
            return false;
    }
    return true;
}

} // namespace

bool isAcceptablePath(const QString &path, PathRules rules)
{
    if (path.isEmpty() || hasHiddenMarks(path))
        return false;
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80 &&
                       path.at(1) == QLatin1Char(':') &&
                       (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
    if (drive) {
        QString rest = path.mid(3);
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return stepsAreNames(rest.split(QLatin1Char('/'), Qt::SkipEmptyParts), true);
    }
    if (rules == PathRules::WindowsAndPosix && path.startsWith(QLatin1Char('/')) &&
        !path.startsWith(QLatin1String("//")))
        return stepsAreNames(path.split(QLatin1Char('/'), Qt::SkipEmptyParts), false);
    return false;
}

} // namespace kelvoranth::drop
