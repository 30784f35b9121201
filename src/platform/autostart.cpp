#include "platform/autostart.h"

#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include "platform/heldfile.h"
#include "platform/hiddenprocess.h"
#include "platform/processlaunch.h"
#include "platform/systemfolders.h"
#include "platform/usersid.h"

namespace kelvoranth::platform {

namespace {

QString taskName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("KelvoRanth") : name;
}

QString xmlEscape(QString text)
{
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    text.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return text;
}

int runSchtasks(const QStringList &arguments, QString *error)
{
    // By the system folder's path from the system itself: the elevated program must not run
    // a schtasks.exe that an unelevated process pointed SystemRoot at.
    const QString program = QDir::toNativeSeparators(systemFolder() + QStringLiteral("/schtasks.exe"));
    QProcess process;
    hideConsoleWindow(process);
    bool started = useMachineEnvironment(process);
    if (started) {
        process.start(program, arguments, QIODevice::ReadWrite);
        started = process.waitForStarted(3000);
    }
    if (!started) {
        if (error)
            *error = QStringLiteral("无法启动 schtasks");
        return -1;
    }
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(3000);
        if (error)
            *error = QStringLiteral("schtasks 执行超时");
        return -1;
    }
    if (error)
        *error = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Priority 4 is the lowest of the interactive ones ("Priority (settingsType) Element": 7
// and above run the program, and every child it starts, at background priority with low I/O).
QString taskDefinition(const QString &name, const QString &user, const QString &executable)
{
    static const char *const kTemplate =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
        "  <RegistrationInfo>\r\n"
        "    <Description>KelvoRanth 开机自启 —— 登录时以管理员身份静默启动到系统托盘</Description>\r\n"
        "    <URI>\\%1</URI>\r\n"
        "  </RegistrationInfo>\r\n"
        "  <Triggers>\r\n"
        "    <LogonTrigger>\r\n"
        "      <Enabled>true</Enabled>\r\n"
        "      <UserId>%2</UserId>\r\n"
        "    </LogonTrigger>\r\n"
        "  </Triggers>\r\n"
        "  <Principals>\r\n"
        "    <Principal id=\"Author\">\r\n"
        "      <UserId>%2</UserId>\r\n"
        "      <LogonType>InteractiveToken</LogonType>\r\n"
        "      <RunLevel>HighestAvailable</RunLevel>\r\n"
        "    </Principal>\r\n"
        "  </Principals>\r\n"
        "  <Settings>\r\n"
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
        "    <AllowHardTerminate>false</AllowHardTerminate>\r\n"
        "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
        "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\r\n"
        "    <IdleSettings>\r\n"
        "      <StopOnIdleEnd>false</StopOnIdleEnd>\r\n"
        "      <RestartOnIdle>false</RestartOnIdle>\r\n"
        "    </IdleSettings>\r\n"
        "    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
        "    <Enabled>true</Enabled>\r\n"
        "    <Hidden>false</Hidden>\r\n"
        "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\r\n"
        "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
        "    <Priority>4</Priority>\r\n"
        "  </Settings>\r\n"
        "  <Actions Context=\"Author\">\r\n"
        "    <Exec>\r\n"
        "      <Command>%3</Command>\r\n"
        "      <Arguments>--minimized</Arguments>\r\n"
        "    </Exec>\r\n"
        "  </Actions>\r\n"
        "</Task>\r\n";
    // One pass, so a "%2" inside the task name or the path is never substituted again.
    return QString::fromUtf8(kTemplate).arg(xmlEscape(name), xmlEscape(user), xmlEscape(executable));
}

QByteArray utf16leWithBom(const QString &text)
{
    QByteArray bytes("\xff\xfe", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

bool autoStartEnabled()
{
    return runSchtasks({QStringLiteral("/Query"), QStringLiteral("/TN"), taskName()}, nullptr) == 0;
}

OpResult setAutoStart(bool on)
{
    const QString name = taskName();
    if (on) {
        const QString executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        // The token's own user: %USERNAME% and %USERDOMAIN% are the unelevated parent's to
        // choose, and a task of another account must never be made with our rights.
        const QString user = currentUserSid();
        if (user.isEmpty())
            return {false, QStringLiteral("创建自启任务失败(需管理员权限)")};

        QString error;
        int exitCode = -1;
        {
            // Held for reading only while schtasks reads it: the elevated program must not hand
            // schtasks a file another process could change or swap in between.
            HeldFile file;
            if (!file.create(QStandardPaths::writableLocation(QStandardPaths::TempLocation),
                             QStringLiteral("kelvoranth-autostart-%1-").arg(QCoreApplication::applicationPid()),
                             QStringLiteral(".xml"), utf16leWithBom(taskDefinition(name, user, executable))))
                return {false, QStringLiteral("无法写入临时任务定义文件")};
            exitCode = runSchtasks({QStringLiteral("/Create"), QStringLiteral("/TN"), name, QStringLiteral("/XML"),
                                    file.path(), QStringLiteral("/F")},
                                   &error);
        } // the definition is gone here, whatever schtasks did
        if (exitCode == 0)
            return {true, QStringLiteral("已开启开机自启 —— 登录时以管理员身份静默启动到托盘")};
        const QString trimmed = error.trimmed();
        return {false, trimmed.isEmpty() ? QStringLiteral("创建自启任务失败(需管理员权限)") : trimmed};
    }

    QString error;
    if (runSchtasks({QStringLiteral("/Delete"), QStringLiteral("/TN"), name, QStringLiteral("/F")}, &error) == 0 ||
        !autoStartEnabled())
        return {true, QStringLiteral("已关闭开机自启")};
    const QString trimmed = error.trimmed();
    return {false, trimmed.isEmpty() ? QStringLiteral("删除自启任务失败") : trimmed};
}

} // namespace kelvoranth::platform
