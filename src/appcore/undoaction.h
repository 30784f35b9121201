#pragma once
// The undo contract of the operation journal in one place: the writers describe the undo of
// what they just did with an UndoAction and store it in the record's three undo fields; the
// journal page reads it back with parse(), which refuses anything it cannot read instead of
// guessing (a damaged record must never switch, start or delete the wrong thing).
//
//   kind       undoTargetId                            undoArg
//   "tweak"    the tweak's id                          "on" | "off"
//   "startup"  "hklm:" | "hklm32:" | "hkcu:" + value   "on" | "off"   (split at the first colon)
//   "service"  the service's key name                  "start" | "stop" | "type:" + 0..5
//   "env"      "user:" | "system:" + name              {"existed":true,"value":…,"expandable":…} | {"existed":false}
#include <QString>

#include "inventory/serviceitem.h"
#include "inventory/startupitem.h"
#include "platform/environment.h"

namespace kelvoranth {

struct OperationRecord;
struct UndoParseResult;

struct UndoAction {
    enum class Kind { Tweak, Startup, Service, Env };
    enum class ServiceOp { Start, Stop, SetStartType };

    Kind kind = Kind::Tweak;
    // The tweak's id, the Run entry's value name, the service's key name or the variable name.
    QString target;
    // Tweak and startup: the state the undo sets.
    bool switchOn = false;
    StartupSource hive = StartupSource::CurrentUser;
    ServiceOp serviceOp = ServiceOp::Start;
    ServiceStartType startType = ServiceStartType::Boot;
    platform::EnvScope envScope = platform::User;
    // Env: the variable's state before the change, which the undo restores.
    bool envExisted = false;
    QString envValue;
    bool envExpandable = false;

    // What undoes a change, as its writer knows it.
    static UndoAction tweak(const QString &tweakId, bool switchOn);
    static UndoAction startup(StartupSource hive, const QString &valueName, bool enable);
    static UndoAction service(const QString &serviceName, ServiceOp op);
    static UndoAction serviceStartType(const QString &serviceName, ServiceStartType previous);
    // `before` is the variable as it was, or null when it did not exist.
    static UndoAction env(platform::EnvScope scope, const QString &name, const platform::EnvVar *before);

    QString kindText() const;
    QString targetIdText() const;
    QString argText() const;
    // Marks the record undoable and fills its three undo fields.
    void applyTo(OperationRecord &record) const;

    using Parsed = UndoParseResult;
    // The three undo fields as stored; the kind is compared exactly.
    static Parsed parse(const QString &kind, const QString &targetId, const QString &arg);
    // A record offers an undo only when it is undoable and succeeded.
    static Parsed fromRecord(const OperationRecord &record);
};

// What the journal page may undo, or why it may not.
struct UndoParseResult {
    bool ok = false;
    UndoAction action;
    QString error; // Chinese, for the user; empty when ok
};

} // namespace kelvoranth
