#include "inventory/signatureservice.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>

#include "platform/authenticode.h"
#include "platform/signercertificate.h"

// Qt's locks are implemented inside the Qt library, which the thread sanitizer cannot see into
// (QReadWriteLock entirely, QMutex when contended); without being told about the ordering the
// locks give, it would report guarded accesses and bury real races among them.
#if defined(__SANITIZE_THREAD__)
#define KR_ANNOTATE_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KR_ANNOTATE_LOCKS 1
#endif
#endif
#ifdef KR_ANNOTATE_LOCKS
#include <sanitizer/tsan_interface.h>
#endif

namespace kelvoranth {

namespace {

void lockAcquired([[maybe_unused]] void *lock)
{
#ifdef KR_ANNOTATE_LOCKS
    __tsan_acquire(lock);
#endif
}

void lockReleasing([[maybe_unused]] void *lock)
{
#ifdef KR_ANNOTATE_LOCKS
    __tsan_release(lock);
#endif
}

// A Qt locker that also tells the thread sanitizer about the lock it holds.
template <typename Locker, typename Lock> class AnnotatedLocker
{
public:
    explicit AnnotatedLocker(Lock *lock) : m_lock(lock), m_locker(lock) { lockAcquired(lock); }
    ~AnnotatedLocker() { lockReleasing(m_lock); }
    Q_DISABLE_COPY(AnnotatedLocker)

private:
    Lock *m_lock;
    Locker m_locker;
};

using CacheReadLocker = AnnotatedLocker<QReadLocker, QReadWriteLock>;
using CacheWriteLocker = AnnotatedLocker<QWriteLocker, QReadWriteLock>;
using SettingsLocker = AnnotatedLocker<QMutexLocker<QMutex>, QMutex>;

// QSettings synchronises itself from an event on the thread it belongs to, while verification
// writes to it from pool threads under the settings mutex; the periodic synchronisation must
// take that mutex too.
class SettingsSyncGuard : public QObject
{
public:
    SettingsSyncGuard(QSettings *settings, QMutex *mutex) : QObject(settings), m_settings(settings), m_mutex(mutex)
    {
        settings->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_settings || event->type() != QEvent::UpdateRequest)
            return false;
        SettingsLocker locker(m_mutex);
        m_settings->sync();
        return true;
    }

private:
    QSettings *m_settings;
    QMutex *m_mutex;
};

// "sigcache/" + SHA-1 of the path's UTF-8 bytes: the path is hashed as given, so two spellings
// of one file are two entries.
QString storeKey(const QString &path)
{
    return QStringLiteral("sigcache/") +
           QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

SignatureService::SignatureService()
    : m_settings(std::make_unique<QSettings>()), m_seal(SignatureCacheSeal::forThisProcess())
{
    new SettingsSyncGuard(m_settings.get(), &m_settingsMutex);
}

SignatureService::~SignatureService()
{
    SettingsLocker locker(&m_settingsMutex);
    if (m_settings)
        m_settings->sync();
    m_settings.reset();
}

SignatureStatus SignatureService::cached(const QString &path) const
{
    if (path.isEmpty())
        return SignatureStatus::Unknown;
    CacheReadLocker locker(&m_lock);
    const SignatureStatus *status = m_statusCache.find(path);
    return status ? *status : SignatureStatus::NotChecked;
}

QString SignatureService::cachedSigner(const QString &path) const
{
    if (path.isEmpty())
        return QString();
    CacheReadLocker locker(&m_lock);
    const QString *name = m_signerCache.find(path);
    return name ? *name : QString();
}

SignatureStatus SignatureService::verify(const QString &path, const std::atomic<bool> *stop)
{
    if (path.isEmpty())
        return SignatureStatus::Unknown;
    {
        // Memory verdicts are not re-validated while the process runs.
        CacheReadLocker locker(&m_lock);
        if (const SignatureStatus *hit = m_statusCache.find(path))
            return *hit;
    }

    qint64 mtimeMs = 0;
    qint64 size = 0;
    const QFileInfo info(path);
    if (info.exists()) {
        const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
        if (modified.isValid())
            mtimeMs = modified.toMSecsSinceEpoch();
        size = info.size();
    }
    if (mtimeMs > 0) {
        const SignatureStatus persisted = loadPersisted(path, mtimeMs, size);
        if (persisted != SignatureStatus::NotChecked) {
            CacheWriteLocker locker(&m_lock);
            m_statusCache.insert(path, persisted);
            return persisted;
        }
    }

    const SignatureStatus status = verifyPlatform(path, stop);
    if (status == SignatureStatus::NotChecked)
        return status; // stopped: the next check reads the file again
    {
        CacheWriteLocker locker(&m_lock);
        m_statusCache.insert(path, status);
    }
    // An Unknown verdict is remembered for this process only, so a later run tries again.
    if (mtimeMs > 0 && status != SignatureStatus::Unknown)
        savePersisted(path, mtimeMs, size, status);
    return status;
}

QString SignatureService::signerName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    {
        CacheReadLocker locker(&m_lock);
        if (const QString *hit = m_signerCache.find(path))
            return *hit;
    }
    const QString name = signerNamePlatform(path);
    CacheWriteLocker locker(&m_lock);
    m_signerCache.insert(path, name);
    return name;
}

SignerCheck SignatureService::checkSignerNow(const QString &path, platform::RevocationCheck revocation) const
{
    SignerCheck check;
    if (path.isEmpty())
        return check;
    const platform::SignerCertificate signer = platform::verifySignerCertificate(path, revocation);
    check.status = platform::signatureStatusOf(signer.answer);
    check.code = static_cast<quint32>(signer.answer.code);
    check.publicKeySha256 = signer.publicKeySha256;
    check.name = signer.name;
    return check;
}

void SignatureService::flushPersistent()
{
    SettingsLocker locker(&m_settingsMutex);
    if (m_settings)
        m_settings->sync();
}

void SignatureService::clearCache()
{
    CacheWriteLocker locker(&m_lock);
    m_statusCache.clear();
    m_signerCache.clear();
}

int SignatureService::cacheSize() const
{
    CacheReadLocker locker(&m_lock);
    return static_cast<int>(m_statusCache.size());
}

SignatureStatus SignatureService::loadPersisted(const QString &path, qint64 mtimeMs, qint64 size) const
{
    QString value;
    {
        // Read under the mutex: the text shares its data with the settings' own copy.
        SettingsLocker locker(&m_settingsMutex);
        if (!m_settings)
            return SignatureStatus::NotChecked;
        value = m_settings->value(storeKey(path)).toString();
        value.detach();
    }
    // Malformed, stale, or (for the elevated program) not sealed by it: reads as absent.
    return m_seal.open(value, path, size, mtimeMs);
}

void SignatureService::savePersisted(const QString &path, qint64 mtimeMs, qint64 size, SignatureStatus status)
{
    const QString value = m_seal.seal(path, size, mtimeMs, status);
    if (value.isEmpty())
        return; // a verdict this process must not keep
    SettingsLocker locker(&m_settingsMutex);
    // Reaches storage at the next flushPersistent, the settings' own synchronisation or exit.
    if (m_settings)
        m_settings->setValue(storeKey(path), value);
}

SignatureStatus SignatureService::verifyPlatform(const QString &path, const std::atomic<bool> *stop) const
{
    if (path.isEmpty())
        return SignatureStatus::Unknown;
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    if (stopped())
        return SignatureStatus::NotChecked;
    const SignatureStatus embedded = platform::signatureStatusOf(platform::verifyEmbeddedSignature(path));
    if (embedded != SignatureStatus::Unsigned)
        return embedded;
    // Nothing embedded: most of the system's own files are signed through its catalogues.
    platform::TrustAnswer catalogue;
    if (!platform::verifyCatalogueSignature(path, &catalogue, nullptr, stop))
        return stopped() ? SignatureStatus::NotChecked : embedded;
    return platform::signatureStatusOf(catalogue);
}

} // namespace kelvoranth

#include "moc_signatureservice.cpp"
