// The stand-in's registry behaves as the Win32 documentation describes it: raw bytes and
// types, case-insensitive names, the buffer and enumeration protocol, elevation, and
// change notification within and across processes.
#include <windows.h>

#include <QFile>
#include <QProcess>
#include <QTest>

#include "kr_standin.h"

namespace {

const wchar_t *const kTestKey = L"Software\\KelvoRanthTest";

QByteArray wideBytes(const std::wstring &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.data()), static_cast<int>(text.size() * sizeof(WCHAR)));
}

class Key
{
public:
    Key() = default;
    ~Key() { close(); }
    void close()
    {
        if (m_key)
            RegCloseKey(m_key);
        m_key = nullptr;
    }
    HKEY *out()
    {
        close();
        return &m_key;
    }
    operator HKEY() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

LSTATUS createKey(HKEY root, const std::wstring &path, Key *key, REGSAM sam = KEY_ALL_ACCESS)
{
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, sam, nullptr, key->out(), nullptr);
}

} // namespace

class TestStandinRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        krstandin::setElevated(true);
        krstandin::clearFaults();
        RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
    }

    void valueRoundTrip_data()
    {
        QTest::addColumn<DWORD>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("sz") << DWORD(REG_SZ)
                            << wideBytes(std::wstring(L"C:\\Program Files\\Kelvo\\app.exe", 31) + L'\0');
        QTest::newRow("sz-chinese") << DWORD(REG_SZ) << wideBytes(std::wstring(L"系统医生") + L'\0');
        QTest::newRow("sz-no-terminator") << DWORD(REG_SZ) << wideBytes(L"abc");
        QTest::newRow("expand_sz") << DWORD(REG_EXPAND_SZ)
                                   << wideBytes(std::wstring(L"%SystemRoot%\\System32") + L'\0');
        QTest::newRow("multi_sz") << DWORD(REG_MULTI_SZ) << wideBytes(std::wstring(L"RpcSs\0+NetworkProvider\0\0", 25));
        QTest::newRow("binary-12") << DWORD(REG_BINARY) << QByteArray::fromHex("020000000000000000000000");
        QTest::newRow("binary-arbitrary") << DWORD(REG_BINARY) << QByteArray::fromHex("ff00fe7f8000013aa5c3d2e1");
        QTest::newRow("binary-empty") << DWORD(REG_BINARY) << QByteArray();
        QTest::newRow("dword") << DWORD(REG_DWORD) << QByteArray::fromHex("78563412");
        QTest::newRow("dword-be") << DWORD(REG_DWORD_BIG_ENDIAN) << QByteArray::fromHex("12345678");
        QTest::newRow("qword") << DWORD(REG_QWORD) << QByteArray::fromHex("0102030405060708");
        QTest::newRow("none") << DWORD(REG_NONE) << QByteArray::fromHex("00ff");
    }

    void valueRoundTrip()
    {
        QFETCH(DWORD, type);
        QFETCH(QByteArray, data);
        for (const bool reload : {false, true}) {
            Key key;
            QCOMPARE(createKey(HKEY_CURRENT_USER, kTestKey, &key), LSTATUS(ERROR_SUCCESS));
            if (!reload) {
                QCOMPARE(RegSetValueExW(key, L"Value", 0, type, reinterpret_cast<const BYTE *>(data.constData()),
                                        static_cast<DWORD>(data.size())),
                         LSTATUS(ERROR_SUCCESS));
            } else {
                // Read back from the hive file, not from this process's cache.
                key.close();
                krstandin::reset();
                QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, key.out()), LSTATUS(ERROR_SUCCESS));
            }
            DWORD gotType = 0;
            DWORD size = 0;
            QCOMPARE(RegQueryValueExW(key, L"value", nullptr, &gotType, nullptr, &size), LSTATUS(ERROR_SUCCESS));
            QCOMPARE(gotType, type);
            QCOMPARE(size, DWORD(data.size()));
            QByteArray back(static_cast<int>(size), '\x55');
            QCOMPARE(RegQueryValueExW(key, L"VALUE", nullptr, &gotType, reinterpret_cast<BYTE *>(back.data()), &size),
                     LSTATUS(ERROR_SUCCESS));
            QCOMPARE(back, data);
        }
    }

    void bufferProtocol()
    {
        Key key;
        QCOMPARE(createKey(HKEY_CURRENT_USER, kTestKey, &key), LSTATUS(ERROR_SUCCESS));
        const QByteArray twelve = QByteArray::fromHex("0200000011223344556677ff");
        QCOMPARE(RegSetValueExW(key, L"StartupApproved", 0, REG_BINARY,
                                reinterpret_cast<const BYTE *>(twelve.constData()), 12),
                 LSTATUS(ERROR_SUCCESS));
        BYTE small[4] = {};
        DWORD size = sizeof(small);
        QCOMPARE(RegQueryValueExW(key, L"StartupApproved", nullptr, nullptr, small, &size), LSTATUS(ERROR_MORE_DATA));
        QCOMPARE(size, DWORD(12));
        QCOMPARE(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
        BYTE buffer[12];
        QCOMPARE(RegQueryValueExW(key, L"StartupApproved", nullptr, nullptr, buffer, nullptr),
                 LSTATUS(ERROR_INVALID_PARAMETER));
    }

    void namesAreCaseInsensitiveAndCasePreserving()
    {
        Key key;
        QCOMPARE(createKey(HKEY_CURRENT_USER, std::wstring(kTestKey) + L"\\MixedCase", &key), LSTATUS(ERROR_SUCCESS));
        DWORD one = 1;
        QCOMPARE(RegSetValueExW(key, L"ValueName", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
                 LSTATUS(ERROR_SUCCESS));
        DWORD two = 2;
        QCOMPARE(RegSetValueExW(key, L"VALUENAME", 0, REG_DWORD, reinterpret_cast<BYTE *>(&two), 4),
                 LSTATUS(ERROR_SUCCESS));

        Key lower;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\kelvoranthtest\\mixedcase", 0, KEY_READ, lower.out()),
                 LSTATUS(ERROR_SUCCESS));
        DWORD values = 0;
        QCOMPARE(RegQueryInfoKeyW(lower, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                  nullptr, nullptr, nullptr),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(values, DWORD(1));
        WCHAR name[64];
        DWORD cch = 64;
        DWORD data = 0;
        DWORD cb = 4;
        QCOMPARE(RegEnumValueW(lower, 0, name, &cch, nullptr, nullptr, reinterpret_cast<BYTE *>(&data), &cb),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(name, static_cast<int>(cch)), QStringLiteral("ValueName"));
        QCOMPARE(data, DWORD(2));

        Key parent;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\KELVORANTHTEST", 0, KEY_READ, parent.out()),
                 LSTATUS(ERROR_SUCCESS));
        cch = 64;
        QCOMPARE(RegEnumKeyExW(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(name, static_cast<int>(cch)), QStringLiteral("MixedCase"));
    }

    void enumerationProtocol()
    {
        Key key;
        QCOMPARE(createKey(HKEY_CURRENT_USER, kTestKey, &key), LSTATUS(ERROR_SUCCESS));
        for (const wchar_t *child : {L"zeta", L"Alpha", L"middle"}) {
            Key sub;
            QCOMPARE(createKey(key, child, &sub), LSTATUS(ERROR_SUCCESS));
        }
        for (const wchar_t *value : {L"b", L"a", L"a-much-longer-value-name"}) {
            const std::wstring text = std::wstring(value) + L'\0';
            QCOMPARE(RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                    static_cast<DWORD>(text.size() * sizeof(WCHAR))),
                     LSTATUS(ERROR_SUCCESS));
        }
        DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
        QCOMPARE(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                                  &maxValue, nullptr, nullptr),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(subKeys, DWORD(3));
        QCOMPARE(maxSubKey, DWORD(6));
        QCOMPARE(values, DWORD(3));
        QCOMPARE(maxValueName, DWORD(24));
        QCOMPARE(maxValue, DWORD(25 * sizeof(WCHAR)));

        // Sub-keys come sorted; the index past the end says so.
        QStringList names;
        for (DWORD i = 0;; ++i) {
            WCHAR name[16];
            DWORD cch = 16;
            const LSTATUS status = RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            QCOMPARE(status, LSTATUS(ERROR_SUCCESS));
            names.append(QString::fromWCharArray(name, static_cast<int>(cch)));
        }
        QCOMPARE(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("middle"), QStringLiteral("zeta")}));

        // Values in creation order; a name buffer one short is ERROR_MORE_DATA.
        WCHAR shortName[24];
        DWORD cch = 24;
        QCOMPARE(RegEnumValueW(key, 2, shortName, &cch, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA));
        WCHAR name[25];
        cch = 25;
        DWORD cb = 0;
        QCOMPARE(RegEnumValueW(key, 2, name, &cch, nullptr, nullptr, nullptr, &cb), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(cch, DWORD(24));
        QCOMPARE(cb, DWORD(25 * sizeof(WCHAR)));
        cch = 25;
        QCOMPARE(RegEnumValueW(key, 3, name, &cch, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
        cch = 25;
        QCOMPARE(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(name), QStringLiteral("b"));
    }

    void deletionAndMissingKeys()
    {
        Key key;
        QCOMPARE(createKey(HKEY_CURRENT_USER, std::wstring(kTestKey) + L"\\Parent\\Child", &key),
                 LSTATUS(ERROR_SUCCESS));
        key.close();
        Key parent;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, parent.out()), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(RegDeleteKeyW(parent, L"Parent"), LSTATUS(ERROR_ACCESS_DENIED)); // has a sub-key
        Key child;
        QCOMPARE(RegOpenKeyExW(parent, L"Parent\\Child", 0, KEY_ALL_ACCESS, child.out()), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(RegDeleteTreeW(parent, L"Parent"), LSTATUS(ERROR_SUCCESS));
        DWORD one = 1;
        QCOMPARE(RegSetValueExW(child, L"x", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
                 LSTATUS(ERROR_KEY_DELETED));
        QCOMPARE(RegOpenKeyExW(parent, L"Parent", 0, KEY_READ, child.out()), LSTATUS(ERROR_FILE_NOT_FOUND));
        QCOMPARE(RegDeleteTreeW(parent, L"Parent"), LSTATUS(ERROR_FILE_NOT_FOUND));
        QCOMPARE(RegDeleteValueW(parent, L"absent"), LSTATUS(ERROR_FILE_NOT_FOUND));
    }

    void machineHiveNeedsElevation()
    {
        krstandin::setElevated(false);
        Key key;
        QCOMPARE(createKey(HKEY_LOCAL_MACHINE, kTestKey, &key), LSTATUS(ERROR_ACCESS_DENIED));
        QCOMPARE(createKey(HKEY_CURRENT_USER, kTestKey, &key), LSTATUS(ERROR_SUCCESS));
        krstandin::setElevated(true);
        QCOMPARE(createKey(HKEY_LOCAL_MACHINE, kTestKey, &key), LSTATUS(ERROR_SUCCESS));
        krstandin::setElevated(false);
        Key readOnly;
        QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, readOnly.out()), LSTATUS(ERROR_SUCCESS));
        Key writable;
        QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_SET_VALUE, writable.out()),
                 LSTATUS(ERROR_ACCESS_DENIED));
        // A handle opened while elevated still cannot write once the process is not.
        DWORD one = 1;
        QCOMPARE(RegSetValueExW(key, L"x", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
                 LSTATUS(ERROR_ACCESS_DENIED));
        QCOMPARE(RegSetValueExW(readOnly, L"x", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4),
                 LSTATUS(ERROR_ACCESS_DENIED));
    }

    void classesRootMergesUserOverMachine()
    {
        QVERIFY(krstandin::importReg(QStringLiteral(
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{KR-TEST}\\InprocServer32]\n@=\"C:\\\\machine.dll\"\n"
            "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{KR-TEST}\\InprocServer32]\n@=\"C:\\\\user.dll\"\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.kelvo]\n")));
        Key key;
        QCOMPARE(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{kr-test}\\InprocServer32", 0, KEY_READ, key.out()),
                 LSTATUS(ERROR_SUCCESS));
        WCHAR text[64];
        DWORD size = sizeof(text);
        QCOMPARE(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(text), QStringLiteral("C:\\user.dll"));
        Key ext;
        QCOMPARE(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".kelvo", 0, KEY_READ, ext.out()), LSTATUS(ERROR_SUCCESS));
    }

    void regFileImportAndExport()
    {
        const QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_CURRENT_USER\\Software\\KelvoRanthTest\\Import]\n"
                                            "\"Text\"=\"quote \\\" and back\\\\slash\"\n"
                                            "\"Number\"=dword:0000002a\n"
                                            "\"Blob\"=hex:01,02,\\\n  03\n"
                                            "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
                                            "@=\"default\"\n");
        QString error;
        QVERIFY2(krstandin::importReg(text, &error), qPrintable(error));
        Key key;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KelvoRanthTest\\Import", 0, KEY_READ, key.out()),
                 LSTATUS(ERROR_SUCCESS));
        WCHAR buffer[64];
        DWORD size = sizeof(buffer);
        DWORD type = 0;
        QCOMPARE(RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(buffer), QStringLiteral("quote \" and back\\slash"));
        size = sizeof(buffer);
        QCOMPARE(RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(type, DWORD(REG_EXPAND_SZ));
        QCOMPARE(QString::fromWCharArray(buffer), QStringLiteral("%A%"));
        BYTE blob[8];
        size = sizeof(blob);
        QCOMPARE(RegQueryValueExW(key, L"Blob", nullptr, &type, blob, &size), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(blob), static_cast<int>(size)), QByteArray::fromHex("010203"));

        // Export, wipe, import again: the same key comes back.
        const QString exported = krstandin::exportReg(QStringLiteral("HKCU\\Software\\KelvoRanthTest\\Import"));
        QVERIFY(exported.contains(QStringLiteral("\"Number\"=dword:0000002a")));
        QCOMPARE(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\KelvoRanthTest\\Import"), LSTATUS(ERROR_SUCCESS));
        QVERIFY(krstandin::importReg(exported, &error));
        QCOMPARE(krstandin::exportReg(QStringLiteral("HKCU\\Software\\KelvoRanthTest\\Import")), exported);

        QVERIFY(!krstandin::importReg(QStringLiteral("[HKEY_NOWHERE\\x]\n"), &error));
        QVERIFY(!krstandin::importReg(QStringLiteral("[HKEY_CURRENT_USER\\x]\n\"v\"=qword:1\n"), &error));
    }

    void notificationWithinProcess_data()
    {
        QTest::addColumn<bool>("subtree");
        QTest::addColumn<DWORD>("filter");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("fires");
        const DWORD all = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        QTest::newRow("value on key") << false << all << "value-here" << true;
        QTest::newRow("sub-key added") << false << all << "subkey-here" << true;
        QTest::newRow("value below, no subtree") << false << all << "value-below" << false;
        QTest::newRow("value below, subtree") << true << all << "value-below" << true;
        QTest::newRow("value, names only") << false << DWORD(REG_NOTIFY_CHANGE_NAME) << "value-here" << false;
        QTest::newRow("sub-key, values only") << false << DWORD(REG_NOTIFY_CHANGE_LAST_SET) << "subkey-here" << false;
        QTest::newRow("other key") << true << all << "elsewhere" << false;
    }

    void notificationWithinProcess()
    {
        QFETCH(bool, subtree);
        QFETCH(DWORD, filter);
        QFETCH(QString, change);
        QFETCH(bool, fires);
        Key key, below, elsewhere;
        QCOMPARE(createKey(HKEY_CURRENT_USER, std::wstring(kTestKey) + L"\\Watched", &key), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(createKey(key, L"Below", &below), LSTATUS(ERROR_SUCCESS));
        QCOMPARE(createKey(HKEY_CURRENT_USER, std::wstring(kTestKey) + L"\\Elsewhere", &elsewhere),
                 LSTATUS(ERROR_SUCCESS));
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        QCOMPARE(RegNotifyChangeKeyValue(key, subtree, filter, event, TRUE), LSTATUS(ERROR_SUCCESS));
        DWORD one = 1;
        Key created;
        if (change == QLatin1String("value-here"))
            RegSetValueExW(key, L"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
        else if (change == QLatin1String("subkey-here"))
            createKey(key, L"New", &created);
        else if (change == QLatin1String("value-below"))
            RegSetValueExW(below, L"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
        else
            RegSetValueExW(elsewhere, L"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
        QCOMPARE(WaitForSingleObject(event, fires ? 1000 : 100), fires ? DWORD(WAIT_OBJECT_0) : DWORD(WAIT_TIMEOUT));
        // The registration is one-shot.
        if (fires) {
            RegSetValueExW(key, L"again", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
            QCOMPARE(WaitForSingleObject(event, 100), DWORD(WAIT_TIMEOUT));
        }
        CloseHandle(event);
    }

    void closingTheKeySignalsItsNotification()
    {
        Key key;
        QCOMPARE(createKey(HKEY_CURRENT_USER, kTestKey, &key), LSTATUS(ERROR_SUCCESS));
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        QCOMPARE(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), LSTATUS(ERROR_SUCCESS));
        key.close();
        QCOMPARE(WaitForSingleObject(event, 500), DWORD(WAIT_OBJECT_0));
        CloseHandle(event);
    }

    // A batch of writes (the sample machine's seed) saves each hive once, at its end: until then
    // the hive file is as it was and another process waits for the whole batch, while the
    // batch's own reads see its writes.
    void writeBatchSavesEachHiveOnceAtItsEnd()
    {
        QString text = QStringLiteral("Windows Registry Editor Version 5.00\n\n");
        for (int i = 0; i < 50; ++i)
            text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\KelvoRanthTest\\Batch\\Key%1]\n"
                                   "\"Index\"=dword:%2\n")
                        .arg(i)
                        .arg(i, 8, 16, QLatin1Char('0'));
        const QString hiveFile = krstandin::root() + QStringLiteral("/registry/HKCU.json");
        auto contents = [&hiveFile] {
            QFile file(hiveFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = contents();
        QVERIFY(!before.isEmpty());
        QProcess tool;
        {
            krstandin::RegistryWriteBatch batch;
            QString error;
            QVERIFY2(krstandin::importReg(text, &error), qPrintable(error));
            QCOMPARE(contents(), before);
            Key key;
            QCOMPARE(
                RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KelvoRanthTest\\Batch\\Key49", 0, KEY_READ, key.out()),
                LSTATUS(ERROR_SUCCESS));
            DWORD index = 0;
            DWORD size = sizeof(index);
            QCOMPARE(RegQueryValueExW(key, L"Index", nullptr, nullptr, reinterpret_cast<BYTE *>(&index), &size),
                     LSTATUS(ERROR_SUCCESS));
            QCOMPARE(index, DWORD(49));
            tool.start(QStringLiteral(KR_STANDIN_TOOL), {QStringLiteral("reg"), QStringLiteral("query"),
                                                         QStringLiteral("HKCU\\Software\\KelvoRanthTest\\Batch")});
            QVERIFY(tool.waitForStarted(10000));
        }
        QVERIFY(contents() != before);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).count(QStringLiteral("\"Index\"=dword:")), 50);
    }

    void notificationAcrossProcesses()
    {
        Key key;
        QCOMPARE(createKey(HKEY_CURRENT_USER, kTestKey, &key), LSTATUS(ERROR_SUCCESS));
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        QCOMPARE(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), LSTATUS(ERROR_SUCCESS));
        QProcess tool;
        tool.start(QStringLiteral(KR_STANDIN_TOOL),
                   {QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("HKCU\\Software\\KelvoRanthTest"),
                    QStringLiteral("FromOutside"), QStringLiteral("sz"), QStringLiteral("hello")});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(WaitForSingleObject(event, 1000), DWORD(WAIT_OBJECT_0));
        WCHAR text[16];
        DWORD size = sizeof(text);
        QCOMPARE(RegQueryValueExW(key, L"FromOutside", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(text), QStringLiteral("hello"));
        CloseHandle(event);
    }

    void invalidHandles()
    {
        HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
        DWORD size = 0;
        QCOMPARE(RegQueryValueExW(bogus, L"x", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_INVALID_HANDLE));
        QCOMPARE(RegCloseKey(bogus), LSTATUS(ERROR_INVALID_HANDLE));
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey, 0, KEY_READ, nullptr), LSTATUS(ERROR_INVALID_PARAMETER));
    }
};

QTEST_GUILESS_MAIN(TestStandinRegistry)
#include "tst_standin_registry.moc"
