// Signature verdicts and their caches: the provider's codes mapped to verdicts, the memory and
// persisted caches saving provider calls, malformed persisted values, signer names, flushing,
// and many pool threads verifying while others read.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <windows.h>

#include "inventory/signaturecacheseal.h"
#include "inventory/signatureservice.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

QString settingsKey(const QString &path)
{
    return QStringLiteral("sigcache/") +
           QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
}

qint64 mtimeMs(const QString &path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
}

QVariant persisted(const QString &path)
{
    QSettings settings;
    return settings.value(settingsKey(path));
}

void setPersisted(const QString &path, const QString &value)
{
    QSettings settings;
    settings.setValue(settingsKey(path), value);
    settings.sync();
}

void moveModificationTime(const QString &path, qint64 byMs)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime modified = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    QVERIFY(file.setFileTime(modified.addMSecs(byMs), QFileDevice::FileModificationTime));
}

// What this process persists for a verdict on the file as it is now: the plain form for an
// unelevated process, the sealed form for the elevated program (a Wine prefix runs elevated).
QString storedForm(const QString &path, SignatureStatus status)
{
    return SignatureCacheSeal::forThisProcess().seal(path, QFileInfo(path).size(), mtimeMs(path), status);
}

bool elevatedProcess()
{
    return SignatureCacheSeal::forThisProcess().mode() != SignatureCacheSeal::Mode::Plain;
}

int providerCalls()
{
    return standin::signatureChecks();
}

} // namespace

class TestSignatureService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_fileCounter = 0;

    // A file the trust provider sees as unsigned: a copy of this (unsigned) test program, a real
    // executable wherever the tests run.
    QString unsignedFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("unsigned-%1.exe").arg(++m_fileCounter));
        if (!QFile::copy(QCoreApplication::applicationFilePath(), path))
            return QString();
        return path;
    }

    QString smallFile(const QByteArray &content = QByteArray())
    {
        const QString path = m_dir.filePath(QStringLiteral("program-%1.exe").arg(++m_fileCounter));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content.isEmpty() ? QByteArray("MZ sample program ") + QByteArray::number(m_fileCounter) : content);
        return path;
    }

    // A program under the program folder, where only administrators write.
    QString programFilesFile(const char *name)
    {
        const QString folder = platform::knownFolder(platform::KnownFolder::ProgramFiles) + QStringLiteral("/Sample");
        QDir().mkpath(folder);
        const QString path =
            folder + QLatin1Char('/') + QLatin1String(name) + QString::number(++m_fileCounter) + QStringLiteral(".exe");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QByteArray("MZ program ") + name);
        return path;
    }

    // A file with a recorded verdict (the trust provider's return code and last error).
    QString fileWithVerdict(LONG result, DWORD lastError = 0, const QString &signer = QString())
    {
        const QString path = smallFile();
        QString error;
        if (!standin::setSignature(path, result, signer, lastError, &error))
            qWarning("setSignature: %s", qPrintable(error));
        return path;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("KelvoRanth"));
        QCoreApplication::setApplicationName(QStringLiteral("KelvoRanth"));
        QVERIFY(m_dir.isValid());
        qRegisterMetaType<SignatureStatus>();
    }

    void init()
    {
        QSettings settings;
        settings.remove(QStringLiteral("sigcache"));
        settings.sync();
        // The cases below test the cache as an unelevated process keeps it (the sidecar); the
        // elevated program's sealed entries have cases of their own.
        standin::setElevated(false);
    }

    void cleanup() { standin::setElevated(true); }

    void emptyAndUnverifiedPaths()
    {
        SignatureService service;
        QCOMPARE(service.cached(QString()), SignatureStatus::Unknown);
        QCOMPARE(service.cached(QStringLiteral("C:/never/verified.exe")), SignatureStatus::NotChecked);
        QVERIFY(service.cachedSigner(QString()).isEmpty());
        QCOMPARE(service.verify(QString()), SignatureStatus::Unknown);
        QVERIFY(service.signerName(QString()).isEmpty());
        // Nothing is stored for an empty path.
        QCOMPARE(service.cacheSize(), 0);
        QCOMPARE(service.cached(QString()), SignatureStatus::Unknown);
        QCOMPARE(static_cast<int>(SignatureStatus::NotChecked), 0);
        QCOMPARE(static_cast<int>(SignatureStatus::Unknown), 4);
    }

    void verdictMapping_data()
    {
        QTest::addColumn<qint64>("result");
        QTest::addColumn<qint64>("lastError");
        QTest::addColumn<SignatureStatus>("expected");

        auto row = [](const char *name, LONG result, DWORD lastError, SignatureStatus expected) {
            QTest::newRow(name) << qint64(result) << qint64(lastError) << expected;
        };
        row("trusted", 0, 0, SignatureStatus::Trusted);
        row("no signature", TRUST_E_NOSIGNATURE, DWORD(TRUST_E_NOSIGNATURE), SignatureStatus::Unsigned);
        row("no signature, provider unknown", TRUST_E_NOSIGNATURE, DWORD(TRUST_E_PROVIDER_UNKNOWN),
            SignatureStatus::Unsigned);
        row("no signature, subject form unknown", TRUST_E_NOSIGNATURE, DWORD(TRUST_E_SUBJECT_FORM_UNKNOWN),
            SignatureStatus::Unsigned);
        row("no signature, could not read", TRUST_E_NOSIGNATURE, ERROR_ACCESS_DENIED, SignatureStatus::Unknown);
        row("expired", CERT_E_EXPIRED, 0, SignatureStatus::Untrusted);
        row("untrusted root", CERT_E_UNTRUSTEDROOT, 0, SignatureStatus::Untrusted);
        row("revoked", CERT_E_REVOKED, 0, SignatureStatus::Untrusted);
        row("explicit distrust", TRUST_E_EXPLICIT_DISTRUST, 0, SignatureStatus::Untrusted);
        row("subject not trusted", TRUST_E_SUBJECT_NOT_TRUSTED, 0, SignatureStatus::Untrusted);
        row("security settings", CRYPT_E_SECURITY_SETTINGS, 0, SignatureStatus::Untrusted);
        row("bad message", CRYPT_E_BAD_MSG, 0, SignatureStatus::Untrusted);
        row("bad digest", TRUST_E_BAD_DIGEST, 0, SignatureStatus::Unknown);
        row("chaining", CERT_E_CHAINING, 0, SignatureStatus::Unknown);
        row("provider unknown as result", TRUST_E_PROVIDER_UNKNOWN, 0, SignatureStatus::Unknown);
    }

    void verdictMapping()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(qint64, result);
        QFETCH(qint64, lastError);
        QFETCH(SignatureStatus, expected);
        const QString path = fileWithVerdict(static_cast<LONG>(result), static_cast<DWORD>(lastError));
        SignatureService service;
        const int before = providerCalls();
        QCOMPARE(service.verify(path), expected);
        QCOMPARE(providerCalls() - before, 1);
        QCOMPARE(service.cached(path), expected);
        // Definite verdicts are kept for the next run; Unknown never is.
        if (expected == SignatureStatus::Unknown)
            QVERIFY(!persisted(path).isValid());
        else
            QCOMPARE(persisted(path).toString(),
                     QStringLiteral("%1|%2").arg(mtimeMs(path)).arg(static_cast<int>(expected)));
    }

    void fileWithoutVerdictIsUnsigned()
    {
        const QString path = unsignedFile();
        QVERIFY(!path.isEmpty());
        SignatureService service;
        QCOMPARE(service.verify(path), SignatureStatus::Unsigned);
        QVERIFY(service.signerName(path).isEmpty());
    }

    // A check is stopped between the reads of the file: a stop set while the file is hashed for
    // the catalogues (once per algorithm they use) ends it before the next hash, and a stop set
    // before reads nothing. A stopped check leaves no verdict: the next one reads the file again.
    void stopEndsTheCheckBetweenReads()
    {
        // The stand-in tells when the catalogues' hash begins.
        KR_REQUIRE_STANDIN();
        const QString path = unsignedFile();
        QVERIFY(!path.isEmpty());
        SignatureService service;
        std::atomic<bool> stop{false};
        std::atomic<int> hashes{0};
        standin::setCallHook([&](const char *function) {
            if (QByteArray(function).startsWith("CryptCATAdminAcquireContext") && ++hashes == 1)
                stop = true;
        });
        const auto unhook = qScopeGuard([] { standin::setCallHook({}); });
        QCOMPARE(service.verify(path, &stop), SignatureStatus::NotChecked);
        QCOMPARE(hashes.load(), 1);
        QCOMPARE(service.cached(path), SignatureStatus::NotChecked);

        hashes = 2;
        QCOMPARE(service.verify(path, &stop), SignatureStatus::NotChecked);
        QCOMPARE(hashes.load(), 2);

        stop = false;
        hashes = 2;
        QCOMPARE(service.verify(path, &stop), SignatureStatus::Unsigned);
        QCOMPARE(hashes.load(), 4);
        QCOMPARE(service.cached(path), SignatureStatus::Unsigned);
    }

    // Most of the system's own programs carry no embedded signature: their hash is listed in a
    // signed system catalogue, and the verdict and the signer are the catalogue's.
    void catalogueSignedFiles_data()
    {
        QTest::addColumn<qint64>("catalogueResult");
        QTest::addColumn<SignatureStatus>("expected");
        QTest::newRow("trusted catalogue") << qint64(0) << SignatureStatus::Trusted;
        QTest::newRow("expired catalogue") << qint64(CERT_E_EXPIRED) << SignatureStatus::Untrusted;
        QTest::newRow("catalogue with a bad digest") << qint64(TRUST_E_BAD_DIGEST) << SignatureStatus::Unknown;
    }

    void catalogueSignedFiles()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(qint64, catalogueResult);
        QFETCH(SignatureStatus, expected);
        const QString path = smallFile();
        QVERIFY(standin::setCatalogueSignature(path, QStringLiteral("Sample Windows Publisher"),
                                               static_cast<LONG>(catalogueResult)));
        SignatureService service;
        const int before = providerCalls();
        QCOMPARE(service.verify(path), expected);
        // The embedded check, then the check through the catalogue.
        QCOMPARE(providerCalls() - before, 2);
        QCOMPARE(service.signerName(path), QStringLiteral("Sample Windows Publisher"));
    }

    void fileNoLongerListedInItsCatalogueIsUnsigned()
    {
        KR_REQUIRE_STANDIN();
        const QString path = smallFile();
        QVERIFY(standin::setCatalogueSignature(path, QStringLiteral("Sample Windows Publisher")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("patched");
        file.close();
        SignatureService service;
        const int before = providerCalls();
        QCOMPARE(service.verify(path), SignatureStatus::Unsigned);
        // No catalogue lists the new content, so there is nothing more to verify.
        QCOMPARE(providerCalls() - before, 1);
        QVERIFY(service.signerName(path).isEmpty());
    }

    void unknownIsRememberedButNeverPersisted()
    {
        KR_REQUIRE_STANDIN();
        const QString path = fileWithVerdict(TRUST_E_BAD_DIGEST);
        {
            SignatureService service;
            const int before = providerCalls();
            QCOMPARE(service.verify(path), SignatureStatus::Unknown);
            QCOMPARE(service.verify(path), SignatureStatus::Unknown);
            QCOMPARE(providerCalls() - before, 1);
            service.flushPersistent();
        }
        QVERIFY(!persisted(path).isValid());
        // A later run asks again.
        SignatureService nextRun;
        const int before = providerCalls();
        QCOMPARE(nextRun.verify(path), SignatureStatus::Unknown);
        QCOMPARE(providerCalls() - before, 1);
    }

    void missingFileIsVerifiedButNeverPersisted()
    {
        const QString path = m_dir.filePath(QStringLiteral("does-not-exist.exe"));
        SignatureService service;
        const int before = providerCalls();
        const SignatureStatus status = service.verify(path);
        QCOMPARE(service.cached(path), status);
        QCOMPARE(service.verify(path), status);
        service.flushPersistent();
        QVERIFY(!persisted(path).isValid());
        if (standin::available()) {
            QCOMPARE(status, SignatureStatus::Unknown);
            QCOMPARE(providerCalls() - before, 1);
        }
    }

    // Verifying ever new paths never grows the memory cache beyond its capacity: the least
    // recently used verdicts go, one still in use stays.
    void memoryCacheIsBounded()
    {
        const int capacity = SignatureService::MemoryCacheCapacity;
        SignatureService service;
        const QString kept = m_dir.filePath(QStringLiteral("kept-in-use.exe"));
        const SignatureStatus keptStatus = service.verify(kept);
        service.signerName(kept);
        const auto path = [this](int i) { return m_dir.filePath(QStringLiteral("bounded-%1.exe").arg(i)); };
        int largest = 0;
        const int count = capacity + capacity / 4;
        for (int i = 0; i < count; ++i) {
            service.verify(path(i));
            service.signerName(path(i));
            if (i % 1000 == 0)
                service.cached(kept);
            largest = qMax(largest, service.cacheSize());
        }
        QCOMPARE(largest, capacity);
        QVERIFY(service.cacheSize() > capacity / 2);
        QCOMPARE(service.cached(kept), keptStatus);
        QCOMPARE(service.cached(path(0)), SignatureStatus::NotChecked);
        QVERIFY(service.cached(path(count - 1)) != SignatureStatus::NotChecked);
    }

    void memoryAndPersistedHitsSkipTheProvider()
    {
        KR_REQUIRE_STANDIN();
        const QString path = fileWithVerdict(0);
        SignatureService service;
        int before = providerCalls();
        QCOMPARE(service.verify(path), SignatureStatus::Trusted);
        QCOMPARE(providerCalls() - before, 1);

        before = providerCalls();
        QCOMPARE(service.verify(path), SignatureStatus::Trusted); // memory
        service.clearCache();
        QCOMPARE(service.cached(path), SignatureStatus::NotChecked);
        QCOMPARE(service.verify(path), SignatureStatus::Trusted); // persisted
        service.flushPersistent();
        SignatureService nextRun;
        QCOMPARE(nextRun.verify(path), SignatureStatus::Trusted); // persisted, other instance
        QCOMPARE(providerCalls() - before, 0);

        // A touched file invalidates the persisted verdict (not the memory one of this run).
        moveModificationTime(path, 5000);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(nextRun.verify(path), SignatureStatus::Trusted);
        QCOMPARE(providerCalls() - before, 0);
        SignatureService afterTouch;
        QCOMPARE(afterTouch.verify(path), SignatureStatus::Trusted);
        QCOMPARE(providerCalls() - before, 1);
        QCOMPARE(persisted(path).toString(), QStringLiteral("%1|1").arg(mtimeMs(path)));
    }

    void persistedVerdictIsTakenWithoutProvider()
    {
        // An unsigned program whose persisted entry says "trusted" for its exact modification time:
        // the provider is not asked, so the stored verdict comes back.
        if (elevatedProcess())
            QSKIP("the elevated program takes no plain entries (see persistedEntriesOfTheElevatedProgram)");
        const QString path = unsignedFile();
        QVERIFY(!path.isEmpty());
        setPersisted(path, QStringLiteral("%1|1").arg(mtimeMs(path)));
        SignatureService service;
        const int before = providerCalls();
        QCOMPARE(service.verify(path), SignatureStatus::Trusted);
        QCOMPARE(service.cached(path), SignatureStatus::Trusted);
        QCOMPARE(providerCalls() - before, 0);
        // A persisted hit is not written back.
        QCOMPARE(persisted(path).toString(), QStringLiteral("%1|1").arg(mtimeMs(path)));
    }

    void malformedPersistedValuesReadAsAbsent_data()
    {
        QTest::addColumn<QString>("value"); // "%1" is the file's modification time
        QTest::newRow("starts with bar") << QStringLiteral("|1");
        QTest::newRow("time not decimal") << QStringLiteral("12ab|1");
        QTest::newRow("time only") << QStringLiteral("%1");
        QTest::newRow("status 7") << QStringLiteral("%1|7");
        QTest::newRow("status -1") << QStringLiteral("%1|-1");
        QTest::newRow("status not a number") << QStringLiteral("%1|x");
        QTest::newRow("status 0") << QStringLiteral("%1|0");
        QTest::newRow("second bar") << QStringLiteral("%1|1|1");
        QTest::newRow("stale time") << QStringLiteral("1000|1");
        QTest::newRow("empty") << QString();
    }

    void malformedPersistedValuesReadAsAbsent()
    {
        QFETCH(QString, value);
        const QString path = unsignedFile();
        QVERIFY(!path.isEmpty());
        const qint64 time = mtimeMs(path);
        setPersisted(path, value.contains(QLatin1String("%1")) ? value.arg(time) : value);
        SignatureService service;
        const int before = providerCalls();
        QCOMPARE(service.verify(path), SignatureStatus::Unsigned);
        if (standin::available())
            QCOMPARE(providerCalls() - before, 1);
        // Replaced by the fresh verdict.
        QCOMPARE(persisted(path).toString(), storedForm(path, SignatureStatus::Unsigned));
        QVERIFY(persisted(path).toString().startsWith(QStringLiteral("%1|3").arg(time)));
    }

    // The elevated program with the real machine key (where the tests run elevated, as in a
    // Wine prefix): a plain "trusted" entry is verified again and replaced by a sealed verdict,
    // a sealed "trusted" entry of a file in a program folder is taken, and the same sealed
    // entry for a file outside the system folders is not.
    void persistedEntriesOfTheElevatedProgram()
    {
        const SignatureCacheSeal seal = SignatureCacheSeal::forThisProcess();
        if (seal.mode() != SignatureCacheSeal::Mode::Sealed)
            QSKIP("runs only where this process is elevated and holds the machine key");
        const QString planted = unsignedFile();
        QVERIFY(!planted.isEmpty());
        setPersisted(planted, QStringLiteral("%1|1").arg(mtimeMs(planted)));
        {
            SignatureService service;
            QCOMPARE(service.verify(planted), SignatureStatus::Unsigned);
            service.flushPersistent();
        }
        QCOMPARE(persisted(planted).toString().split(QLatin1Char('|')).size(), 4);
        QCOMPARE(persisted(planted).toString(), storedForm(planted, SignatureStatus::Unsigned));

        // An unsigned copy of this program in the program folder, sealed as trusted: only the
        // store can give that verdict.
        const QString folder = platform::knownFolder(platform::KnownFolder::ProgramFiles) +
                               QStringLiteral("/KelvoRanth Tests ") +
                               QString::number(QCoreApplication::applicationPid());
        QVERIFY(QDir().mkpath(folder));
        const auto removeFolder = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });
        const QString installed = folder + QStringLiteral("/sealed.exe");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), installed));
        QVERIFY(seal.inTrustedFolder(installed));
        const QString sealedTrusted =
            seal.seal(installed, QFileInfo(installed).size(), mtimeMs(installed), SignatureStatus::Trusted);
        QVERIFY(!sealedTrusted.isEmpty());
        setPersisted(installed, sealedTrusted);
        {
            SignatureService service;
            QCOMPARE(service.verify(installed), SignatureStatus::Trusted);
        }
        // Never kept for a file any process of the user could replace.
        QVERIFY(seal.seal(planted, QFileInfo(planted).size(), mtimeMs(planted), SignatureStatus::Trusted).isEmpty());
    }

    void twoSpellingsAreTwoEntries()
    {
        const QString path = unsignedFile();
        QVERIFY(!path.isEmpty());
        const QString other = QFileInfo(path).absolutePath() + QStringLiteral("//") + QFileInfo(path).fileName();
        QVERIFY(QFileInfo::exists(other));
        SignatureService service;
        const int before = providerCalls();
        QCOMPARE(service.verify(path), SignatureStatus::Unsigned);
        QCOMPARE(service.verify(other), SignatureStatus::Unsigned);
        QCOMPARE(service.cacheSize(), 2);
        QVERIFY(persisted(path).isValid());
        QVERIFY(persisted(other).isValid());
        QVERIFY(settingsKey(path) != settingsKey(other));
        if (standin::available())
            QCOMPARE(providerCalls() - before, 2);
    }

    void signerNameIsReadOnceAndRemembered()
    {
        KR_REQUIRE_STANDIN();
        const QString sampleSigner = QStringLiteral("示例软件有限公司 (sample)");
        const QString signedPath = fileWithVerdict(0, 0, sampleSigner);
        const QString unsignedPath = smallFile();
        SignatureService service;
        QVERIFY(service.cachedSigner(signedPath).isEmpty());
        QCOMPARE(service.signerName(signedPath), sampleSigner);
        QCOMPARE(service.cachedSigner(signedPath), sampleSigner);
        QVERIFY(service.signerName(unsignedPath).isEmpty());

        // Later changes to the files' certificates are not seen: both names, the empty one
        // included, come from memory for the rest of the process.
        QVERIFY(standin::setSignature(signedPath, 0, QStringLiteral("Other signer (sample)")));
        QVERIFY(standin::setSignature(unsignedPath, 0, QStringLiteral("Late signer (sample)")));
        QCOMPARE(service.signerName(signedPath), sampleSigner);
        QVERIFY(service.signerName(unsignedPath).isEmpty());
        // Signer names are never persisted and the verdict cache is separate.
        QCOMPARE(service.cacheSize(), 0);
        QVERIFY(!persisted(signedPath).isValid());
        service.clearCache();
        QVERIFY(service.cachedSigner(signedPath).isEmpty());
        QCOMPARE(service.signerName(signedPath), QStringLiteral("Other signer (sample)"));
    }

    // A certificate revoked after signing: the listings, which never wait on the network per
    // file, still call the file trusted; the check made before a file is started asks about
    // the whole chain and refuses it. The certificate comes from the same verification.
    void revocationIsCheckedOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<int>("revocation");
        QTest::addColumn<int>("status");
        QTest::addColumn<quint32>("code");
        const int cachedOnly = int(platform::RevocationCheck::CachedOnly);
        const int wholeChain = int(platform::RevocationCheck::WholeChain);
        QTest::newRow("valid, cached only") << false << cachedOnly << int(SignatureStatus::Trusted) << 0u;
        QTest::newRow("valid, whole chain") << false << wholeChain << int(SignatureStatus::Trusted) << 0u;
        QTest::newRow("revoked, cached only") << true << cachedOnly << int(SignatureStatus::Trusted) << 0u;
        QTest::newRow("revoked, whole chain")
            << true << wholeChain << int(SignatureStatus::Untrusted) << quint32(CERT_E_REVOKED);
    }

    void revocationIsCheckedOnlyWhenAsked()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, revoked);
        QFETCH(int, revocation);
        QFETCH(int, status);
        QFETCH(quint32, code);
        const QString signer = QStringLiteral("示例软件有限公司 (sample)");
        const QString key = QStringLiteral("5a").repeated(32);
        const QString path = smallFile();
        QVERIFY(standin::setSignedBy(path, 0, signer, key, revoked));

        SignatureService service;
        const SignerCheck check = service.checkSignerNow(path, platform::RevocationCheck(revocation));
        QCOMPARE(int(check.status), status);
        QCOMPARE(check.code, code);
        QCOMPARE(QString::fromLatin1(check.publicKeySha256.toHex()), key);
        QCOMPARE(check.name, signer);
        // The listing's own verdict never checks revocation.
        QCOMPARE(service.verify(path), SignatureStatus::Trusted);
        // Past every cache: nothing was remembered by the check.
        QCOMPARE(service.cachedSigner(path), QString());
    }

    void signerCertificateOfUnsignedAndMissingFiles()
    {
        KR_REQUIRE_STANDIN();
        SignatureService service;
        const QString unsignedPath = smallFile();
        for (const QString &path : {unsignedPath, m_dir.filePath(QStringLiteral("missing.exe")), QString()}) {
            const SignerCheck check = service.checkSignerNow(path, platform::RevocationCheck::WholeChain);
            QVERIFY(check.status != SignatureStatus::Trusted);
            QVERIFY(check.publicKeySha256.isEmpty());
            QVERIFY(check.name.isEmpty());
        }
        // A signer's certificate without a key of its own has the stand-in's key for that name,
        // the same for every file that signer signed.
        const QString first = fileWithVerdict(0, 0, QStringLiteral("Same Name"));
        const QString second = fileWithVerdict(0, 0, QStringLiteral("Same Name"));
        const QByteArray key = service.checkSignerNow(first, platform::RevocationCheck::CachedOnly).publicKeySha256;
        QCOMPARE(key.size(), 32);
        QCOMPARE(service.checkSignerNow(second, platform::RevocationCheck::CachedOnly).publicKeySha256, key);
        QCOMPARE(QString::fromLatin1(key.toHex()), standin::signerKeyOf(QStringLiteral("Same Name")));
    }

    void flushWritesPendingVerdictsOncePerBatch()
    {
        const QString storage = QSettings().fileName();
        if (!QFileInfo(storage).isAbsolute() || storage.startsWith(QLatin1Char('\\')))
            QSKIP("the settings live in the registry here, which stores every value at once");
        QStringList paths;
        for (int i = 0; i < 5; ++i)
            paths << smallFile();
        auto readStorage = [&storage] {
            QFile file(storage);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        auto stored = [&](const QString &path) {
            return readStorage().contains(settingsKey(path).section(QLatin1Char('/'), 1).toLatin1());
        };
        SignatureService service;
        for (const QString &path : paths)
            QCOMPARE(service.verify(path), SignatureStatus::Unsigned);
        for (const QString &path : paths)
            QVERIFY2(!stored(path), "written before the batch ended");
        service.flushPersistent();
        for (const QString &path : paths)
            QVERIFY2(stored(path), "not written by flushPersistent");

        // The settings' own periodic synchronisation also reaches storage.
        const QString late = smallFile();
        QCOMPARE(service.verify(late), SignatureStatus::Unsigned);
        QVERIFY(!stored(late));
        QTRY_VERIFY_WITH_TIMEOUT(stored(late), 5000);

        // And so does the end of the service.
        const QString last = smallFile();
        {
            SignatureService ending;
            QCOMPARE(ending.verify(last), SignatureStatus::Unsigned);
        }
        QVERIFY(stored(last));
    }

    void manyThreadsVerifyWhileOthersRead()
    {
        KR_REQUIRE_STANDIN();
        struct Case {
            QString path;
            SignatureStatus expected;
            QString signer;
        };
        QList<Case> cases;
        for (int i = 0; i < 120; ++i) {
            switch (i % 4) {
            case 0:
                cases.append({fileWithVerdict(0, 0, QStringLiteral("Signer %1 (sample)").arg(i)),
                              SignatureStatus::Trusted, QStringLiteral("Signer %1 (sample)").arg(i)});
                break;
            case 1:
                cases.append({fileWithVerdict(CERT_E_REVOKED, 0, QStringLiteral("Revoked %1 (sample)").arg(i)),
                              SignatureStatus::Untrusted, QStringLiteral("Revoked %1 (sample)").arg(i)});
                break;
            case 2:
                cases.append({smallFile(), SignatureStatus::Unsigned, QString()});
                break;
            default:
                cases.append({fileWithVerdict(TRUST_E_BAD_DIGEST), SignatureStatus::Unknown, QString()});
                break;
            }
        }
        // Half of the verdicts are already persisted, as after an earlier run.
        {
            QSettings settings;
            for (int i = 0; i < cases.size(); i += 2) {
                if (cases[i].expected != SignatureStatus::Unknown)
                    settings.setValue(settingsKey(cases[i].path),
                                      QStringLiteral("%1|%2").arg(mtimeMs(cases[i].path)).arg(int(cases[i].expected)));
            }
        }

        SignatureService service;
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        // Plain threads rather than Qt's pool: the thread sanitizer sees their start and join,
        // so whatever it reports is about the service and not about Qt's own synchronisation.
        std::vector<std::thread> threads;
        // Readers in the way the pages' models and filters read.
        for (int r = 0; r < 2; ++r) {
            threads.emplace_back([&] {
                while (!done.load()) {
                    for (const Case &c : cases) {
                        const SignatureStatus seen = service.cached(c.path);
                        if (seen != SignatureStatus::NotChecked && seen != c.expected)
                            ++wrong;
                        const QString signer = service.cachedSigner(c.path);
                        if (!signer.isEmpty() && signer != c.signer)
                            ++wrong;
                    }
                    service.cacheSize();
                    std::this_thread::yield();
                }
            });
        }
        // Eight workers take the files one at a time, as the pages' map jobs do; every file is
        // handed out twice, so two verifications of one path can run at once, and batches are
        // flushed along the way.
        std::atomic<int> next{0};
        const int total = 2 * int(cases.size());
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                for (int n = next++; n < total; n = next++) {
                    const Case &c = cases.at(n % cases.size());
                    if (service.verify(c.path) != c.expected)
                        ++wrong;
                    if (service.signerName(c.path) != c.signer)
                        ++wrong;
                    if (n % 25 == 0)
                        service.flushPersistent();
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        done = true;
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(service.cacheSize(), cases.size());
        service.flushPersistent();
        for (const Case &c : cases) {
            QCOMPARE(service.cached(c.path), c.expected);
            QCOMPARE(service.cachedSigner(c.path), c.signer);
            if (c.expected == SignatureStatus::Unknown)
                QVERIFY(!persisted(c.path).isValid());
            else
                QCOMPARE(persisted(c.path).toString(),
                         QStringLiteral("%1|%2").arg(mtimeMs(c.path)).arg(int(c.expected)));
        }
    }

    // The elevated program relies only on entries it sealed with the administrators' key: what
    // an unelevated process wrote into the shared store is verified again, never trusted.
    void elevatedProgramTrustsOnlyItsSealedEntries()
    {
        KR_REQUIRE_STANDIN();
        standin::setElevated(true);
        const QString program = programFilesFile("Sealed");
        QVERIFY(standin::setSignature(program, 0, QStringLiteral("Sample Publisher")));
        {
            SignatureService service;
            QCOMPARE(service.verify(program), SignatureStatus::Trusted);
            service.flushPersistent();
        }
        const QStringList sealed = persisted(program).toString().split(QLatin1Char('|'));
        QCOMPARE(sealed.size(), 4);
        QCOMPARE(sealed.at(0), QString::number(mtimeMs(program)));
        QCOMPARE(sealed.at(1), QStringLiteral("1"));
        QCOMPARE(sealed.at(2), QString::number(QFileInfo(program).size()));
        {
            // The next run takes its own sealed verdict without asking the provider.
            SignatureService nextRun;
            const int before = providerCalls();
            QCOMPARE(nextRun.verify(program), SignatureStatus::Trusted);
            QCOMPARE(providerCalls() - before, 0);
        }

        // What an unelevated process could write: a plain entry, a forged seal, a seal moved
        // over from another file, or one for another size at the same time.
        const QString unsignedProgram = programFilesFile("Planted");
        const QString time = QString::number(mtimeMs(unsignedProgram));
        const QString size = QString::number(QFileInfo(unsignedProgram).size());
        const QStringList planted{
            time + QStringLiteral("|1"),
            time + QStringLiteral("|1|") + size + QLatin1Char('|') + QString(64, QLatin1Char('0')),
            time + QStringLiteral("|1|") + size + QLatin1Char('|') + sealed.at(3),
            time + QStringLiteral("|1|") + QString::number(QFileInfo(unsignedProgram).size() + 1) + QLatin1Char('|') +
                sealed.at(3),
        };
        for (const QString &value : planted) {
            setPersisted(unsignedProgram, value);
            SignatureService service;
            const int before = providerCalls();
            QCOMPARE(service.verify(unsignedProgram), SignatureStatus::Unsigned);
            QCOMPARE(providerCalls() - before, 1);
        }
    }

    // A file an unelevated process can replace (and give back its old time) keeps no
    // "trusted" verdict across runs of the elevated program; other verdicts are kept.
    void trustedVerdictsOutsideTheSystemFoldersAreNotKept()
    {
        KR_REQUIRE_STANDIN();
        standin::setElevated(true);
        const QString trusted = fileWithVerdict(0);
        const QString revoked = fileWithVerdict(CERT_E_REVOKED);
        {
            SignatureService service;
            QCOMPARE(service.verify(trusted), SignatureStatus::Trusted);
            QCOMPARE(service.verify(revoked), SignatureStatus::Untrusted);
            service.flushPersistent();
        }
        QVERIFY(!persisted(trusted).isValid());
        QCOMPARE(persisted(revoked).toString().split(QLatin1Char('|')).size(), 4);
        SignatureService nextRun;
        const int before = providerCalls();
        QCOMPARE(nextRun.verify(trusted), SignatureStatus::Trusted);
        QCOMPARE(nextRun.verify(revoked), SignatureStatus::Untrusted);
        QCOMPARE(providerCalls() - before, 1);
    }

    // An unelevated process cannot reach the key (created administrators-only), keeps its
    // plain entries and reads the elevated program's sealed ones as plain ones.
    void unelevatedProcessKeepsPlainEntries()
    {
        KR_REQUIRE_STANDIN();
        standin::setElevated(true);
        const QString program = programFilesFile("Shared");
        QVERIFY(standin::setSignature(program, TRUST_E_NOSIGNATURE));
        {
            SignatureService elevated;
            QCOMPARE(elevated.verify(program), SignatureStatus::Unsigned);
            elevated.flushPersistent();
        }
        standin::setElevated(false);
        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KelvoRanth\\SignatureCache", 0, KEY_QUERY_VALUE, &key),
                 LONG(ERROR_ACCESS_DENIED));
        SignatureService sidecar;
        const int before = providerCalls();
        QCOMPARE(sidecar.verify(program), SignatureStatus::Unsigned);
        QCOMPARE(providerCalls() - before, 0);
        const QString other = fileWithVerdict(0);
        QCOMPARE(sidecar.verify(other), SignatureStatus::Trusted);
        sidecar.flushPersistent();
        QCOMPARE(persisted(other).toString(), QStringLiteral("%1|1").arg(mtimeMs(other)));
    }

    void trustedFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("program folder") << "C:/Program Files/App/app.exe" << true;
        QTest::newRow("windows folder, other case and separators") << "c:\\windows\\System32\\x.exe" << true;
        QTest::newRow("extended-length form") << "\\\\?\\C:\\Windows\\x.exe" << true;
        QTest::newRow("folder of similar name") << "C:/Program Files Evil/x.exe" << false;
        QTest::newRow("climbing out") << "C:/Windows/../Users/x/a.exe" << false;
        QTest::newRow("the folder itself") << "C:/Windows" << false;
        QTest::newRow("user folder") << "C:/Users/x/AppData/Local/Temp/a.exe" << false;
        // Parts of the Windows folder every user may write into.
        QTest::newRow("Windows Temp") << "C:/Windows/Temp/a.exe" << false;
        QTest::newRow("Windows Tasks, other case") << "c:\\WINDOWS\\tasks\\a.dll" << false;
        QTest::newRow("tracing") << "C:/Windows/tracing/a.exe" << false;
        QTest::newRow("printer colour profiles") << "C:/Windows/System32/spool/drivers/color/a.dll" << false;
        QTest::newRow("system tasks, deeper") << "C:/Windows/System32/Tasks/Sub/a.exe" << false;
        QTest::newRow("32-bit com dumps") << "C:/Windows/SysWOW64/com/dmp/a.exe" << false;
        QTest::newRow("a folder named like Temp") << "C:/Windows/Temporary/a.exe" << true;
        QTest::newRow("printer drivers") << "C:/Windows/System32/spool/drivers/x64/a.dll" << true;
    }

    void trustedFolders()
    {
        QFETCH(QString, path);
        QFETCH(bool, trusted);
        const SignatureCacheSeal seal(SignatureCacheSeal::Mode::Sealed, QByteArray(32, 'k'),
                                      {QStringLiteral("C:\\Windows"), QStringLiteral("C:/Program Files"),
                                       QStringLiteral("C:/Program Files (x86)")},
                                      SignatureCacheSeal::userWritableWindowsFolders(QStringLiteral("C:\\Windows")));
        QCOMPARE(seal.inTrustedFolder(path), trusted);
        QCOMPARE(seal.seal(path, 10, 20, SignatureStatus::Trusted).isEmpty(), !trusted);
    }

    void oneInstanceUnderRacingFirstUse()
    {
        std::vector<SignatureService *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = &Singleton<SignatureService>::instance(); });
        for (std::thread &thread : threads)
            thread.join();
        for (SignatureService *service : seen)
            QCOMPARE(service, &Singleton<SignatureService>::instance());
        QCOMPARE(Singleton<SignatureService>::instance().cached(QString()), SignatureStatus::Unknown);
    }
};

QTEST_GUILESS_MAIN(TestSignatureService)
#include "tst_signatureservice.moc"
