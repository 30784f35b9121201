#include "base/givenpath.h"

#include <QDir>
#include <QStringList>
#include <QUrl>

#include <algorithm>

#include "base/untrustedtext.h"

namespace kelvoranth {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7f; });
}

GivenPath refused(const QString &why)
{
    GivenPath result;
    result.refusal = QStringLiteral("不是完整路径: ") + why;
    return result;
}

const QString kForms =
    QStringLiteral("只支持 C:\\…、\\\\服务器\\共享\\…、\\\\?\\C:\\… 和 \\\\?\\UNC\\服务器\\共享\\… 形式的路径");

// `text` split at each separator (either kind, or '\' alone), empty names kept.
QStringList splitNames(const QString &text, bool backslashOnly)
{
    QStringList names;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (backslashOnly ? text.at(i) == QLatin1Char('\\') : isSeparator(text.at(i)))) {
            names.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

// `names` cleaned up as the program cleans a plain path, each name as written: empty names (doubled
// separators) and "." go, ".." takes the name before it. False when ".." climbs above the root.
bool cleanUp(const QStringList &names, QStringList *clean)
{
    for (const QString &name : names) {
        if (name.isEmpty() || name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (clean->isEmpty())
                return false;
            clean->removeLast();
            continue;
        }
        clean->append(name);
    }
    return true;
}

// `names` of the "\\?\" form, which the system takes as spelled: none may be empty (but a final
// separator), "." or "..", or hold a '/', which is no separator there.
bool asSpelled(QStringList names, QStringList *spelled)
{
    if (!names.isEmpty() && names.constLast().isEmpty())
        names.removeLast();
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(QLatin1Char('/')))
            return false;
        spelled->append(name);
    }
    return true;
}

// The drive path "X:" + `names` (after "X:\").
GivenPath drivePath(QChar letter, const QStringList &names, bool spelled)
{
    QStringList clean;
    if (spelled ? !asSpelled(names, &clean) : !cleanUp(names, &clean)) {
        return refused(spelled ? QStringLiteral("\\\\?\\ 形式的路径按原样使用, 其中不能有 \".\"、\"..\"、空的名称或 /")
                               : QStringLiteral("其中的 \"..\" 超出了驱动器的根目录"));
    }
    GivenPath result;
    result.path = QString(letter) + QStringLiteral(":/") + clean.join(QLatin1Char('/'));
    return result;
}

// The share path "\\server\share" + what follows, from `names` (server, share, …).
GivenPath sharePath(QStringList names, bool spelled)
{
    const auto plainName = [spelled](const QString &name) {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
               !(spelled && name.contains(QLatin1Char('/')));
    };
    if (names.size() < 2 || !plainName(names.at(0)) || !plainName(names.at(1)))
        return refused(QStringLiteral("网络共享上的路径要写成 \\\\服务器\\共享\\…"));
    const QString root = QStringLiteral("//") + names.at(0) + QLatin1Char('/') + names.at(1);
    names.remove(0, 2);
    QStringList clean;
    if (spelled ? !asSpelled(names, &clean) : !cleanUp(names, &clean)) {
        return refused(spelled ? QStringLiteral("\\\\?\\ 形式的路径按原样使用, 其中不能有 \".\"、\"..\"、空的名称或 /")
                               : QStringLiteral("其中的 \"..\" 超出了共享的根目录"));
    }
    GivenPath result;
    result.path = clean.isEmpty() ? root : root + QLatin1Char('/') + clean.join(QLatin1Char('/'));
    return result;
}

// After "\\?\" (`spelled`) or "\\.\": a drive or "UNC\server\share"; no other device.
GivenPath devicePath(const QString &rest, bool spelled)
{
    const auto separatorAt = [&](qsizetype i) {
        return i < rest.size() && (spelled ? rest.at(i) == QLatin1Char('\\') : isSeparator(rest.at(i)));
    };
    if (rest.size() >= 2 && isDriveLetter(rest.at(0)) && rest.at(1) == QLatin1Char(':') && separatorAt(2))
        return drivePath(rest.at(0), splitNames(rest.mid(3), spelled), spelled);
    if (rest.startsWith(QLatin1String("UNC"), Qt::CaseInsensitive) && separatorAt(3))
        return sharePath(splitNames(rest.mid(4), spelled), spelled);
    return refused(kForms);
}

} // namespace

GivenPath takeGivenPath(const QString &given, GivenAs as)
{
    QString text = given;
    bool endTrimmed = false;
    if (as == GivenAs::Line) {
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        const QString outer = text.trimmed();
        if (outer.size() >= 2 && outer.startsWith(QLatin1Char('"')) && outer.endsWith(QLatin1Char('"'))) {
            text = outer.mid(1, outer.size() - 2);
        } else {
            endTrimmed = !text.isEmpty() && text.back().isSpace();
            text = outer;
            if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) && !hasControlCharacter(text)) {
                const QUrl url(text);
                // A '#' or '?' in a file's name must be escaped in its address: unescaped, the
                // address names another file.
                if (!url.isValid() || !url.isLocalFile() || url.hasQuery() || url.hasFragment())
                    return refused(QStringLiteral("不是本机文件的地址"));
                text = url.toLocalFile();
            }
        }
    }
    if (text.isEmpty())
        return refused(QStringLiteral("为空"));
    if (hasControlCharacter(text))
        return refused(QStringLiteral("含有控制字符"));

    const auto separatorAt = [&](qsizetype i) { return i < text.size() && isSeparator(text.at(i)); };
    GivenPath result;
    const bool deviceForm = separatorAt(0) && separatorAt(1) && separatorAt(3) &&
                            (text.at(2) == QLatin1Char('?') || text.at(2) == QLatin1Char('.'));
    if (text.startsWith(QLatin1String("\\\\?\\"))) {
        // Taken as spelled, as the system takes it.
        result = devicePath(text.mid(4), true);
    } else if (separatorAt(0) && separatorAt(1) && text.size() > 2 &&
               (text.at(2) == QLatin1Char('.') || text.at(2) == QLatin1Char('?')) && separatorAt(3)) {
        // "\\.\" (and "//?/", which the system reads the same way) is normalised by the system:
        // cleaned up here as a plain path, each name kept as written, then taken as spelled.
        result = devicePath(text.mid(4), false);
    } else if (separatorAt(0) && separatorAt(1)) {
        result = sharePath(splitNames(text.mid(2), false), false);
    } else if (text.size() >= 2 && isDriveLetter(text.at(0)) && text.at(1) == QLatin1Char(':')) {
        if (!separatorAt(2))
            return refused(
                QStringLiteral("\"%1:\" 后面的路径取决于该驱动器的当前文件夹, 请在盘符后写 \\, 例如 %1:\\文件夹")
                    .arg(text.at(0)));
        result = drivePath(text.at(0), splitNames(text.mid(3), false), false);
    } else if (text.startsWith(QLatin1String("\\??\\"))) {
        return refused(QStringLiteral("\\??\\ 是系统内部的写法, 请写成 C:\\… 或 \\\\?\\C:\\…"));
#ifndef Q_OS_WIN
    } else if (text.startsWith(QLatin1Char('/'))) {
        // Where the file functions stand in for Windows, the host's own files have its absolute
        // paths; a path rooted with '\' stays refused as on Windows.
        QStringList clean;
        if (!cleanUp(splitNames(text.mid(1), false), &clean))
            return refused(QStringLiteral("其中的 \"..\" 超出了根目录"));
        result.path = QLatin1Char('/') + clean.join(QLatin1Char('/'));
#endif
    } else if (separatorAt(0)) {
        return refused(QStringLiteral("以 \\ 开头的路径取决于当前所在的驱动器, 请写出盘符, 例如 C:\\文件夹"));
    } else {
        return refused(QStringLiteral("请写出从盘符开始的路径, 例如 C:\\文件夹\\文件名"));
    }
    // Past the drive's "X:" or the share's leading separators, a ':' names a stream, not a file.
    const bool windowsForm = result.path.startsWith(QLatin1String("//")) || !result.path.startsWith(QLatin1Char('/'));
    if (result.taken() && windowsForm && result.path.indexOf(QLatin1Char(':'), 2) >= 0)
        return refused(QStringLiteral("名称中不能有 \":\" (它指的是文件中的数据流, 不是文件)"));
    result.endTrimmed = result.taken() && endTrimmed;
    result.deviceForm = result.taken() && deviceForm;
    return result;
}

QString visiblyQuoted(const QString &path)
{
    return QStringLiteral("“") + path + QStringLiteral("”");
}

QString writtenPath(const QString &path)
{
    QString shown = QDir::toNativeSeparators(path);
    const auto separator = [&shown](qsizetype at) {
        return shown.at(at) == QLatin1Char('\\') || shown.at(at) == QLatin1Char('/');
    };
    if (shown.size() >= 3 && shown.at(0).isLetter() && shown.at(1) == QLatin1Char(':') && separator(2))
        shown.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return shown;
}

QString quotedPath(const QString &path)
{
    return quotedName(writtenPath(path));
}

QString quotedName(const QString &text)
{
    return visiblyQuoted(untrustedText(text));
}

} // namespace kelvoranth
