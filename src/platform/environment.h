#pragma once

#include <QList>
#include <QString>

namespace kelvoranth::platform {

enum EnvScope : int {
    User = 0,
    System = 1,
};

// One persistent environment variable as stored.
struct EnvVar {
    QString name;
    QString value;           // raw, references such as %VAR% unexpanded
    bool expandable = false; // REG_EXPAND_SZ
};

QList<EnvVar> readEnvironment(EnvScope scope);
bool setEnvironmentVar(EnvScope scope, const QString &name, const QString &value, bool expandable);
// A variable that is already gone counts as deleted.
bool deleteEnvironmentVar(EnvScope scope, const QString &name);
// Tells every top-level window that the environment changed. Returns at once: the broadcast
// runs off the caller's thread, and changes made while one runs are told by one more after it.
void broadcastEnvironmentChange();
// Waits up to `timeoutMs` for the broadcasts asked for so far; true when none is left.
bool waitForEnvironmentBroadcast(int timeoutMs);

} // namespace kelvoranth::platform
