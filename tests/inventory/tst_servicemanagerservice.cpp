// The Windows-service inventory and its writes: label tables, argument checks, listing with
// delayed start and partial reads, the listing's failure texts, the start/stop shortcuts,
// the error table, start-type changes, dependents and dependencies, and listings from two
// threads at once. Driven through the stand-in's Service Control Manager.
#include <windows.h>

#include <QTest>
#include <QThread>

#include <atomic>

#include <QDir>

#include "base/singleton.h"
#include "inventory/servicemanagerservice.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

// Checks service listing, start, stop, start-type changes and dependency queries, mostly against a
// simulated Service Control Manager configured through registry text. Before each test, init()
// resets elevation, faults, recorded calls and run states, and rebuilds the service definitions if
// m_configChanged is set. The tests then set states or queue API failures, call one shared service
// object and compare its records and exact messages. A test that alters the configuration must set
// m_configChanged before its first write, since a failing check returns early and later tests
// would otherwise inherit the change.
Q_DECLARE_METATYPE(kelvoranth::ServiceState)
Q_DECLARE_METATYPE(kelvoranth::ServiceStartType)

namespace {

// Every test uses the same instance, so its last-error text carries over from one test to the next
// until another listing replaces it.
ServiceManagerService &service()
{
    return Singleton<ServiceManagerService>::instance();
}

// Ends in a backslash so that a service name can be appended directly. Registry text needs the
// root key's full name.
const QString kServices = QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\");

// Escapes a value for registry text. Backslashes must be doubled first; in the reverse order, the
// backslash placed before a quote would itself be doubled and the quote would end the value.
QString escaped(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return text;
}

// Encodes a list as the hex(7) form of a multi-string value: UTF-16 with the low byte first, a
// null after each item and one more null at the end. The single item AB becomes
// 41,00,42,00,00,00,00,00.
QString multiHex(const QStringList &items)
{
    QByteArray bytes;
    for (const QString &item : items)
        for (QChar c : item + QChar(0)) {
            bytes.append(static_cast<char>(c.unicode() & 0xff));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    // The closing null of the whole list. An empty list consists of these two bytes alone.
    bytes += QByteArray(2, '\0');
    QStringList hex;
    // char may be signed, so the cast to uint8_t below keeps bytes from 0x80 up as two hex digits
    // instead of a negative number.
    for (char b : bytes)
        hex.append(QStringLiteral("%1").arg(static_cast<uint8_t>(b), 2, 16, QLatin1Char('0')));
    return hex.join(QLatin1Char(','));
}

// One service definition for reg(). The defaults describe a manually started service in its own
// process, so a definition names only what differs from that.
struct Svc {
    explicit Svc(QString name_, DWORD type_ = SERVICE_WIN32_OWN_PROCESS, DWORD start_ = SERVICE_DEMAND_START,
                 QString image_ = QStringLiteral("C:\\Windows\\System32\\svchost.exe -k test"), QString extra_ = {})
        : name(std::move(name_)), type(type_), start(start_), image(std::move(image_)), extra(std::move(extra_))
    {}
    QString name;
    DWORD type;
    DWORD start;
    QString image;
    // Raw registry lines placed after the common values. Each must end with a line break, or the
    // next line would run into it.
    QString extra;
};

// Renders one service as a registry section. Numbers are written in base 16 because dword values
// are read that way: type 32, a shared process, becomes 20. All values go into one arg() call, so
// a percent sequence inside one of them is not replaced by another.
QString reg(const Svc &s)
{
    return QStringLiteral("[%1%2]\n\"Type\"=dword:%3\n\"Start\"=dword:%4\n\"ImagePath\"=\"%5\"\n"
                          "\"DisplayName\"=\"%2 服务\"\n%6\n")
        .arg(kServices, s.name, QString::number(s.type, 16), QString::number(s.start, 16), escaped(s.image), s.extra);
}

// Compares names exactly, including case, unlike the SCM. The result points into the caller's
// list, which must outlive it, and is null when nothing matches.
const ServiceItem *find(const QList<ServiceItem> &items, const QString &name)
{
    for (const ServiceItem &item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

} // namespace

class TestServiceManagerService : public QObject
{
    Q_OBJECT

private:
    // True while the stored definitions may differ from the standard set. It starts true so that
    // the first init() writes them.
    bool m_configChanged = true;

private slots:
    // The services of every test; run state and faults are reset before each test, the
    // configuration only after a test that changed it (writing it takes a while).
    void initTestCase()
    {
        // Most of the services name this program as their image. The one called Gone names a
        // program that is not installed here, which a later test relies on to provoke a start
        // failure.
        if (standin::available())
            QVERIFY(!standin::installProgram(QStringLiteral("C:\\Windows\\System32\\svchost.exe")).isEmpty());
        m_configChanged = true;
    }

    void init()
    {
        // The stand-in's services start over; on Windows the machine's own stay as they are.
        if (!standin::available())
            return;
        standin::setElevated(true);
        standin::clearFaults();
        standin::clearCalls();
        QDir(standin::root() + QStringLiteral("/scm")).removeRecursively();
        // With no pending time, a start or stop completes at once. A test that wants to observe
        // the pending state raises this itself.
        standin::setServicePendingMs(0);
        if (!m_configChanged)
            return;
        m_configChanged = false;
        HKEY key = nullptr;
        // The whole key is deleted first because an import only adds or overwrites values; a
        // service added by an earlier test would otherwise remain. If the key cannot be opened,
        // the import below still runs.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteTreeW(key, L"Services");
            RegCloseKey(key);
        }
        // Delayed depends on Base and on the group BaseGroup, ManualFlagged depends on Delayed,
        // and Needy depends on the disabled Off. Driver is a kernel driver and must stay out of
        // listings, which is why the tests expect six services from these seven definitions.
        // Changing an entry affects the expected names, counts and dependency orders further down.
        const QList<Svc> services = {
            Svc{QStringLiteral("Base"), SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START,
                QStringLiteral("%SystemRoot%\\system32\\svchost.exe -k base -p"),
                QStringLiteral("\"Group\"=\"BaseGroup\"\n\"Description\"=\"基础服务\"\n")},
            Svc{QStringLiteral("Delayed"), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                QStringLiteral("\"C:\\Windows\\System32\\svchost.exe\" -k delayed"),
                QStringLiteral("\"DelayedAutostart\"=dword:1\n\"DependOnService\"=hex(7):%1\n"
                               "\"DependOnGroup\"=hex(7):%2\n")
                    .arg(multiHex({QStringLiteral("Base")}), multiHex({QStringLiteral("BaseGroup")}))},
            Svc{QStringLiteral("ManualFlagged"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                QStringLiteral("C:\\Windows\\System32\\svchost.exe -k manual"),
                QStringLiteral("\"DelayedAutostart\"=dword:1\n\"DependOnService\"=hex(7):%1\n")
                    .arg(multiHex({QStringLiteral("Delayed")}))},
            Svc{QStringLiteral("Off"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED},
            Svc{QStringLiteral("Gone"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                QStringLiteral("\"C:\\Program Files\\Gone\\gone.exe\" /service")},
            Svc{QStringLiteral("Needy"), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                QStringLiteral("C:\\Windows\\System32\\svchost.exe -k needy"),
                QStringLiteral("\"DependOnService\"=hex(7):%1\n").arg(multiHex({QStringLiteral("Off")}))},
            Svc{QStringLiteral("Driver"), SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                QStringLiteral("System32\\drivers\\x.sys")},
        };
        // Registry text must begin with this header line; the sections follow it.
        QString text = QStringLiteral("Windows Registry Editor Version 5.00\n");
        for (const Svc &s : services)
            text += reg(s);
        QString error;
        QVERIFY2(standin::importReg(text, &error), qPrintable(error));
    }

    // Runs after a failed test as well, so lost elevation or an unused fault does not outlive the
    // test that set it.
    void cleanup()
    {
        standin::setElevated(true);
        standin::clearFaults();
    }

    // One number is tried as both a state and a start type, so a row pairs two unrelated labels: 3
    // is a running service in one enumeration and a delayed automatic start in the other. The
    // state labels run to 7 and the start types to 6; beyond that a null string is expected.
    void labels_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("startType");
        QTest::newRow("0") << 0 << "已停止"
                           << "引导";
        QTest::newRow("1") << 1 << "启动中…"
                           << "系统";
        QTest::newRow("2") << 2 << "停止中…"
                           << "自动";
        QTest::newRow("3") << 3 << "运行中"
                           << "自动(延迟)";
        QTest::newRow("4") << 4 << "恢复中…"
                           << "手动";
        QTest::newRow("5") << 5 << "暂停中…"
                           << "已禁用";
        QTest::newRow("6") << 6 << "已暂停"
                           << "未知";
        QTest::newRow("7") << 7 << "未知" << QString();
        QTest::newRow("8") << 8 << QString() << QString();
        QTest::newRow("-1") << -1 << QString() << QString();
    }

    void labels()
    {
        QFETCH(int, value);
        QFETCH(QString, state);
        QFETCH(QString, startType);
        const QString stateLabel = serviceStateLabel(static_cast<ServiceState>(value));
        const QString startLabel = serviceStartTypeLabel(static_cast<ServiceStartType>(value));
        QCOMPARE(stateLabel, state);
        // QString treats null and empty as equal, so the comparison above cannot tell them apart.
        // This line requires a value outside the enumeration to give null.
        QCOMPARE(stateLabel.isNull(), state.isNull());
        QCOMPARE(startLabel, startType);
        QCOMPARE(startLabel.isNull(), startType.isNull());
        // The ellipsis is one character and the parentheses are ASCII.
        QVERIFY(!stateLabel.contains(QLatin1String("...")));
        QVERIFY(!startLabel.contains(QChar(0xFF08)));
    }

    // The type column matters only to rows whose operation is "type"; the others carry 0. Unknown
    // has its own message, different from the refusal for Boot and System.
    void argumentsAreCheckedBeforeTheScm_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("start without name") << "start"
                                            << "" << 0 << "服务名称不能为空";
        QTest::newRow("stop without name") << "stop"
                                           << "" << 0 << "服务名称不能为空";
        QTest::newRow("enable without name") << "enable"
                                             << "" << 0 << "服务名称不能为空";
        QTest::newRow("start type without name") << "type"
                                                 << "" << int(ServiceStartType::Manual) << "服务名称不能为空";
        QTest::newRow("boot") << "type"
                              << "Base" << int(ServiceStartType::Boot) << "引导/系统驱动的启动类型不允许从此处修改";
        QTest::newRow("system") << "type"
                                << "Base" << int(ServiceStartType::System) << "引导/系统驱动的启动类型不允许从此处修改";
        QTest::newRow("unknown") << "type"
                                 << "Base" << int(ServiceStartType::Unknown) << "无效的启动类型";
    }

    void argumentsAreCheckedBeforeTheScm()
    {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, message);
        if (standin::available()) {
            // Any SCM call would fail, so an answer other than the argument text shows one was made.
            standin::failNext("OpenSCManagerW", ERROR_ACCESS_DENIED, 1);
        }
        ServiceOpResult result;
        if (operation == QLatin1String("start"))
            result = service().startService(name);
        else if (operation == QLatin1String("stop"))
            result = service().stopService(name);
        else if (operation == QLatin1String("enable"))
            result = service().setEnabled(name, true);
        else
            result = service().setStartType(name, static_cast<ServiceStartType>(type));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        // These two queries return no message, so an empty name can only show itself as an empty
        // list.
        QVERIFY(service().enumDependents(QString()).isEmpty());
        QVERIFY(service().queryDependencies(QString()).isEmpty());
    }

    // Holds for any SCM: the stand-in's here, a real one on Windows and under Wine.
    void listingAndRefusalsAgainstTheSystemsScm()
    {
        const QList<ServiceItem> items = service().listAll();
        // Read right after the listing it belongs to, as the next listing replaces the text.
        QCOMPARE(service().lastError(), QString());
        QVERIFY(!items.isEmpty());
        for (const ServiceItem &item : items) {
            QVERIFY(!item.name.isEmpty());
            QVERIFY(!item.displayName.isEmpty());
            QVERIFY2(item.state != ServiceState::Unknown, qPrintable(item.name));
            // A stopped service has no process, so a PID left over in its record would be wrong.
            if (item.state == ServiceState::Stopped)
                QCOMPARE(item.pid, quint32(0));
        }
        // Names are matched without case by the SCM itself.
        for (const ServiceItem &item : items) {
            // The first service that has dependencies is enough for the comparison, and the loop
            // ends there. If none has any, this part checks nothing.
            const QList<QString> dependencies = service().queryDependencies(item.name);
            if (dependencies.isEmpty())
                continue;
            QCOMPARE(service().queryDependencies(item.name.toUpper()), dependencies);
            break;
        }
        // All four writing calls open the service before doing anything else, so a name that does
        // not exist gives the same text from each of them.
        const QString missing = QStringLiteral("KrNoSuchService7");
        const QString text = QStringLiteral("打开服务「KrNoSuchService7」失败: 服务不存在");
        QCOMPARE(service().startService(missing).message, text);
        QCOMPARE(service().stopService(missing).message, text);
        QCOMPARE(service().setEnabled(missing, false).message, text);
        QCOMPARE(service().setStartType(missing, ServiceStartType::Manual).message, text);
        QVERIFY(service().enumDependents(missing).isEmpty());
        QVERIFY(service().queryDependencies(missing).isEmpty());
    }

    // Sets two run states and then compares the listing field by field with the definitions
    // written by init(). Services without an explicit state are expected to be stopped.
    void listingShowsStateStartTypeAndConfiguration()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setServiceState(QStringLiteral("Base"), SERVICE_RUNNING, 4300104));
        QVERIFY(standin::setServiceState(QStringLiteral("Delayed"), SERVICE_START_PENDING));
        const QList<ServiceItem> items = service().listAll();
        QCOMPARE(service().lastError(), QString());
        QStringList names;
        for (const ServiceItem &item : items)
            names.append(item.name);
        // The names are expected in alphabetical order, although the definitions put Off before
        // Gone, and Driver must be absent.
        QCOMPARE(names, (QStringList{QStringLiteral("Base"), QStringLiteral("Delayed"), QStringLiteral("Gone"),
                                     QStringLiteral("ManualFlagged"), QStringLiteral("Needy"), QStringLiteral("Off")}));

        // The name comparison above ends the test on a mismatch, so find() cannot return null for
        // the services looked up from here on.
        const ServiceItem *base = find(items, QStringLiteral("Base"));
        QCOMPARE(base->displayName, QStringLiteral("Base 服务"));
        QCOMPARE(base->description, QStringLiteral("基础服务"));
        // The image path is reported as stored, with its variable unexpanded and its arguments
        // attached.
        QCOMPARE(base->binaryPath, QStringLiteral("%SystemRoot%\\system32\\svchost.exe -k base -p"));
        QCOMPARE(base->state, ServiceState::Running);
        QCOMPARE(base->startType, ServiceStartType::Auto);
        QCOMPARE(base->pid, quint32(4300104));

        const ServiceItem *delayed = find(items, QStringLiteral("Delayed"));
        QCOMPARE(delayed->state, ServiceState::StartPending);
        QCOMPARE(delayed->startType, ServiceStartType::AutoDelayed);
        QCOMPARE(delayed->binaryPath, QStringLiteral("\"C:\\Windows\\System32\\svchost.exe\" -k delayed"));
        QVERIFY(delayed->description.isEmpty());

        // The delayed flag only makes an automatic service AutoDelayed.
        QCOMPARE(find(items, QStringLiteral("ManualFlagged"))->startType, ServiceStartType::Manual);
        QCOMPARE(find(items, QStringLiteral("Off"))->startType, ServiceStartType::Disabled);
        QCOMPARE(find(items, QStringLiteral("Off"))->state, ServiceState::Stopped);
        QCOMPARE(find(items, QStringLiteral("Off"))->pid, quint32(0));
    }

    // Queues failures for one API at a time and checks which fields are lost. Queued failures hit
    // calls in order, so they reach Base first, the first service in the listing.
    void partlyUnreadableServicesAreStillListed()
    {
        KR_REQUIRE_STANDIN();
        // The first service cannot be opened: no start type, path or description.
        standin::failNext("OpenServiceW", ERROR_ACCESS_DENIED, 1);
        QList<ServiceItem> items = service().listAll();
        QCOMPARE(items.size(), 6);
        QCOMPARE(items.at(0).name, QStringLiteral("Base"));
        QCOMPARE(items.at(0).startType, ServiceStartType::Unknown);
        QVERIFY(items.at(0).binaryPath.isEmpty());
        QVERIFY(items.at(0).description.isEmpty());
        // The display name survives because it comes with the enumeration and does not need the
        // service to be opened.
        QCOMPARE(items.at(0).displayName, QStringLiteral("Base 服务"));
        // A detail that cannot be read for one service is no failure of the listing, so the error
        // text stays empty.
        QCOMPARE(service().lastError(), QString());

        // The configuration cannot be read, the description still is.
        standin::failNext("QueryServiceConfigW", ERROR_ACCESS_DENIED, 2);
        items = service().listAll();
        QCOMPARE(items.at(0).startType, ServiceStartType::Unknown);
        QVERIFY(items.at(0).binaryPath.isEmpty());
        QCOMPARE(items.at(0).description, QStringLiteral("基础服务"));

        // The delayed flag cannot be read: an automatic service counts as not delayed.
        standin::failNext("QueryServiceConfig2W", ERROR_ACCESS_DENIED, 6);
        // Descriptions are read through the same function as the delayed flag, and Base comes
        // before Delayed. A single queued failure would therefore be used up before the flag of
        // Delayed is read.
        items = service().listAll();
        QCOMPARE(find(items, QStringLiteral("Delayed"))->startType, ServiceStartType::Auto);
    }

    // The message names the step that failed, because the enumeration function is called twice:
    // once to learn the size and once to read. Error 234 is ERROR_MORE_DATA, which arises when the
    // data has outgrown the buffer between those calls.
    void listingFailuresAreReportedAndClearedByTheNextListing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("open") << "OpenSCManagerW"
                              << "OpenSCManagerW 失败 (lastError=5)";
        QTest::newRow("probe") << "EnumServicesStatusExW"
                               << "EnumServicesStatusExW(size probe) 失败 (lastError=5)";
        QTest::newRow("service added before the read") << "race"
                                                       << "EnumServicesStatusExW(read) 失败 (lastError=234)";
    }

    void listingFailuresAreReportedAndClearedByTheNextListing()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, fault);
        QFETCH(QString, message);
        if (fault == QLatin1String("race")) {
            // Set before the listing runs, so the added service is removed by the next init() even
            // if a check below fails.
            m_configChanged = true;
            // The callback adds a service after the size probe and before the read, which makes
            // the probed size too small. The listing is expected to give up with an error and an
            // empty list, not to return part of the services.
            standin::afterNextServiceEnumerationProbe([] {
                standin::importReg(QStringLiteral("Windows Registry Editor Version 5.00\n") +
                                   reg(Svc(QStringLiteral("AddedMeanwhile"))));
            });
        } else {
            standin::failNext(fault.toLatin1().constData(), ERROR_ACCESS_DENIED, 1);
        }
        QVERIFY(service().listAll().isEmpty());
        QCOMPARE(service().lastError(), message);
        // The fault was meant for one call, so this listing succeeds. It must also erase the
        // previous error text, or callers would take a good list for a failed one.
        const QList<ServiceItem> again = service().listAll();
        QVERIFY(!again.isEmpty());
        QCOMPARE(service().lastError(), QString());
    }

    // A service already in the wanted state is answered with success and no request. The recorded
    // calls are checked as well as the message, since the message alone would not show an
    // unnecessary request.
    void startAndStopTakeTheirShortcuts()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setServiceState(QStringLiteral("Base"), SERVICE_RUNNING));
        // The lower-case name still finds Base, and the message repeats the name as the caller
        // wrote it.
        ServiceOpResult result = service().startService(QStringLiteral("base"));
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("服务「base」已在运行"));
        QVERIFY(standin::calls(QStringLiteral("StartServiceW")).isEmpty());

        result = service().stopService(QStringLiteral("Gone"));
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("服务「Gone」已停止"));
        QVERIFY(standin::calls(QStringLiteral("ControlService")).isEmpty());

        // A real start brings its dependency along; the request does not wait.
        standin::setServicePendingMs(60000);
        result = service().startService(QStringLiteral("ManualFlagged"));
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已发出启动请求,服务「ManualFlagged」启动中"));
        QCOMPARE(standin::serviceState(QStringLiteral("ManualFlagged")), DWORD(SERVICE_START_PENDING));
        QCOMPARE(standin::serviceState(QStringLiteral("Delayed")), DWORD(SERVICE_START_PENDING));
        // One call is recorded although two services are starting. The dependency is started by
        // the SCM, not by a second request from the service object.
        QCOMPARE(standin::calls(QStringLiteral("StartServiceW")).size(), 1);

        // Stops complete at once again. The message below still says that the service is stopping,
        // because it reports the request sent and does not query the state afterwards.
        standin::setServicePendingMs(0);
        QVERIFY(standin::setServiceState(QStringLiteral("ManualFlagged"), SERVICE_RUNNING));
        result = service().stopService(QStringLiteral("ManualFlagged"));
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已发出停止请求,服务「ManualFlagged」停止中"));
        QCOMPARE(standin::serviceState(QStringLiteral("ManualFlagged")), DWORD(SERVICE_STOPPED));
    }

    // Each row names a setup, an operation and the full expected message. The first part of the
    // message tells whether opening the SCM, opening the service or the operation itself was
    // refused, so a reordered check shows up as a different text.
    void refusalsComeBackThroughTheErrorTable_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("disabled") << ""
                                  << "start"
                                  << "Off"
                                  << "启动服务「Off」失败: 服务已禁用 — 请先启用再启动";
        // The start fails because the program of Gone was not installed in initTestCase().
        QTest::newRow("program missing") << ""
                                         << "start"
                                         << "Gone"
                                         << "启动服务「Gone」失败: 服务可执行文件不存在";
        // Needy can be started by itself, but its dependency Off is disabled, so the refusal is
        // about the dependency.
        QTest::newRow("dependency disabled") << ""
                                             << "start"
                                             << "Needy"
                                             << "启动服务「Needy」失败: 依赖的服务无法启动";
        // Delayed depends on Base and is running, so Base cannot be stopped. Code 1051 has no text
        // of its own and appears as a number.
        QTest::newRow("dependents running") << "Base+Delayed running"
                                            << "stop"
                                            << "Base"
                                            << "停止服务「Base」失败: Windows 错误码 1051";
        // A service that is stopping is not yet stopped, so the stop shortcut must not apply. The
        // request is sent and refused.
        QTest::newRow("stop while stopping") << "Base stopping"
                                             << "stop"
                                             << "Base"
                                             << "停止服务「Base」失败: 服务当前状态不接受控制命令";
        QTest::newRow("no such service: start") << ""
                                                << "start"
                                                << "Nope"
                                                << "打开服务「Nope」失败: 服务不存在";
        QTest::newRow("no such service: stop") << ""
                                               << "stop"
                                               << "Nope"
                                               << "打开服务「Nope」失败: 服务不存在";
        QTest::newRow("no such service: enable") << ""
                                                 << "enable"
                                                 << "Nope"
                                                 << "打开服务「Nope」失败: 服务不存在";
        QTest::newRow("no such service: type") << ""
                                               << "type"
                                               << "Nope"
                                               << "打开服务「Nope」失败: 服务不存在";
        // Without elevation the refusal comes when the service is opened, before the operations
        // differ, so the four rows share this text.
        const QString denied = QStringLiteral("打开服务「Base」失败: 访问被拒绝 — 需以管理员身份运行 KelvoRanth");
        QTest::newRow("not elevated: start") << "unelevated"
                                             << "start"
                                             << "Base" << denied;
        QTest::newRow("not elevated: stop") << "unelevated"
                                            << "stop"
                                            << "Base" << denied;
        QTest::newRow("not elevated: enable") << "unelevated"
                                              << "enable"
                                              << "Base" << denied;
        QTest::newRow("not elevated: type") << "unelevated"
                                            << "type"
                                            << "Base" << denied;
        QTest::newRow("scm unreachable") << "scm down"
                                         << "start"
                                         << "Base"
                                         << "打开 SCM 失败: Windows 错误码 1722";
        // The name itself looks like placeholders. If the message were built by successive
        // substitutions, the error text would be inserted into the name.
        QTest::newRow("placeholders in the name stay") << ""
                                                       << "start"
                                                       << "%1%2"
                                                       << "打开服务「%1%2」失败: 服务不存在";
    }

    // Applies the setup, runs the operation and compares the message. An empty setup string
    // matches no branch and leaves the state from init().
    void refusalsComeBackThroughTheErrorTable()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, setup);
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(QString, message);
        if (setup == QLatin1String("Base+Delayed running")) {
            QVERIFY(standin::setServiceState(QStringLiteral("Base"), SERVICE_RUNNING));
            QVERIFY(standin::setServiceState(QStringLiteral("Delayed"), SERVICE_RUNNING));
        } else if (setup == QLatin1String("Base stopping")) {
            QVERIFY(standin::setServiceState(QStringLiteral("Base"), SERVICE_STOP_PENDING));
        } else if (setup == QLatin1String("unelevated")) {
            // Not restored here: cleanup() turns elevation on again even when a check below fails.
            standin::setElevated(false);
        } else if (setup == QLatin1String("scm down")) {
            standin::failNext("OpenSCManagerW", RPC_S_SERVER_UNAVAILABLE, 1);
        }
        ServiceOpResult result;
        if (operation == QLatin1String("start"))
            result = service().startService(name);
        else if (operation == QLatin1String("stop"))
            result = service().stopService(name);
        else if (operation == QLatin1String("enable"))
            result = service().setEnabled(name, true);
        else
            result = service().setStartType(name, ServiceStartType::Manual);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
    }

    // Some codes share a text, such as 2 with 3 and 1068 with 1075. Codes without an entry fall
    // back to their number.
    void errorTextTable_data()
    {
        QTest::addColumn<DWORD>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("2") << DWORD(2) << "服务可执行文件不存在";
        QTest::newRow("3") << DWORD(3) << "服务可执行文件不存在";
        QTest::newRow("5") << DWORD(5) << "访问被拒绝 — 需以管理员身份运行 KelvoRanth";
        QTest::newRow("1053") << DWORD(1053) << "服务响应超时";
        QTest::newRow("1056") << DWORD(1056) << "服务已在运行";
        QTest::newRow("1058") << DWORD(1058) << "服务已禁用 — 请先启用再启动";
        QTest::newRow("1060") << DWORD(1060) << "服务不存在";
        QTest::newRow("1061") << DWORD(1061) << "服务当前状态不接受控制命令";
        QTest::newRow("1062") << DWORD(1062) << "服务未运行";
        QTest::newRow("1068") << DWORD(1068) << "依赖的服务无法启动";
        QTest::newRow("1075") << DWORD(1075) << "依赖的服务无法启动";
        QTest::newRow("fallback") << DWORD(1072) << "Windows 错误码 1072";
        // The fallback must print the code as unsigned. Taken as a signed 32-bit number,
        // 0xC0000005 would appear as -1073741819.
        QTest::newRow("large fallback") << DWORD(0xC0000005u) << "Windows 错误码 3221225477";
    }

    void errorTextTable()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(DWORD, code);
        QFETCH(QString, text);
        standin::failNext("StartServiceW", code, 1);
        // Gone exists and is stopped, so neither the open step nor the shortcut for running
        // services answers first, and the call gets as far as StartServiceW, where the queued code
        // is returned.
        const ServiceOpResult result = service().startService(QStringLiteral("Gone"));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("启动服务「Gone」失败: ") + text);
    }

    // Walks one service through the start types in sequence; each step relies on the state left by
    // the one before it. After most changes the configuration is listed again, because a success
    // message does not prove what was stored.
    void enablingAndStartTypesChangeTheConfiguration()
    {
        KR_REQUIRE_STANDIN();
        // Set before the first change, so the definitions are rewritten for the next test even if
        // this one stops early.
        m_configChanged = true;
        // Reads the start type back through a full listing. A service that is not found gives
        // Unknown, which differs from every value expected below.
        auto startTypeOf = [](const QString &name) {
            const QList<ServiceItem> items = service().listAll();
            const ServiceItem *item = find(items, name);
            return item ? item->startType : ServiceStartType::Unknown;
        };
        ServiceOpResult result = service().setEnabled(QStringLiteral("Delayed"), false);
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("服务「Delayed」已禁用 (下次启动生效)"));
        QCOMPARE(startTypeOf(QStringLiteral("Delayed")), ServiceStartType::Disabled);
        result = service().setEnabled(QStringLiteral("Delayed"), true);
        QCOMPARE(result.message, QStringLiteral("服务「Delayed」已启用 (自动启动) (下次启动生效)"));
        // Enabling leaves the delayed flag where it was.
        QCOMPARE(startTypeOf(QStringLiteral("Delayed")), ServiceStartType::AutoDelayed);

        // Manual keeps the flag; Auto clears it.
        result = service().setStartType(QStringLiteral("Delayed"), ServiceStartType::Manual);
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("服务「Delayed」启动类型已设为「手动」(下次启动生效)"));
        QCOMPARE(startTypeOf(QStringLiteral("Delayed")), ServiceStartType::Manual);
        // The listing shows Manual whether or not the flag is set, so the flag has to be looked up
        // in the exported registry text.
        QVERIFY(standin::exportReg(kServices + QStringLiteral("Delayed"))
                    .contains(QStringLiteral("\"DelayedAutostart\"=dword:00000001")));
        result = service().setStartType(QStringLiteral("Delayed"), ServiceStartType::Auto);
        QCOMPARE(result.message, QStringLiteral("服务「Delayed」启动类型已设为「自动」(下次启动生效)"));
        // Had the flag from the earlier steps been left in place, this listing would show
        // AutoDelayed.
        QCOMPARE(startTypeOf(QStringLiteral("Delayed")), ServiceStartType::Auto);
        result = service().setStartType(QStringLiteral("Delayed"), ServiceStartType::AutoDelayed);
        QCOMPARE(result.message, QStringLiteral("服务「Delayed」启动类型已设为「自动(延迟)」(下次启动生效)"));
        QCOMPARE(startTypeOf(QStringLiteral("Delayed")), ServiceStartType::AutoDelayed);
        result = service().setStartType(QStringLiteral("Delayed"), ServiceStartType::Disabled);
        QCOMPARE(result.message, QStringLiteral("服务「Delayed」启动类型已设为「已禁用」(下次启动生效)"));

        // A load-order group member cannot be delayed: the start type changes all the same.
        result = service().setStartType(QStringLiteral("Base"), ServiceStartType::AutoDelayed);
        // The start type and the delayed flag are written in two steps. The first has taken effect
        // when the second is refused, so the result counts as success and the message names the
        // part that failed.
        QVERIFY(result.ok);
        QCOMPARE(result.message,
                 QStringLiteral("服务「Base」启动类型已设为自动, 但延迟标志设置失败 (Windows 错误码 87)"));
        QCOMPARE(startTypeOf(QStringLiteral("Base")), ServiceStartType::Auto);

        // A value outside the enumeration reaches the SCM side, which refuses it after opening.
        result = service().setStartType(QStringLiteral("Base"), static_cast<ServiceStartType>(42));
        // Unlike Unknown, which is refused before the SCM is contacted, the value 42 gets past the
        // early argument check.
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("无效的启动类型"));
        // With the same value and a name that does not exist, the open error wins, which shows
        // that the service is opened before this value is refused.
        result = service().setStartType(QStringLiteral("Nope"), static_cast<ServiceStartType>(42));
        QCOMPARE(result.message, QStringLiteral("打开服务「Nope」失败: 服务不存在"));

        // Two failures are queued, one for each of the two changes below. Their messages differ in
        // wording because each call names its own action.
        standin::failNext("ChangeServiceConfigW", ERROR_ACCESS_DENIED, 2);
        result = service().setEnabled(QStringLiteral("Base"), false);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("禁用 服务「Base」失败: 访问被拒绝 — 需以管理员身份运行 KelvoRanth"));
        result = service().setStartType(QStringLiteral("Base"), ServiceStartType::Manual);
        QCOMPARE(result.message,
                 QStringLiteral("设服务「Base」启动类型失败: 访问被拒绝 — 需以管理员身份运行 KelvoRanth"));
    }

    void dependentsAndDependencies()
    {
        KR_REQUIRE_STANDIN();
        // Indirect dependents are included: ManualFlagged depends on Delayed, which depends on
        // Base. The outermost comes first, the order in which they would have to be stopped.
        QCOMPARE(service().enumDependents(QStringLiteral("base")),
                 (QList<QString>{QStringLiteral("ManualFlagged"), QStringLiteral("Delayed")}));
        QVERIFY(service().enumDependents(QStringLiteral("ManualFlagged")).isEmpty());
        QVERIFY(service().enumDependents(QStringLiteral("Nope")).isEmpty());
        // Services and load-order groups are returned in one list. The prefix marks a group, so it
        // cannot be mistaken for a service of the same name.
        QCOMPARE(service().queryDependencies(QStringLiteral("Delayed")),
                 (QList<QString>{QStringLiteral("Base"), QStringLiteral("[组] BaseGroup")}));
        QVERIFY(service().queryDependencies(QStringLiteral("Base")).isEmpty());
        QVERIFY(service().queryDependencies(QStringLiteral("Nope")).isEmpty());
        // A failed query gives the same empty list as a service without dependents, although Base
        // has two.
        standin::failNext("EnumDependentServicesW", ERROR_ACCESS_DENIED, 2);
        QVERIFY(service().enumDependents(QStringLiteral("Base")).isEmpty());
    }

    // Two threads list through the shared service object while one of them queues failures. Every
    // listing must be either empty or complete, and every error text either empty or the exact
    // failure text.
    void listingsFromTwoThreadsAtOnce()
    {
        KR_REQUIRE_STANDIN();
        const QString failure = QStringLiteral("OpenSCManagerW 失败 (lastError=5)");
        // The workers count mismatches in an atomic, and the test thread judges the total after
        // both have ended.
        std::atomic<int> bad{0};
        auto worker = [&](bool withFaults) {
            for (int i = 0; i < 15; ++i) {
                // Runs at i = 0, 3, 6, 9 and 12, so five failures are queued among the fifteen
                // listings of the first thread.
                if (withFaults && i % 3 == 0)
                    standin::failNext("OpenSCManagerW", ERROR_ACCESS_DENIED, 1);
                const QList<ServiceItem> items = service().listAll();
                if (!items.isEmpty() && items.size() != 6)
                    ++bad;
                // The text is shared by both threads and may come from the other one's listing, so
                // it is not compared with the list just received. Only its wording is checked.
                const QString seen = service().lastError();
                if (!seen.isEmpty() && seen != failure)
                    ++bad;
            }
        };
        QThread *first = QThread::create(worker, true);
        QThread *second = QThread::create(worker, false);
        first->start();
        second->start();
        QVERIFY(first->wait(60000));
        QVERIFY(second->wait(60000));
        delete first;
        delete second;
        QCOMPARE(bad.load(), 0);
        // With both threads finished, one more listing decides the text alone, and a success must
        // leave it empty.
        service().listAll();
        QCOMPARE(service().lastError(), QString());
    }
};

QTEST_GUILESS_MAIN(TestServiceManagerService)
#include "tst_servicemanagerservice.moc"
