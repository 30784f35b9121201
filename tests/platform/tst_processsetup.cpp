// Process-wide settings and system rules the platform layer follows on Windows: the debug
// privilege and the COM security made at start, the regular-expression setting that leaves
// the environment of started programs alone, the processor count over every processor
// group, the single-threaded apartment for the shell's interfaces, the primary mouse button,
// and a file held for a reader. Under Wine the real calls answer; on Linux the stand-in
// models what it can.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <objbase.h>

#include <string>
#include <thread>

#include "platform/comapartment.h"
#include "platform/deelevation.h"
#include "platform/heldfile.h"
#include "platform/processorcount.h"
#include "platform/processsetup.h"
#include "platform/winhandle.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

#ifdef Q_OS_WIN
// Whether the process token has the debug privilege switched on.
bool debugPrivilegeEnabled()
{
    platform::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
        return false;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
    std::string buffer(size, '\0');
    LUID debug{};
    bool enabled = false;
    if (size && GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size) &&
        LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &debug)) {
        const auto *privileges = reinterpret_cast<const TOKEN_PRIVILEGES *>(buffer.data());
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES &p = privileges->Privileges[i];
            if (p.Luid.LowPart == debug.LowPart && p.Luid.HighPart == debug.HighPart)
                enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    return enabled;
}
#endif

// The apartment of the calling thread as COM reports it; -1 without one.
int apartmentOfThisThread()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(CoGetApartmentType(&type, &qualifier)))
        return -1;
    return static_cast<int>(type);
}

} // namespace

class TestProcessSetup : public QObject
{
    Q_OBJECT

private slots:
    // Run first: COM security can be set once per process, before COM is otherwise used.
    void comSecurityIsSet() { QVERIFY(platform::initializeComSecurity()); }

    void debugPrivilegeIsEnabled()
    {
        QVERIFY(platform::enableDebugPrivilege());
#ifdef Q_OS_WIN
        // Wine runs programs as an administrator whose token holds the privilege.
        QVERIFY(debugPrivilegeEnabled());
#endif
    }

    // The setting is made for this process only: programs it starts inherit the variable as
    // it was (every test program starts with the setting made, as the programs do).
    void regexSettingLeavesTheEnvironment_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("not set") << false << QByteArray();
        QTest::newRow("on") << true << QByteArray("1");
        QTest::newRow("off") << true << QByteArray("0");
    }

    void regexSettingLeavesTheEnvironment()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        static const char kVariable[] = "QT_ENABLE_REGEXP_JIT";
        const bool wasSet = qEnvironmentVariableIsSet(kVariable);
        const QByteArray before = qgetenv(kVariable);
        if (set)
            qputenv(kVariable, value);
        else
            qunsetenv(kVariable);
        platform::disableRegexJit();
        const bool setAfter = qEnvironmentVariableIsSet(kVariable);
        const QByteArray after = qgetenv(kVariable);
        if (wasSet)
            qputenv(kVariable, before);
        else
            qunsetenv(kVariable);
        QCOMPARE(setAfter, set);
        QCOMPARE(after, value);
    }

    void processorsOfEveryGroupCount()
    {
        if (standin::available()) {
            // A machine of 96 processors: a thread's group holds 64 of them.
            standin::setProcessorGroups({64, 32});
            SYSTEM_INFO info{};
            GetSystemInfo(&info);
            QCOMPARE(info.dwNumberOfProcessors, DWORD(64));
            QCOMPARE(platform::logicalProcessorCount(), 96);
            standin::setProcessorGroups({});
        }
        const int count = platform::logicalProcessorCount();
        QCOMPARE(count, int(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
        SYSTEM_INFO own{};
        GetSystemInfo(&own);
        QVERIFY(count >= int(own.dwNumberOfProcessors));
        QVERIFY(count >= 1);
    }

    // The shell's file operation needs a single-threaded apartment; a thread of the
    // multithreaded one lends the work to a thread of its own.
    void workRunsInASingleThreadedApartment_data()
    {
        QTest::addColumn<bool>("callerInMultithreadedApartment");
        QTest::newRow("caller without COM") << false;
        QTest::newRow("caller in the multithreaded apartment") << true;
    }

    void workRunsInASingleThreadedApartment()
    {
        QFETCH(bool, callerInMultithreadedApartment);
        int seen = -2;
        HRESULT result = E_FAIL;
        int afterwards = -2;
        std::thread caller([&] {
            if (callerInMultithreadedApartment)
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            result = platform::runInSingleThreadedApartment([&] { seen = apartmentOfThisThread(); });
            afterwards = apartmentOfThisThread();
            if (callerInMultithreadedApartment)
                CoUninitialize();
        });
        caller.join();
        QCOMPARE(result, S_OK);
        QVERIFY2(seen == APTTYPE_STA || seen == APTTYPE_MAINSTA, qPrintable(QString::number(seen)));
        // The caller's own apartment is as it was.
        QCOMPARE(afterwards, callerInMultithreadedApartment ? int(APTTYPE_MTA) : -1);
    }

    void primaryButtonFollowsSwappedButtons()
    {
        QCOMPARE(platform::primaryButtonKey(false), VK_LBUTTON);
        QCOMPARE(platform::primaryButtonKey(true), VK_RBUTTON);
    }

    // A definition handed to another program: readable by it, unchangeable by anyone while
    // held, gone afterwards.
    void heldFileIsReadableButNotWritable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray content("<Task>definition</Task>");
        QString path;
        {
            platform::HeldFile file;
            QVERIFY(file.create(dir.path(), QStringLiteral("held-"), QStringLiteral(".xml"), content));
            path = file.path();
            QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("held-")));
            const std::wstring wide = path.toStdWString();
            {
                const platform::UniqueHandle reader(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                QVERIFY(reader);
                char buffer[64] = {};
                DWORD got = 0;
                QVERIFY(ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr));
                QCOMPARE(QByteArray(buffer, int(got)), content);
            }
            verifyNoWriterNorDelete(wide);
        }
        QVERIFY(!QFile::exists(path));
    }

    // An existing file held for reading: others read it, nobody writes or deletes it until it
    // is let go, and the file itself is left as it was.
    void existingFileHeldForReading()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = QDir::toNativeSeparators(dir.filePath(QStringLiteral("setup.exe")));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("MZ"), qint64(2));
        }
        const std::wstring wide = path.toStdWString();
        {
            const platform::UniqueHandle held = platform::holdForReading(path);
            QVERIFY(held);
            {
                const platform::UniqueHandle reader(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                QVERIFY(reader);
            }
            verifyNoWriterNorDelete(wide);
        }
        QVERIFY(QFile::exists(path));
        QVERIFY(!platform::holdForReading(path + QStringLiteral(".missing")));
        // Once let go, the file can be written again.
        const platform::UniqueHandle writer(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        QVERIFY(writer);
    }

private:
    // While a file is held for reading, a writer and a delete are refused as a sharing
    // violation. The stand-in does not model share modes; Windows and Wine refuse them.
    static void verifyNoWriterNorDelete(const std::wstring &wide)
    {
        if (standin::available())
            return;
        const platform::UniqueHandle writer(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD error = GetLastError();
        QVERIFY(!writer);
        QCOMPARE(error, DWORD(ERROR_SHARING_VIOLATION));
        QVERIFY(!DeleteFileW(wide.c_str()));
    }
};

QTEST_GUILESS_MAIN(TestProcessSetup)
#include "tst_processsetup.moc"
