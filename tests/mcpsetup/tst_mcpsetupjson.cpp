// Install, removal and check in the three JSON dialects: what is written, what is kept,
// the backups, the refusals, and the locations the installer must not write to.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"
#include "mcpsetuptestsupport.h"
#include "platform/systemfolders.h"
#include "testenv.h"

using namespace kelvoranth::mcpsetup;
using namespace mcpsetuptest;

namespace {

// Settings of the client that are none of the installer's business.
QJsonObject unrelatedSettings()
{
    return QJsonObject{{"theme", "dark"},
                       {"numbers", QJsonArray{1, 2.5, qint64(12345678901234), -0.1}},
                       {"nested", QJsonObject{{"b", 1}, {"a", QJsonArray{true, QJsonValue::Null, "x"}}}},
                       {QStringLiteral("名字"), QStringLiteral("张三\n\"q\"")}};
}

QString formatName(ClientFormat format)
{
    switch (format) {
    case ClientFormat::Json:
        return QStringLiteral("json");
    case ClientFormat::Zed:
        return QStringLiteral("zed");
    case ClientFormat::OpenCode:
        return QStringLiteral("opencode");
    case ClientFormat::CodexToml:
        break;
    }
    return QStringLiteral("toml");
}

// The entry of a dialect written by hand, with any command.
QJsonObject entryWithCommand(ClientFormat format, const QJsonValue &command)
{
    switch (format) {
    case ClientFormat::Zed:
        return QJsonObject{{"command", QJsonObject{{"path", command}, {"args", QJsonArray()}}}};
    case ClientFormat::OpenCode:
        return QJsonObject{{"type", "local"}, {"command", QJsonArray{command}}, {"enabled", true}};
    default:
        return QJsonObject{{"command", command}, {"args", QJsonArray()}};
    }
}

QByteArray indented(const QJsonObject &root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// A file path in a fresh folder under the home folder (the installer writes only there).
QString freshConfigPath(QTemporaryDir &dir, const QString &relative)
{
    return dir.path() + QLatin1Char('/') + relative;
}

} // namespace

class TestMcpSetupJson : public QObject
{
    Q_OBJECT
    PythonParser m_python;

    void verifyWithPython(const QString &path, const QJsonObject &expected)
    {
        if (python().isEmpty())
            return; // the exact-bytes comparison still ran
        QJsonObject parsed;
        MCPSETUP_PARSE_WITH_PYTHON(parsed, path, "json");
        QCOMPARE(parsed, expected);
    }

private slots:
    void initTestCase()
    {
        krtest::standInDesktopShellUnderWine();
        QVERIFY2(QFileInfo(sidecarExePath()).isFile(), "the test folder carries a sidecar");
        if (python().isEmpty())
            qWarning("python3 is missing: files are checked without the independent parser");
    }

    void install_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<bool>("replaced");

        const QString ours = serverEntryName();
        const QString otherFlavour = entryNameFor(!isDevBuild());
        for (const ClientFormat format : {ClientFormat::Json, ClientFormat::Zed, ClientFormat::OpenCode}) {
            const QString top = jsonTopKey(format);
            const QJsonObject entry = buildJsonEntry(format);
            const QString f = formatName(format);
            QTest::newRow(qPrintable(f + ": missing file"))
                << int(format) << kAbsent << QJsonObject{{top, QJsonObject{{ours, entry}}}} << false;
            QTest::newRow(qPrintable(f + ": empty file"))
                << int(format) << QByteArray() << QJsonObject{{top, QJsonObject{{ours, entry}}}} << false;

            QJsonObject others = unrelatedSettings();
            const QJsonObject otherServers{
                {"other-server", QJsonObject{{"command", "npx"}, {"args", QJsonArray{"-y", "x"}}}},
                {otherFlavour, entryWithCommand(format, "C:/Released/kelvoranth-mcp.exe")}};
            others.insert(top, otherServers);
            QJsonObject othersExpected = others;
            QJsonObject withOurs = otherServers;
            withOurs.insert(ours, entry);
            othersExpected.insert(top, withOurs);
            // The input written compactly and out of order: the result is the writer's layout.
            QTest::newRow(qPrintable(f + ": other servers and settings kept"))
                << int(format) << QJsonDocument(others).toJson(QJsonDocument::Compact) << othersExpected << false;

            QJsonObject old = otherServers;
            old.insert(ours, entryWithCommand(format, "C:/Old Place/kelvoranth-mcp.exe"));
            QTest::newRow(qPrintable(f + ": our old entry replaced"))
                << int(format) << indented(QJsonObject{{top, old}, {"keep", 1}})
                << QJsonObject{{top, withOurs}, {"keep", 1}} << true;

            QTest::newRow(qPrintable(f + ": top key not an object"))
                << int(format) << indented(QJsonObject{{top, QJsonArray{1, 2}}, {"keep", "yes"}})
                << QJsonObject{{top, QJsonObject{{ours, entry}}}, {"keep", "yes"}} << false;
            QTest::newRow(qPrintable(f + ": root is an array"))
                << int(format) << QByteArray("[1, 2]\n") << QJsonObject{{top, QJsonObject{{ours, entry}}}} << false;
        }
    }
    void install()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, initial);
        QFETCH(QJsonObject, expected);
        QFETCH(bool, replaced);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path =
            QDir::toNativeSeparators(freshConfigPath(dir, QStringLiteral("client/deeper/config.json")));
        if (initial != kAbsent)
            QVERIFY(writeBytes(path, initial));

        const bool backupExpected = initial != kAbsent && !initial.isEmpty();
        QTest::ignoreMessage(
            QtInfoMsg,
            QRegularExpression(
                QStringLiteral("^\\[mcpsetup\\] install OK · key=%1 · entry=%2 · path=%3 · replaced=%4 · backup=%5$")
                    .arg(QRegularExpression::escape(jsonTopKey(ClientFormat(format))),
                         QRegularExpression::escape(serverEntryName()), QRegularExpression::escape(path),
                         replaced ? "yes" : "no",
                         backupExpected ? backupPattern(path) : QStringLiteral("\\(new file\\)"))));
        const InstallResult result = installToFile(path, ClientFormat(format));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.path, path);
        QCOMPARE(result.message, QString());
        QCOMPARE(result.replaced, replaced);
        QCOMPARE(readBytes(path), indented(expected));
        verifyWithPython(path, expected);

        if (backupExpected) {
            QVERIFY(QRegularExpression("^" + backupPattern(path) + "$").match(result.backupPath).hasMatch());
            QCOMPARE(readBytes(result.backupPath), initial);
        } else {
            QCOMPARE(result.backupPath, QString());
        }
        // Nothing else is left in the folder (no temporary file, no stray copy).
        QCOMPARE(QDir(QFileInfo(path).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 backupExpected ? 2 : 1);

        const IntegrationState state = checkIntegration(path, ClientFormat(format));
        QCOMPARE(state.status, 1);
        QCOMPARE(state.command, configuredSidecarPath());
    }

    void invalidJsonIsBackedUpAndLeftAlone_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("comment") << int(ClientFormat::Zed)
                                 << QByteArray("// editor settings\n{\n  \"theme\": \"dark\"\n}\n");
        QTest::newRow("trailing comma") << int(ClientFormat::Json)
                                        << QByteArray("{\"mcpServers\": {\"a\": {\"command\": \"x\"},},}");
        QTest::newRow("truncated") << int(ClientFormat::OpenCode) << QByteArray("{\"mcp\": {");
    }
    void invalidJsonIsBackedUpAndLeftAlone()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, content);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = freshConfigPath(dir, QStringLiteral("settings.json"));
        QVERIFY(writeBytes(path, content));

        const InstallResult install = installToFile(path, ClientFormat(format));
        QVERIFY(!install.ok);
        QVERIFY(!install.backupPath.isEmpty());
        QCOMPARE(readBytes(install.backupPath), content);
        QVERIFY(install.message.startsWith(QStringLiteral("原文件 JSON 解析失败:")));
        QVERIFY(install.message.endsWith(QStringLiteral("(已备份到 %1,未修改原文件)").arg(install.backupPath)));
        QVERIFY(install.message.size() >
                QStringLiteral("原文件 JSON 解析失败:(已备份到 %1,未修改原文件)").arg(install.backupPath).size());
        QCOMPARE(readBytes(path), content);

        const InstallResult removal = removeFromFile(path, ClientFormat(format));
        QVERIFY(!removal.ok);
        QCOMPARE(removal.message, QStringLiteral("原文件 JSON 解析失败,未改动"));
        QCOMPARE(removal.backupPath, QString());
        QCOMPARE(backupsOf(path).size(), 1);
        QCOMPARE(readBytes(path), content);

        QCOMPARE(checkIntegration(path, ClientFormat(format)).status, 3);
    }

    void removal_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QJsonObject>("expected"); // empty: the file must stay byte for byte
        QTest::addColumn<bool>("removed");
        const QString ours = serverEntryName();
        const QString otherFlavour = entryNameFor(!isDevBuild());
        for (const ClientFormat format : {ClientFormat::Json, ClientFormat::Zed, ClientFormat::OpenCode}) {
            const QString top = jsonTopKey(format);
            const QString f = formatName(format);
            const QJsonObject theirs{{otherFlavour, entryWithCommand(format, "C:/Released/kelvoranth-mcp.exe")},
                                     {"other", QJsonObject{{"command", "npx"}}}};
            QJsonObject both = theirs;
            both.insert(ours, buildJsonEntry(format));
            QTest::newRow(qPrintable(f + ": missing file")) << int(format) << kAbsent << QJsonObject() << false;
            QTest::newRow(qPrintable(f + ": empty file")) << int(format) << QByteArray() << QJsonObject() << false;
            QTest::newRow(qPrintable(f + ": no entry of ours"))
                << int(format) << QJsonDocument(QJsonObject{{top, theirs}, {"x", 1}}).toJson(QJsonDocument::Compact)
                << QJsonObject() << false;
            QTest::newRow(qPrintable(f + ": ours among others"))
                << int(format) << QJsonDocument(QJsonObject{{top, both}, {"x", 1}}).toJson(QJsonDocument::Compact)
                << QJsonObject{{top, theirs}, {"x", 1}} << true;
            QTest::newRow(qPrintable(f + ": ours alone"))
                << int(format) << indented(QJsonObject{{top, QJsonObject{{ours, buildJsonEntry(format)}}}})
                << QJsonObject{{top, QJsonObject()}} << true;
            QTest::newRow(qPrintable(f + ": root is an array"))
                << int(format) << QByteArray("[]") << QJsonObject() << false;
        }
    }
    void removal()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, initial);
        QFETCH(QJsonObject, expected);
        QFETCH(bool, removed);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = freshConfigPath(dir, QStringLiteral("mcp.json"));
        if (initial != kAbsent)
            QVERIFY(writeBytes(path, initial));

        if (removed)
            QTest::ignoreMessage(
                QtInfoMsg, QRegularExpression(
                               QStringLiteral("^\\[mcpsetup\\] remove OK · key=%1 · entry=%2 · path=%3 · backup=%4$")
                                   .arg(QRegularExpression::escape(jsonTopKey(ClientFormat(format))),
                                        QRegularExpression::escape(serverEntryName()), QRegularExpression::escape(path),
                                        backupPattern(path))));
        const InstallResult result = removeFromFile(path, ClientFormat(format));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.path, path);
        QCOMPARE(result.replaced, removed);
        if (!removed) {
            QCOMPARE(result.backupPath, QString());
            QCOMPARE(QFileInfo::exists(path), initial != kAbsent);
            if (initial != kAbsent)
                QCOMPARE(readBytes(path), initial);
            QCOMPARE(backupsOf(path), QStringList());
            return;
        }
        QCOMPARE(readBytes(result.backupPath), initial);
        QCOMPARE(readBytes(path), indented(expected));
        verifyWithPython(path, expected);
        QCOMPARE(checkIntegration(path, ClientFormat(format)).status, 0);
    }

    void checkStates_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("command");

        const QString ours = serverEntryName();
        const QString sidecar = configuredSidecarPath();
        QString backslashed = sidecar;
        backslashed.replace('/', '\\');
        const int cut = sidecar.lastIndexOf('/');
        const QString dotted = sidecar.left(cut) + "/./" + sidecar.mid(cut + 1);
        const QString otherCase = sidecar.toUpper();
        for (const ClientFormat format : {ClientFormat::Json, ClientFormat::Zed, ClientFormat::OpenCode}) {
            const QString top = jsonTopKey(format);
            const QString f = formatName(format);
            const auto with = [&](const QJsonObject &entry) {
                return indented(QJsonObject{{top, QJsonObject{{ours, entry}}}});
            };
            QTest::newRow(qPrintable(f + ": missing")) << int(format) << kAbsent << 0 << QString();
            QTest::newRow(qPrintable(f + ": empty")) << int(format) << QByteArray() << 0 << QString();
            QTest::newRow(qPrintable(f + ": no entry"))
                << int(format)
                << indented(QJsonObject{{top, QJsonObject{{"other", entryWithCommand(format, sidecar)}}}}) << 0
                << QString();
            QTest::newRow(qPrintable(f + ": wrong top key"))
                << int(format)
                << indented(QJsonObject{{"servers", QJsonObject{{ours, entryWithCommand(format, sidecar)}}}}) << 0
                << QString();
            QTest::newRow(qPrintable(f + ": ours"))
                << int(format) << with(entryWithCommand(format, sidecar)) << 1 << sidecar;
            QTest::newRow(qPrintable(f + ": ours with backslashes"))
                << int(format) << with(entryWithCommand(format, backslashed)) << 1 << backslashed;
            QTest::newRow(qPrintable(f + ": ours in other case"))
                << int(format) << with(entryWithCommand(format, otherCase)) << 1 << otherCase;
            QTest::newRow(qPrintable(f + ": ours with ./ step"))
                << int(format) << with(entryWithCommand(format, dotted)) << 1 << dotted;
            QTest::newRow(qPrintable(f + ": moved copy"))
                << int(format) << with(entryWithCommand(format, "C:/Old/kelvoranth-mcp.exe")) << 2
                << "C:/Old/kelvoranth-mcp.exe";
            QTest::newRow(qPrintable(f + ": empty command"))
                << int(format) << with(entryWithCommand(format, "")) << 2 << QString();
            QTest::newRow(qPrintable(f + ": entry not an object"))
                << int(format) << with(QJsonObject()) << 2 << QString();
            QTest::newRow(qPrintable(f + ": not JSON")) << int(format) << QByteArray("{oops") << 3 << QString();
        }
        QTest::newRow("zed: command is a plain string")
            << int(ClientFormat::Zed)
            << indented(QJsonObject{{"context_servers", QJsonObject{{ours, QJsonObject{{"command", sidecar}}}}}}) << 2
            << QString();
        QTest::newRow("opencode: empty command array")
            << int(ClientFormat::OpenCode)
            << indented(QJsonObject{{"mcp", QJsonObject{{ours, QJsonObject{{"command", QJsonArray()}}}}}}) << 2
            << QString();
        QTest::newRow("json: command is an array")
            << int(ClientFormat::Json)
            << indented(QJsonObject{{"mcpServers", QJsonObject{{ours, QJsonObject{{"command", QJsonArray{sidecar}}}}}}})
            << 2 << QString();
    }
    void checkStates()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, command);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = freshConfigPath(dir, QStringLiteral("config.json"));
        if (content != kAbsent)
            QVERIFY(writeBytes(path, content));
        const IntegrationState state = checkIntegration(path, ClientFormat(format));
        QCOMPARE(state.status, status);
        QCOMPARE(state.command, command);
        if (content != kAbsent)
            QCOMPARE(readBytes(path), content);
        QCOMPARE(QFileInfo::exists(path), content != kAbsent);
    }

    void releasedAndDevEntriesLiveSideBySide()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = freshConfigPath(dir, QStringLiteral("mcp.json"));
        const QString otherFlavour = entryNameFor(!isDevBuild());
        const QJsonObject theirs = entryWithCommand(ClientFormat::Json, "C:/Released/kelvoranth-mcp.exe");
        QVERIFY(writeBytes(path, indented(QJsonObject{{"mcpServers", QJsonObject{{otherFlavour, theirs}}}})));
        QVERIFY(installToFile(path, ClientFormat::Json).ok);
        QCOMPARE(QJsonDocument::fromJson(readBytes(path)).object()["mcpServers"].toObject().keys(),
                 QStringList({"kelvoranth", "kelvoranth-dev"}));
        QVERIFY(removeFromFile(path, ClientFormat::Json).replaced);
        QCOMPARE(QJsonDocument::fromJson(readBytes(path)).object(),
                 (QJsonObject{{"mcpServers", QJsonObject{{otherFlavour, theirs}}}}));
    }

    void backupsInTheSameSecondGetASuffix()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = freshConfigPath(dir, QStringLiteral(".claude.json"));
        QVERIFY(writeBytes(path, "{}"));
        // Retry when the clock passes a second boundary between taking the names.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
            const QString base = path + QStringLiteral(".bak.") + stamp;
            const QString first = uniqueBackupPath(path);
            QVERIFY(writeBytes(base, "taken"));
            QVERIFY(QDir().mkpath(base + QStringLiteral("_1"))); // a folder of that name counts as taken
            QVERIFY(QFile::link(dir.path() + QStringLiteral("/nowhere"),
                                base + QStringLiteral("_2"))); // so does a dangling link
            const QString next = uniqueBackupPath(path);
            if (QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) != stamp) {
                QFile::remove(base);
                QDir().rmdir(base + QStringLiteral("_1"));
                QFile::remove(base + QStringLiteral("_2"));
                continue;
            }
            QCOMPARE(first, base);
            QCOMPARE(next, base + QStringLiteral("_3"));
            return;
        }
        QFAIL("the clock kept crossing second boundaries");
    }

    void repeatedInstallsKeepEveryBackup()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = freshConfigPath(dir, QStringLiteral(".claude.json"));
        QVERIFY(writeBytes(path, R"({"a": 1})"));
        QStringList backups;
        for (int i = 0; i < 3; ++i) {
            const InstallResult result = installToFile(path, ClientFormat::Json);
            QVERIFY(result.ok);
            QCOMPARE(result.replaced, i > 0);
            backups << QFileInfo(result.backupPath).fileName();
        }
        backups.removeDuplicates();
        QCOMPARE(backups.size(), 3);
        QCOMPARE(backupsOf(path).size(), 3);
        const QRegularExpression name("^\\.claude\\.json\\.bak\\.\\d{8}_\\d{6}(_\\d+)?$");
        for (const QString &backup : backups)
            QVERIFY2(name.match(backup).hasMatch(), qPrintable(backup));
    }

    void restrictivePermissionsAreKept()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = freshConfigPath(dir, QStringLiteral(".claude.json"));
        QVERIFY(writeBytes(path, R"({"oauthAccount": {"token": "secret"}})"));
        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        QVERIFY(QFile::setPermissions(path, ownerOnly));
        if ((QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther)) != 0)
            QSKIP("this file system does not keep permission bits");
        const InstallResult result = installToFile(path, ClientFormat::Json);
        QVERIFY(result.ok);
        QCOMPARE(QFileInfo(path).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(result.backupPath).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
    }

    // The elevated program must not be steered by links the user's programs can plant.
    void linksBelowHomeAreRefused_data()
    {
        QTest::addColumn<QString>("linkAt");     // relative to the case folder
        QTest::addColumn<QString>("linkTarget"); // "outside:" + relative, or relative to the case folder
        QTest::addColumn<QString>("configAt");   // relative to the case folder
        QTest::newRow("client folder links outside") << "client"
                                                     << "outside:victim"
                                                     << "client/mcp.json";
        QTest::newRow("upper folder links outside") << "a"
                                                    << "outside:victim"
                                                    << "a/client/mcp.json";
        QTest::newRow("file links outside") << "client/mcp.json"
                                            << "outside:victim/file.json"
                                            << "client/mcp.json";
        QTest::newRow("dangling file link") << "client/mcp.json"
                                            << "outside:victim/new.json"
                                            << "client/mcp.json";
        QTest::newRow("link inside home") << "client"
                                          << "elsewhere"
                                          << "client/mcp.json";
    }
    void linksBelowHomeAreRefused()
    {
        QFETCH(QString, linkAt);
        QFETCH(QString, linkTarget);
        QFETCH(QString, configAt);
        QTemporaryDir outside; // TMPDIR lies outside the home folder
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        QVERIFY(!outside.path().startsWith(QDir::homePath() + '/'));
        QVERIFY(writeBytes(outside.path() + QStringLiteral("/victim/file.json"), R"({"keep": true})"));
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/elsewhere")));
        QVERIFY(QDir().mkpath(QFileInfo(dir.path() + '/' + linkAt).absolutePath()));
        const QString target = linkTarget.startsWith("outside:") ? outside.path() + '/' + linkTarget.mid(8)
                                                                 : dir.path() + '/' + linkTarget;
        if (!makeSymbolicLink(target, dir.path() + '/' + linkAt))
            QSKIP("symbolic links cannot be created here");
        const QStringList outsideBefore = treeOf(outside.path());
        const QStringList caseBefore = treeOf(dir.path());
        const QByteArray victimBefore = readBytes(outside.path() + QStringLiteral("/victim/file.json"));

        const QString path = QDir::toNativeSeparators(dir.path() + '/' + configAt);
        for (const ClientFormat format : {ClientFormat::Json, ClientFormat::CodexToml}) {
            const InstallResult install = installToFile(path, format);
            QVERIFY(!install.ok);
            QCOMPARE(install.message, QStringLiteral("无法写入:%1").arg(path));
            QCOMPARE(install.backupPath, QString());
            const InstallResult removal = removeFromFile(path, format);
            QVERIFY(!removal.ok);
            QCOMPARE(removal.message, QStringLiteral("无法写入:%1").arg(path));
        }
        QCOMPARE(treeOf(outside.path()), outsideBefore);
        QCOMPARE(treeOf(dir.path()), caseBefore);
        QCOMPARE(readBytes(outside.path() + QStringLiteral("/victim/file.json")), victimBefore);
    }

    void locationsOutsideHomeAndAppDataAreRefused()
    {
        QTemporaryDir outside;
        const QString path = outside.path() + QStringLiteral("/client/mcp.json");
        const InstallResult result = installToFile(path, ClientFormat::Json);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("无法写入:%1").arg(path));
        QCOMPARE(treeOf(outside.path()), QStringList());

        // A ".." step is resolved before the check, not by the file system afterwards.
        const QString escaping =
            QDir::homePath() + QStringLiteral("/../") + QFileInfo(outside.path()).fileName() + "/x.json";
        QVERIFY(!installToFile(escaping, ClientFormat::Json).ok);
    }

    // The desktop user's own application-data folder is accepted; one APPDATA names is not
    // where anything goes.
    void appDataFolderIsAccepted()
    {
        const QByteArray old = qgetenv("APPDATA");
        QTemporaryDir appData; // outside the home folder
        qputenv("APPDATA", QDir::toNativeSeparators(appData.path()).toLocal8Bit());
        const QString path = claudeDesktopConfigPath();
        const InstallResult result = installToFile(path, ClientFormat::Json);
        qputenv("APPDATA", old);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(path, QDir::toNativeSeparators(
                           kelvoranth::platform::desktopUserFolder(kelvoranth::platform::KnownFolder::RoamingAppData) +
                           QStringLiteral("/Claude/claude_desktop_config.json")));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(treeOf(appData.path()), QStringList());
        QFile::remove(path);
    }

    // A folder swapped for a link after the location was accepted: the save and the backup
    // copy check again when they act, and neither reaches the link's target.
    void linkPlantedAfterTheCheckIsRefused_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::newRow("save") << false;
        QTest::newRow("backup copy") << true;
    }

    void linkPlantedAfterTheCheckIsRefused()
    {
        QFETCH(bool, backup);
        QTemporaryDir outside;
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        QVERIFY(writeBytes(outside.path() + QStringLiteral("/mcp.json"), R"({"victim": true})"));
        QVERIFY(writeBytes(dir.path() + QStringLiteral("/client/mcp.json"), R"({"mine": true})"));
        const QString path = dir.path() + QStringLiteral("/client/mcp.json");
        QVERIFY(!confinedConfigPath(path).isEmpty());
        // What the user's program does between the check and the write.
        QVERIFY(QDir(dir.path() + QStringLiteral("/client")).removeRecursively());
        if (!makeSymbolicLink(outside.path(), dir.path() + QStringLiteral("/client")))
            QSKIP("symbolic links cannot be created here");
        const QStringList before = treeOf(outside.path());
        if (backup) {
            InstallResult result;
            QVERIFY(!makeBackup(path, result));
            QCOMPARE(result.backupPath, QString());
        } else {
            QVERIFY(!writeFileAtomically(path, R"({"written": true})"));
        }
        QCOMPARE(treeOf(outside.path()), before);
        QCOMPARE(readBytes(outside.path() + QStringLiteral("/mcp.json")), QByteArray(R"({"victim": true})"));
    }

    // A ".." step through a link is taken as written: the link's target is never reached.
    void dotDotStepsDoNotFollowLinks()
    {
        QTemporaryDir outside;
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        QVERIFY(QDir().mkpath(outside.path() + QStringLiteral("/deep/er")));
        if (!makeSymbolicLink(outside.path() + QStringLiteral("/deep/er"), dir.path() + QStringLiteral("/link")))
            QSKIP("symbolic links cannot be created here");
        const QString path = dir.path() + QStringLiteral("/link/../client/mcp.json");
        const InstallResult result = installToFile(path, ClientFormat::Json);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.path, path);
        QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/client/mcp.json")));
        QCOMPARE(treeOf(outside.path()), QStringList({"deep", "deep/er"}));
    }

    // A home folder reached through a link of the system's making is still the home.
    void homeBehindALinkIsAccepted()
    {
        const QByteArray oldHome = qgetenv("HOME");
        QTemporaryDir place(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        QVERIFY(QDir().mkpath(place.path() + QStringLiteral("/real-home")));
        if (!makeSymbolicLink(place.path() + QStringLiteral("/real-home"), place.path() + QStringLiteral("/home")))
            QSKIP("symbolic links cannot be created here");
        qputenv("HOME", QFile::encodeName(place.path() + QStringLiteral("/home")));
        const InstallResult viaLink = installToFile(cursorConfigPath(), ClientFormat::Json);
        const InstallResult viaTarget =
            installToFile(place.path() + QStringLiteral("/real-home/.cline/mcp.json"), ClientFormat::Json);
        qputenv("HOME", oldHome);
        QVERIFY2(viaLink.ok, qPrintable(viaLink.message));
        QVERIFY2(viaTarget.ok, qPrintable(viaTarget.message));
        QVERIFY(QFileInfo::exists(place.path() + QStringLiteral("/real-home/.cursor/mcp.json")));
    }

    void folderThatCannotBeCreated()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        QVERIFY(writeBytes(dir.path() + QStringLiteral("/blocker"), "a file where a folder should be"));
        const QString path = dir.path() + QStringLiteral("/blocker/sub/mcp.json");
        const InstallResult result = installToFile(path, ClientFormat::Json);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("无法创建目录:%1").arg(dir.path() + QStringLiteral("/blocker/sub")));
    }

    // Whose rights the client files are written with: this program's own only when it has no
    // more than the desktop user's; the desktop user's when it has more; refused when it has
    // more and that user's token cannot be taken.
    void writeRights_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<bool>("haveUserToken");
        QTest::addColumn<WriteAs>("writeAs");
        QTest::newRow("not elevated") << false << false << WriteAs::Own;
        QTest::newRow("not elevated, a token at hand") << false << true << WriteAs::Own;
        QTest::newRow("elevated, the user's token") << true << true << WriteAs::DesktopUser;
        QTest::newRow("elevated, no token of the user's") << true << false << WriteAs::Refuse;
    }
    void writeRights()
    {
        QFETCH(bool, elevated);
        QFETCH(bool, haveUserToken);
        QFETCH(WriteAs, writeAs);
        QCOMPARE(configWriteAs(elevated, haveUserToken), writeAs);
    }

    // Here the program has the desktop user's rights already: what those rights allow is still
    // written, and the work runs on the calling thread.
    void writesRunWithTheUsersRights()
    {
        bool ran = false;
        const Qt::HANDLE thread = QThread::currentThreadId();
        QVERIFY(withDesktopUserRights([&] { ran = QThread::currentThreadId() == thread; }));
        QVERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TestMcpSetupJson)
#include "tst_mcpsetupjson.moc"
