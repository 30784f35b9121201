#pragma once
// What the operation journal page says when it undoes: the question names the concrete change
// from the checked undo data and the system's current state, never from the record's own
// display texts (the journal's file is writable by any process of the user).
#include <QString>

#include "appcore/undoaction.h"

namespace kelvoranth::oplogtexts {

// What the page looked up about the target before asking.
struct UndoFacts {
    QString tweakTitle;         // from the tweak table
    QString serviceDisplayName; // from the service list
    bool envExistsNow = false;  // the variable as it is now
    QString envValueNow;
    bool envExpandableNow = false;
};

struct Question {
    QString text;
    QString details; // long values, in full
};

// The registry key of a Run entry's hive, as the user finds it in the registry editor.
QString runKeyOf(StartupSource hive);

Question undoQuestion(const UndoAction &action, const UndoFacts &facts);

// The question before the journal is emptied: how many records go, and how many of them
// could still be undone here (their undo goes with them).
QString clearQuestion(int count, int undoable);

// The refusals shown before any question; `target` is the record's target text.
QString refusedUnknown(const QString &target);
QString refusedMissing(const QString &target);

} // namespace kelvoranth::oplogtexts
