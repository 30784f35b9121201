// Core of the stand-in: last error, handles, events, fault injection, the state root,
// simulated elevation, the call log and the environment of the simulated C: drive.
#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "filelock.h"
#include "handles.h"
#include "kr_standin.h"
#include "lasting.h"
#include "registry_store.h"

namespace krstandin {

// The root and its environment, without seeding the sample machine.
QString prepare();

namespace {
thread_local DWORD t_lastError = 0;

std::mutex g_handleMutex;
krstandin::Lasting<std::map<uintptr_t, std::shared_ptr<KernelObject>>> g_handles;
uintptr_t g_nextHandle = 0x1000;

std::mutex g_faultMutex;
struct Fault {
    DWORD error;
    int remaining;
    int passing = 0; // calls that still succeed before the first that fails
    // The thread whose calls alone count, or none: every thread's.
    std::thread::id thread = {};
};
krstandin::Lasting<QHash<QString, Fault>> g_faults;
std::once_flag g_faultEnvOnce;

std::atomic<int> g_elevatedOverride{-1};

std::mutex g_rootMutex;
krstandin::Lasting<QString> g_root;
// 0: nothing to seed or seeded, 1: a fresh root waits for its sample machine, 2: seeding.
std::atomic<int> g_seedState{0};

void setEnvIfUnset(const char *name, const QString &value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, QDir::toNativeSeparators(value).toLocal8Bit());
}

QString userName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("User") : user;
}

void prepareRoot(const QString &rootPath)
{
    const QString c = rootPath + QStringLiteral("/drive_c");
    const QString profile = c + QStringLiteral("/Users/") + userName();
    const QStringList folders = {
        c + QStringLiteral("/Windows/System32"),
        c + QStringLiteral("/Windows/System32/Tasks"),
        c + QStringLiteral("/Windows/Temp"),
        c + QStringLiteral("/ProgramData"),
        c + QStringLiteral("/Program Files"),
        c + QStringLiteral("/Program Files (x86)"),
        profile + QStringLiteral("/AppData/Local/Temp"),
        profile + QStringLiteral("/AppData/Roaming"),
        rootPath + QStringLiteral("/registry"),
        rootPath + QStringLiteral("/programs"),
    };
    for (const QString &folder : folders)
        QDir().mkpath(folder);
    setEnvIfUnset("SystemRoot", c + QStringLiteral("/Windows"));
    setEnvIfUnset("windir", c + QStringLiteral("/Windows"));
    setEnvIfUnset("SystemDrive", c);
    setEnvIfUnset("ProgramData", c + QStringLiteral("/ProgramData"));
    setEnvIfUnset("ALLUSERSPROFILE", c + QStringLiteral("/ProgramData"));
    setEnvIfUnset("ProgramFiles", c + QStringLiteral("/Program Files"));
    setEnvIfUnset("ProgramFiles(x86)", c + QStringLiteral("/Program Files (x86)"));
    setEnvIfUnset("USERPROFILE", profile);
    setEnvIfUnset("LOCALAPPDATA", profile + QStringLiteral("/AppData/Local"));
    setEnvIfUnset("APPDATA", profile + QStringLiteral("/AppData/Roaming"));
}

void loadFaultsFromEnvironment()
{
    // "Function:error:count,…"; count defaults to 1.
    const QString faults = qEnvironmentVariable("KELVORANTH_STANDIN_FAULTS");
    for (const QString &item : faults.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        if (parts.size() < 2)
            continue;
        const int count = parts.size() > 2 ? parts.at(2).toInt() : 1;
        g_faults->insert(parts.at(0).trimmed(), Fault{parts.at(1).toUInt(), count});
    }
}

// Runs once when any stand-in code is linked in, so the environment of the simulated
// drive is in place before product code reads it.
struct EarlyInit {
    EarlyInit()
    {
        // Only the root and its environment here: the sample machine needs the registry and
        // the compiled-in resources, which are ready once main() runs.
        if (!qEnvironmentVariableIsSet("KELVORANTH_STANDIN_LAZY"))
            prepare();
    }
} g_earlyInit;
} // namespace

// Named by the stand-in's link options, so every program that links the stand-in keeps this
// file and with it the set-up above.
extern "C" void kr_standin_early_init()
{}

void setLastErrorInternal(DWORD error)
{
    t_lastError = error;
}

bool KernelObject::waitFor(DWORD ms)
{
    // Generic objects are polled; concrete objects override with a real wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (trySignalled())
            return true;
        if (ms != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(2);
    }
}

namespace {

// Waits on several objects sleep on this until an event is set (or, for objects that signal
// without telling, such as ended processes, until the next look).
std::mutex g_anySignalMutex;
krstandin::Lasting<std::condition_variable> g_anySignal;
quint64 g_signalGeneration = 0;

void announceSignal()
{
    {
        std::lock_guard<std::mutex> lock(g_anySignalMutex);
        ++g_signalGeneration;
    }
    g_anySignal->notify_all();
}

} // namespace

void EventObject::set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = true;
        if (m_manual)
            m_cond.notify_all();
        else
            m_cond.notify_one();
    }
    announceSignal();
}

void EventObject::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = false;
}

bool EventObject::waitFor(DWORD ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_state; };
    if (ms == INFINITE)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), ready))
        return false;
    if (!m_manual)
        m_state = false;
    return true;
}

bool EventObject::trySignalled()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state)
        return false;
    if (!m_manual)
        m_state = false;
    return true;
}

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    const uintptr_t value = g_nextHandle;
    g_nextHandle += 4;
    g_handles->emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    const auto it = g_handles->find(reinterpret_cast<uintptr_t>(handle));
    return it == g_handles->end() ? nullptr : it->second;
}

bool removeHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> doomed; // destroyed outside the lock
    std::lock_guard<std::mutex> lock(g_handleMutex);
    const auto it = g_handles->find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles->end())
        return false;
    doomed = std::move(it->second);
    g_handles->erase(it);
    return true;
}

QString prepare()
{
    QString result;
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        if (g_root->isEmpty()) {
            QString path = qEnvironmentVariable("KELVORANTH_STANDIN_ROOT");
            if (path.isEmpty()) {
                QString data = qEnvironmentVariable("XDG_DATA_HOME");
                if (data.isEmpty())
                    data = QDir::homePath() + QStringLiteral("/.local/share");
                path = data + QStringLiteral("/kelvoranth-standin");
            }
            // Several processes may meet a fresh root at once (the desktop program and the
            // sidecar it serves): the one that finds it fresh leaves a "seeding" mark under the
            // seed lock before the drive exists, and every process that sees the mark without
            // the "seeded" one seeds or waits for the seed under that lock in root(), so none
            // sees half a machine.
            if (qEnvironmentVariableIsEmpty("KELVORANTH_STANDIN_NOSEED")) {
                QDir().mkpath(path);
                FileLock lock(path + QStringLiteral("/seed.lock"), true);
                const QString seeding = path + QStringLiteral("/seeding");
                if (!QFileInfo::exists(path + QStringLiteral("/drive_c"))) {
                    QFile mark(seeding);
                    if (mark.open(QIODevice::WriteOnly))
                        mark.close();
                }
                if (QFileInfo::exists(seeding) && !QFileInfo::exists(path + QStringLiteral("/seeded")))
                    g_seedState.store(1);
            }
            prepareRoot(path);
            *g_root = QDir(path).absolutePath();
        }
        result = *g_root;
    }
    return result;
}

QString root()
{
    const QString result = prepare();
    // The seed calls back into root(); the state keeps that from seeding twice.
    int pending = 1;
    if (g_seedState.load() == 1 && g_seedState.compare_exchange_strong(pending, 2)) {
        {
            // Another process may be seeding: its lock is waited for, and its "seeded" mark
            // then ends this seed before it starts.
            FileLock lock(result + QStringLiteral("/seed.lock"), true);
            seedSampleMachine();
            if (QFileInfo::exists(result + QStringLiteral("/seeded")))
                QFile::remove(result + QStringLiteral("/seeding"));
        }
        g_seedState.store(0);
    }
    return result;
}

QString driveC()
{
    return root() + QStringLiteral("/drive_c");
}

QString hostPath(const QString &windowsPath)
{
    QString path = windowsPath;
    // The extended-length form ("\\?\C:\x", "\\?\UNC\server\share"), the device form ("\\.\C:\x")
    // and the NT form ("\??\C:\x") name what the plain form names.
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("\\??\\")) ||
        path.startsWith(QLatin1String("\\\\.\\"))) {
        path = path.mid(4);
        if (path.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive))
            path = QStringLiteral("\\\\") + path.mid(4);
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).toUpper() == QLatin1Char('C'))
        return withLongNames(driveC() + path.mid(2));
    const QString mapped = mappedHostPath(path);
    return withLongNames(mapped.isEmpty() ? path : mapped);
}

bool exceedsPathLimit(LPCWSTR name, size_t limit)
{
    if (!name)
        return false;
    const size_t length = std::wcslen(name);
    if (length < limit)
        return false;
    // "\\?\" is passed on as it is, up to the 32 767 characters of the system's own names.
    return !(length >= 4 && name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\');
}

bool isElevated()
{
    const int forced = g_elevatedOverride.load();
    if (forced >= 0)
        return forced == 1;
    const QByteArray env = qgetenv("KELVORANTH_STANDIN_ELEVATED");
    return env.isEmpty() || (env != "0" && env.toLower() != "false" && env.toLower() != "no");
}

void setElevated(bool elevated)
{
    g_elevatedOverride.store(elevated ? 1 : 0);
}

namespace {
void armFault(const char *function, DWORD error, int count, int after, std::thread::id thread)
{
    std::call_once(g_faultEnvOnce, loadFaultsFromEnvironment);
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (count <= 0)
        g_faults->remove(QString::fromLatin1(function));
    else
        g_faults->insert(QString::fromLatin1(function), Fault{error, count, qMax(0, after), thread});
}
} // namespace

void failNext(const char *function, DWORD error, int count, int after)
{
    armFault(function, error, count, after, std::thread::id());
}

void failNextOnThisThread(const char *function, DWORD error, int count, int after)
{
    armFault(function, error, count, after, std::this_thread::get_id());
}

void clearFaults()
{
    std::call_once(g_faultEnvOnce, loadFaultsFromEnvironment);
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults->clear();
}

namespace {
std::mutex g_hookMutex;
krstandin::Lasting<std::function<void(const char *)>> g_callHook;
thread_local bool t_inHook = false;
} // namespace

void setCallHook(std::function<void(const char *function)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    *g_callHook = std::move(hook);
}

bool takeFault(const char *function, DWORD *error)
{
    // The hook's own calls are the other program's: they take no fault armed for the code
    // under test.
    if (t_inHook)
        return false;
    {
        std::function<void(const char *)> hook;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            hook = *g_callHook;
        }
        if (hook) {
            t_inHook = true;
            hook(function);
            t_inHook = false;
        }
    }
    return takeNarrowFault(function, error);
}

bool takeNarrowFault(const char *function, DWORD *error)
{
    if (t_inHook)
        return false;
    std::call_once(g_faultEnvOnce, loadFaultsFromEnvironment);
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (g_faults->isEmpty())
        return false;
    const auto it = g_faults->find(QString::fromLatin1(function));
    if (it == g_faults->end())
        return false;
    // Another thread's call neither takes a fault armed for one thread nor moves it on.
    if (it->thread != std::thread::id() && it->thread != std::this_thread::get_id())
        return false;
    if (it->passing > 0) {
        --it->passing;
        return false;
    }
    if (error)
        *error = it->error;
    if (--it->remaining <= 0)
        g_faults->erase(it);
    return true;
}

namespace {
// Appends one line under an exclusive lock, so processes can log at once.
void appendLocked(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return;
    ::flock(file.handle(), LOCK_EX);
    file.write(line);
    file.flush();
    ::flock(file.handle(), LOCK_UN);
}
} // namespace

void recordCall(const QString &name, const QJsonObject &details)
{
    QJsonObject entry = details;
    entry.insert(QStringLiteral("call"), name);
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    entry.insert(QStringLiteral("pid"), static_cast<qint64>(::getpid()));
    appendLocked(root() + QStringLiteral("/calls.jsonl"), QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

QList<QJsonObject> calls(const QString &name)
{
    QList<QJsonObject> result;
    QFile file(root() + QStringLiteral("/calls.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    ::flock(file.handle(), LOCK_SH);
    const QList<QByteArray> lines = file.readAll().split('\n');
    ::flock(file.handle(), LOCK_UN);
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (name.isEmpty() || entry.value(QStringLiteral("call")).toString() == name)
            result.append(entry);
    }
    return result;
}

void reset()
{
    {
        std::lock_guard<std::mutex> lock(g_rootMutex);
        g_root->clear();
    }
    g_seedState.store(0);
    reg::resetCache();
    clearFaults();
    releaseHoldsWithoutDeleteSharing();
    g_elevatedOverride.store(-1);
}

void clearCalls()
{
    QFile::remove(root() + QStringLiteral("/calls.jsonl"));
}

} // namespace krstandin

using namespace krstandin;

DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}
void WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    KR_STANDIN_FAULT("CloseHandle", FALSE);
    if (!removeHandle(hObject))
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE hSourceHandle, HANDLE, LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions)
{
    auto object = lookupHandle(hSourceHandle);
    if (!object || !lpTargetHandle)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    *lpTargetHandle = insertHandle(object);
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        removeHandle(hSourceHandle);
    return TRUE;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR)
{
    KR_STANDIN_FAULT("CreateEventW", nullptr);
    return insertHandle(std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

namespace {

// Sets or resets the event behind a handle; FALSE with ERROR_INVALID_HANDLE for anything else.
BOOL signalEvent(HANDLE handle, bool signalled)
{
    auto event = lookupHandleAs<EventObject>(handle);
    if (!event)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (signalled)
        event->set();
    else
        event->reset();
    return TRUE;
}

} // namespace

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    return signalEvent(hEvent, true);
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    return signalEvent(hEvent, false);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    KR_STANDIN_FAULT("WaitForSingleObject", WAIT_FAILED);
    auto object = lookupHandle(hHandle);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, WAIT_FAILED);
    return object->waitFor(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    KR_STANDIN_FAULT("WaitForMultipleObjects", WAIT_FAILED);
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles)
        return failWith(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        auto object = lookupHandle(lpHandles[i]);
        if (!object)
            return failWith(ERROR_INVALID_HANDLE, WAIT_FAILED);
        objects.push_back(std::move(object));
    }
    if (nCount == 1)
        return objects[0]->waitFor(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    std::vector<bool> done(nCount, false);
    for (;;) {
        // Read before looking, so that an event set while we look ends the wait below at once.
        quint64 seen = 0;
        {
            std::lock_guard<std::mutex> lock(g_anySignalMutex);
            seen = g_signalGeneration;
        }
        DWORD doneCount = 0;
        for (DWORD i = 0; i < nCount; ++i) {
            if (!done[i] && objects[i]->trySignalled()) {
                if (!bWaitAll)
                    return WAIT_OBJECT_0 + i;
                done[i] = true;
            }
            doneCount += done[i] ? 1 : 0;
        }
        if (bWaitAll && doneCount == nCount)
            return WAIT_OBJECT_0;
        const auto now = std::chrono::steady_clock::now();
        if (dwMilliseconds != INFINITE && now >= deadline)
            return WAIT_TIMEOUT;
        // Woken at once by an event set; other objects are looked at again every 100 ms. A
        // thread waiting for ever on a few events must not spin a core in the tray.
        auto until = now + std::chrono::milliseconds(100);
        if (dwMilliseconds != INFINITE && deadline < until)
            until = deadline;
        std::unique_lock<std::mutex> lock(g_anySignalMutex);
        g_anySignal->wait_until(lock, until, [seen] { return g_signalGeneration != seen; });
    }
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    QThread::msleep(dwMilliseconds);
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    void *memory = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1) : std::malloc(uBytes ? uBytes : 1);
    if (!memory)
        return failWith<HLOCAL>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return memory;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    std::free(hMem);
    return nullptr;
}
