// The Win32 calls the program is built on, checked against the documented behaviour of
// whatever implements them here: Windows itself, Wine for the cross-built tests, or the
// stand-in on Linux. A disagreement shows up in this file before it shows up as a
// puzzling fault in a service.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

// windows.h first: the other system headers build on its types.
#include <windows.h>

#include <dpapi.h>
#include <softpub.h>
#include <tlhelp32.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

#include "testenv.h"

namespace {

// Calls registry, change-notification, Tool Help, WinVerifyTrust and DPAPI functions directly and
// compares status codes, sizes and bytes with the expected ones. Each registry test creates its
// own ScratchKey, a randomly named key under HKCU, and most also reach it through a second handle
// from openAgain, so that effects are checked across handles. The byte helpers build the raw
// payloads for the value rows. The tests share no state and can run in any order; within a
// notification test the order is fixed: arm the watch, change a value, wait on the event.
QByteArray bytesOf(const std::wstring &text)
{
    // Registry strings are stored with their terminating null, in WCHARs.
    return QByteArray(reinterpret_cast<const char *>(text.c_str()),
                      static_cast<int>((text.size() + 1) * sizeof(wchar_t)));
}

// data() is followed by a null that size() does not count, so reading one character more stays in
// bounds. An empty argument yields just that null, which is the empty list.
QByteArray bytesOfMulti(const std::wstring &joinedWithNulls)
{
    // joinedWithNulls carries the nulls between the strings; add the list's final one.
    return QByteArray(reinterpret_cast<const char *>(joinedWithNulls.data()),
                      static_cast<int>((joinedWithNulls.size() + 1) * sizeof(wchar_t)));
}

// Takes the bytes in memory order: on a little-endian machine 0xFFFFFFFE becomes FE FF FF FF. The
// array holds its own copy, so it outlives the parameter.
template <typename T> QByteArray bytesOfValue(T value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof(value));
}

// A key of our own under HKCU, removed with everything below it when the test ends.
class ScratchKey
{
public:
    // The UUID keeps parallel runs, and leftovers of a crashed one, apart. Missing parent keys are
    // created on the way. A failure is only recorded, so a test has to check ok() before it uses
    // key().
    ScratchKey()
        : m_path(L"Software\\KelvoRanth-tests\\winapi-" +
                 QUuid::createUuid().toString(QUuid::WithoutBraces).toStdWString())
    {
        m_status = RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
    }
    ~ScratchKey()
    {
        // Removal is best effort and its results are ignored. RegDeleteKeyW covers the key itself
        // in case the tree call removed only its contents; if the key is already gone, the call
        // just fails. The KelvoRanth-tests parent stays.
        if (m_key) {
            RegCloseKey(m_key);
            RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
            RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
        }
    }
    // A copy would close the same handle twice and delete the key while the other object still
    // uses it.
    ScratchKey(const ScratchKey &) = delete;
    ScratchKey &operator=(const ScratchKey &) = delete;

    bool ok() const { return m_status == ERROR_SUCCESS && m_key; }
    HKEY key() const { return m_key; }
    std::wstring path() const { return m_path; }

    // A second, independent handle, as another part of the program would hold it.
    HKEY openAgain(REGSAM access, const std::wstring &subKey = std::wstring()) const
    {
        // Goes through RegCreateKeyExW, so a subkey that does not exist yet is created. The caller
        // owns the returned handle and must close it; null means failure. Subkeys need no cleanup
        // of their own, since the destructor removes the whole tree.
        std::wstring full = m_path;
        if (!subKey.empty())
            full += L"\\" + subKey;
        HKEY other = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                            &other, nullptr) != ERROR_SUCCESS)
            return nullptr;
        return other;
    }

private:
    std::wstring m_path;
    HKEY m_key = nullptr;
    LSTATUS m_status = ERROR_INVALID_FUNCTION;
};

bool setDword(HKEY key, const wchar_t *name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

// Notification arrives on another thread of the implementation; give it time, not forever.
constexpr DWORD kNotificationWaitMs = 5000;
// How long a notification that must not come is waited for.
constexpr DWORD kSilenceWaitMs = 300;

} // namespace

class TestWinApi : public QObject
{
    Q_OBJECT

private slots:
    // --- registry values -------------------------------------------------------------

    void registryValueRoundTrip_data()
    {
        QTest::addColumn<DWORD>("type");
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("REG_SZ") << DWORD(REG_SZ) << bytesOf(L"Kelvo \x6587\x5B57 text");
        // Not zero bytes: an empty string still stores its terminating null, unlike the
        // "REG_BINARY empty" row, whose size really is 0.
        QTest::newRow("REG_SZ empty") << DWORD(REG_SZ) << bytesOf(L"");
        QTest::newRow("REG_EXPAND_SZ kept unexpanded")
            << DWORD(REG_EXPAND_SZ) << bytesOf(L"%SystemRoot%\\System32\\drivers\\etc");
        // The length is passed explicitly because construction from the pointer alone would stop
        // at the first null and keep only "first".
        QTest::newRow("REG_MULTI_SZ") << DWORD(REG_MULTI_SZ)
                                      << bytesOfMulti(std::wstring(L"first\0second entry\0", 20));
        QTest::newRow("REG_MULTI_SZ empty list") << DWORD(REG_MULTI_SZ) << bytesOfMulti(std::wstring());
        // Eleven bytes, beginning and ending in zeros: data cut at a null, trimmed or rounded to
        // whole WCHARs would come back with another size.
        QTest::newRow("REG_BINARY with nulls") << DWORD(REG_BINARY) << QByteArray::fromHex("00ff0001fe7f8000000000");
        QTest::newRow("REG_BINARY empty") << DWORD(REG_BINARY) << QByteArray();
        QTest::newRow("REG_DWORD") << DWORD(REG_DWORD) << bytesOfValue<DWORD>(0xFFFFFFFEu);
        // The bytes must return as 12 34 56 78; the type name does not ask the registry to convert
        // them to the machine's order.
        QTest::newRow("REG_DWORD_BIG_ENDIAN") << DWORD(REG_DWORD_BIG_ENDIAN) << QByteArray::fromHex("12345678");
        QTest::newRow("REG_QWORD") << DWORD(REG_QWORD) << bytesOfValue<quint64>(0x0123456789ABCDEFull);
        QTest::newRow("REG_NONE with data") << DWORD(REG_NONE) << QByteArray::fromHex("0102030405");
        QTest::newRow("REG_RESOURCE_LIST") << DWORD(REG_RESOURCE_LIST) << QByteArray::fromHex("01000000ffff");
    }

    // Types and bytes come back exactly as written, and reading follows the two-step size
    // protocol: a size query, ERROR_MORE_DATA with the needed size for a short buffer,
    // and the true size (not the buffer's) on success.
    void registryValueRoundTrip()
    {
        QFETCH(DWORD, type);
        QFETCH(QByteArray, data);
        ScratchKey scratch;
        QVERIFY(scratch.ok());
        const wchar_t *name = L"Value under test";

        QCOMPARE(RegSetValueExW(scratch.key(), name, 0, type, reinterpret_cast<const BYTE *>(data.constData()),
                                DWORD(data.size())),
                 LSTATUS(ERROR_SUCCESS));

        // A marker that no row uses as its type, so a call that leaves readType untouched fails
        // the comparison. It is set again before the short and the roomy read.
        DWORD readType = 0xDEAD;
        DWORD size = 0;
        // With a null data pointer this is a pure size query, which answers ERROR_SUCCESS and not
        // ERROR_MORE_DATA although no data is copied.
        QCOMPARE(RegQueryValueExW(scratch.key(), name, nullptr, &readType, nullptr, &size), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(readType, type);
        QCOMPARE(size, DWORD(data.size()));

        // Empty data has no shorter buffer: size() - 1 would be -1.
        if (!data.isEmpty()) {
            // One byte short is the tightest failing case. For a REG_DWORD the buffer has 3 bytes,
            // and smallSize must still come back as 4.
            QByteArray tooSmall(data.size() - 1, '\0');
            DWORD smallSize = DWORD(tooSmall.size());
            readType = 0xDEAD;
            QCOMPARE(RegQueryValueExW(scratch.key(), name, nullptr, &readType,
                                      reinterpret_cast<BYTE *>(tooSmall.data()), &smallSize),
                     LSTATUS(ERROR_MORE_DATA));
            QCOMPARE(smallSize, DWORD(data.size()));
            QCOMPARE(readType, type);
        }

        // The 64 spare bytes separate the two possible sizes: for a REG_DWORD roomySize goes in as
        // 68 and must come out as 4.
        QByteArray roomy(data.size() + 64, '\x5A');
        DWORD roomySize = DWORD(roomy.size());
        readType = 0xDEAD;
        QCOMPARE(RegQueryValueExW(scratch.key(), name, nullptr, &readType, reinterpret_cast<BYTE *>(roomy.data()),
                                  &roomySize),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(readType, type);
        QCOMPARE(roomySize, DWORD(data.size()));
        QCOMPARE(roomy.left(int(roomySize)), data);

        // Another handle to the same key sees the same value.
        HKEY other = scratch.openAgain(KEY_QUERY_VALUE);
        QVERIFY(other);
        // Exactly as large as the data, the smallest buffer that must succeed.
        QByteArray exact(data.size(), '\0');
        DWORD exactSize = DWORD(exact.size());
        // The status is kept and compared only after other is closed, because a failing QCOMPARE
        // returns from the function at once.
        const LSTATUS again =
            RegQueryValueExW(other, name, nullptr, &readType, reinterpret_cast<BYTE *>(exact.data()), &exactSize);
        RegCloseKey(other);
        QCOMPARE(again, LSTATUS(ERROR_SUCCESS));
        QCOMPARE(exact, data);
    }

    void registryMissingValueIsFileNotFound()
    {
        ScratchKey scratch;
        QVERIFY(scratch.ok());
        DWORD type = 0;
        DWORD size = 0;
        // The key is known to exist at this point, so the code speaks of the value and not of the
        // key.
        QCOMPARE(RegQueryValueExW(scratch.key(), L"never written", nullptr, &type, nullptr, &size),
                 LSTATUS(ERROR_FILE_NOT_FOUND));
    }

    // --- change notification ---------------------------------------------------------

    void registryNotificationFires_data()
    {
        QTest::addColumn<bool>("watchSubtree");
        QTest::addColumn<bool>("changeInSubkey");
        QTest::addColumn<bool>("fires");

        QTest::newRow("value of the key") << false << false << true;
        QTest::newRow("value of a subkey, subtree watched") << true << true << true;
        QTest::newRow("value of a subkey, key alone watched") << false << true << false;
    }

    // An asynchronous request signals its event once the watched key changes through any
    // handle, and only then.
    void registryNotificationFires()
    {
        QFETCH(bool, watchSubtree);
        QFETCH(bool, changeInSubkey);
        QFETCH(bool, fires);
        ScratchKey scratch;
        QVERIFY(scratch.ok());
        // The writer is opened before the watch is armed, because opening it may create "child".
        // Done later, that creation would itself be a name change of the watched key and would
        // fire in the row that expects silence.
        HKEY writer = scratch.openAgain(KEY_SET_VALUE, changeInSubkey ? L"child" : L"");
        QVERIFY(writer);
        // Starts unsignalled; otherwise the check before the change would already succeed.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        QVERIFY(event);

        // The final TRUE makes the request asynchronous. A synchronous one would block here for
        // good, since the change it waits for is made further down by this same thread.
        const LSTATUS armed = RegNotifyChangeKeyValue(scratch.key(), watchSubtree ? TRUE : FALSE,
                                                      REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE);
        // A timeout of 0 only polls. WAIT_TIMEOUT here shows that arming alone did not set the
        // event, so a later signal has to come from the write.
        const DWORD beforeChange = WaitForSingleObject(event, 0);
        const bool written = setDword(writer, L"Changed", 1);
        // Silence can only be shown by waiting it out, so the non-firing row always costs 300 ms.
        // The firing rows return as soon as the event is set and use up the 5000 ms only when they
        // fail.
        const DWORD afterChange = WaitForSingleObject(event, fires ? kNotificationWaitMs : kSilenceWaitMs);
        RegCloseKey(writer);
        CloseHandle(event);

        // The checks come after the cleanup because a failing one leaves the function immediately
        // and would leak the writer and the event.
        QCOMPARE(armed, LSTATUS(ERROR_SUCCESS));
        QCOMPARE(beforeChange, DWORD(WAIT_TIMEOUT));
        QVERIFY(written);
        QCOMPARE(afterChange, fires ? DWORD(WAIT_OBJECT_0) : DWORD(WAIT_TIMEOUT));
    }

    // A request reports one change: watching on means asking again after each signal.
    void registryNotificationIsOneShot()
    {
        ScratchKey scratch;
        QVERIFY(scratch.ok());
        HKEY writer = scratch.openAgain(KEY_SET_VALUE);
        QVERIFY(writer);
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        QVERIFY(event);
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

        QCOMPARE(RegNotifyChangeKeyValue(scratch.key(), FALSE, filter, event, TRUE), LSTATUS(ERROR_SUCCESS));
        QVERIFY(setDword(writer, L"Changed", 1));
        const DWORD first = WaitForSingleObject(event, kNotificationWaitMs);
        // The event is of the manual-reset kind and stays set after a successful wait. Without
        // this reset the next wait would see the first signal again.
        ResetEvent(event);
        // This write lands while no request is outstanding, so the event has to stay unset for the
        // whole wait.
        QVERIFY(setDword(writer, L"Changed", 2));
        const DWORD unarmed = WaitForSingleObject(event, kSilenceWaitMs);
        QCOMPARE(RegNotifyChangeKeyValue(scratch.key(), FALSE, filter, event, TRUE), LSTATUS(ERROR_SUCCESS));
        QVERIFY(setDword(writer, L"Changed", 3));
        const DWORD rearmed = WaitForSingleObject(event, kNotificationWaitMs);
        RegCloseKey(writer);
        CloseHandle(event);

        QCOMPARE(first, DWORD(WAIT_OBJECT_0));
        QCOMPARE(unarmed, DWORD(WAIT_TIMEOUT));
        QCOMPARE(rearmed, DWORD(WAIT_OBJECT_0));
    }

    // --- processes ---------------------------------------------------------------------

    void toolHelpSnapshotListsThisProcess()
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        // Failure is reported as INVALID_HANDLE_VALUE and not as null, so a null check would let
        // it through.
        QVERIFY(snapshot != INVALID_HANDLE_VALUE);
        PROCESSENTRY32W entry = {};
        // Process32FirstW fails unless dwSize has been filled in beforehand.
        entry.dwSize = sizeof(entry);
        const DWORD self = GetCurrentProcessId();
        bool found = false;
        QString exeName;
        DWORD parent = 0;
        int count = 0;
        // The walk goes on after this process is found: count goes into the failure message, and
        // the error read afterwards means something only once the list has been exhausted.
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            ++count;
            if (entry.th32ProcessID == self) {
                found = true;
                exeName = QString::fromWCharArray(entry.szExeFile);
                parent = entry.th32ParentProcessID;
            }
        }
        // Read before CloseHandle, which may overwrite the thread's last error.
        // ERROR_NO_MORE_FILES tells a completed walk from one that broke off.
        const DWORD endError = GetLastError();
        CloseHandle(snapshot);

        QVERIFY2(found, qPrintable(QStringLiteral("PID %1 not among %2 processes").arg(self).arg(count)));
        QCOMPARE(endError, DWORD(ERROR_NO_MORE_FILES));
        // szExeFile is the bare file name, without the folder.
        QCOMPARE(exeName.toLower(), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower());
        QVERIFY(parent != 0);
    }

    // --- signatures ----------------------------------------------------------------------

    void winVerifyTrustCallsAnUnsignedFileUnsigned()
    {
        // This test program is a PE file nobody signed.
        const std::wstring path = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
        // The structure holds only a pointer to the path, so path must stay alive until after the
        // second WinVerifyTrust call.
        WINTRUST_FILE_INFO file = {};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = path.c_str();
        WINTRUST_DATA data = {};
        data.cbStruct = sizeof(data);
        // Without this a dialog could stop an unattended run.
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        // Tells the call which member of the union to read; WTD_CHOICE_FILE goes with pFile.
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

        // INVALID_HANDLE_VALUE in place of a window says that no user is there to interact with.
        const LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        // The verifying call leaves state behind in data, and a second call with the same
        // structure and WTD_STATEACTION_CLOSE releases it. That is needed whatever the verdict
        // was, so it comes before the comparison.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

        // The verdict is a signed LONG while error codes of this kind have the top bit set;
        // casting both sides gives QCOMPARE one unsigned type.
        QCOMPARE(quint32(verdict), quint32(TRUST_E_NOSIGNATURE));
    }

    // --- DPAPI ---------------------------------------------------------------------------

    void protectedDataRoundTrips_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QByteArray>("entropy");

        QTest::newRow("token") << QByteArray("bearer-token-0123456789abcdef") << QByteArray();
        QTest::newRow("with entropy") << QByteArray("api key \xE5\xAF\x86") << QByteArray("per-profile salt");
        QTest::newRow("binary, 4 KiB") << QByteArray(4096, '\xA5') << QByteArray();
    }

    void protectedDataRoundTrips()
    {
        QFETCH(QByteArray, secret);
        QFETCH(QByteArray, entropy);
        DATA_BLOB in = {DWORD(secret.size()), reinterpret_cast<BYTE *>(secret.data())};
        DATA_BLOB salt = {DWORD(entropy.size()), reinterpret_cast<BYTE *>(entropy.data())};
        // No entropy is passed as a null pointer and not as an empty blob. Sealing and opening use
        // the same pointer, as both must be given the same entropy.
        DATA_BLOB *saltOrNull = entropy.isEmpty() ? nullptr : &salt;
        DATA_BLOB sealed = {};
        QVERIFY(CryptProtectData(&in, L"KelvoRanth test", saltOrNull, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                 &sealed));
        // The API allocates the sealed buffer and the caller has to release it with LocalFree, so
        // the bytes are copied out first and the rest of the test works on the copy.
        const QByteArray sealedBytes(reinterpret_cast<const char *>(sealed.pbData), int(sealed.cbData));
        LocalFree(sealed.pbData);
        QVERIFY(!sealedBytes.contains(secret));

        // DATA_BLOB has only a non-const pointer; the cast is needed because the blob is pure
        // input here.
        DATA_BLOB back = {DWORD(sealedBytes.size()), reinterpret_cast<BYTE *>(const_cast<char *>(sealedBytes.data()))};
        DATA_BLOB plain = {};
        LPWSTR description = nullptr;
        QVERIFY(
            CryptUnprotectData(&back, &description, saltOrNull, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain));
        const QByteArray opened(reinterpret_cast<const char *>(plain.pbData), int(plain.cbData));
        const QString describedAs = description ? QString::fromWCharArray(description) : QString();
        LocalFree(plain.pbData);
        // The description is a second allocation that the caller frees. LocalFree accepts null, so
        // no check is needed.
        LocalFree(description);
        QCOMPARE(opened, secret);
        QCOMPARE(describedAs, QStringLiteral("KelvoRanth test"));

        // The entropy is part of the key: without it (or with another) nothing opens.
        QByteArray otherEntropy = entropy + "x";
        // One added byte makes the entropy wrong in every row: "x" where none was used for
        // sealing, "per-profile saltx" where there was some.
        DATA_BLOB wrongSalt = {DWORD(otherEntropy.size()), reinterpret_cast<BYTE *>(otherEntropy.data())};
        DATA_BLOB none = {};
        QVERIFY(!CryptUnprotectData(&back, nullptr, &wrongSalt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &none));
    }

    // Stored secrets are trusted only if intact: a changed byte never opens to other
    // plaintext, and (as Windows does) makes opening fail altogether.
    void protectedDataRefusesTampering()
    {
        QByteArray secret("bearer-token-0123456789abcdef");
        DATA_BLOB in = {DWORD(secret.size()), reinterpret_cast<BYTE *>(secret.data())};
        DATA_BLOB sealed = {};
        QVERIFY(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed));
        const QByteArray sealedBytes(reinterpret_cast<const char *>(sealed.pbData), int(sealed.cbData));
        LocalFree(sealed.pbData);

        QStringList alteredAt;   // opened, to something else: a forged secret
        QStringList unnoticedAt; // opened, unchanged
        // Each round flips the lowest bit of a single byte in a fresh copy, so a result belongs to
        // exactly one position.
        for (int i = 0; i < sealedBytes.size(); ++i) {
            QByteArray damaged = sealedBytes;
            damaged[i] = char(damaged[i] ^ 0x01);
            DATA_BLOB back = {DWORD(damaged.size()), reinterpret_cast<BYTE *>(damaged.data())};
            DATA_BLOB plain = {};
            // A refusal is the wanted outcome and records nothing; only blobs that still open are
            // sorted into the two lists.
            if (CryptUnprotectData(&back, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) {
                const QByteArray opened(reinterpret_cast<const char *>(plain.pbData), int(plain.cbData));
                (opened == secret ? unnoticedAt : alteredAt) << QString::number(i);
                LocalFree(plain.pbData);
            }
        }
        // Stands before the Wine exception, because QSKIP leaves the function: other plaintext has
        // to fail the test on every platform.
        QVERIFY2(alteredAt.isEmpty(), qPrintable(QStringLiteral("other plaintext accepted after flipping byte ") +
                                                 alteredAt.join(QLatin1Char(','))));
        // Only flips that opened to the unchanged secret are excused, and only under Wine. With an
        // empty list Wine passes the last check like Windows.
        if (krtest::runningUnderWine() && !unnoticedAt.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Wine 8's CryptUnprotectData does not notice every flipped byte "
                                            "(%1 of %2 opened unchanged)")
                                 .arg(unnoticedAt.size())
                                 .arg(sealedBytes.size())));
        QVERIFY2(unnoticedAt.isEmpty(),
                 qPrintable(QStringLiteral("flipped byte(s) not noticed: ") + unnoticedAt.join(QLatin1Char(','))));
    }
};

// Provides a QCoreApplication without a GUI, which applicationFilePath() in the process and
// signature tests depends on.
QTEST_GUILESS_MAIN(TestWinApi)
#include "tst_winapi.moc"
