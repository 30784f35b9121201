#include "inventory/environmentservice.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "base/machinechanges.h"

namespace kelvoranth {

namespace {

// Running programs and the pages that show the variables read them again.
void announceChange()
{
    platform::broadcastEnvironmentChange();
    Singleton<MachineChanges>::instance().announce(MachineChanges::Area::Environment);
}

} // namespace

EnvironmentService &EnvironmentService::instance()
{
    static EnvironmentService s_instance;
    return s_instance;
}

QList<platform::EnvVar> EnvironmentService::list(platform::EnvScope scope) const
{
    return platform::readEnvironment(scope);
}

const platform::EnvVar *EnvironmentService::findIn(const QList<platform::EnvVar> &variables, const QString &name)
{
    for (const platform::EnvVar &variable : variables)
        if (variable.name.compare(name, Qt::CaseInsensitive) == 0)
            return &variable;
    return nullptr;
}

OpResult EnvironmentService::setVar(platform::EnvScope scope, const QString &name, const QString &value,
                                    bool expandable)
{
    if (name.isEmpty())
        return {false, QStringLiteral("变量名不能为空")};
    if (!platform::setEnvironmentVar(scope, name, value, expandable))
        return {false, QStringLiteral("写入注册表失败(可能权限不足)")};
    announceChange();
    return {true, QStringLiteral("已保存 %1").arg(name)};
}

OpResult EnvironmentService::removeVar(platform::EnvScope scope, const QString &name)
{
    if (name.isEmpty())
        return {false, QStringLiteral("变量名不能为空")};
    if (!platform::deleteEnvironmentVar(scope, name))
        return {false, QStringLiteral("删除失败(可能权限不足)")};
    announceChange();
    return {true, QStringLiteral("已删除 %1").arg(name)};
}

bool EnvironmentService::performUndo(const QString &undoTargetId, const QString &undoArg)
{
    UndoState state;
    if (!decodeUndo(undoTargetId, undoArg, &state))
        return false;
    const bool ok = state.existed ? platform::setEnvironmentVar(state.scope, state.name, state.value, state.expandable)
                                  : platform::deleteEnvironmentVar(state.scope, state.name);
    if (ok)
        announceChange();
    return ok;
}

bool EnvironmentService::decodeUndo(const QString &undoTargetId, const QString &undoArg, UndoState *state)
{
    const int colon = static_cast<int>(undoTargetId.indexOf(QLatin1Char(':')));
    if (colon <= 0)
        return false;
    UndoState decoded;
    // Exactly one of the two scope words: a damaged "machine:Path" must not become the
    // user's Path.
    const QString scope = undoTargetId.left(colon);
    if (scope == QLatin1String("system"))
        decoded.scope = platform::System;
    else if (scope == QLatin1String("user"))
        decoded.scope = platform::User;
    else
        return false;
    decoded.name = undoTargetId.mid(colon + 1);
    if (decoded.name.isEmpty() || decoded.name.contains(QLatin1Char('=')))
        return false;
    // A damaged journal entry must never delete a variable such as the user's Path: only a
    // well-formed state is restored.
    const QJsonDocument document = QJsonDocument::fromJson(undoArg.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue existed = object.value(QStringLiteral("existed"));
    if (!existed.isBool())
        return false;
    decoded.existed = existed.toBool();
    if (decoded.existed) {
        const QJsonValue value = object.value(QStringLiteral("value"));
        if (!value.isString())
            return false;
        decoded.value = value.toString();
        decoded.expandable = object.value(QStringLiteral("expandable")).toBool(false);
    }
    *state = decoded;
    return true;
}

QString EnvironmentService::encodeUndoArg(const platform::EnvVar *before)
{
    QJsonObject state;
    if (before) {
        state.insert(QStringLiteral("existed"), true);
        state.insert(QStringLiteral("value"), before->value);
        state.insert(QStringLiteral("expandable"), before->expandable);
    } else {
        state.insert(QStringLiteral("existed"), false);
    }
    return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

QString EnvironmentService::makeUndoTargetId(platform::EnvScope scope, const QString &name)
{
    return (scope == platform::System ? QStringLiteral("system:") : QStringLiteral("user:")) + name;
}

} // namespace kelvoranth
