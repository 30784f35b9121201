// The stand-in's Service Control Manager: the buffer protocols, access without elevation,
// starts with their dependencies, stops and their refusals, configuration changes written
// where Windows keeps them, dependents, deletion, the kr-standin scm command, and the
// consistency of the sample machine's services.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <vector>

#include "kr_standin.h"
#include "kr_standin_scm.h"
#include "testenv.h"

namespace {

const QString kServices = QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\");

// One service key in .reg form; `extra` holds further value lines.
QString serviceReg(const QString &name, DWORD type, DWORD start, const QString &image, const QString &extra = {})
{
    QString imageText = image;
    imageText.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    imageText.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("[%1%2]\n\"Type\"=dword:%3\n\"Start\"=dword:%4\n\"ImagePath\"=\"%5\"\n"
                          "\"DisplayName\"=\"%2 display\"\n%6\n")
        .arg(kServices, name, QString::number(type, 16), QString::number(start, 16), imageText, extra);
}

// A multi-string value line.
QString multiLine(const QString &name, const QStringList &items)
{
    QByteArray bytes;
    for (const QString &item : items)
        bytes += QByteArray(reinterpret_cast<const char *>(item.utf16()), item.size() * 2) + QByteArray(2, '\0');
    bytes += QByteArray(2, '\0');
    QStringList hex;
    for (char b : bytes)
        hex.append(QStringLiteral("%1").arg(static_cast<uint8_t>(b), 2, 16, QLatin1Char('0')));
    return QStringLiteral("\"%1\"=hex(7):%2\n").arg(name, hex.join(QLatin1Char(',')));
}

struct Sc {
    SC_HANDLE h = nullptr;
    Sc() = default;
    explicit Sc(SC_HANDLE handle) : h(handle) {}
    ~Sc()
    {
        if (h)
            CloseServiceHandle(h);
    }
    Sc(const Sc &) = delete;
    Sc &operator=(const Sc &) = delete;
};

SC_HANDLE openService(SC_HANDLE scm, const QString &name, DWORD access)
{
    const std::wstring w = name.toStdWString();
    return OpenServiceW(scm, w.c_str(), access);
}

DWORD stateOf(const QString &name)
{
    krstandin::scm::RunState state;
    return krstandin::scm::runState(name, &state) ? state.state : 0;
}

QStringList enumerate(SC_HANDLE scm, DWORD type, DWORD state, const wchar_t *group = nullptr)
{
    DWORD needed = 0, count = 0, resume = 0;
    QStringList names;
    std::vector<BYTE> buffer;
    for (int round = 0; round < 100; ++round) {
        const BOOL done =
            EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, type, state, buffer.empty() ? nullptr : buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &needed, &count, &resume, group);
        if (!done && GetLastError() != ERROR_MORE_DATA)
            return {QStringLiteral("error %1").arg(GetLastError())};
        const auto *e = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW *>(buffer.data());
        for (DWORD i = 0; i < count; ++i)
            names.append(QString::fromWCharArray(e[i].lpServiceName));
        if (done)
            break;
        buffer.assign(needed, 0);
    }
    return names;
}

} // namespace

class TestStandinScm : public QObject
{
    Q_OBJECT

private:
    SC_HANDLE m_scm = nullptr;
    bool m_configChanged = true; // the next init writes the services again (which takes a while)

    void importServices(const QString &text)
    {
        QString error;
        QVERIFY2(krstandin::importReg(QStringLiteral("Windows Registry Editor Version 5.00\n") + text, &error),
                 qPrintable(error));
    }

    void writeServices()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteTreeW(key, L"Services");
            RegCloseKey(key);
        }
        QVERIFY(krstandin::installProgram(QStringLiteral("C:\\Windows\\System32\\svchost.exe")).size() > 0);
        QVERIFY(krstandin::installProgram(QStringLiteral("C:\\Program Files\\Tool Box\\svc.exe")).size() > 0);
        // A base service, one that needs it, one that needs that, a group member and a
        // driver.
        importServices(serviceReg(QStringLiteral("Base"), SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START,
                                  QStringLiteral("%SystemRoot%\\system32\\svchost.exe -k base"),
                                  QStringLiteral("\"Group\"=\"BaseGroup\"\n\"Description\"=\"the base\"\n")) +
                       serviceReg(QStringLiteral("Middle"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  QStringLiteral("\"C:\\Program Files\\Tool Box\\svc.exe\" /run"),
                                  multiLine(QStringLiteral("DependOnService"), {QStringLiteral("base")})) +
                       serviceReg(QStringLiteral("Top"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  QStringLiteral("C:\\Program Files\\Tool Box\\svc.exe -top"),
                                  multiLine(QStringLiteral("DependOnService"), {QStringLiteral("Middle")})) +
                       serviceReg(QStringLiteral("ByGroup"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  QStringLiteral("C:\\Windows\\System32\\svchost.exe -k g"),
                                  multiLine(QStringLiteral("DependOnGroup"), {QStringLiteral("BaseGroup")})) +
                       serviceReg(QStringLiteral("Drv"), SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                                  QStringLiteral("System32\\drivers\\drv.sys")));
    }

private slots:
    void init()
    {
        krstandin::setElevated(true);
        krstandin::clearFaults();
        QDir(krstandin::root() + QStringLiteral("/scm")).removeRecursively();
        krstandin::scm::setPendingMs(0);
        if (m_configChanged)
            writeServices();
        m_configChanged = false;
        m_scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
        QVERIFY(m_scm);
    }

    void cleanup()
    {
        if (m_scm)
            CloseServiceHandle(m_scm);
        m_scm = nullptr;
        krstandin::setElevated(true);
    }

    void enumerationFollowsTheSizeProtocolAndFilters()
    {
        DWORD needed = 0, count = 7, resume = 0;
        SetLastError(0);
        QVERIFY(!EnumServicesStatusExW(m_scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0,
                                       &needed, &count, &resume, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_MORE_DATA));
        QVERIFY(needed > 4 * sizeof(ENUM_SERVICE_STATUS_PROCESSW));
        QCOMPARE(count, DWORD(0));

        // The exact size reads everything at once; drivers are not Win32 services.
        std::vector<BYTE> buffer(needed, 0);
        resume = 0;
        QVERIFY(EnumServicesStatusExW(m_scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                                      needed, &needed, &count, &resume, nullptr));
        QCOMPARE(count, DWORD(4));
        const auto *e = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW *>(buffer.data());
        QCOMPARE(QString::fromWCharArray(e[0].lpServiceName), QStringLiteral("Base"));
        QCOMPARE(QString::fromWCharArray(e[0].lpDisplayName), QStringLiteral("Base display"));
        QCOMPARE(e[0].ServiceStatusProcess.dwCurrentState, DWORD(SERVICE_STOPPED));
        QCOMPARE(e[0].ServiceStatusProcess.dwServiceType, DWORD(SERVICE_WIN32_SHARE_PROCESS));

        QCOMPARE(enumerate(m_scm, SERVICE_WIN32, SERVICE_STATE_ALL),
                 (QStringList{QStringLiteral("Base"), QStringLiteral("ByGroup"), QStringLiteral("Middle"),
                              QStringLiteral("Top")}));
        QCOMPARE(enumerate(m_scm, SERVICE_DRIVER, SERVICE_STATE_ALL), QStringList{QStringLiteral("Drv")});
        QVERIFY(krstandin::scm::setRunState(QStringLiteral("middle"), SERVICE_RUNNING));
        QCOMPARE(enumerate(m_scm, SERVICE_WIN32, SERVICE_ACTIVE), QStringList{QStringLiteral("Middle")});
        QCOMPARE(enumerate(m_scm, SERVICE_WIN32, SERVICE_INACTIVE).size(), 3);
        QCOMPARE(enumerate(m_scm, SERVICE_WIN32, SERVICE_STATE_ALL, L"basegroup"), QStringList{QStringLiteral("Base")});
        QCOMPARE(enumerate(m_scm, SERVICE_WIN32, SERVICE_STATE_ALL, L"").size(), 3); // those in no group

        // A buffer for one entry pages through the rest with the resume handle.
        // (the longest entry, "ByGroup", needs 24 characters; no two entries fit)
        const DWORD one = sizeof(ENUM_SERVICE_STATUS_PROCESSW) + 24 * sizeof(WCHAR);
        std::vector<BYTE> small(one, 0);
        QStringList paged;
        resume = 0;
        for (int round = 0; round < 10; ++round) {
            const BOOL done = EnumServicesStatusExW(m_scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                                    small.data(), one, &needed, &count, &resume, nullptr);
            QCOMPARE(count, DWORD(1));
            paged.append(QString::fromWCharArray(
                reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW *>(small.data())->lpServiceName));
            if (done)
                break;
            QCOMPARE(GetLastError(), DWORD(ERROR_MORE_DATA));
        }
        QCOMPARE(paged.size(), 4);

        QVERIFY(!EnumServicesStatusExW(m_scm, SC_ENUM_PROCESS_INFO, 0, SERVICE_STATE_ALL, nullptr, 0, &needed, &count,
                                       nullptr, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }

    void serviceAddedBetweenProbeAndReadFailsTheRead()
    {
        m_configChanged = true;
        DWORD needed = 0, count = 0, resume = 0;
        krstandin::scm::afterNextEnumerationProbe([this] {
            importServices(serviceReg(QStringLiteral("Late"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                      QStringLiteral("C:\\late.exe")));
        });
        QVERIFY(!EnumServicesStatusExW(m_scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0,
                                       &needed, &count, &resume, nullptr));
        std::vector<BYTE> buffer(needed, 0);
        resume = 0;
        QVERIFY(!EnumServicesStatusExW(m_scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                                       needed, &needed, &count, &resume, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_MORE_DATA));
        QCOMPARE(enumerate(m_scm, SERVICE_WIN32, SERVICE_STATE_ALL).size(), 5);
    }

    void withoutElevationOnlyReadingIsGranted()
    {
        krstandin::setElevated(false);
        QCOMPARE(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), SC_HANDLE(nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        Sc scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
        QVERIFY(scm.h);
        QCOMPARE(enumerate(scm.h, SERVICE_WIN32, SERVICE_STATE_ALL).size(), 4);
        for (DWORD write : {DWORD(SERVICE_START), DWORD(SERVICE_STOP), DWORD(SERVICE_CHANGE_CONFIG), DWORD(DELETE)}) {
            SetLastError(0);
            QCOMPARE(openService(scm.h, QStringLiteral("Base"), write | SERVICE_QUERY_STATUS), SC_HANDLE(nullptr));
            QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        }
        Sc reader(openService(scm.h, QStringLiteral("Base"), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
        QVERIFY(reader.h);
        // A handle without a right cannot use it.
        QVERIFY(!StartServiceW(reader.h, 0, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }

    void openingChecksNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<DWORD>("error");
        QTest::newRow("unknown") << "Nope" << DWORD(ERROR_SERVICE_DOES_NOT_EXIST);
        QTest::newRow("empty") << "" << DWORD(ERROR_INVALID_NAME);
        QTest::newRow("backslash") << "Base\\x" << DWORD(ERROR_INVALID_NAME);
        QTest::newRow("display name is not a key name") << "Base display" << DWORD(ERROR_SERVICE_DOES_NOT_EXIST);
        QTest::newRow("other case matches") << "BASE" << DWORD(0);
    }

    void openingChecksNames()
    {
        QFETCH(QString, name);
        QFETCH(DWORD, error);
        Sc service(openService(m_scm, name, SERVICE_QUERY_STATUS));
        if (error == 0) {
            QVERIFY(service.h);
        } else {
            QVERIFY(!service.h);
            QCOMPARE(GetLastError(), error);
        }
    }

    void startBringsUpDependenciesFirst()
    {
        Sc top(openService(m_scm, QStringLiteral("top"), SERVICE_START | SERVICE_QUERY_STATUS));
        QVERIFY(StartServiceW(top.h, 0, nullptr));
        QCOMPARE(stateOf(QStringLiteral("Top")), DWORD(SERVICE_RUNNING));
        QCOMPARE(stateOf(QStringLiteral("Middle")), DWORD(SERVICE_RUNNING));
        QCOMPARE(stateOf(QStringLiteral("Base")), DWORD(SERVICE_RUNNING));
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        QVERIFY(QueryServiceStatusEx(top.h, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                                     &needed));
        QCOMPARE(status.dwCurrentState, DWORD(SERVICE_RUNNING));
        QVERIFY(status.dwProcessId >= 4300000); // made up, never a real process
        QCOMPARE(status.dwControlsAccepted & SERVICE_ACCEPT_STOP, DWORD(SERVICE_ACCEPT_STOP));

        QVERIFY(!StartServiceW(top.h, 0, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_SERVICE_ALREADY_RUNNING));

        // A group dependency is met by the running member.
        Sc byGroup(openService(m_scm, QStringLiteral("ByGroup"), SERVICE_START));
        QVERIFY(StartServiceW(byGroup.h, 0, nullptr));
    }

    void startRefusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("service");
        QTest::addColumn<DWORD>("error");
        QTest::newRow("disabled") << "disable Base"
                                  << "Base" << DWORD(ERROR_SERVICE_DISABLED);
        QTest::newRow("dependency disabled") << "disable Base"
                                             << "Middle" << DWORD(ERROR_SERVICE_DEPENDENCY_FAIL);
        QTest::newRow("dependency cannot start") << "no svchost"
                                                 << "Middle" << DWORD(ERROR_SERVICE_DEPENDENCY_FAIL);
        QTest::newRow("group without a startable member") << "disable Base"
                                                          << "ByGroup" << DWORD(ERROR_SERVICE_DEPENDENCY_FAIL);
        QTest::newRow("program missing") << "no svchost"
                                         << "Base" << DWORD(ERROR_FILE_NOT_FOUND);
        QTest::newRow("dependency deleted") << "drop Base"
                                            << "Middle" << DWORD(ERROR_SERVICE_DEPENDENCY_DELETED);
        QTest::newRow("stopping dependency") << "Base stop_pending"
                                             << "Middle" << DWORD(ERROR_SERVICE_DEPENDENCY_FAIL);
    }

    void startRefusals()
    {
        m_configChanged = true;
        QFETCH(QString, setup);
        QFETCH(QString, service);
        QFETCH(DWORD, error);
        if (setup == QLatin1String("disable Base"))
            importServices(QStringLiteral("[%1Base]\n\"Start\"=dword:4\n").arg(kServices));
        else if (setup == QLatin1String("no svchost"))
            QFile::remove(krstandin::hostPath(QStringLiteral("C:\\Windows\\System32\\svchost.exe")));
        else if (setup == QLatin1String("drop Base"))
            importServices(QStringLiteral("[-%1Base]\n").arg(kServices));
        else if (setup == QLatin1String("Base stop_pending"))
            QVERIFY(krstandin::scm::setRunState(QStringLiteral("Base"), SERVICE_STOP_PENDING));
        Sc handle(openService(m_scm, service, SERVICE_START));
        QVERIFY(handle.h);
        SetLastError(0);
        QVERIFY(!StartServiceW(handle.h, 0, nullptr));
        QCOMPARE(GetLastError(), error);
        QCOMPARE(stateOf(service), DWORD(SERVICE_STOPPED));
    }

    void stopAndItsRefusals()
    {
        for (const char *name : {"Base", "Middle"})
            QVERIFY(krstandin::scm::setRunState(QString::fromLatin1(name), SERVICE_RUNNING));
        Sc base(openService(m_scm, QStringLiteral("Base"), SERVICE_STOP | SERVICE_QUERY_STATUS));
        Sc top(openService(m_scm, QStringLiteral("Top"), SERVICE_STOP));
        SERVICE_STATUS status{};

        QVERIFY(!ControlService(top.h, SERVICE_CONTROL_STOP, &status));
        QCOMPARE(GetLastError(), DWORD(ERROR_SERVICE_NOT_ACTIVE));
        QCOMPARE(status.dwCurrentState, DWORD(SERVICE_STOPPED));

        QVERIFY(!ControlService(base.h, SERVICE_CONTROL_STOP, &status));
        QCOMPARE(GetLastError(), DWORD(ERROR_DEPENDENT_SERVICES_RUNNING));
        QCOMPARE(stateOf(QStringLiteral("Base")), DWORD(SERVICE_RUNNING));

        QVERIFY(krstandin::scm::setRunState(QStringLiteral("Middle"), SERVICE_STOPPED));
        QVERIFY(krstandin::scm::setAcceptsStop(QStringLiteral("Base"), false));
        QVERIFY(!ControlService(base.h, SERVICE_CONTROL_STOP, &status));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_SERVICE_CONTROL));
        QVERIFY(krstandin::scm::setAcceptsStop(QStringLiteral("Base"), true));

        // Stops take their pending time, during which no further control is accepted.
        krstandin::scm::setPendingMs(150);
        QVERIFY(ControlService(base.h, SERVICE_CONTROL_STOP, &status));
        QCOMPARE(status.dwCurrentState, DWORD(SERVICE_STOP_PENDING));
        QVERIFY(!ControlService(base.h, SERVICE_CONTROL_STOP, &status));
        QCOMPARE(GetLastError(), DWORD(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(QStringLiteral("Base")), DWORD(SERVICE_STOPPED), 5000);
        SERVICE_STATUS_PROCESS after{};
        DWORD needed = 0;
        QVERIFY(QueryServiceStatusEx(base.h, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&after), sizeof(after),
                                     &needed));
        QCOMPARE(after.dwProcessId, DWORD(0));

        QVERIFY(!ControlService(base.h, SERVICE_CONTROL_PAUSE, &status));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED)); // the handle lacks the pause right
    }

    void configurationIsReadAndWrittenWhereWindowsKeepsIt()
    {
        m_configChanged = true;
        Sc byGroup(openService(m_scm, QStringLiteral("ByGroup"), SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG));
        DWORD needed = 0;
        QVERIFY(!QueryServiceConfigW(byGroup.h, nullptr, 0, &needed));
        QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        std::vector<char> buffer(needed, 0);
        auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
        QVERIFY(!QueryServiceConfigW(byGroup.h, config, needed - 1, &needed));
        QVERIFY(QueryServiceConfigW(byGroup.h, config, needed, &needed));
        QCOMPARE(config->dwStartType, DWORD(SERVICE_DEMAND_START));
        QCOMPARE(QString::fromWCharArray(config->lpBinaryPathName),
                 QStringLiteral("C:\\Windows\\System32\\svchost.exe -k g"));
        QCOMPARE(QString::fromWCharArray(config->lpDependencies), QStringLiteral("+BaseGroup"));
        QCOMPARE(QString::fromWCharArray(config->lpServiceStartName), QStringLiteral("LocalSystem"));

        // No description: the call works and the pointer is null.
        QVERIFY(!QueryServiceConfig2W(byGroup.h, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed));
        QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> description(needed, 0xff);
        QVERIFY(QueryServiceConfig2W(byGroup.h, SERVICE_CONFIG_DESCRIPTION, description.data(), needed, &needed));
        QCOMPARE(reinterpret_cast<SERVICE_DESCRIPTIONW *>(description.data())->lpDescription, LPWSTR(nullptr));

        QVERIFY(ChangeServiceConfigW(byGroup.h, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
        QVERIFY(ChangeServiceConfig2W(byGroup.h, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed));
        const QString exported = krstandin::exportReg(kServices + QStringLiteral("ByGroup"));
        QVERIFY2(exported.contains(QStringLiteral("\"Start\"=dword:00000002")), qPrintable(exported));
        QVERIFY(exported.contains(QStringLiteral("\"DelayedAutostart\"=dword:00000001")));

        // Boot and system start are for drivers; start types above disabled do not exist.
        for (DWORD bad : {DWORD(SERVICE_BOOT_START), DWORD(SERVICE_SYSTEM_START), DWORD(5)}) {
            QVERIFY(!ChangeServiceConfigW(byGroup.h, SERVICE_NO_CHANGE, bad, SERVICE_NO_CHANGE, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr));
            QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        }
        // A member of a load-order group cannot be delayed.
        Sc base(openService(m_scm, QStringLiteral("Base"), SERVICE_CHANGE_CONFIG));
        QVERIFY(!ChangeServiceConfig2W(base.h, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        // Dependencies that would loop are refused.
        QVERIFY(!ChangeServiceConfigW(base.h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                                      nullptr, L"Top\0", nullptr, nullptr, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_CIRCULAR_DEPENDENCY));
    }

    void dependentsComeInReverseStartOrder()
    {
        Sc base(openService(m_scm, QStringLiteral("Base"), SERVICE_ENUMERATE_DEPENDENTS));
        DWORD needed = 0, count = 0;
        QVERIFY(!EnumDependentServicesW(base.h, SERVICE_STATE_ALL, nullptr, 0, &needed, &count));
        QCOMPARE(GetLastError(), DWORD(ERROR_MORE_DATA));
        std::vector<BYTE> buffer(needed, 0);
        auto *entries = reinterpret_cast<ENUM_SERVICE_STATUSW *>(buffer.data());
        QVERIFY(EnumDependentServicesW(base.h, SERVICE_STATE_ALL, entries, needed, &needed, &count));
        QStringList names;
        for (DWORD i = 0; i < count; ++i)
            names.append(QString::fromWCharArray(entries[i].lpServiceName));
        // Top needs Middle, so it is stopped (and listed) first; ByGroup needs Base's group.
        QCOMPARE(names, (QStringList{QStringLiteral("ByGroup"), QStringLiteral("Top"), QStringLiteral("Middle")}));

        Sc top(openService(m_scm, QStringLiteral("Top"), SERVICE_ENUMERATE_DEPENDENTS));
        QVERIFY(EnumDependentServicesW(top.h, SERVICE_STATE_ALL, nullptr, 0, &needed, &count));
        QCOMPARE(needed, DWORD(0));
        QCOMPARE(count, DWORD(0));
    }

    void deletedServiceGoesWithItsLastHandle()
    {
        m_configChanged = true;
        Sc top(openService(m_scm, QStringLiteral("Top"), DELETE | SERVICE_START | SERVICE_CHANGE_CONFIG));
        QVERIFY(DeleteService(top.h));
        QVERIFY(!DeleteService(top.h));
        QCOMPARE(GetLastError(), DWORD(ERROR_SERVICE_MARKED_FOR_DELETE));
        QVERIFY(!StartServiceW(top.h, 0, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_SERVICE_MARKED_FOR_DELETE));
        QVERIFY(!ChangeServiceConfigW(top.h, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_SERVICE_MARKED_FOR_DELETE));
        QVERIFY(CloseServiceHandle(top.h));
        top.h = nullptr;
        QVERIFY(krstandin::exportReg(kServices + QStringLiteral("Top")).isEmpty());
        QVERIFY(!CloseServiceHandle(reinterpret_cast<SC_HANDLE>(0x7777)));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }

    void bootStartsAutomaticServicesThatCan()
    {
        m_configChanged = true;
        importServices(serviceReg(QStringLiteral("Leftover"), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  QStringLiteral("\"C:\\Program Files\\Gone\\gone.exe\"")));
        krstandin::scm::boot();
        QCOMPARE(stateOf(QStringLiteral("Base")), DWORD(SERVICE_RUNNING));
        QCOMPARE(stateOf(QStringLiteral("Drv")), DWORD(SERVICE_RUNNING));
        QCOMPARE(stateOf(QStringLiteral("Middle")), DWORD(SERVICE_STOPPED));
        QCOMPARE(stateOf(QStringLiteral("Leftover")), DWORD(SERVICE_STOPPED));
        Sc leftover(openService(m_scm, QStringLiteral("Leftover"), SERVICE_QUERY_STATUS));
        SERVICE_STATUS status{};
        QVERIFY(QueryServiceStatus(leftover.h, &status));
        QCOMPARE(status.dwWin32ExitCode, DWORD(ERROR_PATH_NOT_FOUND)); // its folder went with it
    }

    void faultsAreInjectable()
    {
        krstandin::failNext("OpenSCManagerW", ERROR_ACCESS_DENIED);
        QCOMPARE(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), SC_HANDLE(nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        QCOMPARE(OpenSCManagerW(L"\\\\elsewhere", nullptr, SC_MANAGER_CONNECT), SC_HANDLE(nullptr));
        QCOMPARE(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
        QCOMPARE(OpenSCManagerW(nullptr, L"NoSuchDatabase", SC_MANAGER_CONNECT), SC_HANDLE(nullptr));
        QCOMPARE(GetLastError(), DWORD(ERROR_DATABASE_DOES_NOT_EXIST));
    }

    void commandDrivesTheServices()
    {
        m_configChanged = true;
        auto run = [](const QStringList &arguments, QString *output = nullptr) {
            QProcess tool;
            tool.start(QStringLiteral(KR_STANDIN_TOOL), arguments);
            if (!tool.waitForFinished(20000))
                return -1;
            if (output)
                *output = QString::fromUtf8(tool.readAllStandardOutput());
            return tool.exitCode();
        };
        QCOMPARE(run({QStringLiteral("scm"), QStringLiteral("start"), QStringLiteral("Middle")}), 0);
        QCOMPARE(stateOf(QStringLiteral("Middle")), DWORD(SERVICE_RUNNING));
        QCOMPARE(stateOf(QStringLiteral("Base")), DWORD(SERVICE_RUNNING));
        QCOMPARE(run({QStringLiteral("scm"), QStringLiteral("stop"), QStringLiteral("Base")}), 1); // Middle runs
        QCOMPARE(run({QStringLiteral("scm"), QStringLiteral("stop"), QStringLiteral("Middle")}), 0);
        QCOMPARE(run({QStringLiteral("scm"), QStringLiteral("set"), QStringLiteral("Top"), QStringLiteral("state"),
                      QStringLiteral("paused")}),
                 0);
        QCOMPARE(stateOf(QStringLiteral("Top")), DWORD(SERVICE_PAUSED));
        QCOMPARE(run({QStringLiteral("scm"), QStringLiteral("set"), QStringLiteral("Top"), QStringLiteral("start"),
                      QStringLiteral("delayed")}),
                 0);
        QString listing;
        QCOMPARE(run({QStringLiteral("scm"), QStringLiteral("list")}, &listing), 0);
        QVERIFY2(listing.contains(QRegularExpression(QStringLiteral("Top\\s+paused\\s+delayed"))), qPrintable(listing));
        QVERIFY(!listing.contains(QStringLiteral("Drv")));
        QCOMPARE(run({QStringLiteral("scm"), QStringLiteral("bogus")}), 2);
    }

    void sampleMachineServicesAreConsistent()
    {
        m_configChanged = true;
        QFile seed(krtest::sourcePath(QStringLiteral("standin/seed/registry/20-services.reg")));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY2(krstandin::importReg(QString::fromUtf8(seed.readAll()), &error), qPrintable(error));
        const QStringList win32 = enumerate(m_scm, SERVICE_WIN32, SERVICE_STATE_ALL);
        QVERIFY(win32.size() >= 40);

        int delayed = 0, disabled = 0, groupDependent = 0;
        const QStringList all = enumerate(m_scm, SERVICE_TYPE_ALL, SERVICE_STATE_ALL);
        for (const QString &name : all) {
            Sc service(openService(m_scm, name, SERVICE_QUERY_CONFIG));
            QVERIFY2(service.h, qPrintable(name));
            DWORD needed = 0;
            QueryServiceConfigW(service.h, nullptr, 0, &needed);
            std::vector<char> buffer(needed, 0);
            auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
            QVERIFY(QueryServiceConfigW(service.h, config, needed, &needed));
            disabled += config->dwStartType == SERVICE_DISABLED ? 1 : 0;
            SERVICE_DELAYED_AUTO_START_INFO info{};
            QVERIFY(QueryServiceConfig2W(service.h, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                                         reinterpret_cast<LPBYTE>(&info), sizeof(info), &needed));
            delayed += info.fDelayedAutostart ? 1 : 0;
            // Every dependency names a service or a group of this machine.
            for (LPCWSTR d = config->lpDependencies; *d; d += wcslen(d) + 1) {
                const QString dependency = QString::fromWCharArray(d);
                if (dependency.startsWith(QLatin1Char('+'))) {
                    ++groupDependent;
                    const std::wstring group = dependency.mid(1).toStdWString();
                    QVERIFY2(!enumerate(m_scm, SERVICE_TYPE_ALL, SERVICE_STATE_ALL, group.c_str()).isEmpty(),
                             qPrintable(name + QLatin1String(" -> ") + dependency));
                } else {
                    QVERIFY2(all.contains(dependency, Qt::CaseInsensitive),
                             qPrintable(name + QLatin1String(" -> ") + dependency));
                }
            }
        }
        QVERIFY(delayed >= 3);
        QVERIFY(disabled >= 2);
        QVERIFY(groupDependent >= 1);
    }
};

QTEST_GUILESS_MAIN(TestStandinScm)
#include "tst_standin_scm.moc"
