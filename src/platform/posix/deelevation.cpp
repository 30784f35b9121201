#include "platform/deelevation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include "platform/posix/socketpeer.h"
#include "platform/posix/userenvironment.h"
#include "platform/posix/x11session.h"
#include "platform/shellrestart.h"
#include "platform/systemfolders.h"

namespace kelvoranth::platform {

namespace {

bool startAsDesktopUser(const QString &program, const QStringList &arguments,
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    QProcessEnvironment given = environment;
    QStringList commandArguments = arguments;
    QString command = program;
    // Under sudo, give the program back to the user who asked for the elevation.
    const QByteArray sudoUser = qgetenv("SUDO_USER");
    if (::geteuid() == 0 && !sudoUser.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/bin/sudo"))) {
        // sudo starts the program with a fresh environment; the variables that were given
        // beyond this program's own are asked to be kept.
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        QStringList kept;
        for (const QString &name : given.keys()) {
            if (!own.contains(name) || own.value(name) != given.value(name))
                kept.append(name);
        }
        command = QStringLiteral("/usr/bin/sudo");
        commandArguments = {QStringLiteral("-u"), QString::fromLocal8Bit(sudoUser)};
        if (!kept.isEmpty())
            commandArguments.append(QStringLiteral("--preserve-env=") + kept.join(QLatin1Char(',')));
        commandArguments << QStringLiteral("--") << program;
        commandArguments += arguments;
    } else {
        // The stand-in's elevation is its KELVORANTH_STANDIN_ELEVATED switch: the program
        // starts with it off and meets the refusals an unelevated Windows program would.
        given.insert(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"), QStringLiteral("0"));
    }
    process.setProcessEnvironment(given);
    process.setProgram(command);
    process.setArguments(commandArguments);
    return process.startDetached();
}

} // namespace

bool launchDeElevated(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    return startAsDesktopUser(QFileInfo(path).absoluteFilePath(), {});
}

namespace {

// The simulated machine's shell, when it has one: it records what it was handed.
bool haveSimulatedShell()
{
    const QString folder = windowsFolder();
    return !folder.isEmpty() && QFileInfo(folder + QStringLiteral("/explorer.exe")).isExecutable();
}

bool missing(const QString &path, QString *problem)
{
    if (QFileInfo::exists(path))
        return false;
    if (problem)
        *problem = QStringLiteral("路径不存在");
    return true;
}

// Without a simulated shell, the desktop's own opener.
bool openWithDesktop(const QString &argument, QString *problem)
{
    const QString opener = QStringLiteral("/usr/bin/xdg-open");
    if (QFileInfo(opener).isExecutable() && startAsDesktopUser(opener, {argument}))
        return true;
    if (problem)
        *problem = QStringLiteral("无法启动桌面的文件管理器");
    return false;
}

} // namespace

bool openDeElevated(const QString &target, QString *problem)
{
    const bool web = isWebAddress(target);
    if (!web && missing(target, problem))
        return false;
    const QString argument = web ? target : QFileInfo(target).absoluteFilePath();
    if (haveSimulatedShell())
        return handToShell(argument, ShellHandOff::Open, problem);
    return openWithDesktop(argument, problem);
}

bool showInFolderDeElevated(const QString &file, QString *problem)
{
    if (missing(file, problem))
        return false;
    const QFileInfo info(file);
    if (haveSimulatedShell())
        return handToShell(info.absoluteFilePath(), ShellHandOff::Select, problem);
    return openWithDesktop(info.absolutePath(), problem);
}

bool openRecycleBinDeElevated(QString *problem)
{
    if (haveSimulatedShell())
        return handToShell(QStringLiteral("shell:RecycleBinFolder"), ShellHandOff::Open, problem);
    return openWithDesktop(QStringLiteral("trash:///"), problem);
}

QString systemShellImage()
{
    // The stand-in names the images of its simulated drive in their Windows form, while its
    // folder queries answer host paths for the file code.
    return QStringLiteral("C:/Windows/explorer.exe");
}

bool launchDeElevated(const QString &path, const QProcessEnvironment &environment)
{
    if (!QFileInfo::exists(path))
        return false;
    return startAsDesktopUser(QFileInfo(path).absoluteFilePath(), {}, desktopUserEnvironment(environment));
}

DWORD namedPipeClientPid(qintptr handle)
{
    if (handle == 0 || handle == -1)
        return 0;
    return socketPeerPid(static_cast<int>(handle));
}

QString processImagePath(DWORD pid)
{
    const QString image = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // A deleted image reads as "… (deleted)": that is no longer the expected program.
    if (image.isEmpty() || image.endsWith(QLatin1String(" (deleted)")))
        return QString();
    return image;
}

// The window questions go to the X display; without one there is no foreground window, no
// pressed button and no window under the cursor.
bool mainWindowIsForeground(quintptr window)
{
    // X window ids are 32 bits wide; anything wider is no window of this display.
    if (window > 0xffffffffu)
        return false;
    return X11Session::instance().isForeground(static_cast<quint32>(window));
}
bool leftMouseButtonDown()
{
    return X11Session::instance().leftButtonDown();
}
bool cursorOverOwnOrPid(DWORD pid)
{
    const quint32 owner = X11Session::instance().processUnderPointer();
    if (owner == 0)
        return false;
    return owner == static_cast<quint32>(::getpid()) || (pid != 0 && owner == pid);
}

} // namespace kelvoranth::platform
