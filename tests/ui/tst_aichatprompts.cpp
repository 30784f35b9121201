// The questions the AI page asks about the other pages' items, the system snapshot and the
// inspection report, from fixed records and under a German default locale (numbers must not
// take its decimal comma), plus the secrets that never leave the machine.
#include <QLocale>
#include <QTest>

#include "ui/panels/aichat/aichatprompts.h"

using namespace kelvoranth;
using namespace kelvoranth::aichat;

namespace {

// Unsigned 64-bit units keep products such as 16 * GiB out of 32-bit arithmetic, where they would
// overflow. Records that hold signed sizes get an explicit qint64 cast further down.
constexpr quint64 MiB = 1048576;
constexpr quint64 GiB = 1073741824;

// The values are picked so that rounding and the source of each figure show. 10.5 of 16 GB is
// 65.6% by division, yet the texts expect 62%, so the percentage must come from memoryPercent
// (61.6) and not be recomputed. The commit figures work the same way: 12 of 24.25 GB is 49.5%, but
// 45.5 in the record must print as 46%.
SystemMetrics sample()
{
    SystemMetrics m;
    m.cpuPercent = 12.34;
    m.memoryPercent = 61.6;
    m.memUsedBytes = 10 * GiB + GiB / 2;
    m.memTotalBytes = 16 * GiB;
    // The two disk rates sit on either side of the unit change: 512 stays in KB/s, while 2560 /
    // 1024 becomes 2.5 MB/s.
    m.diskReadKBps = 512;
    m.diskWriteKBps = 2560;
    m.netRecvKBps = 10;
    m.netSendKBps = 0;
    m.commitPercent = 45.5;
    m.commitUsedBytes = 12 * GiB;
    // 24.25 GB lies exactly between two tenths and is expected as 24.3, which pins the tie to
    // rounding up.
    m.commitTotalBytes = 24 * GiB + GiB / 4;
    return m;
}

// Expected text for sample(), shared by the context test and the inspection test. It has no
// trailing newline, because the inspection snapshot puts its own line break before each line it
// appends.
const QString kContext =
    QStringLiteral("- CPU: 12.3%\n- 物理内存: 10.5 / 16.0 GB (62%)\n- 提交内存: 12.0 / 24.3 GB (46%)\n"
                   "- 磁盘 IO: 读 512 KB/s / 写 2.5 MB/s\n- 网络: 下载 10 KB/s / 上传 0 KB/s");

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order,
// using redaction_data() to feed redaction() row by row. The tests share no fields, so each builds
// its own records; the default locale is the one piece of state common to them.
class TestAiChatPrompts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the others, so every expected string below is checked
    // under the German default. A formatter that used the default locale would print 12,3 instead
    // of 12.3 and fail the comparison.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void systemContextIsLocaleFree();
    void processPrompt();
    void memoryPrompt();
    void startupPromptKeepsPlaceholdersLiteral();
    void connectionPrompt();
    void softwareFileJunkThreatAlertService();
    void guardsRefuse();
    void redaction_data();
    void redaction();
    void secretsAreRedactedAndSaid();
    void inspectionSnapshot();
};

void TestAiChatPrompts::systemContextIsLocaleFree()
{
    QCOMPARE(systemContext(sample()), kContext);
    // An empty record still yields all five lines. With both totals at zero the percentages must
    // read 0%, which a division by the total could not deliver.
    QCOMPARE(systemContext(SystemMetrics()),
             QStringLiteral("- CPU: 0.0%\n- 物理内存: 0.0 / 0.0 GB (0%)\n- 提交内存: 0.0 / 0.0 GB (0%)\n"
                            "- 磁盘 IO: 读 0 KB/s / 写 0 KB/s\n- 网络: 下载 0 KB/s / 上传 0 KB/s"));
}

void TestAiChatPrompts::processPrompt()
{
    ProcessSnapshot p;
    p.pid = 4242;
    p.name = QStringLiteral("demo.exe");
    p.exePath = QStringLiteral("C:/Apps/demo.exe");
    p.workingSetBytes = 50 * MiB;
    // The aichat:: prefix is needed: inside this class the plain name finds the test slot
    // processPrompt() first and hides the function under test. The memory, connection and
    // inspection tests qualify their calls for the same reason.
    PromptPair pair = aichat::processPrompt(p);
    QCOMPARE(pair.display, QStringLiteral("请 AI 解释这个进程: demo.exe (PID 4242)"));
    QCOMPARE(pair.prompt, QStringLiteral("请简要解释以下 Windows 进程是什么:\n- 进程名: demo.exe\n- PID: 4242\n"
                                         "- 路径: C:/Apps/demo.exe\n- 内存占用: 50.0 MB\n\n请回答:\n"
                                         "1. 这是什么程序? 干什么用的?\n2. 是否安全 (系统进程 / 常见软件 / 可疑)?\n"
                                         "3. 普通用户能否结束它? 结束后会发生什么?\n200 字以内, 中文回答。"));
    // Precision depends on size: 50 MB prints with one decimal as 50.0, while 200 MB prints
    // without any.
    p.workingSetBytes = 200 * MiB;
    QVERIFY(aichat::processPrompt(p).prompt.contains(QStringLiteral("- 内存占用: 200 MB\n")));
    // A working set of zero counts as not known and prints a dash, not 0 MB. An empty path is
    // worded as a lack of access.
    p.workingSetBytes = 0;
    p.exePath.clear();
    pair = aichat::processPrompt(p);
    QVERIFY(pair.prompt.contains(QStringLiteral("- 路径: (无权访问)\n- 内存占用: —\n")));
}

void TestAiChatPrompts::memoryPrompt()
{
    // Only the head with the figures and the closing lines are pinned, so the questions in between
    // can be reworded without touching this test. The title carries the commit percentage, not the
    // physical one.
    const PromptPair pair = aichat::memoryPrompt(sample());
    QCOMPARE(pair.display, QStringLiteral("请 AI 诊断当前内存状况 (提交 46%)"));
    QVERIFY(pair.prompt.startsWith(
        QStringLiteral("请以「系统医生」身份诊断这台 Windows 电脑的内存状况, 说人话, 不要鼓励「清理内存」。\n"
                       "当前指标:\n- 物理内存占用: 62% (10.5 / 16.0 GB)\n"
                       "- 提交内存(commit charge, 承诺值): 12.0 / 24.3 GB (占上限 46%)\n\n请回答:\n")));
    QVERIFY(pair.prompt.endsWith(QStringLiteral("不要推荐。\n200 字以内, 中文回答。")));
}

void TestAiChatPrompts::startupPromptKeepsPlaceholdersLiteral()
{
    // Name and command hold %1, %2 and %6 on purpose. If the prompt were filled by chained arg()
    // calls, a later call would replace these markers inside text inserted earlier, and the model
    // would be asked about a command that does not exist.
    StartupItem item;
    item.source = StartupSource::LocalMachine;
    item.category = StartupCategory::RunKey;
    item.name = QStringLiteral("Updater %2");
    item.command = QStringLiteral("\"C:/U/up.exe\" --arg %1 %6");
    item.exePath = QStringLiteral("C:/U/up.exe");
    const PromptPair pair = startupPrompt(item, SignatureStatus::NotChecked);
    QCOMPARE(pair.display, QStringLiteral("请 AI 判断这个启动项: Updater %2 (系统)"));
    QCOMPARE(pair.prompt,
             QStringLiteral("请简要判断以下 Windows 启动项是否值得保留:\n- 名称: Updater %2\n"
                            "- 来源: 系统 (HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run)\n"
                            "- 命令: \"C:/U/up.exe\" --arg %1 %6\n- 可执行: C:/U/up.exe\n"
                            "- 数字签名: —  (\"—\"表示本次未验签)\n\n请回答:\n1. 这是什么软件? 干什么用的?\n"
                            "2. 是否需要开机自启?\n3. 禁用后会有什么影响?\n"
                            "4. 结合数字签名判断是否可疑(未签名/签名无效的自启项更值得警惕), 并给出「保留 / 可禁用 / "
                            "建议禁用」的明确结论。\n150 字以内, 中文回答。"));
    // The category is still RunKey here, so the source alone switches the registry hive from HKLM
    // to HKCU. Unknown has its own wording, distinct from the dash that NotChecked gave above.
    item.source = StartupSource::CurrentUser;
    item.exePath.clear();
    const QString user = startupPrompt(item, SignatureStatus::Unknown).prompt;
    QVERIFY(user.contains(QStringLiteral("- 来源: 用户 (HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run)\n")));
    QVERIFY(user.contains(QStringLiteral("- 可执行: (无)\n- 数字签名: 未知  ")));
    // The source is still CurrentUser, yet the prompt names the task scheduler and no registry
    // key: for a scheduled task the category decides the origin line.
    item.category = StartupCategory::ScheduledTask;
    QVERIFY(startupPrompt(item, SignatureStatus::Trusted)
                .prompt.contains(QStringLiteral("- 来源: 计划任务 (任务计划程序 (登录/开机触发))\n")));
}

void TestAiChatPrompts::connectionPrompt()
{
    // The first record leaves the remote address and process name empty. The remote end becomes a
    // dash, the title falls back to the PID, and the prompt says the name is unknown while still
    // giving the PID. The address ::1 needs brackets, or its colons would run into port 8080.
    NetConnection c;
    c.protocol = 0;
    c.family = 1;
    c.localAddress = QStringLiteral("::1");
    c.localPort = 8080;
    c.state = TcpState::Listen;
    c.pid = 77;
    PromptPair pair = aichat::connectionPrompt(c);
    QCOMPARE(pair.display, QStringLiteral("请 AI 判断这个连接: 77 ↔ —  (监听中)"));
    QVERIFY(
        pair.prompt.startsWith(QStringLiteral("请简要判断以下网络连接是否安全:\n- 本地端点: [::1]:8080\n- 远端端点: —\n"
                                              "- 状态: 监听中\n- 进程: (未知) (PID 77)\n\n请回答:\n")));
    // The same record is reused, so the PID stays 77, but a process name now takes its place in
    // the title. The IPv4 address gets no brackets, and an unknown state prints as UNKNOWN.
    c.protocol = 1;
    c.family = 0;
    c.localAddress = QStringLiteral("0.0.0.0");
    c.localPort = 53;
    c.state = TcpState::Unknown;
    c.processName = QStringLiteral("dns.exe");
    pair = aichat::connectionPrompt(c);
    QCOMPARE(pair.display, QStringLiteral("请 AI 判断这个连接: dns.exe ↔ —  (UNKNOWN)"));
    QVERIFY(pair.prompt.contains(QStringLiteral("- 本地端点: 0.0.0.0:53\n- 远端端点: —\n- 状态: UNKNOWN\n")));
}

void TestAiChatPrompts::softwareFileJunkThreatAlertService()
{
    // The size field counts KB, so 2048 must come out as 2.0 MB. The blank line that ends the
    // expected fragment also proves that no further field follows the install path.
    UninstallEntry e;
    e.displayName = QStringLiteral("Tool");
    e.estimatedSizeKB = 2048;
    PromptPair pair = softwarePrompt(e);
    QCOMPARE(pair.display, QStringLiteral("请 AI 判断这个软件: Tool (2.0 MB)"));
    QVERIFY(pair.prompt.contains(QStringLiteral("- 名称: Tool\n- 版本: (无)\n- 发布者: (无)\n- 大小: 2.0 MB\n"
                                                "- 安装路径: (未记录)\n\n")));

    // The file name is cut from the path, as no field supplies it. Sizes in GB take two decimals
    // here, unlike the single decimal of the system context, and the seconds of the timestamp are
    // dropped.
    LargeFileItem f;
    f.path = QStringLiteral("D:/big/disk.vhdx");
    f.size = qint64(3 * GiB);
    f.lastModified = QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6));
    pair = largeFilePrompt(f);
    QCOMPARE(pair.display, QStringLiteral("请 AI 判断这个大文件: disk.vhdx (3.00 GB)"));
    QVERIFY(pair.prompt.contains(QStringLiteral("- 文件名: disk.vhdx\n- 完整路径: D:/big/disk.vhdx\n- 大小: 3.00 GB\n"
                                                "- 修改时间: 2026-02-03 04:05\n\n")));

    JunkItem j;
    j.id = QStringLiteral("temp");
    j.name = QStringLiteral("临时文件");
    j.safety = JunkSafety::Caution;
    j.totalBytes = qint64(150 * MiB);
    j.fileCount = 12;
    // Seven paths against a limit of five: C:/t/6 and C:/t/7 must be missing, and the blank line
    // after C:/t/5 in the expected text proves it.
    for (int i = 1; i <= 7; ++i)
        j.paths << QStringLiteral("C:/t/%1").arg(i);
    pair = junkPrompt(j);
    QCOMPARE(pair.display, QStringLiteral("请 AI 判断这类垃圾: 临时文件 (150 MB)"));
    QVERIFY(pair.prompt.contains(QStringLiteral("- 分类: 临时文件\n- 说明: \n- 可释放空间: 150 MB\n- 文件数: 12\n"
                                                "- 当前规则判定: 谨慎删\n- 代表性路径 (最多 5 条):\n"
                                                "  C:/t/1\n  C:/t/2\n  C:/t/3\n  C:/t/4\n  C:/t/5\n\n")));
    j.paths.clear();
    QVERIFY(junkPrompt(j).prompt.contains(QStringLiteral("(最多 5 条):\n  (无)\n\n")));

    // A file path alone is enough for a threat prompt. The title then shows that path, and the
    // three missing fields each read as unknown.
    VirusThreatItem t;
    t.file = QStringLiteral("C:/x.exe");
    pair = threatPrompt(t);
    QCOMPARE(pair.display, QStringLiteral("请 AI 解读这个威胁: C:/x.exe"));
    QVERIFY(pair.prompt.contains(QStringLiteral("- 威胁名: (未知)\n- 严重度: (未知)\n- Defender 处置: (未知)\n"
                                                "- 涉及文件: C:/x.exe\n\n")));

    // Alerts print the time of day without the date. The empty detail keeps its label and trailing
    // space and gets no placeholder.
    AlertEvent a;
    a.time = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
    a.source = AlertSource::Startup;
    a.severity = 2;
    a.summary = QStringLiteral("新启动项");
    pair = alertPrompt(a);
    QCOMPARE(pair.display, QStringLiteral("请 AI 解释这个事件: [严重] 新启动项"));
    QVERIFY(pair.prompt.contains(QStringLiteral("- 时间: 07:08:09\n- 类型: 严重\n- 来源: 启动项\n- 事件: 新启动项\n"
                                                "- 详情: \n\n")));

    // With no display name the title keeps the gap, hence the two spaces before the bracket. The
    // state and start type come from the label functions, so rewording those labels does not break
    // this test.
    ServiceItem s;
    s.name = QStringLiteral("Spooler");
    s.state = ServiceState::Running;
    s.startType = ServiceStartType::Auto;
    pair = servicePrompt(s);
    QCOMPARE(pair.display, QStringLiteral("请 AI 解释这个服务:  (Spooler)"));
    QVERIFY(pair.prompt.contains(
        QStringLiteral("- 服务名: Spooler\n- 显示名: \n- 描述: (无)\n- 当前状态: %1\n"
                       "- 启动类型: %2\n- 二进制路径: (无)\n\n")
            .arg(serviceStateLabel(ServiceState::Running), serviceStartTypeLabel(ServiceStartType::Auto))));
}

// A default-constructed record gives nothing to ask about, so these builders must return an empty
// pair. The memory prompt is the exception: metrics that are all zero still produce a question.
void TestAiChatPrompts::guardsRefuse()
{
    QVERIFY(aichat::processPrompt(ProcessSnapshot()).isEmpty());
    QVERIFY(startupPrompt(StartupItem(), SignatureStatus::NotChecked).isEmpty());
    QVERIFY(aichat::connectionPrompt(NetConnection()).isEmpty());
    QVERIFY(softwarePrompt(UninstallEntry()).isEmpty());
    QVERIFY(largeFilePrompt(LargeFileItem()).isEmpty());
    QVERIFY(junkPrompt(JunkItem()).isEmpty());
    QVERIFY(threatPrompt(VirusThreatItem()).isEmpty());
    QVERIFY(alertPrompt(AlertEvent()).isEmpty());
    QVERIFY(servicePrompt(ServiceItem()).isEmpty());
    QVERIFY(!aichat::memoryPrompt(SystemMetrics()).isEmpty());
}

void TestAiChatPrompts::redaction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("redacted");

    // Guards against redacting too much: ordinary switches such as --verbose and /s must pass
    // through unchanged.
    QTest::newRow("nothing") << QStringLiteral("C:/a.exe --verbose /s") << QStringLiteral("C:/a.exe --verbose /s");
    QTest::newRow("password pair") << QStringLiteral("db.exe password=hunter2 -x")
                                   << QStringLiteral("db.exe password=*** -x");
    // The quotes go together with the value, and the space inside them does not end it. Stopping
    // at that space would leave the second half of the password in the text.
    QTest::newRow("quoted pair") << QStringLiteral("x PWD=\"a b\" y") << QStringLiteral("x PWD=*** y");
    // A semicolon or an ampersand ends a value, so the neighbouring fields survive and each secret
    // in a list is masked separately.
    QTest::newRow("connection string") << QStringLiteral("Server=s;User Id=u;Password=p@ss;")
                                       << QStringLiteral("Server=s;User Id=u;Password=***;");
    QTest::newRow("url query") << QStringLiteral("https://h/x?token=abc&api_key=def")
                               << QStringLiteral("https://h/x?token=***&api_key=***");
    QTest::newRow("secret colon") << QStringLiteral("client_secret: xyz") << QStringLiteral("client_secret: ***");
    // After a dashed option the next word is the value. Masking must stop there, since --user bob
    // is not secret.
    QTest::newRow("option with space") << QStringLiteral("cli --password hunter2 --user bob")
                                       << QStringLiteral("cli --password *** --user bob");
    QTest::newRow("option with equals") << QStringLiteral("cli --api-key=sk-123 run")
                                        << QStringLiteral("cli --api-key=*** run");
    QTest::newRow("token option") << QStringLiteral("agent.exe --token \"a b c\"")
                                  << QStringLiteral("agent.exe --token ***");
    QTest::newRow("slash option") << QStringLiteral("svc.exe /password:x1") << QStringLiteral("svc.exe /password:***");
    // The scheme word stays and the token after it is masked. Treating Bearer as the value would
    // leave the real token readable.
    QTest::newRow("authorization header") << QStringLiteral("curl -H Authorization: Bearer eyJabc")
                                          << QStringLiteral("curl -H Authorization: Bearer ***");
    // The word password followed by neither a separator nor a value is part of a path and must not
    // be masked.
    QTest::newRow("word without value stays")
        << QStringLiteral("C:/password-manager/pm.exe") << QStringLiteral("C:/password-manager/pm.exe");
}

void TestAiChatPrompts::redaction()
{
    QFETCH(QString, text);
    QFETCH(QString, redacted);
    // The flag starts false, so rows that need no masking also check that it is not set without a
    // change.
    bool changed = false;
    QCOMPARE(redactSecrets(text, &changed), redacted);
    QCOMPARE(changed, text != redacted);
}

void TestAiChatPrompts::secretsAreRedactedAndSaid()
{
    StartupItem item;
    item.name = QStringLiteral("Sync");
    item.command = QStringLiteral("sync.exe --token s3cr3t");
    item.exePath = QStringLiteral("C:/sync.exe");
    // Masking has to happen inside the prompt builders, and the title must tell the user about it.
    // The alert detail and the service's binary path below are further places where a command line
    // can carry a secret.
    const PromptPair pair = startupPrompt(item, SignatureStatus::Trusted);
    QVERIFY(!pair.prompt.contains(QStringLiteral("s3cr3t")));
    QVERIFY(pair.prompt.contains(QStringLiteral("- 命令: sync.exe --token ***\n")));
    QVERIFY(pair.display.endsWith(QStringLiteral(" (已隐去敏感参数)")));

    AlertEvent a;
    a.summary = QStringLiteral("Run 值变更");
    a.detail = QStringLiteral("HKCU\\…\\Run\\x = x.exe password=abc");
    QVERIFY(!alertPrompt(a).prompt.contains(QStringLiteral("abc")));
    ServiceItem s;
    s.name = QStringLiteral("svc");
    s.binaryPath = QStringLiteral("svc.exe --api-key k");
    QVERIFY(servicePrompt(s).prompt.contains(QStringLiteral("svc.exe --api-key ***")));
}

void TestAiChatPrompts::inspectionSnapshot()
{
    // Task and shell extension counts stay at zero, and the expected text has no line for them.
    InspectionExtras x;
    x.startupTotal = 12;
    x.startupEnabled = 9;
    x.startupUntrusted = 3;
    x.startupUnverified = 2;
    x.servicesEnumerated = true;
    x.servicesTotal = 120;
    x.servicesRunning = 60;
    x.servicesAutoStart = 40;
    x.servicesDisabled = 5;
    // The entry holds root, total and free bytes. Used space is (100 - 25.4) / 100 = 74.6%, shown
    // as 75%.
    x.disks = {{QStringLiteral("C:/"), qint64(100 * GiB), qint64(25.4 * GiB)}};
    QCOMPARE(aichat::inspectionSnapshot(kContext, x),
             kContext +
                 QStringLiteral("\n- 注册表启动项: 共 12 项, 启用 9 项, 其中未签名/签名不可信 3 项 (2 项本次未验签)\n"
                                "- 系统服务: 共 120 个, 运行中 60, 自动启动 40, 已禁用 5\n"
                                "- 磁盘 C:/ 已用 75% · 剩余 25.4 / 100.0 GB"));

    // The reverse case: the start-up line stays even at zero but loses its signature clause, while
    // tasks and shell extensions now appear. Services that were not enumerated are reported as
    // such, since zeros would read as a real count.
    InspectionExtras bare;
    bare.tasksTotal = 2;
    bare.tasksEnabled = 1;
    bare.shellExtensions = 4;
    QCOMPARE(aichat::inspectionSnapshot(QStringLiteral("ctx"), bare),
             QStringLiteral("ctx\n- 注册表启动项: 共 0 项, 启用 0 项\n- 登录/开机计划任务: 共 2 项, 启用 1 项\n"
                            "- 已批准的 Shell 扩展: 4 项\n- 系统服务: 本次未能枚举(可能需要管理员权限)"));

    // The snapshot can contain percent signs from outside, so it has to reach the prompt
    // unexpanded.
    const QString prompt = inspectionPrompt(QStringLiteral("SNAP %1"));
    QVERIFY(prompt.contains(QStringLiteral("\n\n系统快照:\nSNAP %1\n\n严格要求:\n")));
    QVERIFY(prompt.endsWith(QStringLiteral("用 markdown, 中文, 简洁不啰嗦。")));
}

QTEST_MAIN(TestAiChatPrompts)
#include "tst_aichatprompts.moc"
