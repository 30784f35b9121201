#include "platform/commandlineprogram.h"

#include <windows.h>

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/systemfolders.h"

namespace kelvoranth::platform {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// An extension is a dot in the last path component.
bool hasExtension(const QString &path)
{
    const qsizetype slash = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.indexOf(QLatin1Char('.'), slash + 1) >= 0;
}

// Replaces every %NAME% whose value `lookup` knows; the rest stays as written.
QString expandReferences(const QString &text, const std::function<bool(const QString &, QString *)> &lookup)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        QString value;
        out += lookup(match.captured(1), &value) ? value : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString commandLineProgram(const QString &commandLine, const std::function<bool(const QString &)> &isFile)
{
    const QString text = commandLine.trimmed();
    if (text.isEmpty())
        return QString();
    if (text.startsWith(QLatin1Char('"'))) {
        // A quoted program is taken whole; a lone opening quote runs to the end.
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        return close >= 2 ? text.mid(1, close - 1) : text.mid(1);
    }
    QString first;
    for (qsizetype end = 0; end <= text.size(); ++end) {
        if (end < text.size() && !isBlank(text.at(end)))
            continue;
        if (end == 0 || isBlank(text.at(end - 1)))
            continue; // a run of blanks ends one candidate only
        const QString candidate = text.left(end);
        if (first.isEmpty())
            first = candidate;
        const QString file = hasExtension(candidate) ? candidate : candidate + QStringLiteral(".exe");
        if (isFile(file))
            return file;
    }
    return first;
}

namespace {

// Names CreateProcess starts as programs ("CreateProcessW function": .exe, and .com; batch
// files through the command processor).
bool isProgramName(const QString &candidate)
{
    for (const char *extension : {".exe", ".com", ".bat", ".cmd"})
        if (candidate.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    return false;
}

bool fileExists(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

QString commandLineProgram(const QString &commandLine)
{
    return commandLineProgram(commandLine, fileExists);
}

CommandLineStart commandLineStart(const QString &commandLine, const std::function<bool(const QString &)> &isFile)
{
    CommandLineStart start;
    QString text = commandLine;
    while (!text.isEmpty() && isBlank(text.front()))
        text.remove(0, 1);
    if (text.isEmpty())
        return start;
    if (text.startsWith(QLatin1Char('"'))) {
        // A quoted program is taken whole; a lone opening quote runs to the end.
        const qsizetype close = text.indexOf(QLatin1Char('"'), 1);
        start.quoted = true;
        start.program = close >= 1 ? text.mid(1, close - 1) : text.mid(1);
        start.arguments = close >= 1 ? text.mid(close + 1) : QString();
        start.found = isFile(start.program);
        return start;
    }
    qsizetype firstEnd = -1;
    for (qsizetype end = 0; end <= text.size(); ++end) {
        if (end < text.size() && !isBlank(text.at(end)))
            continue;
        if (isBlank(text.at(end - 1)))
            continue; // a run of blanks ends one candidate only
        if (firstEnd < 0)
            firstEnd = end;
        const QString candidate = text.left(end);
        const bool ownExtension = hasExtension(candidate);
        if (start.named.isEmpty() && isProgramName(candidate))
            start.named = candidate;
        const QString file = ownExtension ? candidate : candidate + QStringLiteral(".exe");
        if (isFile(file)) {
            start.program = file;
            start.arguments = text.mid(end);
            start.found = true;
            // The program the line names may come later: "C:\Tools\My App\uninst.exe /S" starts
            // "C:\Tools\My.exe" when there is one. So may a program written without its
            // extension, which only the files that exist tell apart.
            for (qsizetype later = end + 1; later <= text.size(); ++later) {
                if ((later < text.size() && !isBlank(text.at(later))) || isBlank(text.at(later - 1)))
                    continue;
                const QString next = text.left(later);
                if (start.named.isEmpty() && isProgramName(next))
                    start.named = next;
                const QString nextFile = hasExtension(next) ? next : next + QStringLiteral(".exe");
                if (isFile(nextFile))
                    start.later.append(nextFile);
            }
            return start;
        }
        start.earlier.append(file);
    }
    start.earlier.clear();
    start.program = text.left(firstEnd);
    start.arguments = text.mid(firstEnd);
    return start;
}

CommandLineStart commandLineStart(const QString &commandLine)
{
    return commandLineStart(commandLine, fileExists);
}

QString expandEnvironmentReferences(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    const std::wstring source = text.toStdWString();
    std::vector<wchar_t> buffer(source.size() + 256, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD needed =
            ExpandEnvironmentStringsW(source.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (needed == 0)
            return text;
        if (needed <= buffer.size())
            return QString::fromWCharArray(buffer.data());
        buffer.assign(needed, L'\0');
    }
    return text;
}

QString expandMachineReferences(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    // Folders from the system itself, then the machine's environment key (whose own values
    // may refer to those folders); names are matched without case, as Windows matches them.
    QHash<QString, QString> values;
    const QString windows = QDir::toNativeSeparators(windowsFolder());
    auto put = [&values](const QString &name, const QString &value) {
        if (!value.isEmpty())
            values.insert(name.toLower(), value);
    };
    put(QStringLiteral("SystemRoot"), windows);
    put(QStringLiteral("windir"), windows);
    put(QStringLiteral("SystemDrive"), windows.left(2));
    put(QStringLiteral("ProgramFiles"), QDir::toNativeSeparators(knownFolder(KnownFolder::ProgramFiles)));
    put(QStringLiteral("ProgramW6432"), QDir::toNativeSeparators(knownFolder(KnownFolder::ProgramFiles)));
    put(QStringLiteral("ProgramFiles(x86)"), QDir::toNativeSeparators(knownFolder(KnownFolder::ProgramFilesX86)));
    put(QStringLiteral("ProgramData"), QDir::toNativeSeparators(knownFolder(KnownFolder::ProgramData)));
    put(QStringLiteral("ALLUSERSPROFILE"), QDir::toNativeSeparators(knownFolder(KnownFolder::ProgramData)));
    const QHash<QString, QString> folders = values;
    auto fromFolders = [&folders](const QString &name, QString *value) {
        const auto found = folders.constFind(name.toLower());
        if (found == folders.constEnd())
            return false;
        *value = found.value();
        return true;
    };
    for (const EnvVar &variable : readEnvironment(EnvScope::System)) {
        if (!values.contains(variable.name.toLower()))
            put(variable.name, variable.expandable ? expandReferences(variable.value, fromFolders) : variable.value);
    }
    return expandReferences(text, [&values](const QString &name, QString *value) {
        const auto found = values.constFind(name.toLower());
        if (found == values.constEnd())
            return false;
        *value = found.value();
        return true;
    });
}

} // namespace kelvoranth::platform
