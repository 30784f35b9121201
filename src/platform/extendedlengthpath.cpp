#include "platform/extendedlengthpath.h"

#include <windows.h>

#include <QDir>

#include "platform/reparsepoint.h"

namespace kelvoranth::platform {

QString extendedLengthPath(const QString &nativePath)
{
    if (nativePath.startsWith(QLatin1String("\\\\?\\")) || nativePath.startsWith(QLatin1String("\\\\.\\")))
        return nativePath;
    if (nativePath.startsWith(QLatin1String("\\\\")))
        return QLatin1String("\\\\?\\UNC\\") + nativePath.mid(2);
    if (nativePath.size() > 2 && nativePath.at(1) == QLatin1Char(':') && nativePath.at(2) == QLatin1Char('\\'))
        return QLatin1String("\\\\?\\") + nativePath;
#ifndef Q_OS_WIN
    // Where the file functions stand in for Windows over a host whose absolute paths start at its
    // root (with its own separator), such a path is absolute too, and so is a drive path written
    // with the host's separator.
    if (nativePath.startsWith(QLatin1Char('\\')) || nativePath.startsWith(QLatin1Char('/')))
        return QLatin1String("\\\\?\\") + nativePath;
    if (nativePath.size() > 2 && nativePath.at(1) == QLatin1Char(':') && nativePath.at(2) == QLatin1Char('/'))
        return QLatin1String("\\\\?\\") + nativePath;
#endif
    return nativePath;
}

SpelledEntry spelledEntry(const QString &path, quint32 *error)
{
    const std::wstring name = extendedLengthPath(QDir::toNativeSeparators(path)).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD failure = GetLastError();
        if (error)
            *error = failure;
        return failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND ? SpelledEntry::Missing
                                                                                  : SpelledEntry::Unreadable;
    }
    if (isLinkName(QString::fromStdWString(name), attributes))
        return SpelledEntry::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? SpelledEntry::Folder : SpelledEntry::File;
}

QString cleanPathKeepingShare(const QString &path)
{
    const QString slashes = QDir::fromNativeSeparators(path);
    QString clean = QDir::cleanPath(slashes);
    if (slashes.startsWith(QLatin1String("//")) && !clean.startsWith(QLatin1String("//")))
        clean.prepend(QLatin1Char('/'));
    return clean;
}

QString fromSystemForm(QString path)
{
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path = path.mid(4);
    return cleanPathKeepingShare(path.replace(QLatin1Char('\\'), QLatin1Char('/')));
}

} // namespace kelvoranth::platform
