// Which configuration files of a client are offered: the default file, then the numbered
// profile folders of Claude Code and Codex in numeric order.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"

using namespace kelvoranth::mcpsetup;

namespace {

struct Expected {
    QString label;
    QString relativePath;
    bool isDefault;
};

// Claude Code's and Codex's names for the same layout.
struct Names {
    const char *prefix;      // ".claude" / ".codex"
    const char *defaultFile; // relative to home
    const char *devDefaultFile;
    const char *fileInFolder;
};
const Names claudeNames{".claude", ".claude.json", ".claude-dev/.claude.json", ".claude.json"};
const Names codexNames{".codex", ".codex/config.toml", ".codex-dev/config.toml", "config.toml"};

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

McpClient clientWithId(const QString &id)
{
    for (const McpClient &client : knownClients())
        if (client.id == id)
            return client;
    return {};
}

} // namespace

Q_DECLARE_METATYPE(QList<Expected>)

class TestMcpSetupDiscovery : public QObject
{
    Q_OBJECT

    // Builds the home folder: names ending in "/" are folders, the others files.
    static void populate(const QString &home, const QString &prefix, const QStringList &entries)
    {
        for (QString entry : entries) {
            entry.replace(QStringLiteral("$"), prefix);
            if (entry.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(home + QLatin1Char('/') + entry));
            } else {
                QFile file(home + QLatin1Char('/') + entry);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
    }

private slots:
    void instanceFoldersInNumericOrder_data()
    {
        QTest::addColumn<bool>("codex");
        QTest::addColumn<bool>("dev");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<Expected>>("expected");

        // "$" stands for the client's folder prefix.
        const QStringList mixed = {
            "$-instance-10/", "$-instance-2/",     "$-instance-1/",           "$-instance-02/",
            "$-instance-/",   "$-instance-2-old/", "$-instance-x3/",          "$-dev-instance-5/",
            "$-dev/",         "$-instance-4",      "$-instance-99999999999/", "$-dev-instance-007/"};
        for (const bool codex : {false, true}) {
            const Names &n = codex ? codexNames : claudeNames;
            const QString p = QLatin1String(n.prefix);
            const QString inside = QLatin1Char('/') + QLatin1String(n.fileInFolder);
            const QString client = codex ? "codex" : "claude";
            QTest::newRow(qPrintable(client + ", no instance folders"))
                << codex << false << QStringList{"unrelated/"}
                << QList<Expected>{{"本地生产环境(全局)", n.defaultFile, true}};
            QTest::newRow(qPrintable(client + ", released build"))
                << codex << false << mixed << QList<Expected>{{"本地生产环境(全局)", n.defaultFile, true},
                                                              {"实例 0", p + "-instance-99999999999" + inside, false},
                                                              {"实例 1", p + "-instance-1" + inside, false},
                                                              {"实例 2", p + "-instance-02" + inside, false},
                                                              {"实例 2", p + "-instance-2" + inside, false},
                                                              {"实例 10", p + "-instance-10" + inside, false}};
            QTest::newRow(qPrintable(client + ", dev build"))
                << codex << true << mixed
                << QList<Expected>{{"开发环境(默认)", n.devDefaultFile, true},
                                   {"开发实例 5", p + "-dev-instance-5" + inside, false},
                                   {"开发实例 7", p + "-dev-instance-007" + inside, false}};
        }
        // Upper-case letters pass the wildcard but not the pattern.
        QTest::newRow("capital letter") << false << false << QStringList{".Claude-instance-3/", ".CLAUDE-instance-4/"}
                                        << QList<Expected>{{"本地生产环境(全局)", ".claude.json", true}};
    }
    void instanceFoldersInNumericOrder()
    {
        QFETCH(bool, codex);
        QFETCH(bool, dev);
        QFETCH(QStringList, entries);
        QFETCH(QList<Expected>, expected);
        const QTemporaryDir home;
        populate(home.path(), QLatin1String(codex ? codexNames.prefix : claudeNames.prefix), entries);

        const QList<McpTarget> targets =
            discoverInstanceTargetsIn(home.path(), codex ? InstanceClient::Codex : InstanceClient::ClaudeCode, dev);
        QStringList got;
        for (const McpTarget &target : targets)
            got << target.label + " | " + target.configPath + " | " + (target.isDefault ? "default" : "instance");
        QStringList want;
        for (const Expected &e : expected)
            want << e.label + " | " + native(home.path() + "/" + e.relativePath) + " | " +
                        (e.isDefault ? "default" : "instance");
        QCOMPARE(got, want);
    }

    void publicDiscoveryFollowsTheBuildFlavour()
    {
        const QTemporaryDir home;
        populate(home.path(), QString(),
                 {".claude-instance-1/", ".claude-dev-instance-2/", ".codex-instance-3/", ".codex-dev-instance-4/"});
        const bool dev = isDevBuild();
        for (const bool codex : {false, true}) {
            const McpClient client = clientWithId(codex ? "codex" : "claude-code");
            const QList<McpTarget> viaClient = discoverTargets(client, home.path());
            const QList<McpTarget> direct =
                discoverInstanceTargetsIn(home.path(), codex ? InstanceClient::Codex : InstanceClient::ClaudeCode, dev);
            QCOMPARE(viaClient.size(), 2);
            for (int i = 0; i < direct.size(); ++i) {
                QCOMPARE(viaClient.at(i).label, direct.at(i).label);
                QCOMPARE(viaClient.at(i).configPath, direct.at(i).configPath);
            }
            QCOMPARE(viaClient.at(1).label,
                     QStringLiteral("%1 %2").arg(dev ? "开发实例" : "实例").arg(codex ? (dev ? 4 : 3) : (dev ? 2 : 1)));
        }
    }

    void emptyHomeMeansTheUsersHome()
    {
        QDir(QDir::homePath()).mkpath(QStringLiteral(".claude-instance-8"));
        QDir(QDir::homePath()).mkpath(QStringLiteral(".claude-dev-instance-8"));
        const McpClient claude = clientWithId("claude-code");
        const QList<McpTarget> implicit = discoverTargets(claude);
        const QList<McpTarget> explicitHome = discoverTargets(claude, QDir::homePath());
        QCOMPARE(implicit.size(), 2);
        QCOMPARE(implicit.size(), explicitHome.size());
        for (int i = 0; i < implicit.size(); ++i)
            QCOMPARE(implicit.at(i).configPath, explicitHome.at(i).configPath);
        // The default target of Claude Code is the catalogue's default file.
        QCOMPARE(implicit.at(0).configPath, claude.configPath);
    }

    void missingHomeGivesTheDefaultOnly()
    {
        const QTemporaryDir parent;
        const QString missing = parent.path() + QStringLiteral("/nowhere");
        const QList<McpTarget> targets = discoverInstanceTargetsIn(missing, InstanceClient::Codex, false);
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).configPath, native(missing + "/.codex/config.toml"));
        QVERIFY(!QFileInfo::exists(missing)); // discovery creates nothing
    }

    void otherClientsHaveOneDefaultTarget_data()
    {
        QTest::addColumn<QString>("id");
        for (const char *id : {"claude-desktop", "cursor", "cline", "zed", "opencode"})
            QTest::newRow(id) << id;
    }
    void otherClientsHaveOneDefaultTarget()
    {
        QFETCH(QString, id);
        const QTemporaryDir home;
        populate(home.path(), QString(), {".claude-instance-1/", ".codex-instance-1/", ".cursor-instance-1/"});
        McpClient client = clientWithId(id);
        client.configPath = QStringLiteral("X:\\anywhere\\config.json"); // taken as given
        const QList<McpTarget> targets = discoverTargets(client, home.path());
        QCOMPARE(targets.size(), 1);
        QCOMPARE(targets.at(0).label, QStringLiteral("默认（本地全局）"));
        QCOMPARE(targets.at(0).configPath, client.configPath);
        QVERIFY(targets.at(0).isDefault);
    }
};

QTEST_GUILESS_MAIN(TestMcpSetupDiscovery)
#include "tst_mcpsetupdiscovery.moc"
