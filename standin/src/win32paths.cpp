// How the system reads a path given to a file function, and which drives are network shares.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "kr_standin.h"
#include "lasting.h"
#include "winnetwk.h"

namespace {

QBasicMutex g_sharesMutex;
// Host folders that stand for network shares (mapNetworkDrive), without a trailing separator.
krstandin::Lasting<QSet<QString>> g_shares;
// The drives besides C: (mapNetworkDrive, substDrive), by their upper-case letter.
struct Drive {
    QString hostFolder; // without a trailing separator
    QString share;      // "//server/share" for a mapped drive; empty for a subst drive
};
krstandin::Lasting<QHash<QChar, Drive>> g_drives;
// Short names (setShortName): "<host folder>/<SHORT NAME in upper case>" -> the long name.
krstandin::Lasting<QHash<QString, QString>> g_shortNames;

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

// `given` rebuilt name by name, each name as `name` makes it of the path so far, the name and
// whether it is the last, each with the separator that follows it (none after the last).
QString eachName(const QString &given, const std::function<QString(const QString &, QString, bool)> &name)
{
    QString path;
    qsizetype start = 0;
    while (start <= given.size()) {
        qsizetype end = start;
        while (end < given.size() && !isSeparator(given.at(end)))
            ++end;
        const bool last = end == given.size();
        path += name(path, given.mid(start, end - start), last);
        if (last)
            break;
        path += given.at(end);
        start = end + 1;
        if (start == given.size())
            break;
    }
    return path;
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

QList<QPair<QString, QString>> networkShares();

// The share folder `host` lies in (the longest one: a mapped drive's of this process, or a share
// of the network), else empty.
QString shareOf(const QString &host)
{
    QStringList shares;
    for (const auto &share : networkShares())
        shares << share.second;
    QMutexLocker lock(&g_sharesMutex);
    shares += QStringList(g_shares->cbegin(), g_shares->cend());
    QString found;
    for (const QString &share : std::as_const(shares)) {
        if ((host == share || host.startsWith(share + QLatin1Char('/'))) && share.size() > found.size())
            found = share;
    }
    return found;
}

// The logon session whose MS-DOS device names the calling thread meets, when it is not the
// process's own (runInLogonSession): -1 for the process's own.
thread_local int t_threadSession = -1;

krstandin::LogonSession threadSession()
{
    if (t_threadSession >= 0)
        return static_cast<krstandin::LogonSession>(t_threadSession);
    return krstandin::isElevated() ? krstandin::LogonSession::Elevated : krstandin::LogonSession::DesktopUser;
}

// A logon session's MS-DOS device names (DefineDosDeviceW, and its mapped drives), in the order
// they were defined; the last one of a letter is in force. Kept one a line, "<letter>:<tab><target>",
// a folder or a share ("\\server\share"), so another process of the session (another user's, as
// a test runs it) reads and changes them as the system's own list.
using Definitions = QList<QPair<QChar, QString>>;

QString sessionDevicesFile(krstandin::LogonSession session)
{
    return krstandin::root() + QStringLiteral("/session/") +
           (session == krstandin::LogonSession::Elevated ? QStringLiteral("elevated") : QStringLiteral("user")) +
           QStringLiteral("/dosdevices");
}

// The lines of `path` as "<key><tab><value>" pairs.
QList<QPair<QString, QString>> readTable(const QString &path)
{
    QList<QPair<QString, QString>> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab > 0 && tab + 1 < text.size())
            rows.append({text.left(tab), text.mid(tab + 1)});
    }
    return rows;
}

Definitions readSessionDevices(krstandin::LogonSession session)
{
    Definitions definitions;
    for (const auto &[key, target] : readTable(sessionDevicesFile(session))) {
        if (key.size() == 2 && key.at(0).isLetter() && key.at(1) == QLatin1Char(':'))
            definitions.append({key.at(0).toUpper(), target});
    }
    return definitions;
}

// Written whole under another name, then put in place by one rename: a process that reads
// meanwhile meets the list before or after, never half of it. Whoever may change the folder may
// change the list, whoever wrote it last (the session's objects are its user's).
bool writeTable(const QString &path, const QList<QPair<QString, QString>> &rows)
{
    QByteArray text;
    for (const auto &[key, value] : rows)
        text += (key + QLatin1Char('\t') + value).toUtf8() + '\n';
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray name = QFile::encodeName(path);
    const QByteArray fresh = name + ".new-" + QByteArray::number(qint64(::getpid()));
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    ::close(fd);
    if (!written || ::rename(fresh.constData(), name.constData()) != 0) {
        ::unlink(fresh.constData());
        return false;
    }
    return true;
}

bool writeSessionDevices(krstandin::LogonSession session, const Definitions &definitions)
{
    QList<QPair<QString, QString>> rows;
    for (const auto &[letter, target] : definitions)
        rows.append({QString(letter) + QLatin1Char(':'), target});
    return writeTable(sessionDevicesFile(session), rows);
}

// "//server/share" of a share path ("\\server\share", either separator, any trailing one), else
// empty.
QString shareRoot(const QString &path)
{
    QString name = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (!name.startsWith(QLatin1String("//")) || name.startsWith(QLatin1String("///")))
        return QString();
    const QStringList parts = name.mid(2).split(QLatin1Char('/'));
    if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return QString();
    return name;
}

// The shares of the simulated network (shareFolder), for every process: "//server/share" and the
// host folder that is its content, without a trailing separator.
QString networkSharesFile()
{
    return krstandin::root() + QStringLiteral("/network/shares");
}

QList<QPair<QString, QString>> networkShares()
{
    const QByteArray file = QFile::encodeName(networkSharesFile());
    struct stat st {};
    if (::stat(file.constData(), &st) != 0)
        return {};
    return readTable(networkSharesFile());
}

// The host folder of the network's share `root` ("//server/share"), else empty.
QString networkShareFolder(const QString &root)
{
    for (const auto &[share, folder] : networkShares()) {
        if (share.compare(root, Qt::CaseInsensitive) == 0)
            return folder;
    }
    return QString();
}

// What the drive `letter` stands for in the logon session `session` now: the host folder (without
// a trailing separator) and, for a mapped drive, its share ("//server/share"); empty when the
// session defines none.
struct SessionDrive {
    QString hostFolder;
    QString share;
    QString target; // as defined: a folder ("C:\\x", "/host/x") or the share
};

SessionDrive sessionDrive(QChar letter, krstandin::LogonSession session)
{
    const Definitions definitions = readSessionDevices(session);
    for (qsizetype i = definitions.size() - 1; i >= 0; --i) {
        if (definitions.at(i).first != letter)
            continue;
        SessionDrive drive;
        drive.target = definitions.at(i).second;
        drive.share = shareRoot(drive.target);
        drive.hostFolder = drive.share.isEmpty() ? hostFolder(drive.target) : networkShareFolder(drive.share);
        return drive;
    }
    return {};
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
    const QString path = eachName(given, [](const QString &, QString part, bool last) {
        const bool relative = part == QLatin1String(".") || part == QLatin1String("..");
        if (!relative && !last && part.endsWith(QLatin1Char('.')) && !part.endsWith(QLatin1String("..")))
            part.chop(1);
        if (!relative && last) {
            while (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
                part.chop(1);
        }
        return part;
    });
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

// The letter of a drive path ("M:", "m:/x"), else a null character.
static QChar driveLetterOf(const QString &path)
{
    if (path.size() < 2 || path.at(1) != QLatin1Char(':') || !path.at(0).isLetter())
        return QChar();
    return path.at(0).toUpper();
}

QString mappedHostPath(const QString &slashPath)
{
    QMutexLocker lock(&g_sharesMutex);
    const QChar letter = driveLetterOf(slashPath);
    if (!letter.isNull()) {
        const auto drive = g_drives->constFind(letter);
        if (drive != g_drives->constEnd())
            return drive->hostFolder + slashPath.mid(2);
        lock.unlock();
        // Else the drive of the logon session the calling thread acts in, never another's.
        const QString session =
            letter == QLatin1Char('C') ? QString() : sessionDrive(letter, threadSession()).hostFolder;
        return session.isEmpty() ? QString() : session + slashPath.mid(2);
    }
    if (!slashPath.startsWith(QLatin1String("//")))
        return QString();
    for (const Drive &drive : std::as_const(*g_drives)) {
        if (drive.share.isEmpty() || !slashPath.startsWith(drive.share, Qt::CaseInsensitive))
            continue;
        const QString rest = slashPath.mid(drive.share.size());
        if (rest.isEmpty() || rest.startsWith(QLatin1Char('/')))
            return drive.hostFolder + rest;
    }
    lock.unlock();
    // A share of the network is reached by its name from every session.
    for (const auto &[share, folder] : networkShares()) {
        if (!slashPath.startsWith(share, Qt::CaseInsensitive))
            continue;
        const QString rest = slashPath.mid(share.size());
        if (rest.isEmpty() || rest.startsWith(QLatin1Char('/')))
            return folder + rest;
    }
    return QString();
}

QString sharePathOf(const QString &host)
{
    QList<QPair<QString, QString>> shares;
    {
        QMutexLocker lock(&g_sharesMutex);
        for (const Drive &drive : std::as_const(*g_drives)) {
            if (!drive.share.isEmpty())
                shares.append({drive.share, drive.hostFolder});
        }
    }
    shares += networkShares();
    for (const auto &[share, folder] : std::as_const(shares)) {
        if (!(host == folder || host.startsWith(folder + QLatin1Char('/'))))
            continue;
        return QString(share + host.mid(folder.size())).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    return QString();
}

// The drive `drive` stands for the host folder, as the share `share` ("//server/share") or, with
// none, as a subst drive; without a folder it stands for nothing any more.
static void setDrive(const QString &drive, const QString &hostFolderPath, const QString &share)
{
    const QChar letter = driveLetterOf(drive);
    if (letter.isNull())
        return;
    const QString folder = hostFolderPath.isEmpty() ? QString() : hostFolder(hostFolderPath);
    QMutexLocker lock(&g_sharesMutex);
    const auto previous = g_drives->constFind(letter);
    if (previous != g_drives->constEnd() && !previous->share.isEmpty())
        g_shares->remove(previous->hostFolder);
    if (folder.isEmpty()) {
        g_drives->remove(letter);
        return;
    }
    g_drives->insert(letter, {folder, share});
    if (!share.isEmpty())
        g_shares->insert(folder);
}

void mapNetworkDrive(const QString &drive, const QString &share, const QString &hostFolderPath)
{
    QString name = QString(share).replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    setDrive(drive, hostFolderPath, name);
}

QString withLongNames(const QString &host)
{
    if (!host.contains(QLatin1Char('~')))
        return host;
    QMutexLocker lock(&g_sharesMutex);
    if (g_shortNames->isEmpty())
        return host;
    QStringList parts = host.split(QLatin1Char('/'));
    QString folder;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0 && parts.at(i).contains(QLatin1Char('~')))
            parts[i] = g_shortNames->value(folder + QLatin1Char('/') + parts.at(i).toUpper(), parts.at(i));
        folder = i == 0 ? parts.at(i) : folder + QLatin1Char('/') + parts.at(i);
    }
    return parts.join(QLatin1Char('/'));
}

void setShortName(const QString &hostPathOfEntry, const QString &shortName)
{
    const QString entry = hostFolder(hostPathOfEntry);
    const qsizetype slash = entry.lastIndexOf(QLatin1Char('/'));
    const QString folder = entry.left(slash);
    const QString name = entry.mid(slash + 1);
    QMutexLocker lock(&g_sharesMutex);
    for (auto it = g_shortNames->begin(); it != g_shortNames->end();) {
        if (it.value() == name && it.key().left(it.key().lastIndexOf(QLatin1Char('/'))) == folder)
            it = g_shortNames->erase(it);
        else
            ++it;
    }
    if (!shortName.isEmpty())
        g_shortNames->insert(folder + QLatin1Char('/') + shortName.toUpper(), name);
}

void substDrive(const QString &drive, const QString &hostFolderPath)
{
    setDrive(drive, hostFolderPath, QString());
}

QString sessionDevicesFolder(LogonSession session)
{
    const QString folder = QFileInfo(sessionDevicesFile(session)).path();
    QDir().mkpath(folder);
    return folder;
}

void runInLogonSession(LogonSession session, const std::function<void()> &work)
{
    const int before = t_threadSession;
    t_threadSession = static_cast<int>(session);
    work();
    t_threadSession = before;
}

bool defineSessionDrive(LogonSession session, const QString &drive, const QString &target)
{
    const QChar letter = driveLetterOf(drive);
    if (letter.isNull() || drive.size() != 2 || letter == QLatin1Char('C'))
        return false;
    Definitions definitions = readSessionDevices(session);
    definitions.removeIf([letter](const QPair<QChar, QString> &definition) { return definition.first == letter; });
    if (!target.isEmpty())
        definitions.append({letter, shareRoot(target).isEmpty()
                                        ? target
                                        : QString(target).replace(QLatin1Char('/'), QLatin1Char('\\'))});
    return writeSessionDevices(session, definitions);
}

void shareFolder(const QString &share, const QString &hostFolderPath)
{
    const QString root = shareRoot(share);
    if (root.isEmpty())
        return;
    QList<QPair<QString, QString>> shares = networkShares();
    shares.removeIf(
        [&root](const QPair<QString, QString> &known) { return known.first.compare(root, Qt::CaseInsensitive) == 0; });
    if (!hostFolderPath.isEmpty())
        shares.append({root, hostFolder(hostFolderPath)});
    writeTable(networkSharesFile(), shares);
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
    // A host path inside a share's folder has the folder as its volume; a drive path its drive.
    const QString share = plain.startsWith(QLatin1Char('/')) ? shareOf(hostFolder(plain)) : QString();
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
    if (host != QLatin1String("/") && shareOf(host) == host)
        return DRIVE_REMOTE;
    if (root.compare(QLatin1String("C:\\"), Qt::CaseInsensitive) == 0 || root == QLatin1String("/"))
        return DRIVE_FIXED;
    if (root.size() == 3 && root.at(2) == QLatin1Char('\\') && !krstandin::mappedHostPath(root.left(2)).isEmpty())
        return DRIVE_FIXED; // a subst drive: the type of the drive it stands on
    return DRIVE_NO_ROOT_DIR;
}

BOOL WINAPI DefineDosDeviceW(DWORD dwFlags, LPCWSTR lpDeviceName, LPCWSTR lpTargetPath)
{
    KR_STANDIN_FAULT("DefineDosDeviceW", FALSE);
    const QString device = lpDeviceName ? QString::fromWCharArray(lpDeviceName) : QString();
    const QString target = lpTargetPath ? QString::fromWCharArray(lpTargetPath) : QString();
    const QChar letter = krstandin::driveLetterOf(device);
    // Only drives are simulated, never C: itself, and never the NT paths of a raw target.
    if (letter.isNull() || device.size() != 2 || letter == QLatin1Char('C') || (dwFlags & DDD_RAW_TARGET_PATH))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    // The caller's logon session's, never another's ("Local and Global MS-DOS Device Names").
    const krstandin::LogonSession session = threadSession();
    Definitions definitions = readSessionDevices(session);
    if (dwFlags & DDD_REMOVE_DEFINITION) {
        // The most recent definition of the name that the target matches: as its beginning, or
        // whole with DDD_EXACT_MATCH_ON_REMOVE; without a target, the most recent one.
        for (qsizetype i = definitions.size() - 1; i >= 0; --i) {
            const QString &defined = definitions.at(i).second;
            if (definitions.at(i).first != letter ||
                !(target.isEmpty() ||
                  ((dwFlags & DDD_EXACT_MATCH_ON_REMOVE) ? defined.compare(target, Qt::CaseInsensitive) == 0
                                                         : defined.startsWith(target, Qt::CaseInsensitive))))
                continue;
            definitions.removeAt(i);
            return writeSessionDevices(session, definitions) ? TRUE : krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
        }
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, FALSE);
    }
    // A folder of C: or of this host; a drive standing for another drive's folder is not simulated.
    const bool onC = target.size() >= 3 && target.at(0).toUpper() == QLatin1Char('C') &&
                     target.at(1) == QLatin1Char(':') && isSeparator(target.at(2));
    if (!onC && !target.startsWith(QLatin1Char('/')))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    definitions.append({letter, target});
    return writeSessionDevices(session, definitions) ? TRUE : krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
}

namespace {

// What the caller's session's drive `letter` stands for, as the system names it: the target of a
// subst drive ("\??\C:\x"), the redirector's name of a mapped drive, C:'s volume; empty when
// the letter is no drive there.
QString dosDeviceTarget(QChar letter)
{
    if (letter == QLatin1Char('C'))
        return QStringLiteral("\\Device\\HarddiskVolume3");
    const auto redirected = [letter](const QString &share) {
        return QStringLiteral("\\Device\\LanmanRedirector\\;%1:0000000000012345").arg(letter) +
               QString(share).replace(QLatin1Char('/'), QLatin1Char('\\')).mid(1);
    };
    {
        QMutexLocker lock(&g_sharesMutex);
        const auto drive = g_drives->constFind(letter);
        if (drive != g_drives->constEnd()) {
            if (!drive->share.isEmpty())
                return redirected(drive->share);
            return QStringLiteral("\\??\\") + QString(drive->hostFolder);
        }
    }
    const SessionDrive drive = sessionDrive(letter, threadSession());
    if (drive.target.isEmpty())
        return QString();
    return drive.share.isEmpty() ? QStringLiteral("\\??\\") + drive.target : redirected(drive.share);
}

} // namespace

DWORD WINAPI QueryDosDeviceW(LPCWSTR lpDeviceName, LPWSTR lpTargetPath, DWORD ucchMax)
{
    KR_STANDIN_FAULT("QueryDosDeviceW", 0);
    const QString device = lpDeviceName ? QString::fromWCharArray(lpDeviceName) : QString();
    const QChar letter = krstandin::driveLetterOf(device);
    // Only the drives are simulated; the list of every name is not.
    if (letter.isNull() || device.size() != 2)
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, DWORD(0));
    const QString target = dosDeviceTarget(letter);
    if (target.isEmpty())
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, DWORD(0));
    // The targets end with a null each, the list with one more.
    const std::wstring text = target.toStdWString();
    if (!lpTargetPath || ucchMax < text.size() + 2)
        return krstandin::failWith(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
    std::copy(text.begin(), text.end(), lpTargetPath);
    lpTargetPath[text.size()] = L'\0';
    lpTargetPath[text.size() + 1] = L'\0';
    return DWORD(text.size() + 2);
}

DWORD WINAPI WNetGetConnectionW(LPCWSTR lpLocalName, LPWSTR lpRemoteName, LPDWORD lpnLength)
{
    DWORD fault = 0;
    if (krstandin::takeFault("WNetGetConnectionW", &fault))
        return fault;
    const QString device = lpLocalName ? QString::fromWCharArray(lpLocalName) : QString();
    const QChar letter = krstandin::driveLetterOf(device);
    if (letter.isNull() || device.size() != 2 || !lpnLength)
        return ERROR_BAD_DEVICE;
    QString share;
    {
        QMutexLocker lock(&g_sharesMutex);
        const auto drive = g_drives->constFind(letter);
        if (drive != g_drives->constEnd())
            share = drive->share.isEmpty() ? QStringLiteral("-") : drive->share;
    }
    if (share.isEmpty())
        share = sessionDrive(letter, threadSession()).share;
    if (share.isEmpty() || share == QLatin1String("-"))
        return ERROR_NOT_CONNECTED;
    const std::wstring text = share.replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    if (!lpRemoteName || *lpnLength <= text.size()) {
        *lpnLength = DWORD(text.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::copy(text.begin(), text.end(), lpRemoteName);
    lpRemoteName[text.size()] = L'\0';
    return NO_ERROR;
}

namespace {

// `given` (an existing entry) with each name as `rename` makes it of the host folder before it and
// the name; copied out as GetLongPathNameW and GetShortPathNameW do.
DWORD renamedPath(LPCWSTR given, LPWSTR buffer, DWORD size,
                  const std::function<QString(const QString &folder, const QString &name)> &rename)
{
    if (!given || !*given)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, DWORD(0));
    const krstandin::Win32Name name = krstandin::win32Name(given);
    struct stat st {};
    if (!name.device.isEmpty() || ::lstat(name.host().constData(), &st) != 0)
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, DWORD(0));
    const QString renamed =
        eachName(QString::fromWCharArray(given), [&](const QString &before, const QString &part, bool) {
            return before.isEmpty() || part.isEmpty() ? part : rename(hostFolder(before), part);
        });
    const std::wstring text = renamed.toStdWString();
    if (!buffer || size <= text.size())
        return DWORD(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return DWORD(text.size());
}

} // namespace

DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer)
{
    KR_STANDIN_FAULT("GetLongPathNameW", 0);
    // Each name as given but for the short ones, each looked up in the folder before it.
    return renamedPath(lpszShortPath, lpszLongPath, cchBuffer, [](const QString &folder, const QString &part) {
        if (!part.contains(QLatin1Char('~')))
            return part;
        const QString named = krstandin::withLongNames(folder + QLatin1Char('/') + part);
        return named.mid(named.lastIndexOf(QLatin1Char('/')) + 1);
    });
}

DWORD WINAPI GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer)
{
    KR_STANDIN_FAULT("GetShortPathNameW", 0);
    return renamedPath(lpszLongPath, lpszShortPath, cchBuffer, [](const QString &folder, const QString &part) {
        QMutexLocker lock(&g_sharesMutex);
        for (auto it = g_shortNames->cbegin(); it != g_shortNames->cend(); ++it) {
            if (it.value() == part && it.key().size() > folder.size() && it.key().startsWith(folder) &&
                it.key().at(folder.size()) == QLatin1Char('/') &&
                !it.key().mid(folder.size() + 1).contains(QLatin1Char('/')))
                return it.key().mid(folder.size() + 1);
        }
        return part;
    });
}
