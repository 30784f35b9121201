#include "platform/sessiondrives.h"

#include <windows.h>

#include <winnetwk.h>

#include <QDir>

#include <vector>

#ifdef Q_OS_WIN
#include "platform/desktopuser.h"
#else
// The stand-in's logon sessions: a thread of the elevated program meets the desktop user's drive
// letters while it acts in that session, as a thread impersonating the user's token does.
#include "kr_standin.h"
#endif

namespace kelvoranth::platform {

namespace {

// "X:" of a drive letter.
std::wstring deviceName(QChar letter)
{
    return (QString(letter.toUpper()) + QLatin1Char(':')).toStdWString();
}

QString slashed(const QString &path)
{
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The share a redirector's device name names: "\Device\LanmanRedirector\;Z:<logon session>\server\share"
// and other redirectors alike, the component after the ';' left out; empty for any other name.
QString redirectedShare(const QString &device)
{
    if (!device.startsWith(QLatin1String("\\Device\\"), Qt::CaseInsensitive))
        return QString();
    const qsizetype marker = device.indexOf(QLatin1String("\\;"));
    if (marker < 0)
        return QString();
    const qsizetype rest = device.indexOf(QLatin1Char('\\'), marker + 2);
    if (rest < 0)
        return QString();
    const QStringList parts = device.mid(rest + 1).split(QLatin1Char('\\'));
    if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
        return QString();
    return QStringLiteral("//") + parts.at(0) + QLatin1Char('/') + parts.at(1);
}

SessionDrive askDrive(QChar letter)
{
    SessionDrive drive;
    const std::wstring name = deviceName(letter);
    // A mapped drive: "WNetGetConnectionW function" names its share.
    std::vector<wchar_t> remote(1024);
    DWORD length = static_cast<DWORD>(remote.size());
    if (WNetGetConnectionW(name.c_str(), remote.data(), &length) == NO_ERROR) {
        drive.kind = SessionDrive::Kind::Share;
        drive.target = slashed(QString::fromWCharArray(remote.data()));
        while (drive.target.endsWith(QLatin1Char('/')))
            drive.target.chop(1);
        return drive;
    }
    // Else what the name stands for ("QueryDosDeviceW function"): the first of the list is the
    // one in force. A subst drive stands for "\??\" and its folder.
    std::vector<wchar_t> target(32768);
    const DWORD written = QueryDosDeviceW(name.c_str(), target.data(), static_cast<DWORD>(target.size()));
    if (written == 0) {
        drive.kind = GetLastError() == ERROR_FILE_NOT_FOUND ? SessionDrive::Kind::None : SessionDrive::Kind::Unknown;
        return drive;
    }
    const QString device = QString::fromWCharArray(target.data());
    if (device.startsWith(QLatin1String("\\??\\"))) {
        QString folder = device.mid(4);
        if (folder.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive))
            folder = QStringLiteral("\\\\") + folder.mid(4);
        drive.kind = SessionDrive::Kind::Folder;
        drive.target = slashed(folder);
        while (drive.target.size() > 3 && drive.target.endsWith(QLatin1Char('/')))
            drive.target.chop(1);
        return drive;
    }
    // A mapped drive the network's functions do not name (asked for another user's session).
    const QString share = redirectedShare(device);
    drive.kind = share.isEmpty() ? SessionDrive::Kind::Volume : SessionDrive::Kind::Share;
    drive.target = share.isEmpty() ? device : share;
    return drive;
}

// The letter of a drive path ("Z:/x"), else a null character.
QChar driveLetterOf(const QString &path)
{
    if (path.size() < 3 || path.at(1) != QLatin1Char(':') || path.at(2) != QLatin1Char('/'))
        return QChar();
    const QChar letter = path.at(0).toUpper();
    return letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') ? letter : QChar();
}

// `path` on `drive` named without the letter; empty when the drive is no subst or mapped one.
QString named(const SessionDrive &drive, const QString &path)
{
    if (drive.kind != SessionDrive::Kind::Folder && drive.kind != SessionDrive::Kind::Share)
        return QString();
    const QString rest = path.mid(3);
    if (rest.isEmpty())
        return drive.target;
    return drive.target + (drive.target.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + rest;
}

// `path` as the user writes it: a drive's or a share's with '\\'.
QString shown(const QString &path)
{
    const bool windowsForm =
        path.startsWith(QLatin1String("//")) || (path.size() >= 2 && path.at(1) == QLatin1Char(':'));
    return windowsForm ? QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')) : QDir::toNativeSeparators(path);
}

// What the drive is, in words: "不存在", "指向文件夹 C:\x", ….
QString described(const SessionDrive &drive)
{
    switch (drive.kind) {
    case SessionDrive::Kind::None:
        return QStringLiteral("没有这个驱动器");
    case SessionDrive::Kind::Volume:
        return QStringLiteral("是本机的一个磁盘卷");
    case SessionDrive::Kind::Folder:
        return QStringLiteral("指向文件夹 %1").arg(shown(drive.target));
    case SessionDrive::Kind::Share:
        return QStringLiteral("是映射到网络共享 %1 的网络驱动器").arg(shown(drive.target));
    case SessionDrive::Kind::Unknown:
        break;
    }
    return QStringLiteral("无法查明指向哪里");
}

} // namespace

bool SessionDrive::sameAs(const SessionDrive &other) const
{
    return kind == other.kind && target.compare(other.target, Qt::CaseInsensitive) == 0;
}

SessionDrive driveHere(QChar letter)
{
    return askDrive(letter);
}

SessionDrive driveOfTheDesktopUser(QChar letter)
{
    SessionDrive drive;
#ifdef Q_OS_WIN
    // "Local and Global MS-DOS Device Names": each thread has a current DosDevices context, that
    // of the logon session of the token it acts with; impersonating the desktop user's token, it
    // meets that session's drives ("ImpersonateLoggedOnUser function").
    const DesktopUser user;
    if (!user.elevated())
        return askDrive(letter);
    if (!user.runAs([&] { drive = askDrive(letter); }))
        drive.kind = SessionDrive::Kind::Unknown;
#else
    if (!krstandin::isElevated())
        return askDrive(letter);
    krstandin::runInLogonSession(krstandin::LogonSession::DesktopUser, [&] { drive = askDrive(letter); });
#endif
    return drive;
}

QString withoutSessionDrive(const QString &path)
{
    const QChar letter = driveLetterOf(path);
    if (letter.isNull())
        return path;
    const QString plain = named(askDrive(letter), path);
    return plain.isEmpty() ? path : plain;
}

QString sessionDriveRefusal(const QString &path)
{
    const QChar letter = driveLetterOf(path);
    if (letter.isNull())
        return QString();
    const SessionDrive here = driveHere(letter);
    const SessionDrive user = driveOfTheDesktopUser(letter);
    const QString drive = QString(letter) + QLatin1Char(':');
    if (user.kind == SessionDrive::Kind::Unknown) {
        if (here.kind != SessionDrive::Kind::None && here.kind != SessionDrive::Kind::Unknown)
            return QString();
        return QStringLiteral(
                   "驱动器 %1 在以管理员身份运行的本程序中不存在 (映射的网络驱动器和 subst 驱动器只属于"
                   "创建它们的登录会话), 未采用; 请粘贴它的共享路径 (\\\\服务器\\共享\\…) 或它所指的文件夹中的"
                   "路径")
            .arg(drive);
    }
    if (user.sameAs(here)) {
        if (here.kind != SessionDrive::Kind::None)
            return QString();
        return QStringLiteral("驱动器 %1 不存在, 您的会话和以管理员身份运行的本程序中都没有这个驱动器, 未采用")
            .arg(drive);
    }
    const QString instead = named(user, path);
    return QStringLiteral("驱动器 %1 在您的会话中%2, 在以管理员身份运行的本程序中却%3 (两者各有自己的驱动器号), "
                          "为免作用于别的文件未采用; 请粘贴%4")
        .arg(drive, described(user), described(here),
             instead.isEmpty() ? QStringLiteral("不经过驱动器号 %1 的完整路径").arg(drive)
                               : QStringLiteral("它的实际路径: %1").arg(shown(instead)));
}

} // namespace kelvoranth::platform
