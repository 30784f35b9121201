#include "services/registrywatchworker.h"

#include <QMutexLocker>
#include <QStringList>

#include "platform/regkey.h"
#include "platform/winhandle.h"
#include "services/registrysnapshotdiff.h"

namespace kelvoranth {

namespace {

// False when the key could not be enumerated completely; such a snapshot says nothing about
// what changed and is not compared.
bool snapshotNames(const platform::RegKey &key, RegistryKeySnapshot *snapshot)
{
    // RegKey enumerates with buffers of the registry's own name limits, so a long value name
    // neither ends the enumeration nor hides the values after it.
    QStringList values;
    QStringList subKeys;
    if (key.valueNames(&values) != ERROR_SUCCESS || key.subKeyNames(&subKeys) != ERROR_SUCCESS)
        return false;
    snapshot->valueNames = QSet<QString>(values.cbegin(), values.cend());
    snapshot->subKeyNames = QSet<QString>(subKeys.cbegin(), subKeys.cend());
    return true;
}

// What the key says of itself: how many values and sub-keys it has and when it last changed
// ("RegQueryInfoKeyW function", Microsoft Learn). A value or sub-key set or removed changes
// it along with the key, whenever its notification arrives.
struct KeyStamp {
    DWORD values = 0;
    DWORD subKeys = 0;
    FILETIME lastWrite{};
};

bool stampOf(const platform::RegKey &key, KeyStamp *stamp)
{
    return RegQueryInfoKeyW(key.handle(), nullptr, nullptr, nullptr, &stamp->subKeys, nullptr, nullptr, &stamp->values,
                            nullptr, nullptr, nullptr, &stamp->lastWrite) == ERROR_SUCCESS;
}

bool sameStamp(const KeyStamp &a, const KeyStamp &b)
{
    return a.values == b.values && a.subKeys == b.subKeys && a.lastWrite.dwLowDateTime == b.lastWrite.dwLowDateTime &&
           a.lastWrite.dwHighDateTime == b.lastWrite.dwHighDateTime;
}

constexpr DWORD kNotifyFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
constexpr DWORD kWaitMs = 1000;

} // namespace

RegistryWatchWorker::RegistryWatchWorker(AlertSource source, HiveRoot root, const QString &keyPath, QObject *parent)
    : QObject(parent), m_source(source), m_root(root), m_keyPath(keyPath)
{}

RegistryWatchWorker::~RegistryWatchWorker() = default;

QString RegistryWatchWorker::rootLabel(HiveRoot root)
{
    return root == HiveRoot::Hklm ? QStringLiteral("HKLM") : QStringLiteral("HKCU");
}

QList<RegistryWatchWorker::WatchedKey> RegistryWatchWorker::watchedKeys()
{
    const QString run = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    return {
        {AlertSource::Startup, HiveRoot::Hklm, run},
        // 32-bit programs' machine-wide entries live in the 32-bit view, which the native view
        // reaches under WOW6432Node; Windows starts them as well.
        {AlertSource::Startup, HiveRoot::Hklm,
         QStringLiteral("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run")},
        {AlertSource::Startup, HiveRoot::Hkcu, run},
        {AlertSource::Software, HiveRoot::Hklm,
         QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")},
        {AlertSource::Services, HiveRoot::Hklm, QStringLiteral("System\\CurrentControlSet\\Services")},
    };
}

AlertEvent RegistryWatchWorker::makeAlert(bool added, const QString &name) const
{
    AlertEvent evt;
    evt.time = QDateTime::currentDateTime();
    evt.source = m_source;
    evt.severity = static_cast<int>(added ? AlertSeverity::Warning : AlertSeverity::Info);
    evt.summary = (added ? QStringLiteral("新增: %1") : QStringLiteral("删除: %1")).arg(name);
    evt.detail = QStringLiteral("%1\\%2 \\ %3").arg(rootLabel(m_root), m_keyPath, name);
    return evt;
}

void RegistryWatchWorker::process()
{
    const QString label = rootLabel(m_root);
    platform::RegKey key;
    const LONG openStatus = key.open(m_root == HiveRoot::Hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, m_keyPath,
                                     KEY_QUERY_VALUE | KEY_NOTIFY | KEY_ENUMERATE_SUB_KEYS);
    if (openStatus != ERROR_SUCCESS) {
        emit failed(QStringLiteral("注册表 %1\\%2 的变更未被监控: 无法打开该键 (错误 %3)")
                        .arg(label, m_keyPath, QString::number(static_cast<qlonglong>(openStatus))));
        emit stopped();
        return;
    }

    const platform::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) {
        const DWORD error = GetLastError();
        key.close();
        emit failed(QStringLiteral("注册表 %1\\%2 的变更未被监控: 无法创建通知事件 (错误 %3)")
                        .arg(label, m_keyPath, QString::number(error)));
        emit stopped();
        return;
    }
    {
        QMutexLocker locker(&m_eventMutex);
        m_notifyEvent = event.get();
    }

    QString failure;
    auto watchFailure = [&](LONG status) {
        return QStringLiteral("注册表 %1\\%2 的变更监控已中断: 无法登记变更通知 (错误 %3)")
            .arg(label, m_keyPath, QString::number(static_cast<qlonglong>(status)));
    };
    auto arm = [&]() {
        const LONG status = RegNotifyChangeKeyValue(key.handle(), FALSE, kNotifyFilter, event.get(), TRUE);
        if (status != ERROR_SUCCESS)
            failure = watchFailure(status);
        return status == ERROR_SUCCESS;
    };

    // The notification is registered before each snapshot is taken, so a change made while
    // the names are read still wakes the next wait. A registration stays pending across
    // timed-out waits; it is renewed only after it has fired.
    // Names are read one index at a time, in no set order, and an enumeration holds only while
    // nothing changes the key ("RegEnumValueW function", Microsoft Learn): a change made
    // meanwhile moves the names behind it, so the read may miss one that never changed (which
    // would be reported gone, then back). A read that a change overlapped (its notification
    // fired, or the key's own counts and time moved) is not compared but made again, until one
    // no change overlapped. Each new read answers a change.
    enum class Read { Settled, Incomplete, Stop };
    bool armed = false;
    auto readSettled = [&](RegistryKeySnapshot *snapshot) {
        while (!m_cancelRequested) {
            // A registration that has not fired is still pending: one is enough.
            if (!armed && !arm())
                return Read::Stop;
            armed = true;
            KeyStamp before;
            KeyStamp after;
            if (!stampOf(key, &before) || !snapshotNames(key, snapshot) || !stampOf(key, &after))
                return Read::Incomplete;
            const bool fired = WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
            if (fired)
                armed = false;
            else if (sameStamp(before, after))
                return Read::Settled;
        }
        return Read::Stop;
    };
    RegistryKeySnapshot baseline;
    const Read first = readSettled(&baseline);
    bool haveBaseline = first == Read::Settled;
    if (first != Read::Stop) {
        while (!m_cancelRequested) {
            const DWORD wait = WaitForSingleObject(event.get(), kWaitMs);
            if (m_cancelRequested)
                break;
            if (wait == WAIT_TIMEOUT) {
                // The pending registration does not tell when the key itself goes away;
                // asking the key does.
                const LONG status = RegQueryInfoKeyW(key.handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
                if (status != ERROR_SUCCESS) {
                    failure = watchFailure(status);
                    break;
                }
                continue;
            }
            if (wait != WAIT_OBJECT_0) {
                const DWORD error = wait == WAIT_FAILED ? GetLastError() : wait;
                failure = QStringLiteral("注册表 %1\\%2 的变更监控已中断: 等待变更通知失败 (错误 %3)")
                              .arg(label, m_keyPath, QString::number(error));
                break;
            }
            armed = false;
            RegistryKeySnapshot current;
            const Read read = readSettled(&current);
            if (read == Read::Stop)
                break;
            if (read == Read::Incomplete)
                continue;
            if (!haveBaseline) {
                baseline = current;
                haveBaseline = true;
                continue;
            }
            const QList<RegistryKeyChange> changes = diffRegistrySnapshots(baseline, current);
            baseline = current;
            for (const RegistryKeyChange &change : changes)
                emit alert(makeAlert(change.added, change.name));
        }
    }

    {
        QMutexLocker locker(&m_eventMutex);
        m_notifyEvent = nullptr;
    }
    key.close();
    if (!failure.isEmpty())
        emit failed(failure);
    emit stopped();
}

void RegistryWatchWorker::cancel()
{
    m_cancelRequested = true;
    QMutexLocker locker(&m_eventMutex);
    if (m_notifyEvent)
        SetEvent(m_notifyEvent);
}

} // namespace kelvoranth

#include "moc_registrywatchworker.cpp"
