// Runs from a folder without a sidecar: install and self-test say so and change nothing.
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "mcp/mcpsetup.h"
#include "mcpsetuptestsupport.h"

using namespace kelvoranth::mcpsetup;

// Checks how installToFile and probeMcpServer refuse when the program at sidecarExePath() is
// absent. The install slot runs once per client format and compares the home folder before and
// after; the probe slot needs no files of its own.
class TestMcpSetupNoSidecar : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the other slots, so installToFile is never
    // called with a sidecar present and cannot write into the home folder.
    void initTestCase() { QVERIFY2(!QFileInfo::exists(sidecarExePath()), "this test's folder must hold no sidecar"); }

    void installRefusesAndTouchesNothing_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("json") << int(ClientFormat::Json);
        QTest::newRow("zed") << int(ClientFormat::Zed);
        QTest::newRow("opencode") << int(ClientFormat::OpenCode);
        QTest::newRow("codex") << int(ClientFormat::CodexToml);
    }
    void installRefusesAndTouchesNothing()
    {
        // Two targets per row: one in folders this test never creates, one an existing file. The
        // snapshot is taken after existing.json is written, so that write does not count as a
        // change.
        QFETCH(int, format);
        const QString path = QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/.client/sub/config"));
        const QString existing = QDir::homePath() + QStringLiteral("/existing.json");
        QVERIFY(mcpsetuptest::writeBytes(existing, "{\"a\": 1}"));
        const QStringList before = mcpsetuptest::treeOf(QDir::homePath());

        for (const QString &target : {path, existing}) {
            const InstallResult result = installToFile(target, ClientFormat(format));
            QVERIFY(!result.ok);
            QCOMPARE(result.path, target);
            QCOMPARE(result.backupPath, QString());
            QCOMPARE(result.message,
                     QStringLiteral("未找到 MCP sidecar:%1\n(它应与 kelvo-ranth 主程序在同一目录)。"
                                    "可能是安装包未携带或被杀软删除 —— 请重新安装 KelvoRanth 后再接入。")
                         .arg(sidecarExePath()));
        }
        // Compared after both targets, so a leftover from either call fails the row.
        QCOMPARE(mcpsetuptest::treeOf(QDir::homePath()), before);
        QCOMPARE(mcpsetuptest::readBytes(existing), QByteArray("{\"a\": 1}"));
    }

    void selfTestReportsTheMissingSidecarAtOnce()
    {
        // A start failure, not the probe's time-out (its text would differ).
        const McpProbeResult r = probeMcpServer(8000);
        QVERIFY(!r.ok);
        QCOMPARE(r.elapsedMs, 0);
        QCOMPARE(r.toolCount, 0);
        QVERIFY2(r.error.startsWith(QStringLiteral("无法启动 MCP sidecar 子进程 (kelvoranth-mcp):")),
                 qPrintable(r.error));
    }
};

// Needs no display, as the guiless main creates only a QCoreApplication.
QTEST_GUILESS_MAIN(TestMcpSetupNoSidecar)
#include "tst_mcpsetupnosidecar.moc"
