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
                                    const std::function<QString(const QString &)> &writerOf,
                                    const std::function<platform::ChangeableStep(const QString &)> &changerOf)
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
    if (folderOf(start.program).isEmpty()) {
        launch.changeableStep = start.program;
        launch.changedBy = QStringLiteral("路径中没有文件夹");
        return launch;
    }
    const platform::ChangeableStep changeable = changerOf(start.program);
    if (changeable.found()) {
        launch.changeableStep = changeable.path;
        launch.changedBy = changeable.who.isEmpty() ? QStringLiteral("无法确认") : changeable.who;
    }
    return launch;
}

QString elevationRequiredText(const QString &program, bool userEntry, const QString &changeableStep,
                              const QString &changedBy)
{
    QString why;
    QString remedy = QStringLiteral("可以在 Windows「设置」的「应用」中卸载它: Windows 会显示这个程序并请您确认管理员"
                                    "权限");
    if (userEntry) {
        why = QStringLiteral("这个卸载项登记在当前用户自己的注册表中, 用户的任何程序都能改写它");
    } else if (!changeableStep.isEmpty()) {
        why = QStringLiteral("%1 不只管理员能改动 (%2), 能改动它的普通程序可以换掉要运行的程序或它加载的文件")
                  .arg(untrustedText(changeableStep), changedBy);
        remedy += QStringLiteral("; 或者请管理员把 %1 的权限改为只有管理员能修改, 再回到这里卸载")
                      .arg(untrustedText(changeableStep));
    } else {
        why = QStringLiteral("确认时它的路径不只管理员能改动, 已说明以桌面用户的权限启动");
    }
    // Three paragraphs: what happened, why not with our rights, what the user can do.
    return QStringLiteral("卸载程序 %1 要求管理员权限, 以桌面用户的权限启动时 Windows 拒绝启动它 (错误码 740)。\n\n"
                          "本程序不会用自己的管理员权限启动它: %2。\n\n%3。")
        .arg(untrustedText(program), why, remedy);
}

} // namespace kelvoranth
