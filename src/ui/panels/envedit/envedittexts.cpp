#include "ui/panels/envedit/envedittexts.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextDocument>

#include "base/untrustedtext.h"
#include "inventory/environmentservice.h"

namespace kelvoranth::envpage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("EnvironmentEditorPanel", text);
}

} // namespace

QString scopeTitle(platform::EnvScope scope)
{
    return scope == platform::System ? tr("系统变量") : tr("用户变量");
}

QString scopeWord(platform::EnvScope scope)
{
    return scope == platform::System ? tr("系统") : tr("用户");
}

QString listedText(platform::EnvScope scope, int count)
{
    return tr("%1 · 共 %2 个变量").arg(scopeTitle(scope)).arg(count);
}

QString nameToolTip(const platform::EnvVar &variable)
{
    return variable.expandable ? tr("REG_EXPAND_SZ (含 %变量% 会被展开)") : QString();
}

QString valueToolTip(const QString &value)
{
    if (value.isEmpty())
        return QString();
    QStringList lines;
    for (const QString &part : value.split(QLatin1Char(';')))
        lines.append(visibleMarks(part));
    return lines.join(QLatin1Char('\n'));
}

QString nameProblem(const QString &name)
{
    if (name.isEmpty())
        return tr("变量名不能为空");
    for (const QChar ch : name) {
        if (ch == QLatin1Char('=') || ch.category() == QChar::Other_Control)
            return tr("变量名不能包含 = 或控制字符");
    }
    return QString();
}

bool storedExpandable(const QString &value, bool checked)
{
    return checked || value.contains(QLatin1Char('%'));
}

QString goneText(platform::EnvScope scope, const QString &name)
{
    return tr("%1变量「%2」已不存在,本次未做修改").arg(scopeWord(scope), untrustedText(name));
}

QString deleteQuestion(platform::EnvScope scope, const QString &name)
{
    return tr("确定删除%1变量 %2?\n\n该操作已登记, 可在「操作记录」里撤销。")
        .arg(scopeWord(scope), untrustedText(name));
}

QString setDetail(const platform::EnvVar *previous, const QString &value)
{
    if (previous)
        return tr("旧值: %1 → 新值: %2").arg(previous->value, value);
    return tr("新值: %1").arg(value);
}

OperationRecord journalRecord(platform::EnvScope scope, const QString &action, const QString &name, bool ok,
                              const QString &detail, const platform::EnvVar *previous)
{
    OperationRecord record;
    record.category = tr("环境变量");
    record.action = action;
    record.target = (scope == platform::System ? tr("[系统] ") : tr("[用户] ")) + name;
    record.success = ok;
    record.detail = detail;
    record.source = QStringLiteral("GUI");
    record.undoable = ok;
    if (ok) {
        record.undoKind = QStringLiteral("env");
        record.undoTargetId = EnvironmentService::makeUndoTargetId(scope, name);
        record.undoArg = EnvironmentService::encodeUndoArg(previous);
    }
    return record;
}

} // namespace kelvoranth::envpage
