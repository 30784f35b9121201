// The tool box and the network tools: every text of both tables, the hosts file with its
// backup and its one-step replacement, DNS through the stand-in ipconfig and netsh (their
// exact command lines, exit codes, a missing and a hanging tool), and the Explorer restart
// (only the system's shell ended, started again unelevated; failures).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTest>

#include <windows.h>

#include "platform/systemfolders.h"
#include "services/systemtoolsservice.h"
#include "services/wintweakservice.h"
#include "standin.h"
#include "standinshell.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The line end of the hosts files the cases start from, as on Windows.
const QByteArray kEol = QByteArrayLiteral("\r\n");

// "# 中文注释" in the Chinese local code page (GBK), which is not UTF-8.
const QByteArray kGbkComment = QByteArrayLiteral("# \xd6\xd0\xce\xc4\xd7\xa2\xca\xcd");

const QString kIpconfig = QStringLiteral("C:\\Windows\\System32\\ipconfig.exe");
const QString kNetsh = QStringLiteral("C:\\Windows\\System32\\netsh.exe");
const QString kTaskkill = QStringLiteral("C:\\Windows\\System32\\taskkill.exe");
const QString kExplorer = QStringLiteral("C:\\Windows\\explorer.exe");

void answer(const QString &program, int exitCode, int delayMs = 0, const QString &mode = QString())
{
    standin::ProgramAnswer a;
    a.exitCode = exitCode;
    a.delayMs = delayMs;
    a.mode = mode;
    standin::setProgramAnswer(program, a);
}

struct ProgramCall {
    QString program;
    QStringList args;
    QString path;
    QString elevated;
};

QList<ProgramCall> programCalls()
{
    QList<ProgramCall> result;
    const QList<QJsonObject> calls = standin::calls(QStringLiteral("program"));
    for (const QJsonObject &call : calls) {
        result.append({call.value(QStringLiteral("program")).toString(),
                       call.value(QStringLiteral("args")).toVariant().toStringList(),
                       call.value(QStringLiteral("path")).toString(),
                       call.value(QStringLiteral("env"))
                           .toObject()
                           .value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED"))
                           .toString()});
    }
    return result;
}

QStringList netshSet(const QString &name, const QString &address)
{
    return {QStringLiteral("interface"),
            QStringLiteral("ipv4"),
            QStringLiteral("set"),
            QStringLiteral("dnsservers"),
            QStringLiteral("name=") + name,
            QStringLiteral("static"),
            address,
            QStringLiteral("primary")};
}

QStringList netshAdd(const QString &name, const QString &address)
{
    return {QStringLiteral("interface"),  QStringLiteral("ipv4"),         QStringLiteral("add"),
            QStringLiteral("dnsservers"), QStringLiteral("name=") + name, address,
            QStringLiteral("index=2")};
}

QStringList netshDhcp(const QString &name)
{
    return {QStringLiteral("interface"),  QStringLiteral("ipv4"),         QStringLiteral("set"),
            QStringLiteral("dnsservers"), QStringLiteral("name=") + name, QStringLiteral("source=dhcp")};
}

const QStringList kFlush{QStringLiteral("/flushdns")};

// What a save of an existing hosts file says. Wine's ipconfig fails every flush (it knows only
// /all), so there the save is said with the failed flush after it.
QString savedMessage()
{
    if (krtest::runningUnderWine())
        return QStringLiteral("已保存 hosts(原文件已备份为 hosts.bak),但刷新 DNS 失败(退出码 1)");
    return QStringLiteral("已保存 hosts 并刷新 DNS(原文件已备份为 hosts.bak)");
}

} // namespace

class TestSystemToolsService : public QObject
{
    Q_OBJECT

    SystemToolsService &tools() { return Singleton<SystemToolsService>::instance(); }
    QString hosts() { return tools().hostsFilePath(); }
    QString backup() { return hosts() + QStringLiteral(".bak"); }

private slots:
    void initTestCase()
    {
        // The hosts file and the DNS settings are the machine's own.
        KR_REQUIRE_THROWAWAY_MACHINE();
        QVERIFY(tools().isWindows());
    }

    void init()
    {
        QFile::remove(backup());
        QDir(backup()).removeRecursively();
        tools().setInterfaceLister(nullptr);
        tools().setCommandTimeoutMs(SystemToolsService::kDefaultCommandTimeoutMs);
        if (!standin::available())
            return;
        standin::clearFaults();
        for (const QString &program : {kIpconfig, kNetsh, kTaskkill, kExplorer})
            QVERIFY(!standin::installProgram(program).isEmpty());
        for (const char *name : {"ipconfig.exe", "netsh.exe", "taskkill.exe", "explorer.exe"})
            answer(QString::fromLatin1(name), 0);
        standin::clearCalls();
    }

    // --- the tool box --------------------------------------------------------------------

    void hostsPathComesFromTheWindowsFolder()
    {
        const QString expected =
            QDir::toNativeSeparators(platform::windowsFolder() + QStringLiteral("/System32/drivers/etc/hosts"));
        QVERIFY(!platform::windowsFolder().isEmpty());
        QCOMPARE(hosts(), expected);
        // A SystemRoot set by anyone for this process changes nothing.
        const QByteArray saved = qgetenv("SystemRoot");
        qputenv("SystemRoot", QDir::tempPath().toLocal8Bit());
        const QString withPlanted = hosts();
        qputenv("SystemRoot", saved);
        QCOMPARE(withPlanted, expected);
        if (standin::available())
            QCOMPARE(hosts(), standin::driveC() + QStringLiteral("/Windows/System32/drivers/etc/hosts"));
    }

    void keepAwake()
    {
        KR_REQUIRE_STANDIN();
        QSignalSpy changed(&tools(), &SystemToolsService::keepAwakeChanged);
        for (int round = 0; round < 2; ++round) {
            const ToolResult on = tools().setKeepAwake(true);
            QVERIFY(on.ok);
            QCOMPARE(on.message, QStringLiteral("已开启防睡眠:屏幕与系统将保持唤醒"));
        }
        QCOMPARE(changed.size(), 2);
        QVERIFY(tools().keepAwake());

        standin::failNext("SetThreadExecutionState", ERROR_INVALID_PARAMETER);
        const ToolResult failed = tools().setKeepAwake(false);
        QVERIFY(!failed.ok);
        QCOMPARE(failed.message, QStringLiteral("设置防睡眠失败"));
        QVERIFY(tools().keepAwake());
        QCOMPARE(changed.size(), 2);

        const ToolResult off = tools().setKeepAwake(false);
        QVERIFY(off.ok);
        QCOMPARE(off.message, QStringLiteral("已关闭防睡眠:恢复正常电源策略"));
        QVERIFY(!tools().keepAwake());
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.last().first().toBool(), false);
    }

    void restorePoint_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("ready") << QString() << true
                               << "系统还原点已就绪(若近期已存在还原点, Windows 会复用而非重复创建)";
        QTest::newRow("switched off") << "disabled" << false
                                      << "系统还原未启用 —— 请在「系统属性 → 系统保护」中为系统盘开启后再试";
    }

    void restorePoint()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, mode);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QJsonObject state;
        if (!mode.isEmpty())
            state.insert(QStringLiteral("mode"), mode);
        QVERIFY(standin::setRestorePointState(state));
        const ToolResult result = tools().createRestorePoint(QStringLiteral("KelvoRanth 修改前"));
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.message, message);
    }

    void recycleBin()
    {
        KR_REQUIRE_STANDIN();
        // Already empty counts as done.
        const ToolResult empty = tools().emptyRecycleBin();
        QVERIFY(empty.ok);
        QCOMPARE(empty.message, QStringLiteral("已清空回收站"));
        standin::failNext("SHEmptyRecycleBinW", ERROR_ACCESS_DENIED);
        const ToolResult failed = tools().emptyRecycleBin();
        QVERIFY(!failed.ok);
        QCOMPARE(failed.message, QStringLiteral("清空回收站失败"));
    }

    void topmostWithoutAForegroundWindow()
    {
        KR_REQUIRE_STANDIN();
        // No display here: there is no foreground window (the X11 tests cover the toggle).
        const ToolResult result = tools().toggleForegroundTopmost();
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("置顶失败:未找到前台窗口"));
    }

    void downloadMark()
    {
        KR_REQUIRE_STANDIN();
        const ToolResult empty = tools().removeMarkOfTheWeb(QString());
        QVERIFY(!empty.ok);
        QCOMPARE(empty.message, QStringLiteral("文件不存在"));
        const ToolResult missing = tools().removeMarkOfTheWeb(QDir::tempPath() + QStringLiteral("/absent.zip"));
        QCOMPARE(missing.message, QStringLiteral("文件不存在"));

        const QString file = QDir::tempPath() + QStringLiteral("/下载的 安装包.exe");
        QVERIFY(writeBytes(file, "MZ"));
        const ToolResult unmarked = tools().removeMarkOfTheWeb(file);
        QVERIFY(unmarked.ok);
        QCOMPARE(unmarked.message, QStringLiteral("已解除「下载的 安装包.exe」的阻止标记"));

        // A bidi override in the name is shown, not obeyed.
        const QString disguised = QDir::tempPath() + QStringLiteral("/invoice\u202Efdp.exe");
        QVERIFY(writeBytes(disguised, "MZ"));
        QCOMPARE(tools().removeMarkOfTheWeb(disguised).message,
                 QStringLiteral("已解除「invoice<U+202E>fdp.exe」的阻止标记"));
        QFile::remove(disguised);

        const QByteArray origin("https://example.test/setup.exe");
        if (!standin::markAsDownloaded(file, origin))
            QSKIP("this file system keeps no user attributes");
        QVERIFY(tools().removeMarkOfTheWeb(file).ok);
        QVERIFY(!standin::carriesDownloadMark(file));
        // A folder is handled like a file.
        QVERIFY(tools().removeMarkOfTheWeb(QDir::tempPath()).ok);
    }

    // The running shell is ended (not by taskkill, which ends every session's), and a new one
    // starts from the Windows folder without elevation when none came back.
    void explorerRestart()
    {
        KR_REQUIRE_STANDIN();
        krtest::StandinShell shell;
        QVERIFY(shell.start());
        standin::clearCalls();
        Singleton<WinTweakService>::instance().setShellReturnWaitMs(300);
        const ToolResult result = tools().restartExplorer();
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已重启资源管理器"));
        QTRY_VERIFY(!shell.running());
        // The launch is detached: wait for the new shell to announce itself.
        QTRY_COMPARE(programCalls().size(), 1);
        const ProgramCall call = programCalls().first();
        QCOMPARE(call.program, QStringLiteral("explorer.exe"));
        QCOMPARE(call.path, standin::hostPath(kExplorer));
        QCOMPARE(call.args, QStringList());
        QCOMPARE(call.elevated, QStringLiteral("0"));
    }

    // A shell that cannot be started again, and no shell at all to take the user's token from:
    // both fail, and the second ends and starts nothing.
    void explorerRestartFailures()
    {
        KR_REQUIRE_STANDIN();
        Singleton<WinTweakService>::instance().setShellReturnWaitMs(300);
        {
            krtest::StandinShell shell;
            QVERIFY(shell.start());
            QVERIFY(QFile::remove(standin::hostPath(kExplorer)));
            standin::clearCalls();
            const ToolResult result = tools().restartExplorer();
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("重启资源管理器失败"));
            QTRY_VERIFY(!shell.running());
            QCOMPARE(programCalls().size(), 0);
        }
        QVERIFY(!standin::installProgram(kExplorer).isEmpty());
        standin::clearCalls();
        const ToolResult result = tools().restartExplorer();
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("重启资源管理器失败"));
        QVERIFY(standin::calls(QStringLiteral("TerminateProcess")).isEmpty());
        QCOMPARE(programCalls().size(), 0);
    }

    // --- hosts ---------------------------------------------------------------------------

    void readHosts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("crlf") << QByteArray("127.0.0.1 localhost\r\n::1 localhost\r\n")
                              << "127.0.0.1 localhost\n::1 localhost\n";
        QTest::newRow("utf-8 comment") << QByteArray("# 本机\n127.0.0.1 a.test") << "# 本机\n127.0.0.1 a.test";
        QTest::newRow("gbk comment") << kGbkComment + "\r\n1.2.3.4 b.test\r\n"
                                     << QString::fromUtf8(kGbkComment) + QStringLiteral("\n1.2.3.4 b.test\n");
    }

    void readHosts()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QVERIFY(writeBytes(hosts(), bytes));
        QCOMPARE(tools().readHosts(), text);
    }

    void readMissingHosts()
    {
        KR_REQUIRE_STANDIN();
        QFile::remove(hosts());
        QCOMPARE(tools().readHosts(), QString());
    }

    void writeKeepsABackupEachTime()
    {
        const QByteArray original = "# original" + kEol + "127.0.0.1 localhost" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        QVERIFY(writeBytes(backup(), "an older backup"));

        const ToolResult first = tools().writeHosts(QStringLiteral("127.0.0.1 localhost\n0.0.0.0 ads.test\n"));
        QCOMPARE(first.message, savedMessage());
        QCOMPARE(readBytes(hosts()), "127.0.0.1 localhost" + kEol + "0.0.0.0 ads.test" + kEol);
        QCOMPARE(readBytes(backup()), original);

        const ToolResult second = tools().writeHosts(QStringLiteral("# 屏蔽列表\n0.0.0.0 ads.test"));
        QCOMPARE(second.message, savedMessage());
        QCOMPARE(readBytes(backup()), "127.0.0.1 localhost" + kEol + "0.0.0.0 ads.test" + kEol);
        QCOMPARE(readBytes(hosts()), QStringLiteral("# 屏蔽列表").toUtf8() + kEol + "0.0.0.0 ads.test");
        QCOMPARE(tools().readHosts(), QStringLiteral("# 屏蔽列表\n0.0.0.0 ads.test"));
        // Nothing of the replacement is left beside the file.
        QCOMPARE(QDir(QFileInfo(hosts()).absolutePath()).entryList({QStringLiteral("hosts*")}, QDir::Files),
                 (QStringList{QStringLiteral("hosts"), QStringLiteral("hosts.bak")}));
        // The one-step replacement and a flush after each write, as the stand-in recorded them.
        if (!standin::available())
            return;
        QCOMPARE(standin::calls(QStringLiteral("ReplaceFileW")).size(), 2);
        QList<QStringList> flushes;
        for (const ProgramCall &call : programCalls())
            flushes.append(call.args);
        QCOMPARE(flushes, (QList<QStringList>{kFlush, kFlush}));
    }

    // A save keeps the line ends the file has; a new file gets the system's own.
    void writeKeepsTheFilesLineEnds_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("crlf") << true << QByteArray("# a\r\n127.0.0.1 localhost\r\n")
                              << QByteArray("# a\r\n0.0.0.0 ads.test\r\n");
        QTest::newRow("lf") << true << QByteArray("# a\n127.0.0.1 localhost\n")
                            << QByteArray("# a\n0.0.0.0 ads.test\n");
        QTest::newRow("lf, empty first line") << true << QByteArray("\n# a\n") << QByteArray("# a\n0.0.0.0 ads.test\n");
        QTest::newRow("one line, no end") << true << QByteArray("# a") << QByteArray("# a\r\n0.0.0.0 ads.test\r\n");
        QTest::newRow("no file") << false << QByteArray() << QByteArray("# a\r\n0.0.0.0 ads.test\r\n");
    }

    void writeKeepsTheFilesLineEnds()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFile::remove(hosts());
        if (exists)
            QVERIFY(writeBytes(hosts(), before));
        const ToolResult result = tools().writeHosts(QStringLiteral("# a\n0.0.0.0 ads.test\n"));
        QVERIFY2(result.message.startsWith(QStringLiteral("已保存 hosts")), qPrintable(result.message));
        QCOMPARE(readBytes(hosts()), after);
    }

    void failedBackupWritesNothing()
    {
        const QByteArray original = "127.0.0.1 localhost" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        // A folder in the backup's place: the copy cannot be made.
        QVERIFY(QDir().mkpath(backup() + QStringLiteral("/blocked")));
        const ToolResult result = tools().writeHosts(QStringLiteral("0.0.0.0 new.test\n"));
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(QStringLiteral("备份 hosts 失败,未写入(原文件未改动):")),
                 qPrintable(result.message));
        QCOMPARE(readBytes(hosts()), original);
        QVERIFY(QFileInfo(backup()).isDir());
    }

    void failedReplacementLeavesBothFiles()
    {
        KR_REQUIRE_STANDIN();
        const QByteArray original = "127.0.0.1 localhost" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        QVERIFY(writeBytes(backup(), "older"));
        standin::failNext("ReplaceFileW", ERROR_ACCESS_DENIED);
        const ToolResult result = tools().writeHosts(QStringLiteral("0.0.0.0 new.test\n"));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("写入 hosts 失败(需管理员权限):ReplaceFileW 失败 (lastError=5)"));
        QCOMPARE(readBytes(hosts()), original);
        QCOMPARE(readBytes(backup()), original);
        QCOMPARE(QDir(QFileInfo(hosts()).absolutePath()).entryList({QStringLiteral("hosts*")}, QDir::Files),
                 (QStringList{QStringLiteral("hosts"), QStringLiteral("hosts.bak")}));
        QVERIFY(programCalls().isEmpty()); // no flush after a failed write
    }

    void replacementKeepsTheFilesProtection()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(writeBytes(hosts(), "127.0.0.1 localhost\n"));
        // Not what a new file gets (0644 under the usual umask).
        const QFileDevice::Permissions protection = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                    QFileDevice::ReadGroup;
        QVERIFY(QFile::setPermissions(hosts(), protection));
        QCOMPARE(tools().writeHosts(QStringLiteral("0.0.0.0 x.test\n")).message, savedMessage());
        QCOMPARE(QFile::permissions(hosts()), protection);
    }

    void writeCreatesAMissingFile()
    {
        QFile::remove(hosts());
        QVERIFY(writeBytes(backup(), "kept"));
        const ToolResult result = tools().writeHosts(QStringLiteral("127.0.0.1 localhost"));
        // There was nothing to back up, and the save does not claim it made a backup.
        QCOMPARE(result.message,
                 krtest::runningUnderWine()
                     ? QStringLiteral("已保存 hosts(原先没有 hosts 文件,未做备份),但刷新 DNS 失败(退出码 1)")
                     : QStringLiteral("已保存 hosts 并刷新 DNS(原先没有 hosts 文件,未做备份)"));
        QCOMPARE(readBytes(hosts()), QByteArray("127.0.0.1 localhost"));
        // No current file to back up: the older backup stays.
        QCOMPARE(readBytes(backup()), QByteArray("kept"));
    }

    void localCodePageLinesSurviveAnEdit()
    {
        const QByteArray original =
            kGbkComment + kEol + "127.0.0.1 localhost" + kEol + kGbkComment + " 2" + kEol + "1.1.1.1 old.test" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        QString text = tools().readHosts();
        QVERIFY(text.contains(QChar::ReplacementCharacter));
        text.replace(QStringLiteral("1.1.1.1 old.test"), QStringLiteral("2.2.2.2 new.test\n# 新增"));
        const ToolResult result = tools().writeHosts(text);
        QCOMPARE(result.message, savedMessage());
        QCOMPARE(readBytes(hosts()), kGbkComment + kEol + "127.0.0.1 localhost" + kEol + kGbkComment + " 2" + kEol +
                                         "2.2.2.2 new.test" + kEol + QStringLiteral("# 新增").toUtf8() + kEol);
        QCOMPARE(readBytes(backup()), original);
    }

    void editedLocalCodePageLineIsRefused()
    {
        const QByteArray original = kGbkComment + kEol + "127.0.0.1 localhost" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        QVERIFY(writeBytes(backup(), "older"));
        QString text = tools().readHosts();
        text.replace(QStringLiteral("# "), QStringLiteral("## "));
        const ToolResult result = tools().writeHosts(text);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(QStringLiteral("hosts 文件不是 UTF-8 编码")), qPrintable(result.message));
        QVERIFY(result.message.contains(QStringLiteral("第 1 行")));
        QCOMPARE(readBytes(hosts()), original);
        QCOMPARE(readBytes(backup()), QByteArray("older"));
    }

    // --- DNS -----------------------------------------------------------------------------

    void flushDns_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("flushed") << 0 << true << true << "已刷新 DNS 解析缓存";
        QTest::newRow("refused") << 1 << true << false << "刷新 DNS 失败(退出码 1)";
        QTest::newRow("not started") << 0 << false << false << "刷新 DNS 失败(退出码 -2)";
    }

    void flushDns()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, exitCode);
        QFETCH(bool, installed);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        answer(QStringLiteral("ipconfig.exe"), exitCode);
        if (!installed)
            QFile::remove(standin::hostPath(kIpconfig));
        const ToolResult result = tools().flushDns();
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.message, message);
        const QList<ProgramCall> calls = programCalls();
        QCOMPARE(calls.size(), installed ? 1 : 0);
        if (installed) {
            QCOMPARE(calls.first().path, standin::hostPath(kIpconfig));
            QCOMPARE(calls.first().args, kFlush);
        }
    }

    // The change stands; the flush after it that failed is said.
    void failedFlushIsSaid()
    {
        KR_REQUIRE_STANDIN();
        answer(QStringLiteral("ipconfig.exe"), 1);
        tools().setInterfaceLister([] { return QStringList{QStringLiteral("以太网")}; });
        const ToolResult dns = tools().setDns(QStringLiteral("223.5.5.5"), QString());
        QVERIFY(!dns.ok);
        QCOMPARE(dns.message, QStringLiteral("已对 1 个接口设为 223.5.5.5,但刷新 DNS 失败(退出码 1)"));

        QVERIFY(writeBytes(hosts(), "127.0.0.1 localhost" + kEol));
        const ToolResult saved = tools().writeHosts(QStringLiteral("0.0.0.0 ads.test\n"));
        QVERIFY(!saved.ok);
        QCOMPARE(saved.message, QStringLiteral("已保存 hosts(原文件已备份为 hosts.bak),但刷新 DNS 失败(退出码 1)"));
        QCOMPARE(readBytes(hosts()), "0.0.0.0 ads.test" + kEol);
    }

    void hangingToolsAreEnded()
    {
        KR_REQUIRE_STANDIN();
        tools().setCommandTimeoutMs(1500);
        answer(QStringLiteral("ipconfig.exe"), 0, 120000);
        const ToolResult flush = tools().flushDns();
        QVERIFY(!flush.ok);
        QCOMPARE(flush.message, QStringLiteral("刷新 DNS 失败(ipconfig 超过 2 秒未结束,已终止)"));

        answer(QStringLiteral("ipconfig.exe"), 0);
        answer(QStringLiteral("netsh.exe"), 0, 120000);
        tools().setInterfaceLister([] { return QStringList{QStringLiteral("以太网")}; });
        const ToolResult dns = tools().setDns(QStringLiteral("223.5.5.5"), QString());
        QVERIFY(!dns.ok);
        QCOMPARE(dns.message, QStringLiteral("DNS 设置失败(netsh 超过 2 秒未结束,已终止)"));
    }

    void setDns_data()
    {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("netshMode");
        QTest::addColumn<int>("netshExit");
        QTest::addColumn<QList<QStringList>>("runs");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");

        const QString a = QStringLiteral("以太网");
        const QString b = QStringLiteral("Wi-Fi 2");
        QTest::newRow("two adapters, primary only")
            << "223.5.5.5" << QString() << QString() << 0
            << QList<QStringList>{netshSet(a, QStringLiteral("223.5.5.5")), netshSet(b, QStringLiteral("223.5.5.5")),
                                  kFlush}
            << true << "已对 2 个接口设为 223.5.5.5并刷新 DNS";
        QTest::newRow("primary and secondary")
            << "223.5.5.5"
            << "119.29.29.29" << QString() << 0
            << QList<QStringList>{netshSet(a, QStringLiteral("223.5.5.5")), netshAdd(a, QStringLiteral("119.29.29.29")),
                                  netshSet(b, QStringLiteral("223.5.5.5")), netshAdd(b, QStringLiteral("119.29.29.29")),
                                  kFlush}
            << true << "已对 2 个接口设为 223.5.5.5并刷新 DNS";
        QTest::newRow("one adapter refuses")
            << "223.5.5.5"
            << "119.29.29.29" << QStringLiteral("refuse-interface:") + a << 0
            << QList<QStringList>{netshSet(a, QStringLiteral("223.5.5.5")), netshSet(b, QStringLiteral("223.5.5.5")),
                                  netshAdd(b, QStringLiteral("119.29.29.29")), kFlush}
            << true << "已对 1 个接口设为 223.5.5.5并刷新 DNS";
        QTest::newRow("dhcp ignores the secondary")
            << QString() << "119.29.29.29" << QString() << 0 << QList<QStringList>{netshDhcp(a), netshDhcp(b), kFlush}
            << true << "已对 2 个接口恢复 DHCP 自动获取并刷新 DNS";
        QTest::newRow("no rights") << "223.5.5.5" << QString() << QString() << 1
                                   << QList<QStringList>{netshSet(a, QStringLiteral("223.5.5.5")),
                                                         netshSet(b, QStringLiteral("223.5.5.5")), kFlush}
                                   << false << "DNS 设置失败(需管理员权限)";
    }

    void setDns()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(QString, netshMode);
        QFETCH(int, netshExit);
        QFETCH(QList<QStringList>, runs);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        answer(QStringLiteral("netsh.exe"), netshExit, 0, netshMode);
        tools().setInterfaceLister([] { return QStringList{QStringLiteral("以太网"), QStringLiteral("Wi-Fi 2")}; });
        const ToolResult result = tools().setDns(primary, secondary);
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.message, message);
        QList<QStringList> seen;
        for (const ProgramCall &call : programCalls()) {
            QCOMPARE(call.path, standin::hostPath(call.program == QLatin1String("netsh.exe") ? kNetsh : kIpconfig));
            seen.append(call.args);
        }
        QCOMPARE(seen, runs);
    }

    void addressesAreCheckedBeforeAnyRun_data()
    {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("named");
        QTest::newRow("netsh word as primary") << "validate=no" << QString() << "validate=no";
        QTest::newRow("netsh word as secondary") << "223.5.5.5"
                                                 << "index=1"
                                                 << "index=1";
        QTest::newRow("two words in one") << "1.1.1.1 validate=no" << QString() << "1.1.1.1 validate=no";
        QTest::newRow("quote") << "1.1.1.1\"" << QString() << "1.1.1.1\"";
        QTest::newRow("out of range") << "256.1.1.1" << QString() << "256.1.1.1";
        QTest::newRow("short form") << "127.1" << QString() << "127.1";
        QTest::newRow("leading zero") << "010.0.0.1" << QString() << "010.0.0.1";
        QTest::newRow("ipv6") << "2400:3200::1" << QString() << "2400:3200::1";
        QTest::newRow("name") << "dns.example" << QString() << "dns.example";
    }

    void addressesAreCheckedBeforeAnyRun()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(QString, named);
        tools().setInterfaceLister([] { return QStringList{QStringLiteral("以太网")}; });
        const ToolResult result = tools().setDns(primary, secondary);
        QVERIFY(!result.ok);
        QCOMPARE(result.message,
                 QStringLiteral("DNS 地址无效:「%1」不是 IPv4 地址(例如 223.5.5.5),未做任何修改").arg(named));
        QVERIFY(programCalls().isEmpty());
    }

    void noActiveAdapter()
    {
        KR_REQUIRE_STANDIN();
        tools().setInterfaceLister([] { return QStringList(); });
        const ToolResult result = tools().setDns(QStringLiteral("223.5.5.5"), QString());
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("未找到活动网络接口"));
        QVERIFY(programCalls().isEmpty());
    }

    void activeInterfacesAreUpRunningIpv4AndNotLoopback()
    {
        QStringList expected;
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &interface : interfaces) {
            const auto flags = interface.flags();
            bool ipv4 = false;
            for (const QNetworkAddressEntry &entry : interface.addressEntries())
                ipv4 = ipv4 || entry.ip().protocol() == QAbstractSocket::IPv4Protocol;
            if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
                !(flags & QNetworkInterface::IsLoopBack) && ipv4)
                expected.append(interface.humanReadableName());
        }
        const QStringList names = tools().activeInterfaceNames();
        QCOMPARE(names, expected);
        for (const QNetworkInterface &interface : interfaces) {
            if (interface.flags() & QNetworkInterface::IsLoopBack)
                QVERIFY(!names.contains(interface.humanReadableName()));
        }
    }

#ifdef Q_OS_WIN
    void flushUnderWindows()
    {
        // The system's own ipconfig from the system folder.
        const ToolResult result = tools().flushDns();
        if (krtest::runningUnderWine()) {
            // Started and its exit code read, but Wine's ipconfig knows only /all.
            QCOMPARE(result.message, QStringLiteral("刷新 DNS 失败(退出码 1)"));
            QSKIP("Wine: its ipconfig does not implement /flushdns");
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, QStringLiteral("已刷新 DNS 解析缓存"));
    }

    // The system's own netsh from the system folder, for an interface that does not exist:
    // Windows' netsh refuses it and nothing changes; Wine's netsh accepts every command
    // without doing anything.
    void dnsUnderWindows()
    {
        tools().setInterfaceLister([] { return QStringList{QStringLiteral("kr-no-such-interface")}; });
        const ToolResult result = tools().setDns(QStringLiteral("223.5.5.5"), QString());
        if (krtest::runningUnderWine()) {
            // The change went through, but Wine's ipconfig fails every flush: the result says
            // both halves and does not claim success.
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("已对 1 个接口设为 223.5.5.5,但刷新 DNS 失败(退出码 1)"));
        } else {
            QVERIFY(!result.ok);
            QCOMPARE(result.message, QStringLiteral("DNS 设置失败(需管理员权限)"));
        }
    }
#endif
};

QTEST_MAIN(TestSystemToolsService)
#include "tst_systemtoolsservice.moc"
