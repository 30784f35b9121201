// The seven write tools: their argument checks, the paths with nothing to change (which ask
// nobody), the consent request each one sends, and that the action happens only when the
// desktop program (here the test's consent server) allows it. Real child processes are
// killed; services and startup entries live in the stand-in's registry and SCM.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "consenttestserver.h"
#include "inventory/processservice.h"
#include "inventory/servicemanagerservice.h"
#include "inventory/startupservice.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "mcp/mcptoolhandlers.h"
#include "standin.h"
#include "testenv.h"

#ifdef KR_HAVE_STANDIN
#include "kr_standin.h"
#include "kr_standin_scm.h"
#endif

using namespace kelvoranth;
using mcptools::Args;

namespace {

using Handler = QJsonObject (*)(const Args &, const mcptools::Progress &);

// Looks up the function behind a tool name, so the cases can name tools as a client does. The name
// must be one of the seven below: value() answers an unknown name with a null pointer, and call()
// invokes what it gets without a check.
Handler handlerNamed(const QString &tool)
{
    // Built on the first call and kept for the rest of the run. A tool missing here can't be
    // reached by call(), nor by the table-driven cases.
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("kill_process"), mcptools::toolKillProcess},
        {QStringLiteral("kill_by_port"), mcptools::toolKillByPort},
        {QStringLiteral("set_startup_item_enabled"), mcptools::toolSetStartupItemEnabled},
        {QStringLiteral("unlock_file"), mcptools::toolUnlockFile},
        {QStringLiteral("start_service"), mcptools::toolStartService},
        {QStringLiteral("stop_service"), mcptools::toolStopService},
        {QStringLiteral("set_service_start_type"), mcptools::toolSetServiceStartType},
    };
    return handlers.value(tool);
}

// What one tool call left behind. On success error stays empty, on failure result stays empty. The
// cases rely on this when they compare .error directly: a call that unexpectedly succeeds yields
// an empty text, which doesn't match the expected message.
struct Outcome {
    bool thrown = false;
    QString error;
    QJsonObject result;
};

// Runs a tool's handler directly, without the MCP dispatcher, and turns its exception into data.
// Without this, the exception would leave the test function before the case could look at the
// request log or at the process. An exception that doesn't derive from std::exception still passes
// through.
Outcome call(const QString &tool, const Args &arguments)
{
    Outcome outcome;
    try {
        // The second argument is an empty progress callback, as no case here looks at progress. If
        // the handler throws, the assignment doesn't take place and result keeps its empty object.
        outcome.result = handlerNamed(tool)(arguments, {});
    } catch (const std::exception &error) {
        outcome.thrown = true;
        // The messages are Chinese text, so the bytes of what() are read as UTF-8 and not in the
        // system's code page.
        outcome.error = QString::fromUtf8(error.what());
    }
    return outcome;
}

// Turns a row's JSON text into the arguments object. Text that isn't valid JSON, or isn't an
// object, gives an empty object without any complaint, so a typo in a row looks like a call with
// no arguments at all.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Starts the helper program and returns null if it doesn't start or its first line doesn't come.
// Pass firstLine when the case needs the helper to have got somewhere, such as having its port
// open; the call then returns after that line was read. The caller owns the process, and QProcess
// kills a child that still runs when it is destroyed, so a failed check leaves no helper behind.
std::unique_ptr<QProcess> startHelper(const QStringList &arguments, QByteArray *firstLine = nullptr)
{
    auto process = std::make_unique<QProcess>();
    process->start(krtest::helperProgram(), arguments);
    if (!process->waitForStarted(10000))
        return nullptr;
    if (firstLine) {
        // Output may arrive in pieces, so the loop goes on until a full line is buffered. The
        // limit of 10 seconds holds for each wait and not for the loop as a whole. A helper that
        // ends before finishing its line makes the wait fail, which gives null.
        while (!process->canReadLine())
            if (!process->waitForReadyRead(10000))
                return nullptr;
        *firstLine = process->readLine().trimmed();
    }
    return process;
}

// The name under which ProcessService lists a PID, or an empty string if it isn't listed. Call it
// while the process is alive, since an ended process can't be looked up.
QString listedName(quint32 pid)
{
    for (const ProcessSnapshot &process : Singleton<ProcessService>::instance().listAllProcesses())
        if (process.pid == pid)
            return process.name;
    return QString();
}

// True once the process has ended, also when its end was already seen while its output was
// read (waitForFinished alone answers false for a process that is no longer running).
bool ended(QProcess &process)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(30000);
}

// Gives a kill that is already under way 150 ms to show, so a true answer costs that whole time.
// The state is checked as well because waitForFinished also answers false for a process whose end
// was noticed earlier.
bool stillRuns(QProcess &process)
{
    return !process.waitForFinished(150) && process.state() == QProcess::Running;
}

#ifdef KR_HAVE_STANDIN
// SampleAgent stands in both machine keys with different commands, so the source argument alone
// tells the two apart, while SampleTray exists for the user only. The text is escaped twice, once
// for C++ and once for the .reg format: the value of SampleTray ends up as "C:\Program
// Files\Sample\tray.exe" --quiet, which is the command the consent request is expected to show.
const QString kRunEntries =
    QStringLiteral("Windows Registry Editor Version 5.00\n"
                   "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                   "\"SampleTray\"=\"\\\"C:\\\\Program Files\\\\Sample\\\\tray.exe\\\" --quiet\"\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                   "\"SampleAgent\"=\"C:\\\\Sample\\\\agent.exe\"\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
                   "\"SampleAgent\"=\"C:\\\\Sample\\\\agent32.exe\"\n");

// A service with start value 3, which the tools show as 手动. Its display name differs from its key
// name, so the cases can tell which of the two a text uses. Whether it runs isn't part of this
// text; init() sets that separately.
const QString kServices =
    QStringLiteral("Windows Registry Editor Version 5.00\n"
                   "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SampleSvc]\n"
                   "\"Type\"=dword:00000010\n\"Start\"=dword:00000003\n"
                   "\"ImagePath\"=\"C:\\\\Sample\\\\svc.exe -k run\"\n\"DisplayName\"=\"示例服务\"\n");

// Answers false when the run state can't be read, so an unknown service doesn't count as stopped.
bool stateIs(const QString &name, DWORD state)
{
    krstandin::scm::RunState run;
    return krstandin::scm::runState(name, &run) && run.state == state;
}
#endif

[[maybe_unused]] ServiceItem serviceNamed(const QString &name)
{
    for (const ServiceItem &item : Singleton<ServiceManagerService>::instance().listAll())
        if (item.name == name)
            return item;
    return ServiceItem();
}

// The source is compared along with the name, as SampleAgent is listed under two sources. A
// missing entry answers false just like a disabled one, so it is the true answers before a change
// that prove the entry is there.
bool startupEnabled(StartupSource source, const QString &name)
{
    for (const StartupItem &item : Singleton<StartupService>::instance().listAll())
        if (item.source == source && item.name == name)
            return item.enabled;
    return false;
}

} // namespace

// QtTest calls init() before and cleanup() after every test function and every data row, so each
// row starts from the same registry, service state and hooks. A consent server runs only in the
// cases that call consentServer(); the others meet the tools as if no desktop program were there.
class TestWriteTools : public QObject
{
    Q_OBJECT

    std::unique_ptr<krtest::ConsentTestServer> m_consent;

    // Starts the consent server for the running case and returns a reference that holds until
    // cleanup() or the next call. A mode can be changed later with setMode(), which leaves the
    // server and its request log in place.
    krtest::ConsentTestServer &consentServer(const QString &mode = QStringLiteral("grant"))
    {
        // Assigning the new object destroys the server of an earlier call before start() runs, so
        // two of them don't serve at the same time. A failed start ends the whole run through
        // qFatal, because QVERIFY leaves by a plain return and this function has to return a
        // reference.
        m_consent = std::make_unique<krtest::ConsentTestServer>();
        if (!m_consent->start(mode))
            qFatal("the consent test server did not start");
        return *m_consent;
    }

private slots:
    void initTestCase()
    {
        // The cases end processes, switch startup items and services of this machine.
        KR_REQUIRE_THROWAWAY_MACHINE();
#ifdef KR_HAVE_STANDIN
        // The ImagePath in kServices points at this program. It is installed once for the whole
        // run, while the registry entries naming it are written again before each case.
        QVERIFY(!krstandin::installProgram(QStringLiteral("C:\\Sample\\svc.exe")).isEmpty());
#endif
    }

    void init()
    {
#ifdef KR_HAVE_STANDIN
        // Two cases drop elevation halfway through. A failed check returns from the case at once
        // and skips the line that restores it, so it is set again here.
        krstandin::setElevated(true);
        krstandin::clearFaults();
        krstandin::scm::setPendingMs(0);
        QString error;
        QVERIFY2(krstandin::importReg(kRunEntries, &error), qPrintable(error));
        QVERIFY2(krstandin::importReg(kServices, &error), qPrintable(error));
        // The imported text says nothing about running or stopped. servicesNothingToChange() and
        // the first start in servicesChangedOnlyWhenGranted() both count on a stopped service.
        QVERIFY(krstandin::scm::setRunState(QStringLiteral("SampleSvc"), SERVICE_STOPPED));
#endif
    }

    // Runs after a failed case too. The two consent hooks are settings of the process and not of
    // this object, so a short reply wait or another desktop program would otherwise carry over
    // into the next case.
    void cleanup()
    {
        m_consent.reset();
        consent::testing::setDesktopProgram(QString());
        consent::testing::setReplyWaitMs(0);
    }

    // Bad arguments and missing targets are refused before anybody is asked.
    void refusedBeforeAsking_data()
    {
        // The arguments are kept as JSON text and parsed in the test, so a number, a string of
        // digits and a boolean reach the tool with the type a client would send. Apart from the
        // row that checks the order, a row's other arguments are valid, so the expected message
        // can come from one cause.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("error");
        // One text serves for a PID that is missing, zero, negative or not a number, so a client
        // can't tell these apart by the message.
        const QString pidText = QStringLiteral("参数 pid 缺失或非法 — 必须是正整数");
        const QString systemText = QStringLiteral("拒绝结束系统关键进程 (System Idle Process / System)");
        QTest::newRow("pid missing") << "kill_process" << QByteArray("{}") << pidText;
        QTest::newRow("pid 0") << "kill_process" << QByteArray(R"({"pid":0})") << pidText;
        QTest::newRow("pid negative") << "kill_process" << QByteArray(R"({"pid":-7})") << pidText;
        QTest::newRow("pid not a number") << "kill_process" << QByteArray(R"({"pid":"seven"})") << pidText;
        QTest::newRow("pid 4") << "kill_process" << QByteArray(R"({"pid":4})") << systemText;
        // 4294967300 is 2^32 + 4. Cut to 32 bits it would be PID 4, and the row expects the
        // refusal for system processes and not a search for some other PID. It also comes as a
        // string, the other form in which a PID is accepted.
        QTest::newRow("pid 4 in the low bits") << "kill_process" << QByteArray(R"({"pid":"4294967300"})") << systemText;
        QTest::newRow("port missing") << "kill_by_port" << QByteArray("{}")
                                      << "参数 port 缺失或非法 — 必须是 1-65535 的整数";
        // One past the highest port. Cut to 16 bits, 65536 would become 0, so the range has to be
        // checked on the full number.
        QTest::newRow("port too large") << "kill_by_port" << QByteArray(R"({"port":65536})")
                                        << "参数 port 缺失或非法 — 必须是 1-65535 的整数";
        // The name is trimmed before the check, so two blanks count as empty.
        QTest::newRow("startup name empty")
            << "set_startup_item_enabled" << QByteArray(R"({"name":"  ","enabled":true,"source":"hkcu"})")
            << "参数 name 不能为空";
        // Text isn't taken for a boolean, although a PID or port may come as a string of digits.
        // Read loosely, "false" as a non-empty string could turn into true and switch the entry
        // the wrong way.
        QTest::newRow("enabled as text") << "set_startup_item_enabled"
                                         << QByteArray(R"({"name":"SampleTray","enabled":"false","source":"hkcu"})")
                                         << "参数 enabled 必须是布尔值";
        QTest::newRow("source missing") << "set_startup_item_enabled"
                                        << QByteArray(R"({"name":"SampleTray","enabled":false})")
                                        << "参数 source 必须是 \"hklm\" 或 \"hkcu\"";
        // In the raw string the two backslashes stay as they are, and the JSON parser makes one of
        // them. The message quotes the value without its outer blanks but in its own case, so the
        // client sees what it sent.
        QTest::newRow("source as a registry path")
            << "set_startup_item_enabled"
            << QByteArray(R"({"name":"SampleTray","enabled":false,"source":" HKCU\\Software "})")
            << "参数 source 非法 (\"HKCU\\Software\"),必须是 \"hklm\" 或 \"hkcu\"";
        // Startup names are matched with their case, unlike service names. The source is more
        // lenient: HKCU_Run is accepted and appears in the message in its short form, hkcu.
        QTest::newRow("startup name in other case")
            << "set_startup_item_enabled" << QByteArray(R"({"name":"sampletray","enabled":false,"source":"HKCU_Run"})")
            << "找不到启动项 source=hkcu name=sampletray";
        // 系统 is accepted as a name for hklm. SampleTray exists under the user's key, and the tool
        // must not fall back to it there.
        QTest::newRow("startup entry of the other hive")
            << "set_startup_item_enabled" << QByteArray(R"({"name":"SampleTray","enabled":false,"source":"系统"})")
            << "找不到启动项 source=hklm name=SampleTray";
        QTest::newRow("path empty") << "unlock_file" << QByteArray(R"({"path":""})") << "参数 path 不能为空";
#ifdef Q_OS_WIN
        // The %2 in the name checks that the message is built without filling in placeholders
        // found inside the path. U+2068 and U+2069 are the Unicode isolate marks around the name,
        // which keep right-to-left characters in it from reordering the text beside it. The blank
        // before the closing mark shows that the end of the name isn't trimmed.
        QTest::newRow("path missing") << "unlock_file" << QByteArray(R"({"path":"C:\\no\\such\\file%2 "})")
                                      << "路径不存在: “\u2068C:\\no\\such\\file%2 \u2069”";
#else
        QTest::newRow("path missing") << "unlock_file" << QByteArray(R"({"path":"/no/such/file%2 "})")
                                      << "路径不存在: “\u2068/no/such/file%2 \u2069”";
#endif
        // Every character of the name counts: a blank in front is not dropped either.
        QTest::newRow("path with a leading blank")
            << "unlock_file" << QByteArray(R"({"path":" C:\\x\\a.txt"})")
            << "参数 path (“\u2068 C:\\x\\a.txt\u2069”) 不是完整路径: 请写出从盘符开始的路径, 例如 C:\\文件夹\\文件名";
        // Never resolved against the server's working folder or current drive.
        QTest::newRow("path relative")
            << "unlock_file" << QByteArray(R"({"path":"notes\\a.txt"})")
            << "参数 path (“\u2068notes\\a.txt\u2069”) 不是完整路径: 请写出从盘符开始的路径, 例如 "
               "C:\\文件夹\\文件名";
        // This path starts at a root but names no drive, so it gets its own explanation and not
        // the one for relative paths. The dot at the end has to survive in the quoted name.
        QTest::newRow("path rooted at the current drive") << "unlock_file" << QByteArray(R"({"path":"\\x\\a."})")
                                                          << "参数 path (“\u2068\\x\\a.\u2069”) 不是完整路径: 以 \\ "
                                                             "开头的路径取决于当前所在的驱动器, 请写出盘符, 例如 "
                                                             "C:\\文件夹";
        QTest::newRow("service name missing") << "start_service" << QByteArray("{}") << "参数 name 不能为空";
        // The lookup comes before the consent request, so nobody is asked about a service that
        // doesn't exist.
        QTest::newRow("service unknown") << "stop_service" << QByteArray(R"({"name":"NoSuchSvc"})")
                                         << "找不到服务: NoSuchSvc";
        // Both arguments are wrong here, and the expected text is about the name. This pins the
        // order of the checks.
        QTest::newRow("name checked before start type")
            << "set_service_start_type" << QByteArray(R"({"start_type":"boot"})") << "参数 name 不能为空";
        QTest::newRow("start type unknown")
            << "set_service_start_type" << QByteArray(R"({"name":"SampleSvc","start_type":" Boot "})")
            << "参数 start_type 非法 (\"Boot\"),必须是 auto/auto_delayed/manual/disabled";
        // A missing start_type is handled like an empty one, which is why the message quotes an
        // empty string.
        QTest::newRow("start type empty") << "set_service_start_type" << QByteArray(R"({"name":"SampleSvc"})")
                                          << "参数 start_type 非法 (\"\"),必须是 auto/auto_delayed/manual/disabled";
    }
    // The server is in its granting mode, so a tool that asked too early would get its permission
    // and go on. The empty request log is what proves that the refusal came before any question.
    void refusedBeforeAsking()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, error);
        krtest::ConsentTestServer &server = consentServer();
        const Outcome outcome = call(tool, parse(arguments));
        QVERIFY(outcome.thrown);
        QCOMPARE(outcome.error, error);
        QVERIFY(server.requestLines().isEmpty());
    }

    void refusesToKillItselfOrAnAbsentProcess()
    {
        krtest::ConsentTestServer &server = consentServer();
        // With a server that grants, a missing check for the own PID would end this test program
        // itself.
        const qint64 own = QCoreApplication::applicationPid();
        QCOMPARE(call(QStringLiteral("kill_process"), {{QStringLiteral("pid"), own}}).error,
                 QStringLiteral("拒绝结束 KelvoRanth 自身进程"));

        auto child = startHelper({QStringLiteral("exit"), QStringLiteral("0")});
        QVERIFY(child);
        // Read while the QProcess still counts as running, because processId() answers 0 once the
        // end was noticed. The case would then test the PID 0 refusal and not an absent process.
        const qint64 gone = child->processId();
        QVERIFY(ended(*child));
        QCOMPARE(call(QStringLiteral("kill_process"), {{QStringLiteral("pid"), gone}}).error,
                 QStringLiteral("找不到 PID %1 对应的进程 — 可能已退出").arg(gone));

        // A port held only by this process has nobody the tool may end.
        QTcpServer own_listener;
        // Port 0 lets the system pick a free port, so the case doesn't collide with other
        // programs. The number is then passed as text, which shows that kill_by_port takes digits
        // in a string as well.
        QVERIFY(own_listener.listen(QHostAddress::LocalHost, 0));
        const int port = own_listener.serverPort();
        QCOMPARE(call(QStringLiteral("kill_by_port"), {{QStringLiteral("port"), QString::number(port)}}).error,
                 QStringLiteral("端口 %1 未发现可结束的占用进程").arg(port));
        QVERIFY(server.requestLines().isEmpty());
    }

    // The one consent road every tool takes, walked with kill_process: only a granting
    // answer of the desktop program ends the process.
    void killProcessOnlyWhenGranted_data()
    {
        // An empty error column means that the kill is expected to happen. With trusted set to
        // false, the answer comes from a program that isn't the accepted desktop program.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("error");
        QTest::newRow("granted") << "grant" << true << "";
        // The same grant, but delivered in parts, so the tool has to collect the whole answer
        // before it decides.
        QTest::newRow("granted in pieces") << "split" << true << "";
        QTest::newRow("refused with message") << "refuse 用户拒绝了此操作" << true << "用户拒绝了此操作";
        QTest::newRow("refused without message") << "refuse-bare" << true << "用户未授权此操作";
        // An answer that can't be read counts as a refusal without a message. Silence and a closed
        // connection, in the next two rows, share the timeout text instead.
        QTest::newRow("no JSON answer") << "garbage" << true << "用户未授权此操作";
        QTest::newRow("never answers") << "silent" << true << "用户授权超时 — 已默认拒绝。";
        QTest::newRow("closes without reply") << "close" << true << "用户授权超时 — 已默认拒绝。";
        // To the client, a server that isn't accepted looks the same as no server at all: both
        // rows expect the message that the desktop program isn't running.
        QTest::newRow("granted by a stranger") << "grant" << false << consent::notRunningMessage();
        QTest::newRow("nobody serving") << "" << true << consent::notRunningMessage();
    }
    void killProcessOnlyWhenGranted()
    {
        QFETCH(QString, mode);
        QFETCH(bool, trusted);
        QFETCH(QString, error);
        // The row without a mode starts no server, so m_consent stays null and the check at the
        // end has to test for that. For the untrusted row, this test's own executable is set as
        // the desktop program, and the running server no longer matches it.
        if (!mode.isEmpty()) {
            consentServer(mode);
            if (!trusted)
                consent::testing::setDesktopProgram(QCoreApplication::applicationFilePath());
        }
        // Keeps the row that gets no answer short. The answering rows must reply within the same
        // half second.
        consent::testing::setReplyWaitMs(500);
        auto victim = startHelper({QStringLiteral("sleep"), QStringLiteral("30000")});
        QVERIFY(victim);
        const qint64 pid = victim->processId();
        // Taken before the call, as the name can't be looked up once the process has ended. It is
        // compared with process_name in the reply.
        const QString name = listedName(static_cast<quint32>(pid));
        QVERIFY(!name.isEmpty());

        // The PID may come as a string of digits.
        const Outcome outcome = call(QStringLiteral("kill_process"), {{QStringLiteral("pid"), QString::number(pid)},
                                                                      {QStringLiteral("reason"), "卡死"}});
        if (error.isEmpty()) {
            QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
            // The whole object is compared, so an additional or missing key fails the case too.
            // The wait below then checks the kill on the child itself and doesn't rely on the
            // reply.
            QCOMPARE(outcome.result,
                     (QJsonObject{{QStringLiteral("killed"), true},
                                  {QStringLiteral("message"), QStringLiteral("已强制结束进程 PID %1").arg(pid)},
                                  {QStringLiteral("pid"), pid},
                                  {QStringLiteral("process_name"), name}}));
            QVERIFY(victim->waitForFinished(30000));
        } else {
            QVERIFY(outcome.thrown);
            QCOMPARE(outcome.error, error);
            // An error text alone doesn't prove that nothing was done. The victim has to be alive
            // before the case ends it itself.
            QVERIFY(stillRuns(*victim));
            victim->kill();
            victim->waitForFinished(30000);
        }
        // A server that isn't accepted must not even receive the request, since its text tells
        // what runs on this machine. For the row without a server there is no log to look at.
        if (m_consent && !trusted)
            QVERIFY(m_consent->requestLines().isEmpty());
        consent::testing::setReplyWaitMs(0);
    }

    // As an AI client meets it before the desktop program serves consent: every write is
    // refused with the text that says so, and the process lives on.
    void throughTheDispatcherWithoutDesktopProgram()
    {
        // This case goes through the tool registration and the JSON-RPC request, which call()
        // leaves out. It starts no consent server, and cleanup() has removed that of the case
        // before.
        McpServer server;
        registerKelvoRanthTools(server);
        auto victim = startHelper({QStringLiteral("sleep"), QStringLiteral("30000")});
        QVERIFY(victim);
        const QJsonObject request{
            {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), 7},
            {QStringLiteral("method"), QStringLiteral("tools/call")},
            {QStringLiteral("params"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("kill_process")},
                         {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("pid"), victim->processId()}}}}},
        };
        const QJsonObject result = server.handleRequest(request, {}).value(QStringLiteral("result")).toObject();
        // A failed tool is reported inside a normal result with isError set, and not as a JSON-RPC
        // error. The text is the tool's own message behind a prefix with the tool's name, so the
        // client can read the reason.
        QCOMPARE(result.value(QStringLiteral("isError")), QJsonValue(true));
        QCOMPARE(result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")),
                 QJsonValue(QStringLiteral("Tool 'kill_process' failed: ") + consent::notRunningMessage()));
        QVERIFY(stillRuns(*victim));
        victim->kill();
        victim->waitForFinished(30000);
    }

    void killProcessAsksWithWhatItWillEnd()
    {
        // Refusing keeps the process alive, and the request is recorded all the same. The refusal
        // text also comes back as the tool's error, which shows that the user's words reach the
        // client.
        krtest::ConsentTestServer &server = consentServer(QStringLiteral("refuse 不行"));
        auto victim = startHelper({QStringLiteral("sleep"), QStringLiteral("30000")});
        QVERIFY(victim);
        const auto pid = static_cast<quint32>(victim->processId());
        // A listing of our own, made before the call, supplies the expected name and path. The
        // memory figure can differ between two listings, so the detail is checked at its start and
        // its end and the number in between is left out.
        ProcessSnapshot listed;
        for (const ProcessSnapshot &process : Singleton<ProcessService>::instance().listAllProcesses())
            if (process.pid == pid)
                listed = process;
        QCOMPARE(call(QStringLiteral("kill_process"), {{QStringLiteral("pid"), static_cast<qint64>(pid)},
                                                       {QStringLiteral("reason"), QStringLiteral("占用 %1 端口")}})
                     .error,
                 QStringLiteral("不行"));
        const QList<consent::Request> requests = server.requests();
        // One call must lead to one question, even when it is refused.
        QCOMPARE(requests.size(), 1);
        const consent::Request &request = requests.first();
        QCOMPARE(request.action, QStringLiteral("kill_process"));
        QCOMPARE(request.title, QStringLiteral("结束进程"));
        QCOMPARE(request.summary, QStringLiteral("AI 请求强制结束进程「%1」(PID %2)").arg(listed.name).arg(pid));
        QVERIFY2(request.detail.startsWith(QStringLiteral("可执行路径: %1\n内存占用: ").arg(listed.exePath)),
                 qPrintable(request.detail));
        QVERIFY(request.detail.endsWith(QStringLiteral(" MB")));
        // The reason comes from the client and may hold anything. Its %1 must arrive unchanged and
        // must not be filled with a value meant for the summary.
        QCOMPARE(request.reason, QStringLiteral("占用 %1 端口"));
        victim->kill();
        victim->waitForFinished(30000);
    }

    // The user allowed ending the process that was shown; once it is gone, nothing is ended.
    void killProcessEndsOnlyTheProcessShown()
    {
        QByteArray line;
        // The starter prints the PID of a process it leaves running and then ends. That process
        // isn't a child of this test, so no QProcess here watches it or keeps a handle to it.
        auto starter = startHelper({QStringLiteral("orphan"), QStringLiteral("1500")}, &line);
        QVERIFY(starter);
        const qint64 pid = line.toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(ended(*starter));
        // The answer is a grant, but it is held back until the PID has gone. The process is thus
        // there when the tool looks it up and absent when permission arrives.
        consentServer(QStringLiteral("grant-when-gone %1").arg(pid));
        const Outcome outcome = call(QStringLiteral("kill_process"), {{QStringLiteral("pid"), pid}});
        QVERIFY(outcome.thrown);
        QCOMPARE(outcome.error,
                 QStringLiteral("PID %1 已不是查询时显示的进程 (进程已退出或 PID 已被重用),未结束任何进程").arg(pid));
        // The logged request shows that the tool had found the process and asked. The error
        // therefore comes from the second look after the consent and not from the early check for
        // an absent PID.
        QCOMPARE(m_consent->requestLines().size(), 1);
    }

    void killByPortEndsEachHolderOnce()
    {
        if (krtest::runningUnderWine())
            QSKIP("Wine's owner-PID tables report PID 0 for every endpoint");
        krtest::ConsentTestServer &server = consentServer();
        QByteArray line;
        auto holder = startHelper({QStringLiteral("listen-tcp")}, &line);
        QVERIFY(holder);
        // The helper prints the port it listens on, so this line also means that the port is
        // already open.
        const int port = line.toInt();
        QVERIFY(port > 0);
        const qint64 pid = holder->processId();

        // The same holder serves for the refusal and the grant. The refused call must leave it
        // running, or the second call would find nobody on the port.
        server.setMode(QStringLiteral("refuse-bare"));
        QCOMPARE(call(QStringLiteral("kill_by_port"), {{QStringLiteral("port"), port}}).error,
                 QStringLiteral("用户未授权此操作"));
        QVERIFY(stillRuns(*holder));

        server.setMode(QStringLiteral("grant"));
        const Outcome outcome = call(QStringLiteral("kill_by_port"), {{QStringLiteral("port"), port}});
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        const QJsonArray killed{
            QJsonObject{{QStringLiteral("message"), QStringLiteral("已强制结束进程 PID %1").arg(pid)},
                        {QStringLiteral("pid"), pid}}};
        // failed and failed_count are part of the reply even when nothing failed. A holder that
        // was counted twice would show up as a second element or as a killed_count of 2.
        QCOMPARE(outcome.result, (QJsonObject{{QStringLiteral("failed"), QJsonArray()},
                                              {QStringLiteral("failed_count"), 0},
                                              {QStringLiteral("killed"), killed},
                                              {QStringLiteral("killed_count"), 1},
                                              {QStringLiteral("port"), port}}));
        QVERIFY(holder->waitForFinished(30000));

        const QList<consent::Request> requests = server.requests();
        // setMode() keeps the log, so the refused and the granted call are both in it, and last()
        // is the granted one.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.last().action, QStringLiteral("kill_by_port"));
        QCOMPARE(requests.last().title, QStringLiteral("按端口结束进程"));
        QCOMPARE(requests.last().summary, QStringLiteral("AI 请求结束占用端口 %1 的 1 个进程").arg(port));
        QVERIFY2(requests.last().detail.endsWith(QStringLiteral(" (PID %1)").arg(pid)),
                 qPrintable(requests.last().detail));
        // The detail has one line for each process, so the missing line break proves that the
        // holder is listed once.
        QVERIFY(!requests.last().detail.contains(QLatin1Char('\n')));
    }

    void startupEntrySwitchedOnlyWhenGranted()
    {
        KR_REQUIRE_STANDIN();
        krtest::ConsentTestServer &server = consentServer(QStringLiteral("refuse 用户拒绝了此操作"));
        // The source has blanks around it, and the reply is expected to give it as plain hkcu.
        const Args disable{{QStringLiteral("source"), QStringLiteral(" hkcu ")},
                           {QStringLiteral("name"), QStringLiteral("SampleTray")},
                           {QStringLiteral("enabled"), false},
                           {QStringLiteral("reason"), QStringLiteral("开机慢")}};

        // Already in the requested state: nothing asked.
        Args enable = disable;
        // insert() replaces the value under an existing key, so this copy differs from disable in
        // that one argument.
        enable.insert(QStringLiteral("enabled"), true);
        QCOMPARE(call(QStringLiteral("set_startup_item_enabled"), enable).result,
                 (QJsonObject{{QStringLiteral("changed"), false},
                              {QStringLiteral("enabled"), true},
                              {QStringLiteral("name"), QStringLiteral("SampleTray")},
                              {QStringLiteral("note"), QStringLiteral("启动项已是目标状态,无需修改")},
                              {QStringLiteral("source"), QStringLiteral("hkcu")}}));
        QVERIFY(server.requestLines().isEmpty());

        QCOMPARE(call(QStringLiteral("set_startup_item_enabled"), disable).error, QStringLiteral("用户拒绝了此操作"));
        // Read back through the startup service, since the refusal text doesn't show whether the
        // entry was left alone.
        QVERIFY(startupEnabled(StartupSource::CurrentUser, QStringLiteral("SampleTray")));

        server.setMode(QStringLiteral("grant"));
        const Outcome outcome = call(QStringLiteral("set_startup_item_enabled"), disable);
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        QCOMPARE(outcome.result.value(QStringLiteral("changed")), QJsonValue(true));
        QCOMPARE(outcome.result.value(QStringLiteral("enabled")), QJsonValue(false));
        QCOMPARE(outcome.result.value(QStringLiteral("source")), QJsonValue(QStringLiteral("hkcu")));
        QVERIFY(!outcome.result.value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(!startupEnabled(StartupSource::CurrentUser, QStringLiteral("SampleTray")));

        const consent::Request request = server.requests().last();
        QCOMPARE(request.action, QStringLiteral("set_startup_item_enabled"));
        QCOMPARE(request.title, QStringLiteral("禁用启动项"));
        QCOMPARE(request.summary, QStringLiteral("AI 请求禁用启动项「SampleTray」(用户)"));
        // The command appears as it would be run, with its quotes and its argument, so the user
        // can judge what is being switched off. The second line names the key that holds the
        // entry.
        QCOMPARE(request.detail, QStringLiteral("命令: \"C:\\Program Files\\Sample\\tray.exe\" --quiet\n"
                                                "注册表: HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
        QCOMPARE(request.reason, QStringLiteral("开机慢"));

        // Machine entries are named by "hklm_run" as well as "hklm"; without elevation their
        // write fails after the consent with the startup service's own text.
        const Args machineArgs{{QStringLiteral("source"), QStringLiteral("HKLM_run")},
                               {QStringLiteral("name"), QStringLiteral("SampleAgent")},
                               {QStringLiteral("enabled"), false}};
        if (krtest::standin::available()) {
            krtest::standin::setElevated(false);
            // The direct call is expected to fail in the same way as the tool's, so its message
            // serves as the expected text and the wording needs no copy here. As it fails, the
            // entry is still enabled for the checks that follow.
            const SetEnabledResult denied = Singleton<StartupService>::instance().setEnabled(
                StartupSource::LocalMachine, QStringLiteral("SampleAgent"), false);
            QVERIFY(!denied.ok);
            QCOMPARE(call(QStringLiteral("set_startup_item_enabled"), machineArgs).error, denied.message);
            QVERIFY(startupEnabled(StartupSource::LocalMachine, QStringLiteral("SampleAgent")));
            // Restored before the granted attempt below, which needs the right to write machine
            // entries.
            krtest::standin::setElevated(true);
        }
        const Outcome machine = call(QStringLiteral("set_startup_item_enabled"), machineArgs);
        QVERIFY2(!machine.thrown, qPrintable(machine.error));
        QCOMPARE(server.requests().last().summary, QStringLiteral("AI 请求禁用启动项「SampleAgent」(系统)"));
        QVERIFY(!startupEnabled(StartupSource::LocalMachine, QStringLiteral("SampleAgent")));

        // A 32-bit program's entry of the same name is an entry of its own, switched in its own
        // state key.
        QVERIFY(startupEnabled(StartupSource::LocalMachine32, QStringLiteral("SampleAgent")));
        const Outcome legacy =
            call(QStringLiteral("set_startup_item_enabled"), {{QStringLiteral("source"), QStringLiteral("hklm32")},
                                                              {QStringLiteral("name"), QStringLiteral("SampleAgent")},
                                                              {QStringLiteral("enabled"), false}});
        QVERIFY2(!legacy.thrown, qPrintable(legacy.error));
        QCOMPARE(legacy.result.value(QStringLiteral("source")), QJsonValue(QStringLiteral("hklm32")));
        QCOMPARE(server.requests().last().summary, QStringLiteral("AI 请求禁用启动项「SampleAgent」(系统 32)"));
        // The command is agent32.exe and not agent.exe, so the request describes the entry that
        // will be changed and not its namesake.
        QCOMPARE(server.requests().last().detail,
                 QStringLiteral("命令: C:\\Sample\\agent32.exe\n"
                                "注册表: HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"));
        QVERIFY(!startupEnabled(StartupSource::LocalMachine32, QStringLiteral("SampleAgent")));
    }

    void unlockFile()
    {
        krtest::ConsentTestServer &server = consentServer(QStringLiteral("refuse-bare"));
        QTemporaryDir dir;
        // As in the refusal rows, the %2 must come through the messages and the summary as plain
        // characters.
        const QString path = dir.filePath(QStringLiteral("held %2.txt"));
        // The QFile is a temporary object that closes the file again at the end of this statement.
        // What remains is an empty file that nobody holds, as the first call needs it.
        QFile(path).open(QIODevice::WriteOnly);
        const QString native = QDir::toNativeSeparators(path);

        // Held by nobody: success without asking.
        QCOMPARE(call(QStringLiteral("unlock_file"), {{QStringLiteral("path"), path}}).result,
                 (QJsonObject{{QStringLiteral("note"), QStringLiteral("该文件当前未被任何进程占用,无需解锁")},
                              {QStringLiteral("path"), native},
                              {QStringLiteral("unlocked"), true}}));
        QVERIFY(server.requestLines().isEmpty());
        // The name with a blank at its end is another file, not there: never the one beside it.
        QCOMPARE(call(QStringLiteral("unlock_file"), {{QStringLiteral("path"), path + QLatin1Char(' ')}}).error,
                 QStringLiteral("路径不存在: “\u2068%1 \u2069”").arg(native));
        QVERIFY(server.requestLines().isEmpty());

        // The checks above need no holder and run under Wine as well, so the skip stands here and
        // not at the top.
        if (krtest::runningUnderWine())
            QSKIP("Wine's Restart Manager lists no process as the holder of a file");
        QByteArray ready;
        // The text in ready isn't used. Passing it makes startHelper() wait for the helper's first
        // line, so the call below doesn't come before the file is held.
        auto holder = startHelper({QStringLiteral("hold-file"), path}, &ready);
        QVERIFY(holder);
        const qint64 pid = holder->processId();
        QCOMPARE(call(QStringLiteral("unlock_file"), {{QStringLiteral("path"), path}}).error,
                 QStringLiteral("用户未授权此操作"));
        QVERIFY(stillRuns(*holder));
        const consent::Request request = server.requests().last();
        QCOMPARE(request.action, QStringLiteral("unlock_file"));
        QCOMPARE(request.title, QStringLiteral("解锁文件"));
        QCOMPARE(request.summary, QStringLiteral("AI 请求解锁文件「held %2.txt」"));
        QVERIFY2(request.detail.startsWith(
                     QStringLiteral("路径: “\u2068%1\u2069”\n将关闭以下 1 个占用进程的句柄:\n  - ").arg(native)),
                 qPrintable(request.detail));
        // The list names a process with its PID in brackets, or by the PID alone, so both endings
        // are accepted.
        QVERIFY2(request.detail.endsWith(QStringLiteral("(PID %1)").arg(pid)) ||
                     request.detail.endsWith(QStringLiteral("PID %1").arg(pid)),
                 qPrintable(request.detail));

        server.setMode(QStringLiteral("grant"));
        const Outcome outcome = call(QStringLiteral("unlock_file"), {{QStringLiteral("path"), path}});
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        QCOMPARE(outcome.result.value(QStringLiteral("message")),
                 QJsonValue(QStringLiteral("已关闭占用文件的进程句柄")));
        QCOMPARE(outcome.result.value(QStringLiteral("unlocked")), QJsonValue(true));
        const QJsonArray closed = outcome.result.value(QStringLiteral("closed_processes")).toArray();
        QCOMPARE(closed.size(), 1);
        // A PID is an unsigned 32-bit number, while toInt() covers the signed range. toInteger()
        // reads the full value for comparison with the 64-bit pid.
        QCOMPARE(closed.first().toObject().value(QStringLiteral("pid")).toInteger(), pid);
        // The release is checked on the holder too: it has to end, and not just be named in the
        // reply.
        QVERIFY(holder->waitForFinished(30000));
    }

    // A held name that no name the system takes reaches ("a.", "b "; no short name) is never
    // called free: the reply says its holders could not be asked about, and nothing is closed. In a
    // folder with a mix, the holders found are closed after consent and the reply still says so.
    void unlockFileNeverCallsAnUnaskedNameFree_data()
    {
        QTest::addColumn<QString>("held");  // the held file of the folder, of those below
        QTest::addColumn<QString>("asked"); // below the folder, or the folder itself
        // An empty value asks about the whole folder, which also makes the test start a second
        // holder.
        QTest::addColumn<int>("unasked");
        QTest::newRow("a held a. beside a free a") << QStringLiteral("a.") << QStringLiteral("a.") << 1;
        QTest::newRow("a held b  beside a free b") << QStringLiteral("b ") << QStringLiteral("b ") << 1;
        // The folder holds five files, and two of them, "a." and "b ", can't be asked about, hence
        // the 2. c.txt can be asked about, so its holder is found and closed.
        QTest::newRow("a folder holding a mix") << QStringLiteral("c.txt") << QString() << 2;
    }
    void unlockFileNeverCallsAnUnaskedNameFree()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, held);
        QFETCH(QString, asked);
        QFETCH(int, unasked);
        krtest::ConsentTestServer &server = consentServer();
        server.clearRequests();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("f"));
        // Windows drops dots and blanks at the end of a plain path, so "a." would lead to "a".
        // With the free twin beside it, a tool that asked under the shortened name would get the
        // answer for the wrong file and call the held one free.
        QVERIFY(krtest::makeFolderOfEmptyFiles(folder, {QStringLiteral("a."), QStringLiteral("a"), QStringLiteral("b "),
                                                        QStringLiteral("b"), QStringLiteral("c.txt")}));
        QByteArray ready;
        // The entry no plain name reaches is held in every row.
        auto unaskable = startHelper(
            {QStringLiteral("hold-file"), folder + QLatin1Char('/') + (asked.isEmpty() ? QStringLiteral("a.") : held)},
            &ready);
        QVERIFY(unaskable);
        // Stays null in the rows for a single file. The checks at the end use it to tell the two
        // kinds of row apart.
        std::unique_ptr<QProcess> askable;
        if (asked.isEmpty()) {
            askable = startHelper({QStringLiteral("hold-file"), folder + QLatin1Char('/') + held}, &ready);
            QVERIFY(askable);
        }
        const QString native = QDir::toNativeSeparators(asked.isEmpty() ? folder : folder + QLatin1Char('/') + asked);

        // The server grants, so a holder that was found would really be closed. In the rows for a
        // single file, the survival of the holder is therefore not owed to a refusal.
        const Outcome outcome = call(QStringLiteral("unlock_file"), {{QStringLiteral("path"), native}});
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        const QString note = outcome.result.value(QStringLiteral("note")).toString();
        QVERIFY2(note.startsWith(QStringLiteral("无法查询 %1 个文件的占用进程").arg(unasked)), qPrintable(note));
        QVERIFY2(!note.contains(QStringLiteral("未被任何进程占用")), qPrintable(note));
        // False in the folder row too, although the holder of c.txt was closed: two files remain
        // whose holders are unknown, so the folder can't be reported as unlocked.
        QCOMPARE(outcome.result.value(QStringLiteral("unlocked")), QJsonValue(false));
        QCOMPARE(outcome.result.value(QStringLiteral("path")), QJsonValue(native));
        if (askable) {
            // The user was told of the files that could not be asked, and the holder found closed.
            QCOMPARE(server.requests().size(), 1);
            QVERIFY2(server.requests().last().detail.contains(QStringLiteral("无法查询 2 个文件的占用进程")),
                     qPrintable(server.requests().last().detail));
            const QJsonArray closed = outcome.result.value(QStringLiteral("closed_processes")).toArray();
            QCOMPARE(closed.size(), 1);
            QCOMPARE(closed.first().toObject().value(QStringLiteral("pid")).toInteger(), askable->processId());
            QVERIFY(ended(*askable));
        } else {
            // Nothing could be closed, so there was nothing to ask the user about.
            QVERIFY(server.requestLines().isEmpty());
            QVERIFY(note.endsWith(QStringLiteral(",未关闭任何句柄")));
        }
        // The holder of the name that can't be asked about must survive in every row, including
        // the one in which consent was given for the folder.
        QVERIFY(stillRuns(*unaskable));
        unaskable->kill();
        unaskable->waitForFinished(30000);
    }

    // Holders that change while the user decides: the new set was never shown, so nothing
    // is closed; holders that all went away leave nothing to do.
    void unlockFileProbesAgainAfterConsent()
    {
        if (krtest::runningUnderWine())
            QSKIP("Wine's Restart Manager lists no process as the holder of a file");
        krtest::ConsentTestServer &server = consentServer();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.txt"));
        QByteArray ready;
        auto staying = startHelper({QStringLiteral("hold-file"), path}, &ready);
        // Leaves once the consent request was made, after the probe that showed it, and the
        // answer waits until it is gone.
        auto leaving = startHelper({QStringLiteral("hold-file-until"), path, server.requestsFile()}, &ready);
        QVERIFY(staying && leaving);
        // The mode needs the PID, so it is set after the helper has started. The request shows
        // both holders, and at the time of the grant one is left.
        server.setMode(QStringLiteral("grant-when-gone %1").arg(leaving->processId()));
        const Outcome changed = call(QStringLiteral("unlock_file"), {{QStringLiteral("path"), path}});
        QVERIFY(changed.thrown);
        QVERIFY2(changed.error.startsWith(QStringLiteral("授权期间占用该文件的进程已变化")), qPrintable(changed.error));
        // A set that merely became smaller counts as changed too. The remaining process was among
        // those shown to the user, and it still isn't touched.
        QVERIFY(stillRuns(*staying));

        // Moves the first helper out of the way so that the variable can take the second one.
        // Ending the staying process as well leaves the file without a holder before the next
        // round.
        auto brief = std::move(leaving);
        brief->waitForFinished(30000);
        staying->kill();
        staying->waitForFinished(30000);
        // Again the holder leaves once the request was made, and the answer waits until it is
        // gone: this time nobody holds the file afterwards.
        server.clearRequests();
        // Started after the log was cleared, because this helper watches that file. With the
        // request of the first round still in it, the helper could let go before the tool's first
        // probe, and no question would be asked.
        leaving = startHelper({QStringLiteral("hold-file-until"), path, server.requestsFile()}, &ready);
        QVERIFY(leaving);
        server.setMode(QStringLiteral("grant-when-gone %1").arg(leaving->processId()));
        const Outcome released = call(QStringLiteral("unlock_file"), {{QStringLiteral("path"), path}});
        QVERIFY2(!released.thrown, qPrintable(released.error));
        // The same note as for a file that was free from the start. Permission was given, but with
        // no holder left the call counts as a success without closing anything.
        QCOMPARE(released.result.value(QStringLiteral("note")),
                 QJsonValue(QStringLiteral("该文件当前未被任何进程占用,无需解锁")));
        QVERIFY(leaving->waitForFinished(30000));
    }

    void servicesNothingToChange_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("result");
        // The service is found although the case differs, and the reply repeats the name as it was
        // asked for and not as it is registered.
        QTest::newRow("stop a stopped service")
            << "stop_service" << QByteArray(R"({"name":"samplesvc"})")
            << QByteArray(R"({"changed":false,"name":"samplesvc","note":"服务已停止"})");
        // Demand is accepted as another word for manual. The value is trimmed and compared without
        // regard to case, and the reply gives it back as Demand.
        QTest::newRow("start type already manual")
            << "set_service_start_type" << QByteArray(R"({"name":"SampleSvc","start_type":" Demand "})")
            << QByteArray(R"({"changed":false,"name":"SampleSvc","note":"启动类型已是目标值","start_type":"Demand"})");
    }
    void servicesNothingToChange()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, result);
        // In granting mode an unneeded question would be allowed and the call would still succeed,
        // so the empty log has to be checked as well.
        krtest::ConsentTestServer &server = consentServer();
        const Outcome outcome = call(tool, parse(arguments));
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        QCOMPARE(outcome.result, parse(result));
        QVERIFY(server.requestLines().isEmpty());
    }

    void servicesChangedOnlyWhenGranted()
    {
        KR_REQUIRE_STANDIN();
#ifdef KR_HAVE_STANDIN
        krtest::ConsentTestServer &server = consentServer(QStringLiteral("refuse 用户拒绝了此操作"));
        // Blanks around the name and another case in one argument: the tool has to find SampleSvc
        // and report samplesvc.
        const Args start{{QStringLiteral("name"), QStringLiteral(" samplesvc ")}, { QStringLiteral("reason"), "调试" }};
        QCOMPARE(call(QStringLiteral("start_service"), start).error, QStringLiteral("用户拒绝了此操作"));
        QVERIFY(stateIs(QStringLiteral("SampleSvc"), SERVICE_STOPPED));
        consent::Request request = server.requests().last();
        QCOMPARE(request.title, QStringLiteral("启动服务"));
        // The display name comes first for the user, followed by the name in the form the client
        // used, without its blanks.
        QCOMPARE(request.summary, QStringLiteral("AI 请求启动服务「示例服务」(samplesvc)"));
        QCOMPARE(request.detail,
                 QStringLiteral("二进制路径: C:\\Sample\\svc.exe -k run\n当前状态: 已停止\n启动类型: 手动"));

        server.setMode(QStringLiteral("grant"));
        Outcome outcome = call(QStringLiteral("start_service"), start);
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        QCOMPARE(outcome.result.value(QStringLiteral("changed")), QJsonValue(true));
        QCOMPARE(outcome.result.value(QStringLiteral("name")), QJsonValue(QStringLiteral("samplesvc")));
        QVERIFY(stateIs(QStringLiteral("SampleSvc"), SERVICE_RUNNING));
        // The same arguments once more: the service now runs, so the tool answers with a note. The
        // table of unchanged services can't hold this case, because init() stops the service
        // before each row.
        QCOMPARE(call(QStringLiteral("start_service"), start).result.value(QStringLiteral("note")),
                 QJsonValue(QStringLiteral("服务已在运行")));

        // A hyphen is accepted where the error text lists auto_delayed with an underscore. The
        // reply keeps the client's spelling apart from the outer blanks.
        outcome = call(QStringLiteral("set_service_start_type"), {{QStringLiteral("name"), QStringLiteral("SampleSvc")},
                                                                  { QStringLiteral("start_type"),
                                                                    QStringLiteral(" Auto-Delayed ") }});
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        QCOMPARE(outcome.result.value(QStringLiteral("start_type")), QJsonValue(QStringLiteral("Auto-Delayed")));
        QCOMPARE(serviceNamed(QStringLiteral("SampleSvc")).startType, ServiceStartType::AutoDelayed);
        request = server.requests().last();
        QCOMPARE(request.title, QStringLiteral("设服务启动类型"));
        // The summary names the old and the new type, so the user sees what is given up. The old
        // one is 手动, from the start value 3 that init() imported.
        QCOMPARE(request.summary, QStringLiteral("AI 请求把服务「示例服务」启动类型从「手动」改为「自动(延迟)」"));
        QCOMPARE(request.detail,
                 QStringLiteral("服务名: SampleSvc\n二进制路径: C:\\Sample\\svc.exe -k run\n(下次启动生效)"));

        // Without elevation the SCM refuses, and its text is the tool's error.
        krstandin::setElevated(false);
        // This attempt fails and leaves the service running. Its message then serves as the
        // expected text for the tool, which has to pass it on unchanged.
        const ServiceOpResult direct =
            Singleton<ServiceManagerService>::instance().stopService(QStringLiteral("SampleSvc"));
        QVERIFY(!direct.ok);
        QCOMPARE(call(QStringLiteral("stop_service"),
                      {{ QStringLiteral("name"),
                         QStringLiteral("SampleSvc") }})
                     .error,
                 direct.message);
        QVERIFY(stateIs(QStringLiteral("SampleSvc"), SERVICE_RUNNING));
        // The request is in the log although the stop failed, so the user was asked first and the
        // SCM refused afterwards.
        request = server.requests().last();
        QCOMPARE(request.title, QStringLiteral("停止服务"));
        QCOMPARE(
            request.detail,
            QStringLiteral("二进制路径: C:\\Sample\\svc.exe -k run\n当前状态: 运行中\n依赖此服务的功能可能失效。"));

        // The service is still running after both refused attempts, so this last stop is a real
        // change and not the note for a stopped service.
        krstandin::setElevated(true);
        outcome = call(QStringLiteral("stop_service"), {{ QStringLiteral("name"), QStringLiteral("SampleSvc") }});
        QVERIFY2(!outcome.thrown, qPrintable(outcome.error));
        QVERIFY(stateIs(QStringLiteral("SampleSvc"), SERVICE_STOPPED));
#endif
    }
};

// Supplies main() with an application object, which the cases need for the own PID and the program
// path. The .moc file is included below because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(TestWriteTools)
#include "tst_writetools.moc"
