// How the system reads a path given to a file function, and which drives are network shares.
#include <windows.h>

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstring>

#include "handles.h"
#include "kr_standin.h"

namespace {

QMutex g_sharesMutex;
// Host folders that stand for network shares (setNetworkShare), without a trailing separator.
QSet<QString> g_shares;

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// "File path formats on Windows systems": only a path that begins with "\\?\" exactly (and the
// NT form) skips normalisation.
bool spelledExactly(const QString &path)
{
    return path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("\\??\\"));
}

// A device path the system normalises: "\\.\", or "\\?\" with a forward slash in it ("//?/").
bool normalisedDevicePath(const QString &path)
{
    return path.size() >= 4 && isSeparator(path.at(0)) && isSeparator(path.at(1)) &&
           (path.at(2) == QLatin1Char('.') || path.at(2) == QLatin1Char('?')) && isSeparator(path.at(3)) &&
           !spelledExactly(path);
}

// "Naming Files, Paths, and Namespaces": the reserved names, also followed by an extension.
QString reservedDevice(const QString &name)
{
    QString base = name.left(name.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    const QString upper = base.toUpper();
    static const QSet<QString> plain{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL")};
    if (plain.contains(upper))
        return base;
    if (upper.size() == 4 && (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT"))) &&
        upper.at(3) >= QLatin1Char('1') && upper.at(3) <= QLatin1Char('9'))
        return base;
    return QString();
}

// The host form of a path, without a trailing separator (the root stays "/").
QString hostFolder(const QString &path)
{
    QString host = krstandin::hostPath(path);
    while (host.size() > 1 && host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

// The share `host` lies in (the longest one), else empty.
QString shareOf(const QString &host)
{
    QMutexLocker lock(&g_sharesMutex);
    QString found;
    for (const QString &share : std::as_const(g_shares)) {
        if ((host == share || host.startsWith(share + QLatin1Char('/'))) && share.size() > found.size())
            found = share;
    }
    return found;
}

DWORD copyOut(const QString &text, LPWSTR buffer, DWORD size)
{
    const std::wstring wide = text.toStdWString();
    if (!buffer || size <= wide.size())
        return krstandin::failWith(ERROR_FILENAME_EXCED_RANGE, DWORD(0));
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = L'\0';
    return DWORD(wide.size());
}

} // namespace

namespace krstandin {

Win32Name win32Name(const QString &given)
{
    Win32Name name;
    if (given.isEmpty() || spelledExactly(given)) {
        name.path = given;
        return name;
    }
    if (normalisedDevicePath(given)) {
        // Normalised as a plain path after the prefix, and never a reserved device name: the
        // system looks for those in plain paths only.
        name.path = QStringLiteral("\\\\.\\") + win32Name(given.mid(4)).path;
        return name;
    }
    // The names of the path, each with the separator that follows it (none after the last).
    QString path;
    qsizetype start = 0;
    while (start <= given.size()) {
        qsizetype end = start;
        while (end < given.size() && !isSeparator(given.at(end)))
            ++end;
        QString part = given.mid(start, end - start);
        const bool last = end == given.size();
        const bool relative = part == QLatin1String(".") || part == QLatin1String("..");
        if (!relative && !last && part.endsWith(QLatin1Char('.')) && !part.endsWith(QLatin1String("..")))
            part.chop(1);
        if (!relative && last) {
            while (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
                part.chop(1);
        }
        path += part;
        if (last)
            break;
        path += given.at(end);
        start = end + 1;
        if (start == given.size())
            break;
    }
    name.path = path;
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    name.device = reservedDevice(path.mid(slash + 1));
    return name;
}

Win32Name win32Name(LPCWSTR given)
{
    return win32Name(given ? QString::fromWCharArray(given) : QString());
}

QByteArray Win32Name::host() const
{
    return device.isEmpty() ? QFile::encodeName(hostPath(path)) : QByteArray();
}

QByteArray Win32Name::deviceFolder() const
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QByteArray() : QFile::encodeName(hostPath(path.left(slash + 1)));
}

void setNetworkShare(const QString &hostFolderPath, bool shared)
{
    const QString folder = hostFolder(hostFolderPath);
    QMutexLocker lock(&g_sharesMutex);
    if (shared)
        g_shares.insert(folder);
    else
        g_shares.remove(folder);
}

} // namespace krstandin

BOOL WINAPI GetVolumePathNameW(LPCWSTR lpszFileName, LPWSTR lpszVolumePathName, DWORD cchBufferLength)
{
    KR_STANDIN_FAULT("GetVolumePathNameW", FALSE);
    if (!lpszFileName || !*lpszFileName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QString given = krstandin::win32Name(lpszFileName).path;
    QString plain = given;
    if (plain.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive) ||
        plain.startsWith(QLatin1String("\\\\.\\UNC\\"), Qt::CaseInsensitive))
        plain = QStringLiteral("\\\\") + plain.mid(8);
    else if (plain.startsWith(QLatin1String("\\\\?\\")) || plain.startsWith(QLatin1String("\\\\.\\")))
        plain = plain.mid(4);
    QString root;
    const QString share = shareOf(hostFolder(plain));
    if (!share.isEmpty()) {
        root = share + QLatin1Char('/');
    } else if (plain.size() >= 2 && plain.at(1) == QLatin1Char(':')) {
        root = plain.left(2) + QLatin1Char('\\');
    } else if (plain.size() > 2 && isSeparator(plain.at(0)) && isSeparator(plain.at(1))) {
        // "\\server\share\": the share is the volume.
        const QStringList parts =
            QString(plain.mid(2)).replace(QLatin1Char('/'), QLatin1Char('\\')).split(QLatin1Char('\\'));
        if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            return krstandin::failWith(ERROR_BAD_PATHNAME, FALSE);
        root = QStringLiteral("\\\\%1\\%2\\").arg(parts.at(0), parts.at(1));
    } else {
        root = QStringLiteral("/");
    }
    return copyOut(root, lpszVolumePathName, cchBufferLength) > 0 ? TRUE : FALSE;
}

UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName)
{
    if (!lpRootPathName)
        return DRIVE_FIXED; // the current directory's drive
    QString root = QString::fromWCharArray(lpRootPathName);
    // A device path names the drive after its prefix ("\\?\C:\", "\\.\C:\").
    if ((spelledExactly(root) || normalisedDevicePath(root)) &&
        root.mid(4, 4).compare(QLatin1String("UNC\\"), Qt::CaseInsensitive) != 0)
        root = root.mid(4);
    if (root.size() > 2 && isSeparator(root.at(0)) && isSeparator(root.at(1)))
        return DRIVE_REMOTE;
    if (root.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        return DRIVE_REMOTE;
    const QString host = hostFolder(root);
    {
        QMutexLocker lock(&g_sharesMutex);
        if (g_shares.contains(host))
            return DRIVE_REMOTE;
    }
    if (root.compare(QLatin1String("C:\\"), Qt::CaseInsensitive) == 0 || root == QLatin1String("/"))
        return DRIVE_FIXED;
    return DRIVE_NO_ROOT_DIR;
}
