#pragma once

#include <QList>
#include <QString>

#include "base/opresult.h"
#include "platform/environment.h"

namespace kelvoranth {

// Lists and changes the persistent environment of the user and the machine (each change that
// succeeds is broadcast to the running programs and announced in MachineChanges), and supplies
// the texts with which the operation journal undoes a change.
class EnvironmentService
{
public:
    static EnvironmentService &instance();

    QList<platform::EnvVar> list(platform::EnvScope scope) const;
    // The variable of that name (case-insensitive) inside the caller's list, or null. The
    // pointer lives as long as the list: a temporary list is refused at compile time.
    static const platform::EnvVar *findIn(const QList<platform::EnvVar> &variables, const QString &name);
    static const platform::EnvVar *findIn(const QList<platform::EnvVar> &&variables, const QString &name) = delete;
    OpResult setVar(platform::EnvScope scope, const QString &name, const QString &value, bool expandable);
    OpResult removeVar(platform::EnvScope scope, const QString &name);
    // Restores the state an undo argument describes; false when the target or the argument
    // is malformed (nothing is changed then) or the registry refused.
    bool performUndo(const QString &undoTargetId, const QString &undoArg);

    static QString encodeUndoArg(const platform::EnvVar *before);
    static QString makeUndoTargetId(platform::EnvScope scope, const QString &name);

    // The state an undo restores, read back from a journal record's target and argument.
    struct UndoState {
        platform::EnvScope scope = platform::User;
        QString name;
        bool existed = false;
        QString value;
        bool expandable = false;
    };
    // False for a malformed target or argument: only a well-formed state may be restored.
    static bool decodeUndo(const QString &undoTargetId, const QString &undoArg, UndoState *state);

private:
    EnvironmentService() = default;
};

} // namespace kelvoranth
