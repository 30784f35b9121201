// What the MCP setup page says, without a window: row states, the status line after each
// action, the build badge, the tool list against the server's registry, and outside text.
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTextDocument>

#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "ui/panels/mcpsetup/mcpsetuptexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using namespace kelvoranth::mcpsetuppage;

namespace {

// Turns a theme colour into a QString so that checks compare characters, not pointer addresses,
// and so that it can fill a QString data column. A null pointer becomes an empty string.
QString colour(const char *c)
{
    return QLatin1String(c ? c : "");
}

// Builds an installer result by hand, so the message functions are tested without touching a
// config file. The defaults describe an action with no backup, nothing replaced and no message.
mcpsetup::InstallResult result(bool ok, const QString &backup = QString(), bool replaced = false,
                               const QString &message = QString())
{
    mcpsetup::InstallResult r;
    r.ok = ok;
    r.backupPath = backup;
    r.replaced = replaced;
    r.message = message;
    return r;
}

} // namespace

// Qt Test runs the private slots by name: a slot ending in _data fills a table first, then its
// namesake runs once per row. Renaming one of a pair without the other breaks that link.
class TestMcpSetupTexts : public QObject
{
    Q_OBJECT

private slots:
    // Status goes in as a plain int, the type rowLook takes. The expected colours come from the
    // theme functions rather than fixed hex values, so a palette change does not need new rows.
    void rowStates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("install");
        QTest::addColumn<bool>("installEnabled");
        QTest::addColumn<bool>("removeEnabled");
        QTest::newRow("absent") << 0 << "○ 未接入" << colour(theme::textMuted()) << "一键接入" << true << false;
        QTest::newRow("ours") << 1 << "● 已接入" << colour(theme::success()) << "重新接入" << true << true;
        QTest::newRow("foreign") << 2 << "▲ 指向旧程序, 请重新接入" << colour(theme::warning()) << "重新接入" << true
                                 << true;
        // The only state with both buttons off: a config file that cannot be used must be neither
        // written to nor cleaned up from here. The button still carries the first-install wording.
        QTest::newRow("unusable") << 3 << "⚠ 配置文件异常" << colour(theme::danger()) << "一键接入" << false << false;
    }
    void rowStates()
    {
        QFETCH(int, status);
        const RowLook look = rowLook(status);
        QTEST(look.stateText, "text");
        QTEST(colour(look.colour), "colour");
        QTEST(look.installText, "install");
        QTEST(look.installEnabled, "installEnabled");
        QTEST(look.removeEnabled, "removeEnabled");
    }

    // One table serves both directions: the install column picks which message function runs. The
    // failure column is the installer's raw message, and the text column shows it behind a prefix
    // that differs for install and remove.
    void singleActionMessages_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        const QString ok = colour(theme::success());
        // A successful install with an empty backup path is reported as a newly created config
        // file. The next row has a path and reads as backed up, but the path itself stays out of
        // the message.
        QTest::newRow("install new file")
            << true << true << QString() << false << QString() << "已接入 Codex · 新建配置文件 · 重启客户端生效" << ok;
        QTest::newRow("install backed up, replaced")
            << true << true << "/h/.codex/config.toml.bak.20260101_120000" << true << QString()
            << "已接入 Codex · 原配置已备份 · 重启客户端生效" << ok;
        QTest::newRow("install failed") << true << false << QString() << false << "无法写入:/h/x.json"
                                        << "接入失败: 无法写入:/h/x.json" << colour(theme::danger());
        QTest::newRow("remove done") << false << true << "/b" << true << QString() << "已从 Codex 取消接入" << ok;
        // Removal that succeeds with no backup and nothing replaced means there was no entry to
        // take out. It gets the secondary text colour instead of the success colour, unlike the
        // row before it.
        QTest::newRow("remove nothing") << false << true << QString() << false << QString()
                                        << "Codex 中本就没有 KelvoRanth entry" << colour(theme::textSecondary());
        QTest::newRow("remove failed") << false << false << QString() << false << "原文件 JSON 解析失败,未改动"
                                       << "移除失败: 原文件 JSON 解析失败,未改动" << colour(theme::danger());
        // The installer's own line break stays; a path's control characters are shown.
        QTest::newRow("failure with line break and a bidi override")
            << true << false << QString() << false << "未找到 MCP sidecar:/opt/a\u202Eb\n(它应与…)"
            << "接入失败: 未找到 MCP sidecar:/opt/a<U+202E>b\n(它应与…)" << colour(theme::danger());
    }
    void singleActionMessages()
    {
        QFETCH(bool, install);
        QFETCH(bool, ok);
        QFETCH(QString, backup);
        QFETCH(bool, replaced);
        QFETCH(QString, failure);
        const mcpsetup::InstallResult r = result(ok, backup, replaced, failure);
        const StatusMessage message =
            install ? installMessage(r, QStringLiteral("Codex")) : removeMessage(r, QStringLiteral("Codex"));
        QTEST(message.text, "text");
        QTEST(colour(message.colour), "colour");
    }

    // Any failure turns the summary from success to warning and adds the first failure's text in
    // brackets. Removal has no skipped count, but its rows still fill that column because every
    // row must supply all columns.
    void bulkSummaries_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        const QString ok = colour(theme::success());
        const QString warn = colour(theme::warning());
        QTest::newRow("install all clean")
            << true << 9 << 0 << 0 << "批量接入完成 · 成功 9 · 跳过 0 · 失败 0 · 重启客户端生效" << ok;
        // Zero everywhere still counts as a completed install run, with the success colour.
        // Removal differs: 0 done and 0 failed gives a separate "nothing to cancel" text.
        QTest::newRow("install none") << true << 0 << 0 << 0
                                      << "批量接入完成 · 成功 0 · 跳过 0 · 失败 0 · 重启客户端生效" << ok;
        QTest::newRow("install two failed")
            << true << 3 << 2 << 2 << "批量接入完成 · 成功 3 · 跳过 2 · 失败 2 (first) · 重启客户端生效" << warn;
        QTest::newRow("remove nothing") << false << 0 << 0 << 0 << "没有已接入的目标需要取消"
                                        << colour(theme::textSecondary());
        QTest::newRow("remove some") << false << 4 << 0 << 0 << "批量取消完成 · 成功 4 · 失败 0" << ok;
        // Nothing was removed, yet this is not the "nothing to cancel" case: one failure is enough
        // to get the full summary, here 0 done and 1 failed.
        QTest::newRow("remove failed only") << false << 0 << 0 << 1 << "批量取消完成 · 成功 0 · 失败 1 (first)" << warn;
    }
    void bulkSummaries()
    {
        QFETCH(bool, install);
        QFETCH(int, done);
        QFETCH(int, skipped);
        QFETCH(int, failed);
        // Passed in for every row, so the rows with no failures also check that this text is left
        // out when the failed count is 0.
        const QString first = QStringLiteral("first");
        const StatusMessage message =
            install ? installAllSummary(done, skipped, failed, first) : removeAllSummary(done, failed, first);
        QTEST(message.text, "text");
        QTEST(colour(message.colour), "colour");
    }

    void probeMessages()
    {
        mcpsetup::McpProbeResult r;
        r.ok = true;
        r.toolCount = 21;
        r.protocolVersion = QStringLiteral("2024-11-05");
        r.elapsedMs = 137;
        QCOMPARE(probeMessage(r).text, QStringLiteral("✓ 链路正常 — 21 个工具, 协议 2024-11-05, 耗时 137ms"));
        QCOMPARE(colour(probeMessage(r).colour), colour(theme::success()));
        // Only ok and error change; the tool count, protocol and elapsed time stay from the
        // success case. The exact comparison below therefore shows that a failed probe reports its
        // error alone.
        r.ok = false;
        r.error = QStringLiteral("MCP 握手超时(8000ms)");
        QCOMPARE(probeMessage(r).text, QStringLiteral("✗ MCP 握手超时(8000ms)"));
        QCOMPARE(colour(probeMessage(r).colour), colour(theme::danger()));
        QCOMPARE(probeStartedMessage().text, QStringLiteral("正在 spawn MCP 子进程握手…"));
    }

    void cardTexts()
    {
        using F = mcpsetup::ClientFormat;
        QCOMPARE(formatTag(F::CodexToml), QStringLiteral("TOML"));
        QCOMPARE(snippetButtonText(F::CodexToml), QStringLiteral("复制 TOML 片段"));
        QCOMPARE(snippetCopiedMessage(F::CodexToml).text, QStringLiteral("TOML 配置片段已复制到剪贴板"));
        // CodexToml is the one format labelled TOML; these three share the JSON wording although
        // they are separate formats.
        for (F format : {F::Json, F::Zed, F::OpenCode}) {
            QCOMPARE(formatTag(format), QStringLiteral("JSON"));
            QCOMPARE(snippetButtonText(format), QStringLiteral("复制 JSON 片段"));
            QCOMPARE(snippetCopiedMessage(format).text, QStringLiteral("JSON 配置片段已复制到剪贴板"));
        }
        QCOMPARE(instancesTag(3), QStringLiteral("共 3 个实例"));
        // Quotes and spaces in the command must appear in the status line exactly as copied, and
        // so must the backslashes in the path below.
        QCOMPARE(cliCopiedMessage(QStringLiteral("claude mcp add a -- \"/x y/z\"")).text,
                 QStringLiteral("CLI 命令已复制: claude mcp add a -- \"/x y/z\""));
        QCOMPARE(pathCopiedMessage(QStringLiteral("C:\\KR\\kelvoranth-mcp.exe")).text,
                 QStringLiteral("已复制程序路径: C:\\KR\\kelvoranth-mcp.exe"));
    }

    void buildBadges()
    {
        const BuildBadge dev = buildBadge(true);
        QCOMPARE(dev.text, QStringLiteral("● 开发构建"));
        QCOMPARE(colour(dev.colour), colour(theme::warning()));
        QCOMPARE(dev.toolTip, QStringLiteral("本地编译版, entry name = \"kelvoranth-dev\" (与生产版隔离, 可同时挂)。"));
        const BuildBadge release = buildBadge(false);
        QCOMPARE(release.text, QStringLiteral("● 生产构建"));
        QCOMPARE(colour(release.colour), colour(theme::success()));
        QCOMPARE(release.toolTip, QStringLiteral("正式版, entry name = \"kelvoranth\"。"));
    }

    // The card is a fixed text: every name on it must be a tool the server really registers.
    void listedToolsAreRegistered()
    {
        // The request is handed straight to a local server object, so no child process or
        // transport is involved. Registration has to come first, or the list would lack these
        // tools.
        McpServer server;
        registerKelvoRanthTools(server);
        const QJsonObject reply =
            server.handleRequest(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}}, {});
        // Qt's JSON accessors give empty values for missing keys, so an error reply does not crash
        // here; it leaves the set empty and fails the size check that follows.
        QSet<QString> registered;
        for (const QJsonValue &tool : reply.value("result").toObject().value("tools").toArray())
            registered.insert(tool.toObject().value("name").toString());
        // The server registers 21 tools and the card lists 12 + 8 = 20, so exactly one registered
        // tool is not on the card. Adding or removing a tool means updating these counts along
        // with the lists.
        QCOMPARE(registered.size(), 21);
        const QStringList listed = readOnlyToolNames() + writeToolNames();
        QCOMPARE(readOnlyToolNames().size(), 12);
        QCOMPARE(writeToolNames().size(), 8);
        for (const QString &name : listed)
            QVERIFY2(registered.contains(name), qPrintable(name));
        // A set drops duplicates, so a size of 20 proves that no name occurs twice, either within
        // one list or across both.
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), 20);
        // The label is escaped while the line's own bold tag and colour stay markup: "<x>" comes
        // out as "&lt;x&gt;".
        QCOMPARE(toolsLine(QStringLiteral("只读 <x>"), "#123456", {QStringLiteral("a"), QStringLiteral("b")}),
                 QStringLiteral("<b style='color:#123456;'>只读 &lt;x&gt;</b> · a · b"));
    }

    void outsideTextStaysLiteral()
    {
        // The bidi override becomes a visible code point and the tab becomes the symbol U+2409,
        // while the line break passes through unchanged.
        QCOMPARE(shownText(QStringLiteral("a\u202Eb\tc\nd")), QStringLiteral("a<U+202E>b\u2409c\nd"));
        const QString plain = QStringLiteral("claude mcp add kelvoranth -- /opt/kr/kelvoranth-mcp");
        // Text without markup comes back untouched, with no wrapping added.
        QCOMPARE(literalToolTip(plain), plain);
        // A path that looks like markup is shown as it is, not rendered.
        const QString tagged = QStringLiteral("claude mcp add kelvoranth -- /opt/<b>x</b>/kelvoranth-mcp");
        // Qt tooltips guess whether a string is rich text. The escaped result must be recognised
        // as such, or the user would see "&lt;b&gt;" instead of the "<b>" in the path.
        QVERIFY(Qt::mightBeRichText(literalToolTip(tagged)));
        QVERIFY(literalToolTip(tagged).contains(QStringLiteral("/opt/&lt;b&gt;x&lt;/b&gt;/kelvoranth-mcp")));
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file, not a header.
QTEST_MAIN(TestMcpSetupTexts)
#include "tst_mcpsetuptexts.moc"
