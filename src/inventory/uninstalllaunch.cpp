#include "inventory/uninstalllaunch.h"

#include "base/untrustedtext.h"

namespace kelvoranth {

namespace {

QString folderOf(const QString &program)
{
    const qsizetype slash = qMax(program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return QString();
    // A drive's root keeps its separator ("C:\").
    const QString folder = program.left(slash);
    return folder.endsWith(QLatin1Char(':')) ? program.left(slash + 1) : folder;
}

} // namespace

UninstallLaunch planUninstallLaunch(const platform::CommandLineStart &start, bool elevated,
                                    const std::function<QString(const QString &)> &writerOf)
{
    UninstallLaunch launch;
    launch.program = start.program;
    if (start.program.isEmpty())
        return launch;
    launch.commandLine = QLatin1Char('"') + start.program + QLatin1Char('"') + start.arguments;
    if (!start.quoted) {
        if (start.found && !start.named.isEmpty() && start.program.compare(start.named, Qt::CaseInsensitive) != 0) {
            launch.refusal = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号, 系统会先找到并启动 %1, "
                                            "而不是 %2")
                                 .arg(untrustedText(start.program), untrustedText(start.named));
            return launch;
        }
        if (!start.later.isEmpty() && start.program.compare(start.named, Qt::CaseInsensitive) != 0) {
            launch.refusal = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号, 既可读作 %1, "
                                            "也可读作 %2, 无法确定要启动哪一个")
                                 .arg(untrustedText(start.program), untrustedText(start.later.first()));
            return launch;
        }
    }
    if (!elevated)
        return launch;
    QStringList checked;
    for (const QString &candidate : start.earlier) {
        const QString folder = folderOf(candidate);
        if (folder.isEmpty() || checked.contains(folder, Qt::CaseInsensitive))
            continue;
        checked.append(folder);
        const QString writer = writerOf(folder);
        if (!writer.isEmpty()) {
            launch.refusal = QStringLiteral("拒绝启动卸载程序: 命令行中的程序路径没有加引号且含有空格, 而文件夹 %1 "
                                            "不只管理员可写 (%2), 放进去的程序会以管理员身份启动")
                                 .arg(untrustedText(folder), writer);
            return launch;
        }
    }
    // A program named without a folder has none to check, and counts as open.
    const QString folder = folderOf(start.program);
    launch.folderWriter = folder.isEmpty() ? QStringLiteral("路径中没有文件夹") : writerOf(folder);
    if (launch.asDesktopUser())
        launch.openFolder = folder;
    return launch;
}

} // namespace kelvoranth
