#include "platform/linkfreepath.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include <string>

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

QString linkOnPath(const QString &path, const QString &root)
{
    const QString target = cleanAbsolute(path);
    const QString top = root.isEmpty() ? QString() : cleanAbsolute(root);
    if (!sameOrUnder(target, top) || target.compare(top, Qt::CaseInsensitive) == 0)
        return stepKind(target) == Step::Link ? QDir::toNativeSeparators(target) : QString();

    QString step = top.endsWith(QLatin1Char('/')) ? top.chopped(1) : top;
    const QStringList parts = target.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
