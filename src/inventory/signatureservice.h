#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <memory>

#include "base/signaturestatus.h"
#include "base/singleton.h"
#include "inventory/lrucache.h"
#include "inventory/signaturecacheseal.h"
#include "platform/revocationcheck.h"

class QSettings;

namespace kelvoranth {

// One verification of a file's embedded signature and the certificate it was made with.
struct SignerCheck {
    SignatureStatus status = SignatureStatus::Unknown;
    // The trust provider's answer (0: trusted; CERT_E_REVOKED and the like otherwise).
    quint32 code = 0;
    // SHA-256 of the signing certificate's public key; empty when no signer could be read.
    QByteArray publicKeySha256;
    // The certificate's display name, for messages.
    QString name;
};

// Tells whether an executable carries a trusted Authenticode signature and who signed it.
// Verification is slow, so verdicts and signer names are kept in memory caches that any thread
// can read cheaply, and verdicts are also kept across runs in the shared settings store
// ("sigcache/"), keyed by a digest of the path and stamped with the file's modification time.
// The one inventory service built for concurrent callers: pool threads verify while the GUI
// thread reads the caches.
class SignatureService : public QObject, public Singleton<SignatureService>
{
    Q_OBJECT

public:
    SignatureService();
    ~SignatureService() override;

    // Memory cache only (no file or settings access): Unknown for an empty path, NotChecked
    // when the path has no verdict yet.
    SignatureStatus cached(const QString &path) const;
    // Memory cache only: empty for an empty path or when the name has not been read yet.
    QString cachedSigner(const QString &path) const;
    // Blocking: memory cache, then a persisted verdict for the unchanged file, then the
    // system's trust provider; the verdict is remembered. `stop`, when given, is looked at
    // before each step that reads the file (the embedded signature, then each of the
    // catalogues' hashes): once it is set, the check ends there with NotChecked, and nothing is
    // remembered. A step already in the system's hands reads its file to the end.
    SignatureStatus verify(const QString &path, const std::atomic<bool> *stop = nullptr);
    // Blocking: memory cache, then the certificate in the file's embedded signature; an empty
    // name is remembered too.
    QString signerName(const QString &path);
    // Blocking, and past every cache (neither read nor filled): the trust provider's verdict on
    // the signature embedded in the file as it is now, with `revocation`, and the certificate
    // that verification accepted. For a file that may have changed since an earlier verdict,
    // such as a downloaded installer about to be started (which takes WholeChain: slow, never
    // on the GUI thread).
    SignerCheck checkSignerNow(const QString &path, platform::RevocationCheck revocation) const;
    // Writes pending verdicts to storage; called once after a batch of verify calls.
    void flushPersistent();
    // Empties both memory caches; persisted verdicts stay.
    void clearCache();
    int cacheSize() const;

    // Each memory cache keeps at most this many paths and forgets the least recently used
    // beyond it (a few megabytes of paths); a forgotten verdict is read back from the
    // persisted cache when asked again.
    static constexpr int MemoryCacheCapacity = 16384;

private:
    SignatureStatus verifyPlatform(const QString &path, const std::atomic<bool> *stop) const;
    QString signerNamePlatform(const QString &path) const;
    SignatureStatus loadPersisted(const QString &path, qint64 mtimeMs, qint64 size) const;
    void savePersisted(const QString &path, qint64 mtimeMs, qint64 size, SignatureStatus status);

    // Guards both memory caches; never held during file, provider or settings calls.
    mutable QReadWriteLock m_lock;
    LruCache<QString, SignatureStatus> m_statusCache{MemoryCacheCapacity};
    LruCache<QString, QString> m_signerCache{MemoryCacheCapacity};
    // Serialises every use of m_settings; never held together with m_lock.
    mutable QMutex m_settingsMutex;
    std::unique_ptr<QSettings> m_settings;
    // Which persisted verdicts this process may rely on, and how it writes its own; fixed at
    // construction.
    const SignatureCacheSeal m_seal;
};

} // namespace kelvoranth
