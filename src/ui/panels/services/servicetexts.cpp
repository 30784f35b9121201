#include "ui/panels/services/servicetexts.h"
#include "appcore/undoaction.h"
#include "base/untrustedtext.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kelvoranth::servicepage {

namespace {

QString normalised(QString text)
{
    const QString systemRoot = qEnvironmentVariable("SystemRoot");
    QString windir = qEnvironmentVariable("windir");
    if (windir.isEmpty())
        windir = systemRoot;
    if (!systemRoot.isEmpty()) {
        text.replace(QStringLiteral("%SystemRoot%"), systemRoot, Qt::CaseInsensitive);
        text.replace(QStringLiteral("\\SystemRoot"), systemRoot, Qt::CaseInsensitive);
    }
    if (!windir.isEmpty())
        text.replace(QStringLiteral("%windir%"), windir, Qt::CaseInsensitive);
    if (text.startsWith(QLatin1String("\\??\\")))
        text.remove(0, 4);
    return text.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

QString binaryFilePath(const QString &binaryPath)
{
    const QString trimmed = binaryPath.trimmed();
    if (trimmed.isEmpty())
        return QString();
    if (trimmed.startsWith(QLatin1Char('"')) && trimmed.size() > 1) {
        const qsizetype close = trimmed.indexOf(QLatin1Char('"'), 1);
        if (close > 1)
            return normalised(trimmed.mid(1, close - 1));
    }
    const QString text = normalised(trimmed);
    static const QRegularExpression executablePattern(QStringLiteral("^(.+?\\.(?:exe|dll|sys))(?:\\s|$)"),
                                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = executablePattern.match(text);
    if (match.hasMatch())
        return match.captured(1).trimmed();
    const QFileInfo info(text);
    return info.exists() ? info.absoluteFilePath() : QString();
}

QString locationFolder(const QString &filePath)
{
    if (filePath.isEmpty())
        return QString();
    QString path = filePath;
    if (QDir::isRelativePath(path)) {
        const QString windows = QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot"));
        if (!windows.isEmpty())
            path = windows + QLatin1Char('/') + path;
    }
    const QFileInfo info(path);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace kelvoranth::servicepage

namespace kelvoranth::servicepage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ServicePanel", text);
}

bool isPending(ServiceState state)
{
    return state == ServiceState::StartPending || state == ServiceState::StopPending ||
           state == ServiceState::ContinuePending || state == ServiceState::PausePending;
}

} // namespace

QString pidText(quint32 pid)
{
    return pid == 0 ? QStringLiteral("—") : QString::number(pid);
}

QString brokenBetweenParts(const QString &line, int width, const std::function<int(const QString &)> &advance)
{
    static const QString separator = QStringLiteral("   ·   ");
    const QStringList parts = line.split(separator);
    QStringList lines{parts.first()};
    for (int i = 1; i < parts.size(); ++i) {
        const QString joined = lines.last() + separator + parts.at(i);
        if (advance(joined) <= width)
            lines.last() = joined;
        else
            lines.append(parts.at(i));
    }
    return lines.join(QLatin1Char('\n'));
}

QString shownName(const ServiceItem &item)
{
    const QString display = item.displayName.trimmed();
    return display.isEmpty() ? item.name : display;
}

Settled settled(Change change, const QString &name, bool found, ServiceState state, bool lastLook)
{
    const QString shown = untrustedText(name);
    if (!found)
        return {tr("服务「%1」已不在服务列表中").arg(shown), false};
    const bool start = change == Change::Start;
    if (state == (start ? ServiceState::Running : ServiceState::Stopped))
        return {(start ? tr("服务「%1」已启动,运行中") : tr("服务「%1」已停止")).arg(shown), true};
    const bool pending = state == ServiceState::StartPending || state == ServiceState::StopPending ||
                         state == ServiceState::ContinuePending || state == ServiceState::PausePending;
    if (pending && !lastLook)
        return {};
    if (pending)
        return {tr("服务「%1」仍为「%2」,稍后可点刷新查看").arg(shown, serviceStateLabel(state)), false};
    return {(start ? tr("服务「%1」未能启动,当前状态: %2") : tr("服务「%1」未能停止,当前状态: %2"))
                .arg(shown, serviceStateLabel(state)),
            false};
}

QString statusText(int visible, int total, int running, const ServiceItem &selected, int dependencies, int dependents)
{
    QString text = visible == total ? tr("共 %1 个服务 · 运行中 %2").arg(total).arg(running)
                                    : tr("匹配 %1 / %2 个 · 运行中 %3").arg(visible).arg(total).arg(running);
    if (selected.name.isEmpty())
        return text;
    text += tr(" · 已选 %1 (%2)").arg(untrustedText(selected.displayName), serviceStateLabel(selected.state));
    if (dependents > 0)
        text += tr(" · 被 %1 个服务依赖").arg(dependents);
    if (dependencies > 0)
        text += tr(" · 依赖 %1 项").arg(dependencies);
    return text;
}

QString statusToolTip(const QStringList &dependencies, const QStringList &dependents)
{
    const auto joined = [](const QStringList &names) {
        QStringList shown;
        for (const QString &name : names)
            shown.append(untrustedText(name));
        return shown.join(QStringLiteral("\n  "));
    };
    QString tip;
    if (!dependencies.isEmpty())
        tip += tr("此服务依赖:\n  %1\n").arg(joined(dependencies));
    if (!dependents.isEmpty())
        tip += tr("依赖此服务 (停止前会先停这些):\n  %1").arg(joined(dependents));
    return tip.trimmed();
}

consent::Request changeRequest(Change change, const ServiceItem &item, ServiceStartType type)
{
    consent::Request request;
    const QString display = untrustedText(item.displayName);
    const QString key = untrustedText(item.name);
    switch (change) {
    case Change::Start:
        request.action = QStringLiteral("start_service");
        request.title = tr("启动服务");
        request.summary = tr("即将启动服务「%1」(%2)").arg(display, key);
        break;
    case Change::Stop:
        request.action = QStringLiteral("stop_service");
        request.title = tr("停止服务");
        request.summary = tr("即将停止服务「%1」(%2),依赖此服务的功能可能失效。").arg(display, key);
        break;
    case Change::SetStartType:
        request.action = QStringLiteral("set_service_start_type");
        request.title = tr("设服务启动类型");
        request.summary = tr("即将把服务「%1」的启动类型从「%2」改为「%3」(下次启动生效)。")
                              .arg(display, serviceStartTypeLabel(item.startType), serviceStartTypeLabel(type));
        if (type == ServiceStartType::Disabled)
            request.summary += tr("\n禁用后此服务下次启动不会自动运行, 依赖它的功能将受影响。");
        break;
    }
    request.detail = tr("服务名: %1\n显示名: %2\n当前状态: %3\n启动类型: %4")
                         .arg(key, display, serviceStateLabel(item.state), serviceStartTypeLabel(item.startType));
    if (!item.binaryPath.isEmpty())
        request.detail += tr("\n二进制路径: %1").arg(untrustedText(item.binaryPath));
    return request;
}

QString unchangedText(Change change, const ServiceItem &shown, const std::optional<ServiceItem> &now,
                      ServiceStartType type)
{
    const QString name = untrustedText(shownName(shown));
    if (!now)
        return tr("服务「%1」已不存在,本次未做修改").arg(name);
    const QString inState = tr("服务「%1」当前为「%2」,本次未做修改").arg(name, serviceStateLabel(now->state));
    switch (change) {
    case Change::Start:
        if (now->state != ServiceState::Stopped)
            return inState;
        if (now->startType == ServiceStartType::Disabled)
            return tr("服务「%1」当前已被禁用,本次未做修改").arg(name);
        break;
    case Change::Stop:
        if (now->state != ServiceState::Running)
            return inState;
        break;
    case Change::SetStartType:
        if (now->startType == type)
            return tr("服务「%1」启动类型已经是「%2」").arg(name, serviceStartTypeLabel(type));
        break;
    }
    return QString();
}

OperationRecord changeRecord(Change change, const ServiceItem &item, const ServiceOpResult &result)
{
    OperationRecord record;
    record.category = tr("服务");
    record.action = changeRequest(change, item).title;
    record.target = item.displayName.isEmpty() ? item.name : item.displayName;
    record.success = result.ok;
    record.detail = result.message;
    record.source = QStringLiteral("GUI");
    if (!result.ok)
        return record;
    switch (change) {
    case Change::Start:
        UndoAction::service(item.name, UndoAction::ServiceOp::Stop).applyTo(record);
        break;
    case Change::Stop:
        UndoAction::service(item.name, UndoAction::ServiceOp::Start).applyTo(record);
        break;
    case Change::SetStartType:
        if (item.startType != ServiceStartType::Unknown)
            UndoAction::serviceStartType(item.name, item.startType).applyTo(record);
        break;
    }
    return record;
}

QString detailsReport(const ServiceItem &item, const QStringList &dependencies, const QStringList &dependents,
                      const QString &time)
{
    const QString description = item.description.trimmed();
    const QString command = item.binaryPath.trimmed();
    const QString file = binaryFilePath(item.binaryPath);
    const QStringList lines{
        tr("KelvoRanth 服务详情"),
        tr("生成时间: %1").arg(time),
        tr("服务键名: %1").arg(visibleMarks(item.name)),
        tr("显示名: %1").arg(visibleMarks(shownName(item))),
        tr("状态: %1").arg(serviceStateLabel(item.state)),
        tr("启动类型: %1").arg(serviceStartTypeLabel(item.startType)),
        tr("PID: %1").arg(pidText(item.pid)),
        tr("描述: %1").arg(description.isEmpty() ? tr("(无)") : visibleMarks(description)),
        tr("二进制命令: %1").arg(command.isEmpty() ? tr("(未记录)") : visibleMarks(command)),
        tr("解析文件: %1").arg(file.isEmpty() ? tr("(未解析)") : visibleMarks(file)),
        tr("此服务依赖: %1")
            .arg(dependencies.isEmpty() ? tr("(无)") : visibleMarks(dependencies.join(QStringLiteral(", ")))),
        tr("依赖此服务: %1")
            .arg(dependents.isEmpty() ? tr("(无)") : visibleMarks(dependents.join(QStringLiteral(", ")))),
    };
    return lines.join(QLatin1Char('\n'));
}

QString snapshotReport(const QList<ServiceItem> &visible, int total, const QString &search, const QString &time)
{
    int running = 0, stopped = 0, pending = 0, automatic = 0, manual = 0, disabled = 0;
    QStringList rows;
    for (const ServiceItem &item : visible) {
        if (item.state == ServiceState::Running)
            ++running;
        else if (item.state == ServiceState::Stopped)
            ++stopped;
        else if (isPending(item.state))
            ++pending;
        if (item.startType == ServiceStartType::Auto || item.startType == ServiceStartType::AutoDelayed)
            ++automatic;
        else if (item.startType == ServiceStartType::Manual)
            ++manual;
        else if (item.startType == ServiceStartType::Disabled)
            ++disabled;
        rows.append(tr("- %1 | %2 | 状态 %3 | 启动 %4 | PID %5")
                        .arg(visibleMarks(item.name), visibleMarks(shownName(item)), serviceStateLabel(item.state),
                             serviceStartTypeLabel(item.startType), pidText(item.pid)));
        const QString command = item.binaryPath.trimmed();
        rows.append(tr("  路径: %1").arg(command.isEmpty() ? tr("(未记录路径)") : visibleMarks(command)));
    }
    const QString trimmed = search.trimmed();
    QStringList lines{
        tr("KelvoRanth 服务管理快照"),
        tr("生成时间: %1").arg(time),
        tr("搜索条件: %1").arg(trimmed.isEmpty() ? tr("(无)") : visibleMarks(trimmed)),
        tr("可见/总数: %1 / %2").arg(visible.size()).arg(total),
        tr("运行状态: 运行中 %1 · 已停止 %2 · 变更中 %3").arg(running).arg(stopped).arg(pending),
        tr("启动类型: 自动 %1 · 手动 %2 · 已禁用 %3").arg(automatic).arg(manual).arg(disabled),
        tr("可见服务:"),
    };
    lines += rows;
    return lines.join(QLatin1Char('\n'));
}

} // namespace kelvoranth::servicepage
