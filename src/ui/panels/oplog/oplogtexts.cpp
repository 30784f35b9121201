#include "ui/panels/oplog/oplogtexts.h"

#include <QCoreApplication>

#include "base/untrustedtext.h"

namespace kelvoranth::oplogtexts {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OperationLogPanel", text);
}

// Values longer than this go into the box's details instead of its text.
constexpr int kLongValue = 240;

QString typeName(bool expandable)
{
    return expandable ? tr("REG_EXPAND_SZ (可展开)") : tr("REG_SZ");
}

} // namespace

QString runKeyOf(StartupSource hive)
{
    switch (hive) {
    case StartupSource::LocalMachine:
        return QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    case StartupSource::LocalMachine32:
        return QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
    case StartupSource::CurrentUser:
        break;
    }
    return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString clearQuestion(int count, int undoable)
{
    if (undoable <= 0)
        return tr("确定清空全部 %1 条操作记录? 清空后无法恢复。").arg(count);
    return tr("确定清空全部 %1 条操作记录? 其中 %2 条可撤销的操作将随记录一起失去撤销, 清空后无法恢复。")
        .arg(count)
        .arg(undoable);
}

Question undoQuestion(const UndoAction &action, const UndoFacts &facts)
{
    Question question;
    const QString switchText = action.switchOn ? tr("启用") : tr("关闭");
    switch (action.kind) {
    case UndoAction::Kind::Tweak:
        question.text = tr("将把系统优化项「%1」设为「%2」。").arg(untrustedText(facts.tweakTitle), switchText);
        break;
    case UndoAction::Kind::Startup:
        question.text =
            tr("将%1启动项「%2」\n位置: %3")
                .arg(action.switchOn ? tr("启用") : tr("禁用"), untrustedText(action.target), runKeyOf(action.hive));
        break;
    case UndoAction::Kind::Service: {
        const QString name =
            untrustedText(facts.serviceDisplayName.isEmpty() ? action.target : facts.serviceDisplayName);
        const QString key = untrustedText(action.target);
        switch (action.serviceOp) {
        case UndoAction::ServiceOp::Start:
            question.text = tr("将启动服务「%1」(服务名 %2)。").arg(name, key);
            break;
        case UndoAction::ServiceOp::Stop:
            question.text = tr("将停止服务「%1」(服务名 %2)。").arg(name, key);
            break;
        case UndoAction::ServiceOp::SetStartType:
            question.text = tr("将把服务「%1」(服务名 %2) 的启动类型改为「%3」。")
                                .arg(name, key, serviceStartTypeLabel(action.startType));
            break;
        }
        break;
    }
    case UndoAction::Kind::Env: {
        const QString scope = action.envScope == platform::System ? tr("系统") : tr("用户");
        const QString name = untrustedText(action.target);
        const bool long_ = action.envValue.size() > kLongValue || facts.envValueNow.size() > kLongValue;
        QStringList details;
        if (action.envExisted) {
            question.text = tr("将把%1环境变量「%2」设为 (类型 %3):\n%4")
                                .arg(scope, name, typeName(action.envExpandable),
                                     long_ ? tr("(值较长, 见详细信息)") : untrustedText(action.envValue));
            details << tr("将写入的值:") << visibleMarks(action.envValue);
        } else {
            question.text = tr("将删除%1环境变量「%2」。").arg(scope, name);
        }
        if (facts.envExistsNow) {
            question.text += tr("\n当前值 (类型 %1, 将被覆盖):\n%2")
                                 .arg(typeName(facts.envExpandableNow),
                                      long_ ? tr("(值较长, 见详细信息)") : untrustedText(facts.envValueNow));
            details << QString() << tr("当前值:") << visibleMarks(facts.envValueNow);
        } else {
            question.text += tr("\n当前: 该变量不存在。");
        }
        if (long_)
            question.details = details.join(QLatin1Char('\n'));
        break;
    }
    }
    question.text += tr("\n撤销动作本身也会记入操作记录。\n\n确定继续吗？");
    return question;
}

QString refusedUnknown(const QString &target)
{
    return tr("无法撤销「%1」—— 未知的撤销参数").arg(untrustedText(target));
}

QString refusedMissing(const QString &target)
{
    return tr("无法撤销「%1」—— 目标可能已不存在, 或写入被系统拒绝。").arg(untrustedText(target));
}

} // namespace kelvoranth::oplogtexts
