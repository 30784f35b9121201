#include "cmdline.h"

#include <QDir>
#include <QFileInfo>

#include "kr_standin.h"
#include "winerror.h"

namespace krstandin::cmdline {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString findEntry(const QString &folder, const QString &name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QDir::cleanPath(folder + QLatin1Char('/') + name);
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact) || QFileInfo(exact).isSymLink())
        return exact;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder + QLatin1Char('/') + entry;
    return QString();
}

bool hasExtension(const QString &path)
{
    const int slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.indexOf(QLatin1Char('.'), slash + 1) >= 0;
}

bool isBareName(const QString &path)
{
    return !path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char(':'));
}

// A program candidate names a file (not a folder).
QString existingFile(const QString &windowsPath)
{
    const QString host = existingHostPath(windowsPath);
    return (!host.isEmpty() && QFileInfo(host).isFile()) ? host : QString();
}

QString withExe(const QString &path)
{
    return hasExtension(path) ? path : path + QStringLiteral(".exe");
}

} // namespace

QStringList split(const QString &commandLine)
{
    QStringList args;
    const int n = static_cast<int>(commandLine.size());
    int i = 0;
    while (i < n && isBlank(commandLine.at(i)))
        ++i;
    if (i >= n)
        return args;
    // The program name: quotes only group, they escape nothing.
    QString program;
    if (commandLine.at(i) == QLatin1Char('"')) {
        ++i;
        while (i < n && commandLine.at(i) != QLatin1Char('"'))
            program.append(commandLine.at(i++));
        if (i < n)
            ++i; // closing quote
    } else {
        while (i < n && !isBlank(commandLine.at(i)))
            program.append(commandLine.at(i++));
    }
    args.append(program);

    for (;;) {
        while (i < n && isBlank(commandLine.at(i)))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool quoted = false;
        while (i < n) {
            const QChar c = commandLine.at(i);
            if (c == QLatin1Char('\\')) {
                int slashes = 0;
                while (i < n && commandLine.at(i) == QLatin1Char('\\')) {
                    ++slashes;
                    ++i;
                }
                if (i < n && commandLine.at(i) == QLatin1Char('"')) {
                    arg.append(QString(slashes / 2, QLatin1Char('\\')));
                    if (slashes % 2 == 1) {
                        arg.append(QLatin1Char('"'));
                        ++i;
                    }
                    // An even count leaves the quote to the code below.
                } else {
                    arg.append(QString(slashes, QLatin1Char('\\')));
                }
                continue;
            }
            if (c == QLatin1Char('"')) {
                if (quoted && i + 1 < n && commandLine.at(i + 1) == QLatin1Char('"')) {
                    arg.append(QLatin1Char('"'));
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && isBlank(c))
                break;
            arg.append(c);
            ++i;
        }
        args.append(arg);
    }
    return args;
}

QString existingHostPath(const QString &windowsPath)
{
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString base;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')) {
        if (path.at(0).toUpper() != QLatin1Char('C'))
            return QString();
        base = driveC();
        path = path.mid(2);
    } else if (path.startsWith(QLatin1Char('/'))) {
        // Already a host path: programs that read %SystemRoot% get the host form.
        const QString host = QDir::cleanPath(path);
        return (QFileInfo::exists(host) || QFileInfo(host).isSymLink()) ? host : QString();
    } else {
        return QString();
    }
    QString current = base;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current = findEntry(current, part);
        if (current.isEmpty())
            return QString();
    }
    return current;
}

DWORD findProgram(const QString &commandLine, const QStringList &searchFolders, QString *programText, QString *hostPath)
{
    int i = 0;
    const int n = static_cast<int>(commandLine.size());
    while (i < n && isBlank(commandLine.at(i)))
        ++i;
    QStringList candidates;
    if (i < n && commandLine.at(i) == QLatin1Char('"')) {
        const int close = commandLine.indexOf(QLatin1Char('"'), i + 1);
        candidates.append(commandLine.mid(i + 1, close < 0 ? -1 : close - i - 1));
    } else {
        // Each blank ends one candidate, shortest first, as Windows tries them.
        for (int j = i; j <= n; ++j)
            if (j == n || isBlank(commandLine.at(j)))
                if (j > i)
                    candidates.append(commandLine.mid(i, j - i));
    }
    if (candidates.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    for (const QString &candidate : candidates) {
        QString found;
        if (isBareName(candidate)) {
            for (const QString &folder : searchFolders) {
                found = existingFile(folder + QLatin1Char('\\') + withExe(candidate));
                if (!found.isEmpty())
                    break;
            }
        } else {
            found = existingFile(withExe(candidate));
        }
        if (!found.isEmpty()) {
            if (programText)
                *programText = candidate;
            if (hostPath)
                *hostPath = found;
            return ERROR_SUCCESS;
        }
    }
    // A missing folder reads as "path not found", a missing file in a folder that exists
    // as "file not found", as Windows reports them.
    const QString last = candidates.constLast();
    if (!isBareName(last)) {
        QString folder = last;
        folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
        folder = folder.left(folder.lastIndexOf(QLatin1Char('\\')));
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char(':')) && existingHostPath(folder).isEmpty())
            return ERROR_PATH_NOT_FOUND;
    }
    return ERROR_FILE_NOT_FOUND;
}

} // namespace krstandin::cmdline
