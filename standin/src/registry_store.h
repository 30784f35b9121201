#pragma once
// The simulated registry: hives as JSON files under "<root>/registry", shared between
// processes through file locks, with a change log that wakes notifications everywhere.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kr_wintypes.h"

namespace krstandin::reg {

struct Value {
    QString name;
    DWORD type = 0;
    QByteArray data; // raw bytes as Windows keeps them (strings in UTF-16LE)
};

struct Node {
    QString name;                                      // as created (case preserved)
    std::vector<Value> values;                         // in creation order
    std::map<QString, std::unique_ptr<Node>> children; // by lower-case name, so enumeration is sorted
    qint64 lastWrite = 0;                              // ms since epoch
    // Created with an access list for the administrators (and the system) alone: an
    // unelevated process can neither open nor read it, nor anything below it.
    bool administratorsOnly = false;

    Node *child(const QString &name) const;
    Value *value(const QString &name);
};

// A key location: hive name ("HKLM", "HKCU", "HKU") and its path components.
struct Location {
    QString hive;
    QStringList path;
    QString text() const; // "HKLM\A\B"
};

// Runs `fn` with the hive's tree locked and current; writes save it and log the change.
enum class Access { Read, Write };
void withHive(const QString &hive, Access access, const std::function<void(Node &root)> &fn);
Node *find(Node &root, const QStringList &path);

// Records that `location` changed; `nameChange` for sub-keys added or removed, else a value.
void noteChange(const Location &location, bool nameChange);

// One-shot change watches behind RegNotifyChangeKeyValue.
struct Watch;
using WatchId = quint64;
WatchId addWatch(const Location &location, bool subtree, DWORD filter, std::function<void()> fire);
void removeWatch(WatchId id);
// Fires a pending watch at once (its key was closed) and drops it.
void fireWatch(WatchId id);

void resetCache();

// Parses "HKEY_LOCAL_MACHINE\…", "HKLM\…" and the other root names.
bool parseKeyPath(const QString &text, Location *location);

QByteArray utf16FromWide(const BYTE *data, DWORD bytes);
QByteArray wideFromUtf16(const QByteArray &utf16);
bool isStringType(DWORD type);

} // namespace krstandin::reg
