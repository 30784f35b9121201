// The Service Control Manager over simulated state. The configuration is the registry's
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>), so every registry reader sees what the
// SCM sees; the run state lives beside it in "<root>/scm/state.json". Starting a service
// starts its dependencies first and checks that its program exists on the simulated
// drive, then marks it running under a made-up process id; nothing is executed.
#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "cmdline.h"
#include "filelock.h"
#include "handles.h"
#include "kr_standin.h"
#include "kr_standin_scm.h"
#include "lasting.h"
#include "registry_store.h"
#include "utf16le.h"

namespace krstandin::scm {

namespace {

using reg::Location;
using reg::Node;
using reg::Value;

// The path below HKLM. The functions here that read, edit, create or delete a service key all
// start from it, so they agree on one place.
const QStringList kServicesPath = {QStringLiteral("SYSTEM"), QStringLiteral("CurrentControlSet"),
                                   QStringLiteral("Services")};

// Above the largest Linux process id, so a made-up id never names a real process.
constexpr DWORD kFirstFakePid = 4300000;
// Used when state.json is missing or holds no pendingMs; setPendingMs replaces it for a root.
constexpr int kDefaultPendingMs = 300;
// Reported as the wait hint of a pending state whatever the table's pendingMs is, so it is a hint
// for pollers and not the real duration.
constexpr DWORD kPendingWaitHintMs = 2000;

// The generic rights, mapped per object as the SCM documents.
constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;
constexpr DWORD kReadControl = 0x00020000u;

// What the SCM grants a user without administrator rights.
constexpr DWORD kUserManagerRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | kReadControl;
// Contains no start, stop, change or delete right, so an unelevated OpenServiceW that asks for
// SERVICE_START is refused as a whole with ERROR_ACCESS_DENIED.
constexpr DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | kReadControl;

// Core services of the sample machine that refuse a stop, as their real counterparts do.
const QStringList kUnstoppableAtBoot = {QStringLiteral("RpcSs"),      QStringLiteral("RpcEptMapper"),
                                        QStringLiteral("DcomLaunch"), QStringLiteral("BrokerInfrastructure"),
                                        QStringLiteral("Power"),      QStringLiteral("SamSs")};

// Wall-clock time, because the deadlines made from it are stored in state.json and compared by
// other processes.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// ---- registry values (stored as Windows keeps them: text in UTF-16LE) ----

QByteArray dwordBytes(DWORD value)
{
    // Written byte by byte, lowest first, so the result does not depend on the host's byte order:
    // 0x103 becomes 03 01 00 00.
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// The fallback covers a missing value, one of another type and one that is not exactly 4 bytes
// long, so damaged data reads like absent data.
DWORD dwordOf(Node &node, const QString &name, DWORD fallback)
{
    const Value *value = node.value(name);
    if (!value || value->type != REG_DWORD || value->data.size() != 4)
        return fallback;
    const auto *b = reinterpret_cast<const uint8_t *>(value->data.constData());
    return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}

// `present` is true for a string value that is empty, which lets configFrom tell an empty
// description from none.
QString textOf(Node &node, const QString &name, bool *present = nullptr)
{
    const Value *value = node.value(name);
    const bool text = value && (value->type == REG_SZ || value->type == REG_EXPAND_SZ);
    if (present)
        *present = text;
    return text ? utf16le::decodeUntilNull(value->data) : QString();
}

// A plain string is accepted as a list of one, and an empty one as no entries; other types also
// give an empty list.
QStringList multiOf(Node &node, const QString &name)
{
    const Value *value = node.value(name);
    if (!value)
        return {};
    if (value->type == REG_MULTI_SZ)
        return utf16le::decodeList(value->data);
    if (value->type == REG_SZ || value->type == REG_EXPAND_SZ) {
        const QString one = utf16le::decodeUntilNull(value->data);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    return {};
}

// An existing value keeps its place and its spelling; a new one goes to the end, as the node keeps
// values in creation order.
void setValue(Node &node, const QString &name, DWORD type, const QByteArray &data)
{
    if (Value *existing = node.value(name)) {
        existing->type = type;
        existing->data = data;
    } else {
        node.values.push_back(Value{name, type, data});
    }
}

// Returns right after the erase because the erase invalidates the iterator. A value that is not
// there is no error.
void removeValue(Node &node, const QString &name)
{
    for (auto it = node.values.begin(); it != node.values.end(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            node.values.erase(it);
            return;
        }
    }
}

// ---- configuration ----

struct Config {
    // Kept apart from the lower-case map key because callers are shown this spelling, and
    // editConfig is given it to find the key.
    QString name; // the key's own spelling
    DWORD type = 0;
    DWORD start = SERVICE_DEMAND_START;
    DWORD errorControl = SERVICE_ERROR_NORMAL;
    DWORD tag = 0;
    QString imagePath;
    QString displayName;
    QString description;
    // Decides in QueryServiceConfig2W between a null pointer and a possibly empty string.
    bool hasDescription = false;
    QString group;
    QString objectName;
    QStringList dependOnService;
    QStringList dependOnGroup;
    bool delayed = false;
    // Read from the DeleteFlag value that DeleteService writes. The key remains, and the name
    // stays taken, until CloseServiceHandle removes it.
    bool deleted = false;

    // Per-user services count as well. The answer decides whether the service gets a process id, a
    // default account and a check of its program.
    bool isWin32() const { return (type & (SERVICE_WIN32 | SERVICE_USER_SERVICE)) != 0; }
    bool isDriver() const { return !isWin32() && (type & SERVICE_DRIVER) != 0; }
};
using Configs = std::map<QString, Config>; // by lower-case name: the order the SCM lists them

// A key without a Type, or with Type 0, is not a service. Keys under Services that merely hold
// other data are thus kept out of lists and lookups.
bool isServiceKey(Node &node)
{
    return dwordOf(node, QStringLiteral("Type"), 0) != 0;
}

// Fills the gaps a sparse key leaves, so the code that uses a Config needs no defaults of its own.
Config configFrom(Node &node)
{
    Config c;
    c.name = node.name;
    c.type = dwordOf(node, QStringLiteral("Type"), 0);
    c.start = dwordOf(node, QStringLiteral("Start"), SERVICE_DEMAND_START);
    c.errorControl = dwordOf(node, QStringLiteral("ErrorControl"), SERVICE_ERROR_NORMAL);
    c.tag = dwordOf(node, QStringLiteral("Tag"), 0);
    c.imagePath = textOf(node, QStringLiteral("ImagePath"));
    c.displayName = textOf(node, QStringLiteral("DisplayName"));
    // The key's name stands in for a missing or empty display name, so the listings and
    // displayNameTaken have a text to work with.
    if (c.displayName.isEmpty())
        c.displayName = c.name;
    c.description = textOf(node, QStringLiteral("Description"), &c.hasDescription);
    c.group = textOf(node, QStringLiteral("Group"));
    c.objectName = textOf(node, QStringLiteral("ObjectName"));
    // Drivers keep an empty account; only Win32 services default to LocalSystem.
    if (c.objectName.isEmpty() && c.isWin32())
        c.objectName = QStringLiteral("LocalSystem");
    c.dependOnService = multiOf(node, QStringLiteral("DependOnService"));
    c.dependOnGroup = multiOf(node, QStringLiteral("DependOnGroup"));
    c.delayed = dwordOf(node, QStringLiteral("DelayedAutostart"), 0) != 0;
    c.deleted = dwordOf(node, QStringLiteral("DeleteFlag"), 0) != 0;
    return c;
}

// Returns a copy of all service configurations made under the hive's lock. Callers work on this
// snapshot after the lock is gone, so a key may disappear between the load and a later edit;
// editConfig reports that case.
Configs loadConfigs()
{
    Configs configs;
    reg::withHive(QStringLiteral("HKLM"), reg::Access::Read, [&](Node &rootNode) {
        // A hive without the Services key gives an empty map, which reads as a machine with no
        // services.
        Node *services = reg::find(rootNode, kServicesPath);
        if (!services)
            return;
        for (const auto &entry : services->children)
            if (isServiceKey(*entry.second))
                configs.emplace(entry.first, configFrom(*entry.second));
    });
    return configs;
}

// Changes a service's key; false when the key has gone.
bool editConfig(const QString &name, const std::function<void(Node &)> &edit)
{
    Location location{QStringLiteral("HKLM"), kServicesPath};
    location.path.append(name);
    bool found = false;
    // The find and the edit run under one write lock, so no other process sees some of the new
    // values without the rest.
    reg::withHive(QStringLiteral("HKLM"), reg::Access::Write, [&](Node &rootNode) {
        Node *node = reg::find(rootNode, location.path);
        if (!node)
            return;
        edit(*node);
        node->lastWrite = nowMs();
        found = true;
    });
    // The change is logged after the hive is released and only when the key existed. The false
    // marks it as a change of values, not of sub-keys.
    if (found)
        reg::noteChange(location, false);
    return found;
}

// Erasing the map entry destroys the node together with its sub-keys, which it owns. The change is
// noted on the parent, whose list of sub-keys is what changed.
void deleteServiceKey(const QString &name)
{
    Location parent{QStringLiteral("HKLM"), kServicesPath};
    bool removed = false;
    reg::withHive(QStringLiteral("HKLM"), reg::Access::Write, [&](Node &rootNode) {
        if (Node *services = reg::find(rootNode, parent.path))
            removed = services->children.erase(name.toLower()) > 0;
    });
    if (removed)
        reg::noteChange(parent, true);
}

// The program a service's ImagePath names, the way the SCM finds it (system variables
// expand to the simulated drive).
DWORD checkImage(const Config &config)
{
    // A copy is expanded for the lookup; the stored ImagePath keeps its variables.
    QString line = config.imagePath;
    // A path of blanks fails here, so the search below is not run on an empty command line.
    if (line.trimmed().isEmpty())
        return ERROR_FILE_NOT_FOUND;
    static const std::pair<const char *, const char *> kSystemVariables[] = {
        {"%SystemRoot%", "C:\\Windows"},
        {"%windir%", "C:\\Windows"},
        {"%SystemDrive%", "C:"},
        {"%ProgramFiles%", "C:\\Program Files"},
        {"%ProgramFiles(x86)%", "C:\\Program Files (x86)"},
        {"%CommonProgramFiles%", "C:\\Program Files\\Common Files"},
        {"%ProgramData%", "C:\\ProgramData"},
    };
    // Case is ignored, so "%systemroot%\System32\a.exe -k x" becomes "C:\Windows\System32\a.exe -k
    // x". Variables outside the table stay as written.
    for (const auto &variable : kSystemVariables)
        line.replace(QLatin1String(variable.first), QLatin1String(variable.second), Qt::CaseInsensitive);
    // Takes the whole line, arguments included, and its result is passed on as a Win32 error code;
    // startLocked goes on only for ERROR_SUCCESS.
    return cmdline::findProgram(line, {QStringLiteral("C:\\Windows\\System32"), QStringLiteral("C:\\Windows")}, nullptr,
                                nullptr);
}

// ---- run state ----

struct Run {
    // These defaults describe a service that has not been started; runOf returns them for a key
    // with no stored entry.
    DWORD state = SERVICE_STOPPED;
    DWORD pid = 0;
    qint64 until = 0; // when a pending state settles
    bool noStop = false;
    // Set to the error of a failed program check and cleared by a successful start or stop.
    // fillStatus shows it only while the service is stopped.
    DWORD exitCode = 0;
};

// The content of state.json. withTable loads it anew for each use, so a Table must not be kept
// beyond the callback.
struct Table {
    std::map<QString, Run> runs; // by lower-case name
    int pendingMs = kDefaultPendingMs;
    DWORD nextPid = kFirstFakePid;
    // Stored with the table so that maybeBoot starts the automatic services once per root and not
    // once per process.
    bool booted = false;
};

std::mutex g_tableMutex; // threads of this process; a file lock covers other processes

// Asks for the root on each call, so a changed root takes effect at once.
QString scmFolder()
{
    return root() + QStringLiteral("/scm");
}

// A missing or unreadable file gives a fresh, unbooted table, and a missing field gets its
// default, so a partial file still loads.
Table loadTable()
{
    Table table;
    QFile file(scmFolder() + QStringLiteral("/state.json"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    table.pendingMs = object.value(QStringLiteral("pendingMs")).toInt(kDefaultPendingMs);
    table.nextPid = static_cast<DWORD>(object.value(QStringLiteral("nextPid")).toDouble(kFirstFakePid));
    table.booted = object.value(QStringLiteral("booted")).toBool();
    const QJsonObject services = object.value(QStringLiteral("services")).toObject();
    for (auto it = services.begin(); it != services.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Run run;
        run.state = static_cast<DWORD>(o.value(QStringLiteral("state")).toInt(SERVICE_STOPPED));
        run.pid = static_cast<DWORD>(o.value(QStringLiteral("pid")).toDouble());
        // JSON numbers are read as doubles here because a time in milliseconds is far beyond 32
        // bits; a double holds whole numbers exactly up to 2^53.
        run.until = static_cast<qint64>(o.value(QStringLiteral("until")).toDouble());
        run.noStop = o.value(QStringLiteral("noStop")).toBool();
        run.exitCode = static_cast<DWORD>(o.value(QStringLiteral("exitCode")).toDouble());
        table.runs[it.key()] = run;
    }
    return table;
}

void saveTable(const Table &table)
{
    QJsonObject services;
    for (const auto &entry : table.runs) {
        const Run &run = entry.second;
        services.insert(entry.first, QJsonObject{{QStringLiteral("state"), static_cast<int>(run.state)},
                                                 {QStringLiteral("pid"), static_cast<double>(run.pid)},
                                                 {QStringLiteral("until"), static_cast<double>(run.until)},
                                                 {QStringLiteral("noStop"), run.noStop},
                                                 {QStringLiteral("exitCode"), static_cast<double>(run.exitCode)}});
    }
    const QJsonObject object{{QStringLiteral("pendingMs"), table.pendingMs},
                             {QStringLiteral("nextPid"), static_cast<double>(table.nextPid)},
                             {QStringLiteral("booted"), table.booted},
                             {QStringLiteral("services"), services}};
    // QSaveFile writes a temporary file and puts it in place on commit, so a process that dies
    // halfway leaves the previous state intact.
    QSaveFile file(scmFolder() + QStringLiteral("/state.json"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(object).toJson());
        file.commit();
    }
}

// The one way to the run state: lock, load, call `fn`, save. `fn` must not call withTable again,
// as g_tableMutex is not recursive. It may read the hive, as boot does, so a hive callback must
// not in turn ask for the table, or two threads could block each other. With `write` false,
// changes made by `fn` are lost.
void withTable(bool write, const std::function<void(Table &)> &fn)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // The folder has to exist first, since the lock file itself lives in it.
    QDir().mkpath(scmFolder());
    // Held from before the load until after the save, so a change by another process cannot slip
    // in between and be overwritten.
    FileLock fileLock(scmFolder() + QStringLiteral("/state.lock"), write);
    Table table = loadTable();
    fn(table);
    if (write)
        saveTable(table);
}

// No timer runs: a pending state is resolved when somebody looks. Started at 1000 with 300 ms
// pending, `until` is 1300; at 1299 the service is still pending and at 1300 it is running. Works
// on a copy, so the table changes only when a caller stores the result.
Run settled(Run run, qint64 now)
{
    if (run.until == 0 || now < run.until)
        return run;
    switch (run.state) {
    case SERVICE_START_PENDING:
    case SERVICE_CONTINUE_PENDING:
        run.state = SERVICE_RUNNING;
        break;
    // The process id goes only now, so a service that is still stopping keeps showing it.
    case SERVICE_STOP_PENDING:
        run.state = SERVICE_STOPPED;
        run.pid = 0;
        break;
    case SERVICE_PAUSE_PENDING:
        run.state = SERVICE_PAUSED;
        break;
    default:
        break;
    }
    // Zero means no deadline, so the next look returns at the first test.
    run.until = 0;
    return run;
}

// Use this and not table.runs to read a state, or a pending state whose time is up would still
// look pending. `key` must be lower-case.
Run runOf(const Table &table, const QString &key, qint64 now)
{
    const auto it = table.runs.find(key);
    return settled(it == table.runs.end() ? Run{} : it->second, now);
}

bool isPending(DWORD state)
{
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

// Pending and paused services count as active, so a service in SERVICE_STOP_PENDING still blocks
// the stop of what it depends on.
bool isActive(DWORD state)
{
    return state != SERVICE_STOPPED;
}

// Drivers have no process and get 0 without using up a number. For the others the ids go 4300000,
// 4300004 and so on, multiples of four like the ids Windows gives out.
DWORD takePid(Table &table, const Config &config)
{
    if (!config.isWin32())
        return 0;
    const DWORD pid = table.nextPid;
    table.nextPid += 4;
    return pid;
}

// Returns lower-case map keys that can be passed straight to runOf and startLocked. Disabled and
// deleted members are included; startLocked turns those away.
QList<QString> groupMembers(const Configs &configs, const QString &group)
{
    QList<QString> members;
    for (const auto &entry : configs)
        if (!entry.second.group.isEmpty() && entry.second.group.compare(group, Qt::CaseInsensitive) == 0)
            members.append(entry.first);
    return members;
}

// Starts a service and, first, what it depends on; the caller holds the table.
DWORD startLocked(Table &table, const Configs &configs, const QString &key, qint64 now, bool immediate,
                  QSet<QString> &visiting)
{
    // `key` must already be lower-case, as the map is. The tests that follow change nothing, so a
    // start refused by them leaves the table as it was.
    const auto it = configs.find(key);
    if (it == configs.end())
        return ERROR_SERVICE_DOES_NOT_EXIST;
    const Config &config = it->second;
    if (config.deleted)
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (config.start == SERVICE_DISABLED)
        return ERROR_SERVICE_DISABLED;
    // The settled state is used, and a start that is still pending counts as running too.
    if (isActive(runOf(table, key, now).state))
        return ERROR_SERVICE_ALREADY_RUNNING;
    // `visiting` holds the chain from the first service down to this one, so meeting a key again
    // means a loop: with A needing B and B needing A, the second visit to A ends here.
    if (visiting.contains(key))
        return ERROR_CIRCULAR_DEPENDENCY;
    visiting.insert(key);
    DWORD failure = ERROR_SUCCESS;
    for (const QString &dependency : config.dependOnService) {
        const QString depKey = dependency.toLower();
        // A dependency marked for deletion is treated like one that has no key.
        if (!configs.count(depKey) || configs.at(depKey).deleted) {
            failure = ERROR_SERVICE_DEPENDENCY_DELETED;
            break;
        }
        const DWORD depState = runOf(table, depKey, now).state;
        // A dependency on its way down can neither be used nor started again until it has settled.
        if (depState == SERVICE_STOP_PENDING) {
            failure = ERROR_SERVICE_DEPENDENCY_FAIL;
            break;
        }
        // Only a stopped dependency is started. One that is running, paused or still starting
        // counts as met, and nothing waits for it to finish starting.
        if (depState == SERVICE_STOPPED) {
            const DWORD error = startLocked(table, configs, depKey, now, immediate, visiting);
            // A loop is reported as such through all levels. Other failures become
            // ERROR_SERVICE_DEPENDENCY_FAIL, so a disabled dependency does not make the caller
            // think its own service is disabled.
            if (error == ERROR_CIRCULAR_DEPENDENCY) {
                failure = error;
                break;
            }
            if (error != ERROR_SUCCESS) {
                failure = ERROR_SERVICE_DEPENDENCY_FAIL;
                break;
            }
        }
    }
    // A group dependency is met when at least one member runs after the SCM tried them all.
    for (int g = 0; failure == ERROR_SUCCESS && g < config.dependOnGroup.size(); ++g) {
        const QList<QString> members = groupMembers(configs, config.dependOnGroup.at(g));
        auto anyActive = [&] {
            for (const QString &member : members) {
                // Stricter than isActive: a member that is paused or stopping does not satisfy the
                // group.
                const DWORD state = runOf(table, member, now).state;
                if (state == SERVICE_RUNNING || state == SERVICE_START_PENDING)
                    return true;
            }
            return false;
        };
        // Members are tried only if none is up yet, and their individual errors are ignored; the
        // second look decides. The service itself and those on the current chain are skipped, as
        // they wait for this very group. A group without members fails.
        if (!anyActive())
            for (const QString &member : members)
                if (member != key && !visiting.contains(member))
                    startLocked(table, configs, member, now, immediate, visiting);
        if (!anyActive())
            failure = ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    // Taken off again on success and failure alike. If it stayed, a service that two branches
    // share would look like a loop.
    visiting.remove(key);
    // Dependencies that did start stay started, even though this service does not.
    if (failure != ERROR_SUCCESS)
        return failure;
    if (config.isWin32()) {
        // The program is checked after the dependencies, so they may be running when this fails.
        // Drivers skip the check.
        const DWORD imageError = checkImage(config);
        if (imageError != ERROR_SUCCESS) {
            // Kept so that a later status query on the stopped service shows why the start failed.
            // This works because StartServiceW saves the table on errors too.
            table.runs[key].exitCode = imageError;
            return imageError;
        }
    }
    Run &run = table.runs[key];
    // Booting and a pending time of 0 skip the pending state, so the service is running when this
    // returns.
    const bool atOnce = immediate || table.pendingMs <= 0;
    run.state = atOnce ? SERVICE_RUNNING : SERVICE_START_PENDING;
    run.until = atOnce ? 0 : now + table.pendingMs;
    // Assigned while the start is still pending, so a status query shows the id before the service
    // runs.
    run.pid = takePid(table, config);
    run.exitCode = 0;
    return ERROR_SUCCESS;
}

// Services that name `key` (or its load-order group) among their dependencies.
QList<QString> directDependents(const Configs &configs, const QString &key)
{
    QList<QString> result;
    // An unknown key still gets its dependents by name; only the match by group needs the
    // service's own configuration.
    const auto it = configs.find(key);
    const QString group = it == configs.end() ? QString() : it->second.group;
    for (const auto &entry : configs) {
        bool depends = false;
        for (const QString &dependency : entry.second.dependOnService)
            depends = depends || dependency.compare(key, Qt::CaseInsensitive) == 0;
        if (!group.isEmpty())
            for (const QString &dependency : entry.second.dependOnGroup)
                depends = depends || dependency.compare(group, Qt::CaseInsensitive) == 0;
        // A service may name the group it belongs to; it must not count as its own dependent, or
        // it could never be stopped.
        if (depends && entry.first != key)
            result.append(entry.first);
    }
    return result;
}

// Every service that needs `key`, directly or through others, in reverse start order: a
// service comes after everything that depends on it.
void collectDependents(const Configs &configs, const QString &key, QSet<QString> &seen, QList<QString> &out)
{
    // A dependent is added only after its own dependents. If B needs A and C needs B, asking for A
    // gives C, B, which is the order in which they can be stopped.
    for (const QString &dependent : directDependents(configs, key)) {
        if (seen.contains(dependent))
            continue;
        // Marked before the recursion, so a loop among dependents ends and a service reached by
        // two ways is listed once. The caller puts the starting service in `seen` to keep it out
        // of its own list.
        seen.insert(dependent);
        collectDependents(configs, dependent, seen, out);
        out.append(dependent);
    }
}

// Stops one service and leaves its dependents alone: the caller has to stop those first. The tests
// come before any write, so a refusal leaves the stored entry unchanged.
DWORD stopLocked(Table &table, const Configs &configs, const QString &key, qint64 now)
{
    const Run run = runOf(table, key, now);
    if (run.state == SERVICE_STOPPED)
        return ERROR_SERVICE_NOT_ACTIVE;
    if (isPending(run.state))
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    // Direct dependents are enough to refuse the stop. One that is still stopping counts as
    // active, so a caller has to wait until it has settled.
    for (const QString &dependent : directDependents(configs, key))
        if (isActive(runOf(table, dependent, now).state))
            return ERROR_DEPENDENT_SERVICES_RUNNING;
    if (run.noStop)
        return ERROR_INVALID_SERVICE_CONTROL;
    Run &stored = table.runs[key];
    // Stores the settled state first, so fields left over from an expired pending state do not
    // remain.
    stored = run;
    if (table.pendingMs <= 0) {
        stored.state = SERVICE_STOPPED;
        stored.pid = 0;
        stored.until = 0;
    } else {
        // The process id is kept here; settled() clears it when the time is up.
        stored.state = SERVICE_STOP_PENDING;
        stored.until = now + table.pendingMs;
    }
    stored.exitCode = 0;
    return ERROR_SUCCESS;
}

// Expects a `run` that is already settled, as runOf returns it, since it does not look at
// deadlines itself.
void fillStatus(const Config &config, const Run &run, SERVICE_STATUS_PROCESS *status)
{
    // What is not set below, such as the service-specific exit code and the flags, is reported as
    // 0.
    std::memset(status, 0, sizeof(*status));
    status->dwServiceType = config.type;
    status->dwCurrentState = run.state;
    // Stopped and pending services accept no controls. One with noStop still accepts the shutdown
    // notice, but does not list stop.
    if (run.state == SERVICE_RUNNING || run.state == SERVICE_PAUSED)
        status->dwControlsAccepted = (run.noStop ? 0 : SERVICE_ACCEPT_STOP) | SERVICE_ACCEPT_SHUTDOWN;
    status->dwWin32ExitCode = run.state == SERVICE_STOPPED ? run.exitCode : 0;
    if (isPending(run.state)) {
        // The check point stays at 1 through a pending state, so it does not show progress to a
        // caller that watches it grow.
        status->dwCheckPoint = 1;
        status->dwWaitHint = kPendingWaitHintMs;
    }
    status->dwProcessId = isActive(run.state) ? run.pid : 0;
}

// Copies what the two structures share; the process id and the flags have no place in
// SERVICE_STATUS.
void toServiceStatus(const SERVICE_STATUS_PROCESS &from, SERVICE_STATUS *to)
{
    to->dwServiceType = from.dwServiceType;
    to->dwCurrentState = from.dwCurrentState;
    to->dwControlsAccepted = from.dwControlsAccepted;
    to->dwWin32ExitCode = from.dwWin32ExitCode;
    to->dwServiceSpecificExitCode = from.dwServiceSpecificExitCode;
    to->dwCheckPoint = from.dwCheckPoint;
    to->dwWaitHint = from.dwWaitHint;
}

void bootLocked(Table &table, const Configs &configs)
{
    // One time for the whole boot, so the services are judged against the same moment.
    const qint64 now = nowMs();
    // Boot and system drivers, then automatic services, then the delayed ones.
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto &entry : configs) {
            const Config &config = entry.second;
            // Only the drivers' boot and system start types are at or below SERVICE_SYSTEM_START.
            // Services started on demand and disabled ones match no pass; the former run only if
            // something started here needs them.
            const bool wanted = pass == 0   ? config.start <= SERVICE_SYSTEM_START
                                : pass == 1 ? config.start == SERVICE_AUTO_START && !config.delayed
                                            : config.start == SERVICE_AUTO_START && config.delayed;
            // It may be up already as a dependency of an earlier service, or from before when
            // boot() is called again.
            if (!wanted || isActive(runOf(table, entry.first, now).state))
                continue;
            QSet<QString> visiting;
            // The result is dropped on purpose of the loop: one service that cannot start must not
            // keep the rest from starting. Each start gets its own empty chain.
            startLocked(table, configs, entry.first, now, true, visiting);
        }
    }
    // Set whether or not the service came up, and only for services that exist, so no entries
    // appear for unknown names.
    for (const QString &name : kUnstoppableAtBoot)
        if (configs.count(name.toLower()))
            table.runs[name.toLower()].noStop = true;
    table.booted = true;
}

// ---- handles ----

class ScmObject : public KernelObject
{
public:
    // One type for both kinds of handle. The rights are fixed when it is opened, and later calls
    // test them instead of asking again whether the caller is elevated.
    ScmObject(bool manager, DWORD access, QString key) : manager(manager), access(access), key(std::move(key)) {}
    const bool manager;
    const DWORD access;
    const QString key; // lower-case service name; empty for the SCM itself
};

std::mutex g_openMutex;
krstandin::Lasting<std::map<QString, int>> g_openServices; // service handles this process holds, per service

std::mutex g_hookMutex;
// Holds at most one hook, which is used up by the next enumeration that runs out of room.
krstandin::Lasting<std::function<void()>> g_probeHook;

// The root maybeBoot looked at last, so it tests for the seed file and takes the table lock once
// per root and not on each open.
krstandin::Lasting<QString> g_bootCheckedRoot;
std::mutex g_bootMutex;

// Replaces generic bits by the specific rights they stand for and keeps the rest. For a service,
// generic write together with SERVICE_START becomes SERVICE_START, SERVICE_CHANGE_CONFIG and read
// control.
DWORD mapGeneric(DWORD access, bool manager)
{
    DWORD mapped = access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
    if (access & kGenericAll)
        mapped |= manager ? SC_MANAGER_ALL_ACCESS : SERVICE_ALL_ACCESS;
    if (access & kGenericRead)
        mapped |= manager ? (SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | kReadControl)
                          : (SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                             SERVICE_INTERROGATE | kReadControl);
    if (access & kGenericWrite)
        mapped |= manager ? (SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG | kReadControl)
                          : (SERVICE_CHANGE_CONFIG | kReadControl);
    if (access & kGenericExecute)
        mapped |=
            manager
                ? (SC_MANAGER_CONNECT | SC_MANAGER_LOCK | kReadControl)
                : (SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL | kReadControl);
    return mapped;
}

// The rights granted for `wanted`, or false when the caller may not have them.
bool grant(DWORD wanted, bool manager, DWORD *granted)
{
    const DWORD all = manager ? DWORD(SC_MANAGER_ALL_ACCESS) : DWORD(SERVICE_ALL_ACCESS | DELETE);
    // Without elevation the fixed user sets are the limit, whatever the service.
    const DWORD allowed =
        isElevated() ? all | DELETE | 0x000C0000u : (manager ? kUserManagerRights : kUserServiceRights);
    // This request cannot fail: it hands out what is allowed and ignores any other bits in
    // `wanted`.
    if (wanted & kMaximumAllowed) {
        *granted = allowed;
        return true;
    }
    // All or nothing: one right outside the allowed set refuses the request, and nothing is
    // silently left out. The generic bits must be mapped first, or they would count as not
    // allowed.
    const DWORD mapped = mapGeneric(wanted, manager);
    if (mapped & ~allowed)
        return false;
    *granted = mapped;
    return true;
}

// Manager and service handles share this type, so callers must test for null and then look at
// `manager`.
std::shared_ptr<ScmObject> objectOf(SC_HANDLE handle)
{
    return lookupHandleAs<ScmObject>(reinterpret_cast<HANDLE>(handle));
}

// The service behind a handle with `right`, or null with the last error set.
std::shared_ptr<ScmObject> serviceWith(SC_HANDLE handle, DWORD right)
{
    auto object = objectOf(handle);
    if (!object || object->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Every bit of `right` has to be there, not just one of them.
    if ((object->access & right) != right) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

// The stored configuration of the service behind an open handle; null, with the last error
// set, once the service is gone from the registry.
const Config *configOf(const Configs &configs, const ScmObject &service)
{
    // The result points into `configs`, so that map has to outlive it.
    const auto it = configs.find(service.key);
    if (it == configs.end())
        return failWith<const Config *>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    return &it->second;
}

// 1 to 256 UTF-16 units. Slashes are refused because the name becomes one component of a registry
// path.
bool validServiceName(const QString &name)
{
    return !name.isEmpty() && name.size() <= 256 && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

void maybeBoot()
{
    const QString rootPath = root();
    {
        // The root is marked before the work is done, so one thread does the check and the others
        // return at once.
        std::lock_guard<std::mutex> lock(g_bootMutex);
        if (*g_bootCheckedRoot == rootPath)
            return;
        *g_bootCheckedRoot = rootPath;
    }
    // A root without the seed file is left unbooted, and this process does not look again until
    // the root changes.
    if (!QFileInfo::exists(rootPath + QStringLiteral("/seeded")))
        return;
    // `booted` is tested under the table's lock, so when two processes arrive together only the
    // first one boots.
    withTable(true, [](Table &table) {
        if (!table.booted)
            bootLocked(table, loadConfigs());
    });
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// Includes the terminator, so "abc" takes 4 characters and an empty text takes 1. It has to agree
// with putText: buffers are measured with this and filled by that.
DWORD wideBytes(const QString &text)
{
    return static_cast<DWORD>((wide(text).size() + 1) * sizeof(WCHAR));
}

// Copies `text` with its terminator to `cursor` and returns where it went.
LPWSTR putText(char *&cursor, const QString &text)
{
    // Does not check for room. Callers compare the buffer with the sum of wideBytes first.
    // `cursor` is moved past the terminator, ready for the next text.
    const std::wstring units = wide(text);
    auto *target = reinterpret_cast<LPWSTR>(cursor);
    std::memcpy(cursor, units.c_str(), (units.size() + 1) * sizeof(WCHAR));
    cursor += (units.size() + 1) * sizeof(WCHAR);
    return target;
}

void runProbeHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // Swapping takes the hook out, so it runs once. It is called after the lock is released,
        // so it may set a new hook without blocking itself.
        hook.swap(*g_probeHook);
    }
    if (hook)
        hook();
}

QStringList splitMulti(LPCWSTR multi)
{
    QStringList list;
    if (!multi)
        return list;
    // The list ends at the first empty string: "A\0+B\0\0" gives "A" and "+B". The buffer must
    // have that second terminator, since nothing else ends the loop.
    while (*multi) {
        const QString item = QString::fromWCharArray(multi);
        list.append(item);
        // Advances by the length in wide characters and not by QString's size: where wchar_t has
        // 32 bits, a character beyond the basic plane is one unit there but two in a QString.
        multi += item.toStdWString().size() + 1;
    }
    return list;
}

// True when `key` would come to depend on itself through `services`.
bool wouldCycle(const Configs &configs, const QString &key, const QStringList &services)
{
    // Walks the dependencies with a stack. If B needs A and A is to need B, the stack starts with
    // b, then gets a, which is the key. The key's old dependencies in `configs` are not followed,
    // since reaching the key ends the search. Group dependencies are not looked at.
    QList<QString> stack;
    for (const QString &s : services)
        stack.append(s.toLower());
    QSet<QString> seen;
    while (!stack.isEmpty()) {
        const QString next = stack.takeLast();
        if (next == key)
            return true;
        // Without this a loop that does not include `key` would keep the search going for ever.
        if (seen.contains(next))
            continue;
        seen.insert(next);
        const auto it = configs.find(next);
        if (it != configs.end())
            for (const QString &d : it->second.dependOnService)
                stack.append(d.toLower());
    }
    return false;
}

// A display name may equal neither the display name nor the key name of another service.
// `exceptKey` lets a service keep its own.
bool displayNameTaken(const Configs &configs, const QString &displayName, const QString &exceptKey)
{
    for (const auto &entry : configs) {
        if (entry.first == exceptKey)
            continue;
        if (entry.second.displayName.compare(displayName, Qt::CaseInsensitive) == 0 ||
            entry.first.compare(displayName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Exactly one base type is accepted, so own-process and share-process together are refused. The
// interactive flag may be added to the Win32 types but not to the drivers.
bool validType(DWORD type)
{
    const DWORD base = type & ~SERVICE_INTERACTIVE_PROCESS;
    if (base == SERVICE_KERNEL_DRIVER || base == SERVICE_FILE_SYSTEM_DRIVER)
        return (type & SERVICE_INTERACTIVE_PROCESS) == 0;
    return base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
}

} // namespace

// ---- control interface ----

bool runState(const QString &name, RunState *out)
{
    // An unknown service gives false and leaves `out` alone. `out` may be null when only the
    // existence matters.
    const Configs configs = loadConfigs();
    const QString key = name.toLower();
    if (!configs.count(key))
        return false;
    withTable(false, [&](Table &table) {
        const Run run = runOf(table, key, nowMs());
        if (out) {
            out->state = run.state;
            out->pid = isActive(run.state) ? run.pid : 0;
            out->acceptsStop = !run.noStop;
        }
    });
    return true;
}

// Forces a state without looking at dependencies, the program or noStop. As the deadline is
// cleared, a forced pending state stays until something else changes it.
bool setRunState(const QString &name, DWORD state, DWORD pid)
{
    const Configs configs = loadConfigs();
    const QString key = name.toLower();
    const auto it = configs.find(key);
    if (it == configs.end() || state < SERVICE_STOPPED || state > SERVICE_PAUSED)
        return false;
    withTable(true, [&](Table &table) {
        Run &run = table.runs[key];
        run.state = state;
        run.until = 0;
        run.exitCode = 0;
        // Stopped means no process. A given id is taken for Win32 services only; otherwise the
        // present id is kept, or a new one is taken when there is none, which for a driver is
        // again 0.
        if (!isActive(state))
            run.pid = 0;
        else if (pid != 0 && it->second.isWin32())
            run.pid = pid;
        else if (run.pid == 0)
            run.pid = takePid(table, it->second);
    });
    return true;
}

// Works for a service that has not run yet: the entry is created as stopped and a later start
// keeps the flag.
bool setAcceptsStop(const QString &name, bool accepts)
{
    const QString key = name.toLower();
    if (!loadConfigs().count(key))
        return false;
    withTable(true, [&](Table &table) { table.runs[key].noStop = !accepts; });
    return true;
}

void setPendingMs(int ms)
{
    // Negative times become 0, which makes starts and stops take effect at once. Deadlines already
    // stored are not changed.
    withTable(true, [ms](Table &table) { table.pendingMs = std::max(0, ms); });
}

// Runs whether or not the table says booted, so it starts what should be up and is not; it stops
// nothing.
void boot()
{
    withTable(true, [](Table &table) { bootLocked(table, loadConfigs()); });
}

// Replaces a hook that has not run yet. It fires in EnumServicesStatusExW when that answers
// ERROR_MORE_DATA, so a caller can change services between the size query and the real one.
void afterNextEnumerationProbe(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    *g_probeHook = std::move(hook);
}

} // namespace krstandin::scm

using namespace krstandin;
using namespace krstandin::scm;

// ---- the Win32 functions ----

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess)
{
    KR_STANDIN_FAULT("OpenSCManagerW", nullptr);
    // Only the local machine exists: null and an empty name mean this one, and a name of any other
    // kind is answered as an unreachable server.
    if (lpMachineName && *lpMachineName)
        return failWith<SC_HANDLE>(RPC_S_SERVER_UNAVAILABLE, nullptr);
    if (lpDatabaseName &&
        QString::fromWCharArray(lpDatabaseName).compare(QStringLiteral("ServicesActive"), Qt::CaseInsensitive) != 0)
        return failWith<SC_HANDLE>(ERROR_DATABASE_DOES_NOT_EXIST, nullptr);
    DWORD granted = 0;
    // The connect right is added to the request, so a handle opened with access 0 still carries
    // it.
    if (!grant(dwDesiredAccess | SC_MANAGER_CONNECT, true, &granted))
        return failWith<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    // Comes after the checks, so a refused open starts nothing, and before the handle exists, so
    // its holder sees the booted services.
    maybeBoot();
    return reinterpret_cast<SC_HANDLE>(insertHandle(std::make_shared<ScmObject>(true, granted, QString())));
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess)
{
    KR_STANDIN_FAULT("OpenServiceW", nullptr);
    auto manager = objectOf(hSCManager);
    if (!manager || !manager->manager)
        return failWith<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
    if (!lpServiceName)
        return failWith<SC_HANDLE>(ERROR_INVALID_ADDRESS, nullptr);
    const QString name = QString::fromWCharArray(lpServiceName);
    if (!validServiceName(name))
        return failWith<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    const QString key = name.toLower();
    // Existence is tested before access, so an unelevated caller learns that a service is missing
    // even when it asks for rights it cannot have. A service marked for deletion can still be
    // opened.
    if (!loadConfigs().count(key))
        return failWith<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
    DWORD granted = 0;
    if (!grant(dwDesiredAccess, false, &granted))
        return failWith<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    {
        // Each open counts; CloseServiceHandle takes one off again and acts on deletion when the
        // count reaches zero.
        std::lock_guard<std::mutex> lock(g_openMutex);
        ++(*g_openServices)[key];
    }
    return reinterpret_cast<SC_HANDLE>(insertHandle(std::make_shared<ScmObject>(false, granted, key)));
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject)
{
    KR_STANDIN_FAULT("CloseServiceHandle", FALSE);
    // The object is fetched before the handle is removed because its key is needed afterwards; the
    // shared pointer keeps it alive.
    auto object = objectOf(hSCObject);
    if (!object || !removeHandle(reinterpret_cast<HANDLE>(hSCObject)))
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (object->manager)
        return TRUE;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        // The entry is dropped at zero, so the map holds only services with open handles.
        last = --(*g_openServices)[object->key] <= 0;
        if (last)
            g_openServices->erase(object->key);
    }
    // A service marked for deletion goes when its last handle closes and it is not running.
    if (last) {
        const Configs configs = loadConfigs();
        const auto it = configs.find(object->key);
        if (it != configs.end() && it->second.deleted) {
            bool stopped = false;
            // The state is tested and the entry erased under one lock, so the service cannot be
            // started in between. A service that still runs keeps its key and its mark until a
            // later last close finds it stopped.
            withTable(true, [&](Table &table) {
                stopped = runOf(table, object->key, nowMs()).state == SERVICE_STOPPED;
                if (stopped)
                    table.runs.erase(object->key);
            });
            // Done after the table is released. The run entry is already gone, so a new service of
            // this name starts with a clean state.
            if (stopped)
                deleteServiceKey(it->second.name);
        }
    }
    return TRUE;
}

BOOL WINAPI EnumServicesStatusExW(SC_HANDLE hSCManager, SC_ENUM_TYPE InfoLevel, DWORD dwServiceType,
                                  DWORD dwServiceState, LPBYTE lpServices, DWORD cbBufSize, LPDWORD pcbBytesNeeded,
                                  LPDWORD lpServicesReturned, LPDWORD lpResumeHandle, LPCWSTR pszGroupName)
{
    KR_STANDIN_FAULT("EnumServicesStatusExW", FALSE);
    auto manager = objectOf(hSCManager);
    if (!manager || !manager->manager)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!(manager->access & SC_MANAGER_ENUMERATE_SERVICE))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (InfoLevel != SC_ENUM_PROCESS_INFO)
        return failWith(ERROR_INVALID_LEVEL, FALSE);
    if (dwServiceType == 0 ||
        (dwServiceType & ~DWORD(SERVICE_TYPE_ALL | SERVICE_USER_SERVICE | SERVICE_USERSERVICE_INSTANCE)) != 0)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (dwServiceState < SERVICE_ACTIVE || dwServiceState > SERVICE_STATE_ALL)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!pcbBytesNeeded || !lpServicesReturned)
        return failWith(ERROR_INVALID_ADDRESS, FALSE);
    // A null buffer counts as size 0, so the call becomes a size query whatever size was passed.
    if (!lpServices)
        cbBufSize = 0;
    // Null means no filter, while an empty string selects the services that belong to no group.
    const bool anyGroup = pszGroupName == nullptr;
    const QString group = anyGroup ? QString() : QString::fromWCharArray(pszGroupName);

    const Configs configs = loadConfigs();
    // Points into `configs`, which lives until the function returns, and pairs it with a state
    // taken under the table lock.
    struct Entry {
        const Config *config;
        Run run;
    };
    std::vector<Entry> entries;
    const qint64 now = nowMs();
    withTable(false, [&](Table &table) {
        for (const auto &item : configs) {
            const Config &config = item.second;
            // The interactive flag is masked out, or a request for one type could match another
            // merely because both carry it.
            if ((config.type & dwServiceType & ~DWORD(SERVICE_INTERACTIVE_PROCESS)) == 0)
                continue;
            if (!anyGroup && config.group.compare(group, Qt::CaseInsensitive) != 0)
                continue;
            const Run run = runOf(table, item.first, now);
            // The two filter values are single bits and SERVICE_STATE_ALL is both, so one test
            // covers the three requests.
            const DWORD filter = run.state == SERVICE_STOPPED ? SERVICE_INACTIVE : SERVICE_ACTIVE;
            if (dwServiceState & filter)
                entries.push_back(Entry{&config, run});
        }
    });

    // The resume handle is an index into the filtered, sorted list. It is cut to the list's
    // length, since services may have gone since the last call.
    const size_t first = lpResumeHandle ? std::min<size_t>(*lpResumeHandle, entries.size()) : 0;
    auto entryBytes = [](const Entry &e) {
        return static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUS_PROCESSW)) + wideBytes(e.config->name) +
               wideBytes(e.config->displayName);
    };
    // As many entries as fit, in order.
    size_t fit = 0;
    DWORD used = 0;
    // Stops at the first entry that does not fit, even if a later one would, so the resume index
    // stays valid. With entries of 100, 120 and 90 bytes and a buffer of 230, two fit, 90 bytes
    // are reported as needed and the index becomes 2.
    while (first + fit < entries.size() && used + entryBytes(entries[first + fit]) <= cbBufSize) {
        used += entryBytes(entries[first + fit]);
        ++fit;
    }
    auto *records = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW *>(lpServices);
    // Records stand at the front and texts follow directly after the last one, so the number of
    // records must be known before the first text is written.
    char *cursor = reinterpret_cast<char *>(lpServices) + fit * sizeof(ENUM_SERVICE_STATUS_PROCESSW);
    for (size_t i = 0; i < fit; ++i) {
        const Entry &e = entries[first + i];
        records[i].lpServiceName = putText(cursor, e.config->name);
        records[i].lpDisplayName = putText(cursor, e.config->displayName);
        fillStatus(*e.config, e.run, &records[i].ServiceStatusProcess);
    }
    *lpServicesReturned = static_cast<DWORD>(fit);
    if (first + fit < entries.size()) {
        // Counts only what is left from the resume position, not the whole list.
        DWORD rest = 0;
        for (size_t i = first + fit; i < entries.size(); ++i)
            rest += entryBytes(entries[i]);
        *pcbBytesNeeded = rest;
        if (lpResumeHandle)
            *lpResumeHandle = static_cast<DWORD>(first + fit);
        SetLastError(ERROR_MORE_DATA);
        // The answer is complete here, so what the hook changes shows up only in the next call.
        runProbeHook();
        // Set again because the hook may have made calls that changed the last error.
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    *pcbBytesNeeded = 0;
    if (lpResumeHandle)
        *lpResumeHandle = 0;
    return TRUE;
}

BOOL WINAPI EnumDependentServicesW(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSW lpServices,
                                   DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned)
{
    KR_STANDIN_FAULT("EnumDependentServicesW", FALSE);
    auto service = serviceWith(hService, SERVICE_ENUMERATE_DEPENDENTS);
    if (!service)
        return FALSE;
    if (dwServiceState < SERVICE_ACTIVE || dwServiceState > SERVICE_STATE_ALL)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!pcbBytesNeeded || !lpServicesReturned)
        return failWith(ERROR_INVALID_ADDRESS, FALSE);
    if (!lpServices)
        cbBufSize = 0;
    const Configs configs = loadConfigs();
    // Holds the service itself from the start, so a loop cannot bring it into its own list.
    QSet<QString> seen{service->key};
    QList<QString> dependents;
    // The order is kept in the output, so a caller can stop the services one after another as
    // listed.
    collectDependents(configs, service->key, seen, dependents);
    std::vector<std::pair<const Config *, Run>> entries;
    const qint64 now = nowMs();
    withTable(false, [&](Table &table) {
        for (const QString &key : dependents) {
            const Run run = runOf(table, key, now);
            const DWORD filter = run.state == SERVICE_STOPPED ? SERVICE_INACTIVE : SERVICE_ACTIVE;
            if (dwServiceState & filter)
                entries.emplace_back(&configs.at(key), run);
        }
    });
    DWORD needed = 0;
    for (const auto &e : entries)
        needed += static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSW)) + wideBytes(e.first->name) +
                  wideBytes(e.first->displayName);
    // All or nothing: no entries are returned when the buffer is too small, and there is no resume
    // handle. Without dependents nothing is needed, so a null buffer succeeds with a count of 0.
    if (needed > cbBufSize) {
        *pcbBytesNeeded = needed;
        *lpServicesReturned = 0;
        return failWith(ERROR_MORE_DATA, FALSE);
    }
    char *cursor = reinterpret_cast<char *>(lpServices) + entries.size() * sizeof(ENUM_SERVICE_STATUSW);
    for (size_t i = 0; i < entries.size(); ++i) {
        lpServices[i].lpServiceName = putText(cursor, entries[i].first->name);
        lpServices[i].lpDisplayName = putText(cursor, entries[i].first->displayName);
        SERVICE_STATUS_PROCESS status;
        fillStatus(*entries[i].first, entries[i].second, &status);
        toServiceStatus(status, &lpServices[i].ServiceStatus);
    }
    *pcbBytesNeeded = 0;
    *lpServicesReturned = static_cast<DWORD>(entries.size());
    return TRUE;
}

namespace {

// What the two configuration queries start with: the service of the handle, opened for reading
// its configuration, and its stored configuration. False, with the last error set, when the
// handle, the size output or the service is missing.
bool configOfHandle(SC_HANDLE handle, LPDWORD bytesNeeded, Config *config)
{
    const auto service = serviceWith(handle, SERVICE_QUERY_CONFIG);
    if (!service)
        return false;
    if (!bytesNeeded)
        return failWith(ERROR_INVALID_ADDRESS, false);
    // The map ends with this function, so the configuration is copied out instead of returned by
    // pointer.
    const Configs configs = loadConfigs();
    const Config *stored = configOf(configs, *service);
    if (!stored)
        return false;
    *config = *stored;
    return true;
}

} // namespace

BOOL WINAPI QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig, DWORD cbBufSize,
                                LPDWORD pcbBytesNeeded)
{
    KR_STANDIN_FAULT("QueryServiceConfigW", FALSE);
    Config c;
    if (!configOfHandle(hService, pcbBytesNeeded, &c))
        return FALSE;
    // Groups are marked with a leading plus sign, the same form ChangeServiceConfigW and
    // CreateServiceW take apart.
    QStringList dependencies = c.dependOnService;
    for (const QString &group : c.dependOnGroup)
        dependencies.append(QLatin1Char('+') + group);
    // For "RpcSs" and "+TDI" the list takes 6 + 5 + 1 = 12 characters; with no dependencies it is
    // the single terminator.
    DWORD multiBytes = sizeof(WCHAR); // the empty string that ends the list
    for (const QString &d : dependencies)
        multiBytes += wideBytes(d);
    const DWORD needed = static_cast<DWORD>(sizeof(QUERY_SERVICE_CONFIGW)) + wideBytes(c.imagePath) +
                         wideBytes(c.group) + multiBytes + wideBytes(c.objectName) + wideBytes(c.displayName);
    // Must cover each text written below, because putText does not check for room. A new text
    // field has to be added to the sum as well.
    if (!lpServiceConfig || cbBufSize < needed) {
        *pcbBytesNeeded = needed;
        return failWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    char *cursor = reinterpret_cast<char *>(lpServiceConfig) + sizeof(QUERY_SERVICE_CONFIGW);
    lpServiceConfig->dwServiceType = c.type;
    lpServiceConfig->dwStartType = c.start;
    lpServiceConfig->dwErrorControl = c.errorControl;
    lpServiceConfig->lpBinaryPathName = putText(cursor, c.imagePath);
    lpServiceConfig->lpLoadOrderGroup = putText(cursor, c.group);
    lpServiceConfig->dwTagId = c.tag;
    // Taken before the entries are written, since they go out through several putText calls and
    // the field needs the start of the first.
    lpServiceConfig->lpDependencies = reinterpret_cast<LPWSTR>(cursor);
    for (const QString &d : dependencies)
        putText(cursor, d);
    // Writes the empty string counted in multiBytes; without it a reader would run on into the
    // account name.
    putText(cursor, QString());
    lpServiceConfig->lpServiceStartName = putText(cursor, c.objectName);
    lpServiceConfig->lpDisplayName = putText(cursor, c.displayName);
    *pcbBytesNeeded = needed;
    return TRUE;
}

BOOL WINAPI QueryServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                                 LPDWORD pcbBytesNeeded)
{
    KR_STANDIN_FAULT("QueryServiceConfig2W", FALSE);
    Config c;
    if (!configOfHandle(hService, pcbBytesNeeded, &c))
        return FALSE;
    if (dwInfoLevel == SERVICE_CONFIG_DESCRIPTION) {
        // Without a description only the structure itself is needed, and its pointer is set to
        // null below.
        const DWORD needed =
            static_cast<DWORD>(sizeof(SERVICE_DESCRIPTIONW)) + (c.hasDescription ? wideBytes(c.description) : 0);
        *pcbBytesNeeded = needed;
        if (!lpBuffer || cbBufSize < needed)
            return failWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
        auto *description = reinterpret_cast<SERVICE_DESCRIPTIONW *>(lpBuffer);
        char *cursor = reinterpret_cast<char *>(lpBuffer) + sizeof(SERVICE_DESCRIPTIONW);
        description->lpDescription = c.hasDescription ? putText(cursor, c.description) : nullptr;
        return TRUE;
    }
    if (dwInfoLevel == SERVICE_CONFIG_DELAYED_AUTO_START_INFO) {
        const DWORD needed = sizeof(SERVICE_DELAYED_AUTO_START_INFO);
        *pcbBytesNeeded = needed;
        if (!lpBuffer || cbBufSize < needed)
            return failWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
        reinterpret_cast<SERVICE_DELAYED_AUTO_START_INFO *>(lpBuffer)->fDelayedAutostart = c.delayed ? TRUE : FALSE;
        return TRUE;
    }
    return failWith(ERROR_INVALID_LEVEL, FALSE);
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                                 LPDWORD pcbBytesNeeded)
{
    KR_STANDIN_FAULT("QueryServiceStatusEx", FALSE);
    auto service = serviceWith(hService, SERVICE_QUERY_STATUS);
    if (!service)
        return FALSE;
    if (InfoLevel != SC_STATUS_PROCESS_INFO)
        return failWith(ERROR_INVALID_LEVEL, FALSE);
    if (!pcbBytesNeeded)
        return failWith(ERROR_INVALID_ADDRESS, FALSE);
    *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    // The size is reported before this test, so a call with no buffer learns it from the failure.
    if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS))
        return failWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
    // The configuration is read again on each query, so a handle whose service has been removed
    // gets ERROR_SERVICE_DOES_NOT_EXIST and not an old state.
    const Configs configs = loadConfigs();
    const Config *config = configOf(configs, *service);
    if (!config)
        return FALSE;
    Run run;
    withTable(false, [&](Table &table) { run = runOf(table, service->key, nowMs()); });
    fillStatus(*config, run, reinterpret_cast<SERVICE_STATUS_PROCESS *>(lpBuffer));
    return TRUE;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    KR_STANDIN_FAULT("QueryServiceStatus", FALSE);
    if (!lpServiceStatus)
        return failWith(ERROR_INVALID_ADDRESS, FALSE);
    SERVICE_STATUS_PROCESS status;
    DWORD needed = 0;
    // Handle, rights and existence are checked by the called function, and the last error it sets
    // is left as it is. `needed` is passed only because a null size is refused there.
    if (!QueryServiceStatusEx(hService, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                              &needed))
        return FALSE;
    toServiceStatus(status, lpServiceStatus);
    return TRUE;
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD, LPCWSTR *)
{
    KR_STANDIN_FAULT("StartServiceW", FALSE);
    auto service = serviceWith(hService, SERVICE_START);
    if (!service)
        return FALSE;
    // One snapshot serves the whole walk over the dependencies, so a change in the registry
    // meanwhile does not affect this start.
    const Configs configs = loadConfigs();
    DWORD error = ERROR_SUCCESS;
    // The table is saved even when the start fails, which keeps the exit code and the dependencies
    // that did come up. The wait is not done here: the service is usually still pending on return.
    withTable(true, [&](Table &table) {
        QSet<QString> visiting;
        error = startLocked(table, configs, service->key, nowMs(), false, visiting);
    });
    if (error != ERROR_SUCCESS)
        return failWith(error, FALSE);
    recordCall(QStringLiteral("StartServiceW"), {{QStringLiteral("service"), configs.at(service->key).name}});
    return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus)
{
    KR_STANDIN_FAULT("ControlService", FALSE);
    // The right depends on the control, so the control is judged before the handle: an unknown
    // control on a bad handle gives ERROR_INVALID_PARAMETER.
    DWORD right = 0;
    switch (dwControl) {
    case SERVICE_CONTROL_STOP:
        right = SERVICE_STOP;
        break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
        right = SERVICE_PAUSE_CONTINUE;
        break;
    case SERVICE_CONTROL_INTERROGATE:
        right = SERVICE_INTERROGATE;
        break;
    default:
        // 128 to 255 is the range Windows leaves to a service's own controls.
        if (dwControl < 128 || dwControl > 255)
            return failWith(ERROR_INVALID_PARAMETER, FALSE);
        right = SERVICE_USER_DEFINED_CONTROL;
        break;
    }
    auto service = serviceWith(hService, right);
    if (!service)
        return FALSE;
    const Configs configs = loadConfigs();
    const Config *config = configOf(configs, *service);
    if (!config)
        return FALSE;
    DWORD error = ERROR_SUCCESS;
    Run after;
    // Only a stop changes the table, so the other controls open it for reading and do not rewrite
    // the file.
    withTable(dwControl == SERVICE_CONTROL_STOP, [&](Table &table) {
        const qint64 now = nowMs();
        const Run before = runOf(table, service->key, now);
        if (dwControl == SERVICE_CONTROL_STOP) {
            error = stopLocked(table, configs, service->key, now);
        } else if (before.state == SERVICE_STOPPED) {
            error = ERROR_SERVICE_NOT_ACTIVE;
        } else if (dwControl != SERVICE_CONTROL_INTERROGATE) {
            // No service of this machine takes pause, continue or custom controls.
            error = ERROR_INVALID_SERVICE_CONTROL;
        }
        // Read after the stop, so the caller sees the stop pending, or stopped at once when the
        // pending time is 0.
        after = runOf(table, service->key, now);
    });
    // For these results the status is filled even though most of them are failures. For others,
    // such as running dependents, the caller's structure is not touched.
    const bool statusFilled = error == ERROR_SUCCESS || error == ERROR_INVALID_SERVICE_CONTROL ||
                              error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || error == ERROR_SERVICE_NOT_ACTIVE;
    if (lpServiceStatus && statusFilled) {
        SERVICE_STATUS_PROCESS status;
        fillStatus(*config, after, &status);
        toServiceStatus(status, lpServiceStatus);
    }
    if (error != ERROR_SUCCESS)
        return failWith(error, FALSE);
    if (dwControl == SERVICE_CONTROL_STOP)
        recordCall(QStringLiteral("ControlService"),
                   {{QStringLiteral("service"), config->name}, {QStringLiteral("control"), int(dwControl)}});
    return TRUE;
}

BOOL WINAPI ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                 LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                 LPCWSTR lpDependencies, LPCWSTR lpServiceStartName, LPCWSTR, LPCWSTR lpDisplayName)
{
    KR_STANDIN_FAULT("ChangeServiceConfigW", FALSE);
    auto service = serviceWith(hService, SERVICE_CHANGE_CONFIG);
    if (!service)
        return FALSE;
    // The checks run on this snapshot, and the values are written only when they have passed, so a
    // refused call leaves the key as it was.
    const Configs configs = loadConfigs();
    const Config *config = configOf(configs, *service);
    if (!config)
        return FALSE;
    const Config &c = *config;
    if (c.deleted)
        return failWith(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    // The start type is checked against the type the service will have: the new one if given, else
    // the stored one.
    const DWORD type = dwServiceType == SERVICE_NO_CHANGE ? c.type : dwServiceType;
    if (!validType(type))
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const bool driver = (type & SERVICE_DRIVER) != 0;
    // Boot and system start are for drivers: for a Win32 service anything below SERVICE_AUTO_START
    // is refused.
    if (dwStartType != SERVICE_NO_CHANGE &&
        (dwStartType > SERVICE_DISABLED || (!driver && dwStartType < SERVICE_AUTO_START)))
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (dwErrorControl != SERVICE_NO_CHANGE && dwErrorControl > SERVICE_ERROR_CRITICAL)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    QStringList dependOnService = c.dependOnService;
    QStringList dependOnGroup = c.dependOnGroup;
    // Null leaves both lists alone, while an empty string clears them, since it splits into no
    // entries.
    if (lpDependencies) {
        dependOnService.clear();
        dependOnGroup.clear();
        for (const QString &entry : splitMulti(lpDependencies)) {
            if (entry.startsWith(QLatin1Char('+')))
                dependOnGroup.append(entry.mid(1));
            else
                dependOnService.append(entry);
        }
        if (wouldCycle(configs, service->key, dependOnService))
            return failWith(ERROR_CIRCULAR_DEPENDENCY, FALSE);
    }
    // An empty display name is not checked for duplicates; once stored, configFrom shows the key's
    // name in its place.
    if (lpDisplayName && *lpDisplayName &&
        displayNameTaken(configs, QString::fromWCharArray(lpDisplayName), service->key))
        return failWith(ERROR_DUPLICATE_SERVICE_NAME, FALSE);
    // Null pointers and SERVICE_NO_CHANGE leave their values as they are; the rest is written in
    // one locked step.
    const bool ok = editConfig(c.name, [&](Node &node) {
        if (dwServiceType != SERVICE_NO_CHANGE)
            setValue(node, QStringLiteral("Type"), REG_DWORD, dwordBytes(dwServiceType));
        if (dwStartType != SERVICE_NO_CHANGE)
            setValue(node, QStringLiteral("Start"), REG_DWORD, dwordBytes(dwStartType));
        if (dwErrorControl != SERVICE_NO_CHANGE)
            setValue(node, QStringLiteral("ErrorControl"), REG_DWORD, dwordBytes(dwErrorControl));
        if (lpBinaryPathName)
            setValue(node, QStringLiteral("ImagePath"), REG_EXPAND_SZ,
                     utf16le::encode(QString::fromWCharArray(lpBinaryPathName), true));
        if (lpLoadOrderGroup)
            setValue(node, QStringLiteral("Group"), REG_SZ,
                     utf16le::encode(QString::fromWCharArray(lpLoadOrderGroup), true));
        // Both lists are written even when one is empty, or old entries of that kind would survive
        // the change.
        if (lpDependencies) {
            setValue(node, QStringLiteral("DependOnService"), REG_MULTI_SZ, utf16le::encodeList(dependOnService));
            setValue(node, QStringLiteral("DependOnGroup"), REG_MULTI_SZ, utf16le::encodeList(dependOnGroup));
        }
        if (lpServiceStartName)
            setValue(node, QStringLiteral("ObjectName"), REG_SZ,
                     utf16le::encode(QString::fromWCharArray(lpServiceStartName), true));
        if (lpDisplayName)
            setValue(node, QStringLiteral("DisplayName"), REG_SZ,
                     utf16le::encode(QString::fromWCharArray(lpDisplayName), true));
    });
    // Another process may have removed the key since the snapshot was taken.
    if (!ok)
        return failWith(ERROR_SERVICE_DOES_NOT_EXIST, FALSE);
    // No tag is assigned here; the caller gets back the one already stored.
    if (lpdwTagId)
        *lpdwTagId = c.tag;
    // The raw arguments are recorded, so an unchanged type appears as 4294967295, the value of
    // SERVICE_NO_CHANGE.
    recordCall(QStringLiteral("ChangeServiceConfigW"),
               {{QStringLiteral("service"), c.name},
                {QStringLiteral("startType"), static_cast<double>(dwStartType)},
                {QStringLiteral("serviceType"), static_cast<double>(dwServiceType)}});
    return TRUE;
}

BOOL WINAPI ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo)
{
    KR_STANDIN_FAULT("ChangeServiceConfig2W", FALSE);
    auto service = serviceWith(hService, SERVICE_CHANGE_CONFIG);
    if (!service)
        return FALSE;
    if (dwInfoLevel != SERVICE_CONFIG_DESCRIPTION && dwInfoLevel != SERVICE_CONFIG_DELAYED_AUTO_START_INFO)
        return failWith(ERROR_INVALID_LEVEL, FALSE);
    if (!lpInfo)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const Configs configs = loadConfigs();
    const Config *config = configOf(configs, *service);
    if (!config)
        return FALSE;
    const Config &c = *config;
    if (c.deleted)
        return failWith(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    if (dwInfoLevel == SERVICE_CONFIG_DESCRIPTION) {
        const LPWSTR text = static_cast<SERVICE_DESCRIPTIONW *>(lpInfo)->lpDescription;
        if (!text)
            return TRUE; // no change
        const QString description = QString::fromWCharArray(text);
        editConfig(c.name, [&](Node &node) {
            // Empty text removes the value, after which QueryServiceConfig2W returns a null
            // description and not an empty one.
            if (description.isEmpty())
                removeValue(node, QStringLiteral("Description"));
            else
                setValue(node, QStringLiteral("Description"), REG_SZ, utf16le::encode(description, true));
        });
        return TRUE;
    }
    const bool delayed = static_cast<SERVICE_DELAYED_AUTO_START_INFO *>(lpInfo)->fDelayedAutostart != FALSE;
    // A delayed automatic service cannot belong to a load-order group.
    if (delayed && !c.group.isEmpty())
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    // The flag is stored as 1 or 0, and configFrom reads a missing value as 0 too. It does not
    // start or stop the service; bootLocked uses it to choose the pass.
    editConfig(c.name,
               [&](Node &node) { setValue(node, QStringLiteral("DelayedAutostart"), REG_DWORD, dwordBytes(delayed)); });
    recordCall(QStringLiteral("ChangeServiceConfig2W"),
               {{QStringLiteral("service"), c.name}, {QStringLiteral("delayedAutostart"), delayed}});
    return TRUE;
}

SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                                LPCWSTR lpDependencies, LPCWSTR lpServiceStartName, LPCWSTR)
{
    KR_STANDIN_FAULT("CreateServiceW", nullptr);
    auto manager = objectOf(hSCManager);
    if (!manager || !manager->manager)
        return failWith<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
    if (!(manager->access & SC_MANAGER_CREATE_SERVICE))
        return failWith<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    // A null name becomes an empty one, which the name check refuses.
    const QString name = lpServiceName ? QString::fromWCharArray(lpServiceName) : QString();
    if (!validServiceName(name))
        return failWith<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
    // The same limits as in ChangeServiceConfigW, except that there is no stored value to fall
    // back on, so the program path is required and SERVICE_NO_CHANGE is not accepted.
    if (!validType(dwServiceType) || dwStartType > SERVICE_DISABLED || dwErrorControl > SERVICE_ERROR_CRITICAL ||
        (!(dwServiceType & SERVICE_DRIVER) && dwStartType < SERVICE_AUTO_START) || !lpBinaryPathName)
        return failWith<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    const Configs configs = loadConfigs();
    const QString key = name.toLower();
    // A service marked for deletion still holds its name and gets its own error, so a caller can
    // tell that trying again later may work.
    if (configs.count(key))
        return failWith<SC_HANDLE>(configs.at(key).deleted ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS,
                                   nullptr);
    const QString displayName = lpDisplayName && *lpDisplayName ? QString::fromWCharArray(lpDisplayName) : name;
    if (displayNameTaken(configs, displayName, key))
        return failWith<SC_HANDLE>(ERROR_DUPLICATE_SERVICE_NAME, nullptr);
    // Rights are settled before the hive is written, so a refused caller does not leave a new
    // service behind.
    DWORD granted = 0;
    if (!grant(dwDesiredAccess, false, &granted))
        return failWith<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
    QStringList dependOnService;
    QStringList dependOnGroup;
    for (const QString &entry : splitMulti(lpDependencies)) {
        if (entry.startsWith(QLatin1Char('+')))
            dependOnGroup.append(entry.mid(1));
        else
            dependOnService.append(entry);
    }
    Location parent{QStringLiteral("HKLM"), kServicesPath};
    reg::withHive(QStringLiteral("HKLM"), reg::Access::Write, [&](Node &rootNode) {
        // Walks down to the Services key and creates the parts that are missing, so this works on
        // an empty hive too.
        Node *node = &rootNode;
        for (const QString &part : parent.path) {
            Node *next = node->child(part);
            if (!next) {
                auto fresh = std::make_unique<Node>();
                fresh->name = part;
                // The plain pointer is taken before the map gets ownership; the move leaves the
                // node at the same address.
                next = fresh.get();
                node->children[part.toLower()] = std::move(fresh);
            }
            node = next;
        }
        auto fresh = std::make_unique<Node>();
        fresh->name = name;
        fresh->lastWrite = nowMs();
        // The reference stays good after the move below, because only the owning pointer moves and
        // not the node.
        Node &created = *fresh;
        node->children[key] = std::move(fresh);
        setValue(created, QStringLiteral("Type"), REG_DWORD, dwordBytes(dwServiceType));
        setValue(created, QStringLiteral("Start"), REG_DWORD, dwordBytes(dwStartType));
        setValue(created, QStringLiteral("ErrorControl"), REG_DWORD, dwordBytes(dwErrorControl));
        setValue(created, QStringLiteral("ImagePath"), REG_EXPAND_SZ,
                 utf16le::encode(QString::fromWCharArray(lpBinaryPathName), true));
        setValue(created, QStringLiteral("DisplayName"), REG_SZ, utf16le::encode(displayName, true));
        // Optional values are written only when there is something to store; configFrom supplies
        // the defaults for the missing ones.
        if (lpLoadOrderGroup && *lpLoadOrderGroup)
            setValue(created, QStringLiteral("Group"), REG_SZ,
                     utf16le::encode(QString::fromWCharArray(lpLoadOrderGroup), true));
        if (!dependOnService.isEmpty())
            setValue(created, QStringLiteral("DependOnService"), REG_MULTI_SZ, utf16le::encodeList(dependOnService));
        if (!dependOnGroup.isEmpty())
            setValue(created, QStringLiteral("DependOnGroup"), REG_MULTI_SZ, utf16le::encodeList(dependOnGroup));
        // A Win32 service without an account gets LocalSystem written out; a driver gets no
        // ObjectName at all.
        const QString account = lpServiceStartName && *lpServiceStartName
                                    ? QString::fromWCharArray(lpServiceStartName)
                                    : ((dwServiceType & SERVICE_DRIVER) ? QString() : QStringLiteral("LocalSystem"));
        if (!account.isEmpty())
            setValue(created, QStringLiteral("ObjectName"), REG_SZ, utf16le::encode(account, true));
    });
    // Noted on the Services key, since a new sub-key is a change to the parent's list.
    reg::noteChange(parent, true);
    if (lpdwTagId)
        *lpdwTagId = 0;
    {
        // The returned handle counts like one from OpenServiceW, so the close that ends it can
        // complete a deletion.
        std::lock_guard<std::mutex> lock(g_openMutex);
        ++(*g_openServices)[key];
    }
    return reinterpret_cast<SC_HANDLE>(insertHandle(std::make_shared<ScmObject>(false, granted, key)));
}

// Only marks the service. The key is removed by CloseServiceHandle once the last handle is closed
// and the service is stopped; the caller's own handle is still open here, so the key outlives this
// call.
BOOL WINAPI DeleteService(SC_HANDLE hService)
{
    KR_STANDIN_FAULT("DeleteService", FALSE);
    auto service = serviceWith(hService, DELETE);
    if (!service)
        return FALSE;
    const Configs configs = loadConfigs();
    const Config *config = configOf(configs, *service);
    if (!config)
        return FALSE;
    if (config->deleted)
        return failWith(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
    // From now on startLocked refuses the service because of the mark, and a second DeleteService
    // fails. A running service is not stopped by this.
    editConfig(config->name, [](Node &node) {
        setValue(node, QStringLiteral("DeleteFlag"), REG_DWORD, dwordBytes(1));
        setValue(node, QStringLiteral("Start"), REG_DWORD, dwordBytes(SERVICE_DISABLED));
    });
    return TRUE;
}
