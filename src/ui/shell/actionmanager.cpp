#include "ui/shell/actionmanager.h"

#include <QAction>
#include <QDebug>

namespace kelvoranth {

ActionManager::ActionManager(QObject *parent) : Manager(parent)
{}

ActionManager::~ActionManager() = default;

QAction *ActionManager::registerAction(const Definition &definition)
{
    if (QAction *existing = m_actions.value(definition.id)) {
        qWarning().noquote() << "ActionManager: id" << definition.id << "已注册,返回已有 QAction";
        return existing;
    }
    auto *action = new QAction(definition.icon, definition.text, this);
    action->setToolTip(definition.description.isEmpty() ? definition.text : definition.description);
    if (!definition.shortcut.isEmpty())
        action->setShortcut(definition.shortcut);
    action->setProperty("kelvoCategory", definition.category);
    action->setProperty("kelvoActionId", definition.id);
    m_actions.insert(definition.id, action);
    m_order.append(definition.id);
    emit actionRegistered(definition.id);
    return action;
}

QAction *ActionManager::find(const QString &id) const
{
    return m_actions.value(id);
}

QList<QAction *> ActionManager::allActions() const
{
    QList<QAction *> actions;
    actions.reserve(m_order.size());
    for (const QString &id : m_order)
        actions.append(m_actions.value(id));
    return actions;
}

QStringList ActionManager::findConflicts(const QString &id, const QKeySequence &sequence) const
{
    QStringList conflicts;
    if (sequence.isEmpty())
        return conflicts;
    for (const QString &other : m_order) {
        if (other != id && m_actions.value(other)->shortcut() == sequence)
            conflicts.append(other);
    }
    return conflicts;
}

QStringList ActionManager::setShortcut(const QString &id, const QKeySequence &sequence)
{
    QAction *action = m_actions.value(id);
    if (!action) {
        qWarning().noquote() << "ActionManager::setShortcut: 未注册的 id" << id;
        return {};
    }
    const QStringList conflicts = findConflicts(id, sequence);
    action->setShortcut(sequence);
    emit shortcutChanged(id, sequence);
    return conflicts;
}

QString ActionManager::name() const
{
    return QStringLiteral("ActionManager");
}

} // namespace kelvoranth

#include "moc_actionmanager.cpp"
