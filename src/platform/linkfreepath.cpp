#include "platform/linkfreepath.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "platform/systemfolders.h"

namespace kelvoranth::platform {

namespace {

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

bool sameOrUnder(const QString &path, const QString &root)
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (root.isEmpty())
        return false;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.compare(root, cs) == 0 || path.startsWith(prefix, cs);
}

enum class Step { Missing, Plain, Link };

// GetFileAttributesW reports the attributes of the name itself, not of what a link points at:
// FILE_ATTRIBUTE_REPARSE_POINT is set for symbolic links, junctions, mount points and every
// other reparse point (Microsoft Learn, "File Attribute Constants" and "Reparse Points"), so no
// handle has to be opened with FILE_FLAG_OPEN_REPARSE_POINT to tell.
Step stepKind(const QString &path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a name that is not there is harmless; one that cannot be looked at may be
        // anything.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Step::Missing : Step::Link;
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Step::Link : Step::Plain;
}

} // namespace

// Where the folders that are the user's to shape begin above `top`: the user's profile, as the
// system names it, or else the home folder; what lies above it is the system's to place (a
// profile moved to another volume behind a link is fine). `top` itself when it lies in neither.
QString userOwnedStart(const QString &top)
{
    for (const QString &candidate : {knownFolder(KnownFolder::Profile), QDir::homePath()}) {
        const QString folder = candidate.isEmpty() ? QString() : cleanAbsolute(candidate);
        if (!folder.isEmpty() && liesBelow(top, folder))
            return folder;
    }
    return QString();
}

QString linkOnPath(const QString &path, const QString &root)
{
    const QString target = cleanAbsolute(path);
    const QString top = root.isEmpty() ? QString() : cleanAbsolute(root);
    if (!sameOrUnder(target, top))
        return stepKind(target) == Step::Link ? QDir::toNativeSeparators(target) : QString();

    // Every step from the user's profile down, the data folder itself included: any of them
    // may have been swapped for a junction by the user's own programs. Outside the profile the
    // walk begins at the data folder.
    QString start = userOwnedStart(top);
    if (start.isEmpty())
        start = QFileInfo(top).path();
    QString step = start.endsWith(QLatin1Char('/')) ? start.chopped(1) : start;
    const QStringList parts = target.mid(step.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        step += QLatin1Char('/') + part;
        switch (stepKind(step)) {
        case Step::Link:
            return QDir::toNativeSeparators(step);
        case Step::Missing:
            // Nothing below a missing step exists yet; what the writer creates is its own.
            return QString();
        case Step::Plain:
            break;
        }
    }
    return QString();
}

bool isLinkOrReparsePoint(const QString &path)
{
    return stepKind(cleanAbsolute(path)) == Step::Link;
}

QString linkRefusal(const QString &path, const QString &link)
{
    return QStringLiteral("拒绝写入 %1: %2 是符号链接或重解析点, 原文件未改动")
        .arg(QDir::toNativeSeparators(path), link);
}

} // namespace kelvoranth::platform
