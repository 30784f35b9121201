// The journal page's undo: only a sealed record, read strictly, whose target still exists,
// after a question that names the concrete change; the outcome is journalled.
#include <QMessageBox>
#include <QPointer>

#include "appcore/operationlogservice.h"
#include "appcore/undoaction.h"
#include "base/untrustedtext.h"
#include "inventory/environmentservice.h"
#include "inventory/servicemanagerservice.h"
#include "inventory/startupservice.h"
#include "services/wintweakservice.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/oplog/operationlogpanel.h"
#include "ui/panels/oplog/oplogtexts.h"

namespace kelvoranth {

namespace {

enum class TargetCheck { Present, Missing, Unknown };

// Looks the checked target up in the system, filling what the question shows of it.
TargetCheck lookUp(const UndoAction &action, oplogtexts::UndoFacts *facts)
{
    switch (action.kind) {
    case UndoAction::Kind::Tweak: {
        const TweakItem *item = Singleton<WinTweakService>::instance().find(action.target);
        if (!item)
            return TargetCheck::Unknown;
        facts->tweakTitle = item->title;
        return TargetCheck::Present;
    }
    case UndoAction::Kind::Startup:
        for (const StartupItem &item : Singleton<StartupService>::instance().listCategory(StartupCategory::RunKey)) {
            if (item.source == action.hive && item.name == action.target)
                return TargetCheck::Present;
        }
        return TargetCheck::Missing;
    case UndoAction::Kind::Service:
        for (const ServiceItem &item : Singleton<ServiceManagerService>::instance().listAll()) {
            if (item.name.compare(action.target, Qt::CaseInsensitive) == 0) {
                facts->serviceDisplayName = item.displayName;
                return TargetCheck::Present;
            }
        }
        return TargetCheck::Missing;
    case UndoAction::Kind::Env: {
        const QList<platform::EnvVar> now = EnvironmentService::instance().list(action.envScope);
        if (const platform::EnvVar *variable = EnvironmentService::findIn(now, action.target)) {
            facts->envExistsNow = true;
            facts->envValueNow = variable->value;
            facts->envExpandableNow = variable->expandable;
        }
        return TargetCheck::Present;
    }
    }
    return TargetCheck::Unknown;
}

} // namespace

void OperationLogPanel::warn(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, tr("撤销失败"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("oplog-undo-failed"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void OperationLogPanel::undoRow(int row)
{
    if (!model || row < 0 || row >= model->rowCount())
        return;
    const OperationRecord record = model->at(row);
    OperationLogService &journal = Singleton<OperationLogService>::instance();
    // Only records this program sealed (the file can be written by any process of the user),
    // and only once: an undone record would apply its old value again over what came since.
    if (!record.undoable || !record.success || !journal.undoAllowed(record))
        return;
    const UndoAction::Parsed parsed = UndoAction::fromRecord(record);
    if (!parsed.ok) {
        warn(oplogtexts::refusedUnknown(record.target));
        return;
    }
    const UndoAction action = parsed.action;
    oplogtexts::UndoFacts facts;
    const TargetCheck check = lookUp(action, &facts);
    if (check == TargetCheck::Unknown) {
        warn(oplogtexts::refusedUnknown(record.target));
        return;
    }
    if (check == TargetCheck::Missing) {
        warn(oplogtexts::refusedMissing(record.target));
        return;
    }

    const oplogtexts::Question question = oplogtexts::undoQuestion(action, facts);
    QPointer<OperationLogPanel> self(this);
    QMessageBox box(QMessageBox::Question, tr("撤销操作"), question.text, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("oplog-undo-question"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (!question.details.isEmpty())
        box.setDetailedText(question.details);
    const int answer = box.exec();
    if (!self || answer != QMessageBox::Yes)
        return;
    // Undone meanwhile (the question was open for as long as the user liked): not again.
    if (!journal.undoAllowed(record))
        return;
    if (performUndo(action, record))
        journal.markUndone(record);
}

bool OperationLogPanel::performUndo(const UndoAction &action, const OperationRecord &record)
{
    OperationLogService &journal = Singleton<OperationLogService>::instance();
    OperationRecord outcome;
    outcome.source = QStringLiteral("GUI");
    switch (action.kind) {
    case UndoAction::Kind::Tweak:
        // The service journals a successful switch itself, undoable again.
        if (!Singleton<WinTweakService>::instance().setEnabled(action.target, action.switchOn)) {
            warn(oplogtexts::refusedMissing(record.target));
            return false;
        }
        return true;
    case UndoAction::Kind::Startup: {
        const SetEnabledResult result =
            Singleton<StartupService>::instance().setEnabled(action.hive, action.target, action.switchOn);
        outcome.category = tr("启动项");
        outcome.action = action.switchOn ? tr("启用") : tr("禁用");
        outcome.target = action.target;
        outcome.success = result.ok;
        outcome.detail = result.ok ? tr("撤销先前操作") : result.message;
        if (result.ok)
            UndoAction::startup(action.hive, action.target, !action.switchOn).applyTo(outcome);
        journal.record(outcome);
        if (!result.ok)
            warn(tr("无法撤销「%1」—— %2").arg(untrustedText(record.target), result.message));
        return result.ok;
    }
    case UndoAction::Kind::Service: {
        ServiceManagerService &services = Singleton<ServiceManagerService>::instance();
        ServiceOpResult result;
        switch (action.serviceOp) {
        case UndoAction::ServiceOp::Start:
            result = services.startService(action.target);
            outcome.action = tr("启动服务");
            break;
        case UndoAction::ServiceOp::Stop:
            result = services.stopService(action.target);
            outcome.action = tr("停止服务");
            break;
        case UndoAction::ServiceOp::SetStartType:
            result = services.setStartType(action.target, action.startType);
            outcome.action = tr("设服务启动类型");
            break;
        }
        outcome.category = tr("服务");
        outcome.target = record.target;
        outcome.success = result.ok;
        outcome.detail = result.ok ? tr("撤销先前操作") : result.message;
        journal.record(outcome);
        if (!result.ok)
            warn(tr("无法撤销「%1」—— %2").arg(untrustedText(record.target), result.message));
        return result.ok;
    }
    case UndoAction::Kind::Env: {
        // Exactly the checked state, written back from the parsed fields.
        const bool ok = EnvironmentService::instance().performUndo(action.targetIdText(), action.argText());
        outcome.category = tr("环境变量");
        outcome.action = tr("撤销");
        outcome.target = record.target;
        outcome.success = ok;
        outcome.detail = ok ? tr("已恢复到操作前状态") : tr("恢复失败(可能权限不足或目标已变)");
        journal.record(outcome);
        if (!ok)
            warn(tr("无法撤销「%1」—— 恢复环境变量失败。").arg(untrustedText(record.target)));
        return ok;
    }
    }
    return false;
}

} // namespace kelvoranth
