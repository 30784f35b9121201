// The stand-in's crypto at the Win32 level: CryptProtectData/CryptUnprotectData (blob format,
// the Windows error codes for damaged and foreign blobs, the per-user key file) and
// WinVerifyTrust over the verdict table (state handles, last error, the kr-standin command).
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "kr_standin.h"
#include "kr_standin_signatures.h"

namespace {

struct Protected {
    BOOL ok = FALSE;
    DWORD error = 0;
    QByteArray blob;
};

Protected protect(const QByteArray &plain, const QByteArray &entropy = QByteArray(), DWORD flags = 0)
{
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.constData()))};
    DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                    reinterpret_cast<BYTE *>(const_cast<char *>(entropy.constData()))};
    DATA_BLOB out{};
    Protected result;
    result.ok = CryptProtectData(&in, L"kelvoranth-aiprofile", entropy.isEmpty() ? nullptr : &extra, nullptr, nullptr,
                                 CRYPTPROTECT_UI_FORBIDDEN | flags, &out);
    result.error = GetLastError();
    if (result.ok) {
        result.blob = QByteArray(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
        LocalFree(out.pbData);
    }
    return result;
}

struct Unprotected {
    BOOL ok = FALSE;
    DWORD error = 0;
    QByteArray plain;
    QString description;
};

Unprotected unprotect(const QByteArray &blob, const QByteArray &entropy = QByteArray())
{
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE *>(const_cast<char *>(blob.constData()))};
    DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                    reinterpret_cast<BYTE *>(const_cast<char *>(entropy.constData()))};
    DATA_BLOB out{};
    LPWSTR description = nullptr;
    Unprotected result;
    SetLastError(0);
    result.ok = CryptUnprotectData(&in, &description, entropy.isEmpty() ? nullptr : &extra, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &out);
    result.error = GetLastError();
    if (result.ok) {
        result.plain = QByteArray(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
        result.description = QString::fromWCharArray(description);
        LocalFree(out.pbData);
        LocalFree(description);
    }
    return result;
}

QString keyFile()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kelvoranth-dpapi/user.key");
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
}

// Switches the user's data folder (and so the DPAPI key) for one scope.
class OtherUser
{
public:
    OtherUser() : m_saved(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path())); }
    ~OtherUser() { qputenv("XDG_DATA_HOME", m_saved); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

struct Trust {
    LONG result = 0;
    DWORD lastError = 0;
    HANDLE state = nullptr;
    DWORD lastErrorAfterClosing = 0;
};

Trust verifyTrust(const std::wstring &path, DWORD stateAction = WTD_STATEACTION_VERIFY,
                  DWORD unionChoice = WTD_CHOICE_FILE, GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2,
                  DWORD revocationChecks = WTD_REVOKE_NONE, DWORD provFlags = WTD_CACHE_ONLY_URL_RETRIEVAL)
{
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = unionChoice;
    data.pFile = &file;
    data.dwStateAction = stateAction;
    data.fdwRevocationChecks = revocationChecks;
    data.dwProvFlags = provFlags;
    Trust trust;
    SetLastError(0);
    trust.result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    trust.lastError = GetLastError();
    trust.state = data.hWVTStateData;
    trust.lastErrorAfterClosing = trust.lastError;
    if (stateAction == WTD_STATEACTION_VERIFY) {
        // Releasing the state is a call of its own, free to overwrite the last error (the
        // stand-in does), so the verification's reason is read before it.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        const LONG closed = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        trust.lastErrorAfterClosing = GetLastError();
        if (closed != 0 || data.hWVTStateData != nullptr)
            trust.state = INVALID_HANDLE_VALUE;
    }
    return trust;
}

} // namespace

class TestStandinCrypto : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_counter = 0;

    QString writeFile(const QByteArray &content)
    {
        const QString path = m_dir.filePath(QStringLiteral("file-%1.exe").arg(++m_counter));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content);
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void protectedBlobRoundTrip()
    {
        const QByteArray plain("sk-sample-secret-value");
        const Protected sealed = protect(plain);
        QVERIFY(sealed.ok);
        QVERIFY(!sealed.blob.contains(plain));
        QVERIFY(!sealed.blob.contains(plain.toBase64()));
        const Unprotected opened = unprotect(sealed.blob);
        QVERIFY(opened.ok);
        QCOMPARE(opened.plain, plain);
        QCOMPARE(opened.description, QStringLiteral("kelvoranth-aiprofile"));

        const Protected empty = protect(QByteArray());
        QVERIFY(empty.ok);
        const Unprotected emptyOpened = unprotect(empty.blob);
        QVERIFY(emptyOpened.ok);
        QVERIFY(emptyOpened.plain.isEmpty());
    }

    void damagedBlobsFailWithTheWindowsCodes_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<qint64>("error");
        // Not a protected blob at all: a bad argument.
        QTest::newRow("magic") << 0 << qint64(ERROR_INVALID_PARAMETER);
        QTest::newRow("version") << 4 << qint64(ERROR_INVALID_DATA);
        // The blob names a key this user does not have.
        QTest::newRow("key id") << 10 << qint64(static_cast<DWORD>(NTE_BAD_KEY_STATE));
        // Authentication fails for the nonce, the sealed data and the tag.
        QTest::newRow("nonce") << 30 << qint64(ERROR_INVALID_DATA);
        QTest::newRow("sealed data") << 50 << qint64(ERROR_INVALID_DATA);
        QTest::newRow("tag") << -1 << qint64(ERROR_INVALID_DATA);
    }

    void damagedBlobsFailWithTheWindowsCodes()
    {
        QFETCH(int, position);
        QFETCH(qint64, error);
        const Protected sealed = protect(QByteArray(64, 'k'));
        QVERIFY(sealed.ok);
        QByteArray blob = sealed.blob;
        const qsizetype index = position < 0 ? blob.size() + position : position;
        blob[index] = static_cast<char>(blob.at(index) ^ 0x01);
        const Unprotected opened = unprotect(blob);
        QVERIFY(!opened.ok);
        QCOMPARE(qint64(opened.error), error);
    }

    void truncatedAndForeignInputFail()
    {
        const Protected sealed = protect(QByteArray("sk-sample"));
        QVERIFY(sealed.ok);
        Unprotected opened = unprotect(sealed.blob.left(sealed.blob.size() - 1));
        QVERIFY(!opened.ok);
        QCOMPARE(opened.error, DWORD(ERROR_INVALID_DATA));
        opened = unprotect(sealed.blob.left(20));
        QVERIFY(!opened.ok);
        QCOMPARE(opened.error, DWORD(ERROR_INVALID_PARAMETER));
        opened = unprotect(QByteArray("plain text, not a protected blob at all"));
        QVERIFY(!opened.ok);
        QCOMPARE(opened.error, DWORD(ERROR_INVALID_PARAMETER));
    }

    void entropyMustMatch()
    {
        const QByteArray plain("sk-sample");
        const Protected sealed = protect(plain, QByteArray("salt-one"));
        QVERIFY(sealed.ok);
        QCOMPARE(unprotect(sealed.blob, QByteArray("salt-one")).plain, plain);
        const Unprotected wrong = unprotect(sealed.blob, QByteArray("salt-two"));
        QVERIFY(!wrong.ok);
        QCOMPARE(wrong.error, DWORD(ERROR_INVALID_DATA));
        QVERIFY(!unprotect(sealed.blob).ok);
    }

    void machineScopeIsNotOffered()
    {
        const Protected sealed = protect(QByteArray("sk-sample"), QByteArray(), CRYPTPROTECT_LOCAL_MACHINE);
        QVERIFY(!sealed.ok);
        QCOMPARE(sealed.error, DWORD(ERROR_NOT_SUPPORTED));
    }

    void anotherUsersBlobFails()
    {
        const QByteArray plain("sk-sample");
        const Protected mine = protect(plain);
        QVERIFY(mine.ok);
        OtherUser other;
        const Unprotected opened = unprotect(mine.blob);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.error, DWORD(NTE_BAD_KEY_STATE));
        const Protected theirs = protect(plain);
        QVERIFY(theirs.ok);
        QCOMPARE(unprotect(theirs.blob).plain, plain);
    }

    void keyIsCreatedOnceAndKeptPrivate()
    {
        OtherUser fresh;
        QVERIFY(!QFile::exists(keyFile()));
        // Racing first uses end with one key that opens every blob.
        std::vector<Protected> results(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < results.size(); ++i)
            threads.emplace_back(
                [&results, i] { results[i] = protect(QByteArray("sk-sample-") + QByteArray::number(int(i))); });
        for (std::thread &thread : threads)
            thread.join();
        for (size_t i = 0; i < results.size(); ++i) {
            QVERIFY(results[i].ok);
            QCOMPARE(unprotect(results[i].blob).plain, QByteArray("sk-sample-") + QByteArray::number(int(i)));
        }
        QCOMPARE(modeOf(keyFile()), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(keyFile()).absolutePath()), mode_t(0700));
        QCOMPARE(QDir(QFileInfo(keyFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // A key file others can read is made private again.
        QVERIFY(::chmod(QFile::encodeName(keyFile()).constData(), 0644) == 0);
        QVERIFY(unprotect(results[0].blob).ok);
        QCOMPARE(modeOf(keyFile()), mode_t(0600));
    }

    void unusableKeyFileFails()
    {
        OtherUser fresh;
        QVERIFY(protect(QByteArray("sk")).ok);
        QFile key(keyFile());
        QVERIFY(key.open(QIODevice::Append));
        key.write("x");
        key.close();
        const Protected sealed = protect(QByteArray("sk"));
        QVERIFY(!sealed.ok);
        QCOMPARE(sealed.error, DWORD(NTE_BAD_KEYSET));

        // Never through a symbolic link planted in place of the key.
        QVERIFY(QFile::remove(keyFile()));
        const QString elsewhere = m_dir.filePath(QStringLiteral("planted.key"));
        QFile planted(elsewhere);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(QByteArray(32, 'p'));
        planted.close();
        QVERIFY(QFile::link(elsewhere, keyFile()));
        QVERIFY(!protect(QByteArray("sk")).ok);
    }

    void faultsAreInjectable()
    {
        krstandin::failNext("CryptUnprotectData", ERROR_ACCESS_DENIED);
        const Protected sealed = protect(QByteArray("sk"));
        QVERIFY(sealed.ok);
        const Unprotected opened = unprotect(sealed.blob);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.error, DWORD(ERROR_ACCESS_DENIED));
        QVERIFY(unprotect(sealed.blob).ok);
    }

    void verdictFollowsPathAndContent()
    {
        const QString path = writeFile("MZ sample signed program");
        const std::wstring wide = path.toStdWString();
        Trust trust = verifyTrust(wide);
        QCOMPARE(trust.result, LONG(TRUST_E_NOSIGNATURE));
        QCOMPARE(trust.lastError, DWORD(TRUST_E_NOSIGNATURE));
        QCOMPARE(trust.lastErrorAfterClosing, DWORD(ERROR_SUCCESS));

        QVERIFY(krstandin::setSignature(path, CERT_E_EXPIRED, QStringLiteral("Sample Signer")));
        trust = verifyTrust(wide);
        QCOMPARE(trust.result, LONG(CERT_E_EXPIRED));
        QVERIFY(trust.state != nullptr);
        QVERIFY(trust.state != INVALID_HANDLE_VALUE);
        krstandin::SignatureEntry entry;
        QVERIFY(krstandin::signatureFor(path, &entry));
        QCOMPARE(entry.signer, QStringLiteral("Sample Signer"));

        // Changed content: the recorded verdict no longer applies.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(" patched");
        file.close();
        trust = verifyTrust(wide);
        QCOMPARE(trust.result, LONG(TRUST_E_NOSIGNATURE));
        QVERIFY(!krstandin::signatureFor(path, nullptr));

        // Recorded last errors of the no-signature family come back after the closing call.
        QVERIFY(krstandin::setSignature(path, TRUST_E_NOSIGNATURE, QString(), DWORD(TRUST_E_SUBJECT_FORM_UNKNOWN)));
        trust = verifyTrust(wide);
        QCOMPARE(trust.result, LONG(TRUST_E_NOSIGNATURE));
        QCOMPARE(trust.lastError, DWORD(TRUST_E_SUBJECT_FORM_UNKNOWN));

        QVERIFY(krstandin::removeSignature(path));
        QCOMPARE(verifyTrust(wide).result, LONG(TRUST_E_NOSIGNATURE));
    }

    // A revoked certificate is noticed only by a verification that checks revocation, and only
    // with the network: limited to cached answers, the check cannot complete.
    void revocationFollowsTheRequestedCheck_data()
    {
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<uint>("revocationChecks");
        QTest::addColumn<uint>("provFlags");
        QTest::addColumn<quint32>("result");
        QTest::newRow("valid, whole chain") << false << uint(WTD_REVOKE_WHOLECHAIN) << 0u << 0u;
        QTest::newRow("revoked, no check, cached only")
            << true << uint(WTD_REVOKE_NONE) << uint(WTD_CACHE_ONLY_URL_RETRIEVAL) << 0u;
        QTest::newRow("revoked, no check") << true << uint(WTD_REVOKE_NONE) << 0u << 0u;
        QTest::newRow("revoked, whole chain") << true << uint(WTD_REVOKE_WHOLECHAIN) << 0u << quint32(CERT_E_REVOKED);
        QTest::newRow("revoked, chain through the provider flags")
            << true << uint(WTD_REVOKE_NONE) << uint(WTD_REVOCATION_CHECK_CHAIN) << quint32(CERT_E_REVOKED);
        QTest::newRow("revoked, whole chain, cached only")
            << true << uint(WTD_REVOKE_WHOLECHAIN) << uint(WTD_CACHE_ONLY_URL_RETRIEVAL)
            << quint32(CERT_E_REVOCATION_FAILURE);
    }

    void revocationFollowsTheRequestedCheck()
    {
        QFETCH(bool, revoked);
        QFETCH(uint, revocationChecks);
        QFETCH(uint, provFlags);
        QFETCH(quint32, result);
        const QString path = writeFile("MZ signed, certificate revoked later");
        krstandin::SignatureEntry entry;
        entry.signer = QStringLiteral("Sample Signer");
        entry.revoked = revoked;
        QVERIFY(krstandin::setSignatureEntry(path, entry));
        const Trust trust = verifyTrust(path.toStdWString(), WTD_STATEACTION_VERIFY, WTD_CHOICE_FILE,
                                        WINTRUST_ACTION_GENERIC_VERIFY_V2, revocationChecks, provFlags);
        QCOMPARE(quint32(trust.result), result);
        QVERIFY(krstandin::signatureFor(path, &entry));
        QCOMPARE(entry.revoked, revoked);
        // Its certificate's key: the signer name's unless one was recorded.
        QCOMPARE(krstandin::signerPublicKey(entry).size(), 64);
        entry.publicKeySha256 = QStringLiteral("AB").repeated(32);
        QCOMPARE(krstandin::signerPublicKey(entry), QStringLiteral("ab").repeated(32));
    }

    void missingFileAndWrongRequests()
    {
        Trust trust = verifyTrust(m_dir.filePath(QStringLiteral("missing.exe")).toStdWString());
        QCOMPARE(trust.result, LONG(TRUST_E_NOSIGNATURE));
        QCOMPARE(trust.lastError, DWORD(ERROR_FILE_NOT_FOUND));

        const std::wstring wide = writeFile("MZ").toStdWString();
        GUID otherAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        otherAction.Data1 ^= 1;
        QCOMPARE(verifyTrust(wide, WTD_STATEACTION_VERIFY, WTD_CHOICE_FILE, otherAction).result,
                 LONG(TRUST_E_PROVIDER_UNKNOWN));
        // A file's description handed over as a catalogue member's is refused; subjects the
        // stand-in does not know are an unknown form.
        QCOMPARE(verifyTrust(wide, WTD_STATEACTION_IGNORE, WTD_CHOICE_CATALOG).result, LONG(E_INVALIDARG));
        QCOMPARE(verifyTrust(wide, WTD_STATEACTION_IGNORE, WTD_CHOICE_BLOB).result, LONG(TRUST_E_SUBJECT_FORM_UNKNOWN));
        // Without state nothing is left to close.
        trust = verifyTrust(wide, WTD_STATEACTION_IGNORE);
        QCOMPARE(trust.result, LONG(TRUST_E_NOSIGNATURE));
        QCOMPARE(trust.state, HANDLE(nullptr));

        krstandin::failNext("WinVerifyTrust", DWORD(TRUST_E_FAIL));
        QCOMPARE(verifyTrust(wide).result, LONG(TRUST_E_FAIL));
        QCOMPARE(verifyTrust(wide).result, LONG(TRUST_E_NOSIGNATURE));
    }

    void simulatedDrivePathsReachTheSameEntry()
    {
        const QString host = krstandin::hostPath(QStringLiteral("C:\\Program Files\\Sample\\sample.exe"));
        QVERIFY(QDir().mkpath(QFileInfo(host).absolutePath()));
        QFile file(host);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("MZ sample program on the simulated drive");
        file.close();
        QVERIFY(krstandin::setSignature(QStringLiteral("C:\\Program Files\\Sample\\sample.exe"), 0));
        QCOMPARE(verifyTrust(L"C:\\Program Files\\Sample\\sample.exe").result, LONG(0));
        QCOMPARE(verifyTrust(host.toStdWString()).result, LONG(0));
    }

    void commandSetsAndListsVerdicts()
    {
        const QString path = writeFile("MZ sample program for the command");
        QProcess tool;
        tool.start(QStringLiteral(KR_STANDIN_TOOL), {QStringLiteral("sig"), QStringLiteral("set"), path,
                                                     QStringLiteral("revoked"), QStringLiteral("示例签名者 (sample)")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(verifyTrust(path.toStdWString()).result, LONG(CERT_E_REVOKED));

        tool.start(QStringLiteral(KR_STANDIN_TOOL), {QStringLiteral("sig"), QStringLiteral("list")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        const QString listing = QString::fromUtf8(tool.readAllStandardOutput());
        QVERIFY2(listing.contains(QStringLiteral("revoked\tcurrent\t示例签名者 (sample)\t") + path),
                 qPrintable(listing));

        tool.start(QStringLiteral(KR_STANDIN_TOOL),
                   {QStringLiteral("sig"), QStringLiteral("set"), path, QStringLiteral("0x800B0100:0x800B0001")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        const Trust trust = verifyTrust(path.toStdWString());
        QCOMPARE(trust.result, LONG(TRUST_E_NOSIGNATURE));
        QCOMPARE(trust.lastError, DWORD(TRUST_E_PROVIDER_UNKNOWN));

        tool.start(QStringLiteral(KR_STANDIN_TOOL),
                   {QStringLiteral("sig"), QStringLiteral("set"), path, QStringLiteral("nonsense")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestStandinCrypto)
#include "tst_standin_crypto.moc"
