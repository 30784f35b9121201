#include "appcore/undoaction.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "appcore/operationrecord.h"
#include "inventory/environmentservice.h"

namespace kelvoranth {

namespace {

const QString kTweak = QStringLiteral("tweak");
const QString kStartup = QStringLiteral("startup");
const QString kService = QStringLiteral("service");
const QString kEnv = QStringLiteral("env");
const QString kTypePrefix = QStringLiteral("type:");

UndoAction::Parsed failed(const QString &error)
{
    UndoAction::Parsed parsed;
    parsed.error = error;
    return parsed;
}

UndoAction::Parsed succeeded(const UndoAction &action)
{
    UndoAction::Parsed parsed;
    parsed.ok = true;
    parsed.action = action;
    return parsed;
}

QString unreadableArg(const QString &arg)
{
    return QStringLiteral("撤销参数无法识别: \"%1\"").arg(arg);
}

// "on" or "off" only: any other text is a damaged record, not an instruction to switch off.
bool readSwitch(const QString &arg, bool *on)
{
    if (arg == QLatin1String("on"))
        *on = true;
    else if (arg == QLatin1String("off"))
        *on = false;
    else
        return false;
    return true;
}

// Splits "<prefix>:<rest>" at the first colon (the rest may hold colons of its own).
bool splitTarget(const QString &targetId, QString *prefix, QString *rest)
{
    const qsizetype colon = targetId.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == targetId.size() - 1)
        return false;
    *prefix = targetId.left(colon);
    *rest = targetId.mid(colon + 1);
    return true;
}

// "hklm" and "hklm32" name the machine's two views, "hkcu" the user's hive; a record names the
// view it switched, so the undo of a 32-bit program's entry does not switch a namesake in the
// 64-bit view. Any other text is a damaged record, not the user's hive.
bool hiveOf(const QString &text, StartupSource *hive)
{
    for (const StartupSource source :
         {StartupSource::LocalMachine, StartupSource::LocalMachine32, StartupSource::CurrentUser}) {
        if (text == startupSourceName(source)) {
            *hive = source;
            return true;
        }
    }
    return false;
}

} // namespace

UndoAction UndoAction::tweak(const QString &tweakId, bool switchOn)
{
    UndoAction action;
    action.kind = Kind::Tweak;
    action.target = tweakId;
    action.switchOn = switchOn;
    return action;
}

UndoAction UndoAction::startup(StartupSource hive, const QString &valueName, bool enable)
{
    UndoAction action;
    action.kind = Kind::Startup;
    action.hive = hive;
    action.target = valueName;
    action.switchOn = enable;
    return action;
}

UndoAction UndoAction::service(const QString &serviceName, ServiceOp op)
{
    UndoAction action;
    action.kind = Kind::Service;
    action.target = serviceName;
    action.serviceOp = op;
    return action;
}

UndoAction UndoAction::serviceStartType(const QString &serviceName, ServiceStartType previous)
{
    UndoAction action = service(serviceName, ServiceOp::SetStartType);
    action.startType = previous;
    return action;
}

UndoAction UndoAction::env(platform::EnvScope scope, const QString &name, const platform::EnvVar *before)
{
    UndoAction action;
    action.kind = Kind::Env;
    action.envScope = scope;
    action.target = name;
    action.envExisted = before != nullptr;
    if (before) {
        action.envValue = before->value;
        action.envExpandable = before->expandable;
    }
    return action;
}

QString UndoAction::kindText() const
{
    switch (kind) {
    case Kind::Tweak:
        return kTweak;
    case Kind::Startup:
        return kStartup;
    case Kind::Service:
        return kService;
    case Kind::Env:
        return kEnv;
    }
    return QString();
}

QString UndoAction::targetIdText() const
{
    switch (kind) {
    case Kind::Startup:
        return startupSourceName(hive) + QLatin1Char(':') + target;
    case Kind::Env:
        return EnvironmentService::makeUndoTargetId(envScope, target);
    case Kind::Tweak:
    case Kind::Service:
        break;
    }
    return target;
}

QString UndoAction::argText() const
{
    switch (kind) {
    case Kind::Tweak:
    case Kind::Startup:
        return switchOn ? QStringLiteral("on") : QStringLiteral("off");
    case Kind::Service:
        switch (serviceOp) {
        case ServiceOp::Start:
            return QStringLiteral("start");
        case ServiceOp::Stop:
            return QStringLiteral("stop");
        case ServiceOp::SetStartType:
            return kTypePrefix + QString::number(static_cast<int>(startType));
        }
        break;
    case Kind::Env: {
        platform::EnvVar before;
        before.name = target;
        before.value = envValue;
        before.expandable = envExpandable;
        return EnvironmentService::encodeUndoArg(envExisted ? &before : nullptr);
    }
    }
    return QString();
}

void UndoAction::applyTo(OperationRecord &record) const
{
    record.undoable = true;
    record.undoKind = kindText();
    record.undoTargetId = targetIdText();
    record.undoArg = argText();
}

UndoAction::Parsed UndoAction::parse(const QString &kind, const QString &targetId, const QString &arg)
{
    UndoAction action;
    if (kind == kTweak) {
        action.kind = Kind::Tweak;
        action.target = targetId;
        if (targetId.isEmpty())
            return failed(QStringLiteral("撤销记录缺少优化项"));
        if (!readSwitch(arg, &action.switchOn))
            return failed(unreadableArg(arg));
        return succeeded(action);
    }
    if (kind == kStartup) {
        action.kind = Kind::Startup;
        QString hive;
        if (!splitTarget(targetId, &hive, &action.target) || !hiveOf(hive, &action.hive))
            return failed(QStringLiteral("撤销目标无法识别: \"%1\"").arg(targetId));
        if (!readSwitch(arg, &action.switchOn))
            return failed(unreadableArg(arg));
        return succeeded(action);
    }
    if (kind == kService) {
        action.kind = Kind::Service;
        action.target = targetId;
        if (targetId.isEmpty())
            return failed(QStringLiteral("撤销记录缺少服务名"));
        if (arg == QLatin1String("start")) {
            action.serviceOp = ServiceOp::Start;
        } else if (arg == QLatin1String("stop")) {
            action.serviceOp = ServiceOp::Stop;
        } else if (arg.startsWith(kTypePrefix)) {
            // Digits only: "type:x" must not become start type 0 (boot), nor " 4" or "+4" pass.
            const QString number = arg.mid(kTypePrefix.size());
            bool isNumber = !number.isEmpty();
            for (const QChar c : number)
                isNumber = isNumber && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const int value = isNumber ? number.toInt(&isNumber) : -1;
            // Boot and system start belong to drivers: no undo gives them to a service.
            if (!isNumber || value < static_cast<int>(ServiceStartType::Auto) ||
                value > static_cast<int>(ServiceStartType::Disabled))
                return failed(QStringLiteral("撤销参数中的启动类型无效: \"%1\"").arg(arg));
            action.serviceOp = ServiceOp::SetStartType;
            action.startType = static_cast<ServiceStartType>(value);
        } else {
            return failed(unreadableArg(arg));
        }
        return succeeded(action);
    }
    if (kind == kEnv) {
        EnvironmentService::UndoState state;
        if (!EnvironmentService::decodeUndo(targetId, arg, &state))
            return failed(QStringLiteral("环境变量撤销数据无法识别: \"%1\" / \"%2\"").arg(targetId, arg));
        action.kind = Kind::Env;
        action.envScope = state.scope;
        action.target = state.name;
        action.envExisted = state.existed;
        action.envValue = state.value;
        action.envExpandable = state.expandable;
        return succeeded(action);
    }
    return failed(QStringLiteral("未知的撤销类型: \"%1\"").arg(kind));
}

UndoAction::Parsed UndoAction::fromRecord(const OperationRecord &record)
{
    if (!record.undoable || !record.success)
        return failed(QStringLiteral("该记录不可撤销"));
    return parse(record.undoKind, record.undoTargetId, record.undoArg);
}

} // namespace kelvoranth
