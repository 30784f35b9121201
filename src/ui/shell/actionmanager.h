#pragma once
// The registry of the application's named commands: one QAction per string id, with a
// category and an optional shortcut. The command bar lists them and the tray menu shows
// some of them. Each action carries its category and id as the dynamic properties
// "kelvoCategory" and "kelvoActionId".
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/manager.h"

class QAction;

namespace kelvoranth {

class ActionManager : public Manager
{
    Q_OBJECT

public:
    struct Definition {
        QString id;
        QString text;
        // The tooltip; the text when empty.
        QString description;
        QIcon icon;
        QKeySequence shortcut;
        QString category;
    };

    explicit ActionManager(QObject *parent = nullptr);
    ~ActionManager() override;

    // Creates the action (owned by the manager) and registers it. An id registered before
    // gets the first action back unchanged, with a warning and no signal.
    QAction *registerAction(const Definition &definition);
    QAction *find(const QString &id) const;
    // Every registered action, in the order of registration.
    QList<QAction *> allActions() const;
    // The ids of the other actions whose current shortcut is `sequence`; none for an empty
    // sequence.
    QStringList findConflicts(const QString &id, const QKeySequence &sequence) const;
    // Sets the shortcut even when others use it, and returns those others' ids. Changes are
    // not kept beyond this run.
    QStringList setShortcut(const QString &id, const QKeySequence &sequence);

    QString name() const override;

signals:
    void actionRegistered(const QString &id);
    void shortcutChanged(const QString &id, const QKeySequence &sequence);

private:
    QHash<QString, QAction *> m_actions;
    QStringList m_order;
};

} // namespace kelvoranth
