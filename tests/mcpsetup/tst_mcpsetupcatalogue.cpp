// The client catalogue, the naming of this build, the sidecar path, the entries, the
// snippets and the copied command line.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"
#include "mcpsetuptestsupport.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"
#include "testenv.h"

using namespace kelvoranth::mcpsetup;

namespace {

QString home()
{
    return QDir::homePath();
}
// Expected paths are written with forward slashes and converted here, as the functions under test
// return the separators of the host.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
// Asked at run time, so both branches of the tests are compiled on every host.
bool windowsHost()
{
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

// Puts an environment variable back when the scope ends, also when a failed QCOMPARE leaves the
// test function early. Create it before the first change, since it saves the value it finds at
// that moment. Without it a changed variable would leak into the tests that run later in the same
// process.
class EnvGuard
{
public:
    // qgetenv returns an empty array both for an unset and for an empty variable, so whether it
    // was set has to be remembered separately.
    explicit EnvGuard(const char *name) : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {}
    ~EnvGuard()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals passed
    // here do.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

// Tests of what the installer names and writes, without installing anything. Fixed tables of
// expected text are compared with the functions' results. Where text alone proves too little,
// another program judges it: Python parses the snippets, a POSIX shell takes the command line
// apart, and a copy of the helper program reports the names it sees outside a build folder. Tests
// that change the environment undo it through EnvGuard.
class TestMcpSetupCatalogue : public QObject
{
    Q_OBJECT
    mcpsetuptest::PythonParser m_python;

private slots:
    void initTestCase() { krtest::standInDesktopShellUnderWine(); }

    // The lists run in parallel: index i in each describes the same client, so a new client needs
    // an entry at the same place in all of them.
    void catalogueListsTheSevenClientsInOrder()
    {
        const QList<McpClient> clients = knownClients();
        const QStringList ids = {"claude-code", "claude-desktop", "codex", "cursor", "cline", "zed", "opencode"};
        const QStringList names = {"Claude Code", "Claude Desktop", "Codex",   "Cursor",
                                   "Cline",       "Zed Editor",     "OpenCode"};
        const QList<ClientFormat> formats = {ClientFormat::Json,    ClientFormat::Json, ClientFormat::CodexToml,
                                             ClientFormat::Json,    ClientFormat::Json, ClientFormat::Zed,
                                             ClientFormat::OpenCode};
        const QStringList paths = {claudeCodeConfigPath(), claudeDesktopConfigPath(), codexConfigPath(),
                                   cursorConfigPath(),     clineConfigPath(),         zedConfigPath(),
                                   openCodeConfigPath()};
        // Checked before the loop, which runs over the actual clients and would read past the end
        // of the expected lists if there were more.
        QCOMPARE(clients.size(), 7);
        for (int i = 0; i < clients.size(); ++i) {
            QCOMPARE(clients.at(i).id, ids.at(i));
            QCOMPARE(clients.at(i).displayName, names.at(i));
            QCOMPARE(clients.at(i).format, formats.at(i));
            QCOMPARE(clients.at(i).configPath, paths.at(i));
            // Only the first client, Claude Code, offers a command line; the others must leave the
            // text empty as well as the flag false.
            QCOMPARE(clients.at(i).hasCliCommand, i == 0);
            QCOMPARE(clients.at(i).cliCommand, i == 0 ? claudeCodeCliCommand() : QString());
        }
    }

    // These five paths depend on nothing but the home folder. The two Claude paths have tests of
    // their own, as they follow the kind of build and the AppData folder.
    void defaultConfigPathsLieUnderHome_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("codex") << codexConfigPath() << "/.codex/config.toml";
        QTest::newRow("cursor") << cursorConfigPath() << "/.cursor/mcp.json";
        QTest::newRow("cline") << clineConfigPath() << "/.cline/mcp.json";
        QTest::newRow("zed") << zedConfigPath() << "/.config/zed/settings.json";
        QTest::newRow("opencode") << openCodeConfigPath() << "/.config/opencode/opencode.json";
    }
    void defaultConfigPathsLieUnderHome()
    {
        QFETCH(QString, actual);
        QFETCH(QString, suffix);
        QCOMPARE(actual, native(home() + suffix));
    }

    // Checks both ways of being a dev build: the variable, and the folder the program lies in.
    void claudeCodeHasADevBuildVariantOnly()
    {
        const EnvGuard guard("KELVORANTH_DEV");
        qputenv("KELVORANTH_DEV", "0"); // any non-empty value, "0" too, means a dev build
        QVERIFY(isDevBuild());
        QCOMPARE(serverEntryName(), QStringLiteral("kelvoranth-dev"));
        QCOMPARE(claudeCodeConfigPath(), native(home() + "/.claude-dev/.claude.json"));
        // The Codex path is the same for a dev build; only the entry name keeps the two builds
        // apart in that file.
        QCOMPARE(codexConfigPath(), native(home() + "/.codex/config.toml"));

        // An empty value counts as not set, and the program's folder decides. The test program may
        // itself lie in a build folder, so the expected names are derived from its path and not
        // fixed.
        qputenv("KELVORANTH_DEV", "");
        const bool byPath = devBuildFromPath(QCoreApplication::applicationFilePath());
        QCOMPARE(isDevBuild(), byPath);
        QCOMPARE(serverEntryName(), byPath ? QStringLiteral("kelvoranth-dev") : QStringLiteral("kelvoranth"));
        QCOMPARE(claudeCodeConfigPath(), native(home() + (byPath ? "/.claude-dev/.claude.json" : "/.claude.json")));
    }

    // APPDATA is whoever started the program's to choose; the folder is the desktop user's.
    void claudeDesktopFollowsTheUsersAppDataFolder()
    {
        const QString roaming =
            kelvoranth::platform::desktopUserFolder(kelvoranth::platform::KnownFolder::RoamingAppData);
        // With an empty folder the expected path would shrink to
        // "/Claude/claude_desktop_config.json" and the comparisons below would prove little.
        QVERIFY(!roaming.isEmpty());
        const EnvGuard guard("APPDATA");
        // The variable points to a folder that really exists, so the path cannot be passed over
        // merely because the folder is missing.
        const QTemporaryDir appData;
        qputenv("APPDATA", QDir::toNativeSeparators(appData.path()).toLocal8Bit());
        QCOMPARE(claudeDesktopConfigPath(), native(roaming + "/Claude/claude_desktop_config.json"));
        // The same path is expected with the variable gone altogether, so it is not a fallback
        // either.
        qunsetenv("APPDATA");
        QCOMPARE(claudeDesktopConfigPath(), native(roaming + "/Claude/claude_desktop_config.json"));
    }

    // The user's own hive may move the folder anywhere; moved out of the profile it is not
    // used, and the file goes where Windows keeps it inside the profile.
    void claudeDesktopIgnoresAnAppDataFolderMovedOutOfTheProfile()
    {
        KR_REQUIRE_STANDIN();
        using namespace kelvoranth::platform;
        const QString profile = desktopUserFolder(KnownFolder::Profile);
        QVERIFY(!profile.isEmpty());
        // A real folder, but outside the profile; its location is the only reason for not using
        // it.
        const QTemporaryDir elsewhere;
        RegKey key;
        const QString shellFolders =
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
        QCOMPARE(key.create(HKEY_CURRENT_USER, shellFolders), LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeExpandString(QStringLiteral("AppData"), QDir::toNativeSeparators(elsewhere.path())),
                 LONG(ERROR_SUCCESS));
        // The path is read first, the registry value removed next and the result compared last. A
        // failed QCOMPARE returns at once, and if it came earlier it would leave the changed value
        // behind for later tests.
        const QString path = claudeDesktopConfigPath();
        key.deleteValue(QStringLiteral("AppData"));
        QCOMPARE(path, native(profile + "/AppData/Roaming/Claude/claude_desktop_config.json"));
    }

    // The rule works on whole folder names: "build" and "out", or a name that begins with "build-"
    // or "cmake-build-". The paths are plain text and need not exist.
    void devBuildRuleReadsTheProgramFolder_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("dev");
        QTest::newRow("build") << "/src/app/build/kelvo-ranth" << true;
        QTest::newRow("Build any case") << "C:/src/Build/kelvo-ranth.exe" << true;
        // The matching folder need not be the direct parent: here "bin" lies between it and the
        // program.
        QTest::newRow("build-release") << "C:/src/build-release/bin/kelvo-ranth.exe" << true;
        QTest::newRow("cmake-build-") << "C:/src/cmake-build-debug/kelvo-ranth.exe" << true;
        QTest::newRow("CMAKE-BUILD-") << "C:/src/CMAKE-BUILD-x/kelvo-ranth.exe" << true;
        QTest::newRow("out") << "C:/src/out/kelvo-ranth.exe" << true;
        // This row and the two below hold a marker word only as part of a longer name, which must
        // not count.
        QTest::newRow("outbox") << "C:/Users/me/outbox/kelvo-ranth.exe" << false;
        QTest::newRow("rebuild") << "C:/rebuild/kelvo-ranth.exe" << false;
        QTest::newRow("builder") << "C:/builder/kelvo-ranth.exe" << false;
        QTest::newRow("installed") << "C:/Program Files/KelvoRanth/kelvo-ranth.exe" << false;
    }
    void devBuildRuleReadsTheProgramFolder()
    {
        QFETCH(QString, program);
        QFETCH(bool, dev);
        QCOMPARE(devBuildFromPath(program), dev);
    }

    // A copy of a program outside any build folder sees the released naming everywhere.
    void releasedCopyUsesTheReleasedNames()
    {
        // The copy is needed because the test program itself may be a dev build by its folder, and
        // would then never show the released names.
        const QTemporaryDir place;
        const QString program =
            place.path() + QStringLiteral("/KelvoRanth/") + QFileInfo(krtest::helperProgram()).fileName();
        // If the temporary folder itself lies under a name such as "build", the copy would be a
        // dev build as well and the expectations below could not hold.
        if (devBuildFromPath(program))
            QSKIP("the temporary folder lies inside a build-like folder");
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        QVERIFY(QFile::copy(krtest::helperProgram(), program));
        // A made-up home with one released and one dev instance folder for each client. A released
        // program must list numbers 3 and 5, a dev build 4 and 6.
        const QString profiles = place.path() + QStringLiteral("/home");
        for (const char *folder :
             {".claude-instance-3", ".claude-dev-instance-4", ".codex-instance-5", ".codex-dev-instance-6"})
            QVERIFY(QDir().mkpath(profiles + QLatin1Char('/') + QLatin1String(folder)));

        // Starts the copy and returns its report as an object. The variable is removed first, so
        // that one inherited from the developer's shell cannot decide the outcome.
        const auto run = [&](bool devVariable) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("KELVORANTH_DEV"));
            if (devVariable)
                environment.insert(QStringLiteral("KELVORANTH_DEV"), QStringLiteral("0"));
            process.setProcessEnvironment(environment);
            process.start(program, {QStringLiteral("mcpsetup-report"), profiles});
            // A program that hangs is ended here. The output is then most likely no complete JSON,
            // the object stays empty and the comparisons below fail.
            if (!process.waitForFinished(20000)) {
                process.kill();
                process.waitForFinished(1000);
            }
            return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        };

        const QJsonObject released = run(false);
        // The default is the opposite of the expected value, so a report without this key fails
        // and does not pass by accident. The dev run below does the same with false.
        QCOMPARE(released.value("devBuild").toBool(true), false);
        QCOMPARE(released.value("entryName").toString(), QStringLiteral("kelvoranth"));
        // This path is under the real home, while the lists below are built from the `profiles`
        // folder passed as an argument.
        QCOMPARE(released.value("claudeCodeConfig").toString(), native(home() + "/.claude.json"));
        // The sidecar is looked for beside the running copy, not beside the test program.
        QCOMPARE(
            released.value("sidecar").toString(),
            native(QFileInfo(program).absolutePath() + (windowsHost() ? "/kelvoranth-mcp.exe" : "/kelvoranth-mcp")));
        const QJsonArray claude = released.value("claude-code").toArray();
        // Two entries: the global configuration first, then the one released instance. The dev
        // instance folder next to it must not be counted.
        QCOMPARE(claude.size(), 2);
        QCOMPARE(claude.at(0)["label"].toString(), QStringLiteral("本地生产环境(全局)"));
        QCOMPARE(claude.at(0)["configPath"].toString(), native(profiles + "/.claude.json"));
        QCOMPARE(claude.at(1)["label"].toString(), QStringLiteral("实例 3"));
        const QJsonArray codex = released.value("codex").toArray();
        QCOMPARE(codex.size(), 2);
        QCOMPARE(codex.at(0)["configPath"].toString(), native(profiles + "/.codex/config.toml"));
        QCOMPARE(codex.at(1)["label"].toString(), QStringLiteral("实例 5"));

        // The same copy with only the variable added, so any difference in the report comes from
        // that alone.
        const QJsonObject dev = run(true);
        QCOMPARE(dev.value("devBuild").toBool(false), true);
        QCOMPARE(dev.value("entryName").toString(), QStringLiteral("kelvoranth-dev"));
        QCOMPARE(dev.value("claude-code").toArray().at(1)["label"].toString(), QStringLiteral("开发实例 4"));
        QCOMPARE(dev.value("codex").toArray().at(1)["label"].toString(), QStringLiteral("开发实例 6"));
    }

    void sidecarLiesBesideTheProgram()
    {
        const QString expected = native(QCoreApplication::applicationDirPath() +
                                        (windowsHost() ? "/kelvoranth-mcp.exe" : "/kelvoranth-mcp"));
        QCOMPARE(sidecarExePath(), expected);
        // The configured form is the same path with forward slashes, so it can stand in a JSON or
        // TOML string without escaped separators. The temporary QString is there because replace
        // changes its object and `expected` is const.
        QCOMPARE(configuredSidecarPath(), QString(expected).replace('\\', '/'));
        QVERIFY2(QFileInfo(sidecarExePath()).isFile(), "the test folder carries a sidecar");
    }

    // Three shapes share one command: a plain command with args, Zed's object nested under
    // "command", and OpenCode's array with a type and a switch.
    void entriesOfEachDialect()
    {
        const QString command = configuredSidecarPath();
        // The parentheses around the object keep the commas inside its braces from being read as
        // further macro arguments.
        QCOMPARE(buildMcpServerEntry(), (QJsonObject{{"command", command}, {"args", QJsonArray()}}));
        QCOMPARE(buildJsonEntry(ClientFormat::Json), buildMcpServerEntry());
        QCOMPARE(buildJsonEntry(ClientFormat::CodexToml), buildMcpServerEntry());
        QCOMPARE(buildJsonEntry(ClientFormat::Zed),
                 (QJsonObject{{"command", QJsonObject{{"path", command}, {"args", QJsonArray()}}}}));
        QCOMPARE(buildJsonEntry(ClientFormat::OpenCode),
                 (QJsonObject{{"type", "local"}, {"command", QJsonArray{command}}, {"enabled", true}}));
        QCOMPARE(jsonTopKey(ClientFormat::Json), QStringLiteral("mcpServers"));
        // For Codex this function gives the JSON key; the TOML table is called mcp_servers, which
        // is why the snippet test below names it itself.
        QCOMPARE(jsonTopKey(ClientFormat::CodexToml), QStringLiteral("mcpServers"));
        QCOMPARE(jsonTopKey(ClientFormat::Zed), QStringLiteral("context_servers"));
        QCOMPARE(jsonTopKey(ClientFormat::OpenCode), QStringLiteral("mcp"));
    }

    // The texts follow Qt's indented JSON: keys in alphabetical order, so "args" comes before
    // "command" whatever the order of insertion, and an empty array spread over two lines. The
    // format travels as an int and is cast back in the test.
    void snippetsAreExactAndParse_data()
    {
        const QString entry = serverEntryName();
        const QString command = configuredSidecarPath();
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("parser");
        // The call of arg with both values fills them in one pass, so a percent sign with a digit
        // inside the entry name would not be taken for a second placeholder.
        QTest::newRow("json") << int(ClientFormat::Json)
                              << QStringLiteral(
                                     "{\n    \"mcpServers\": {\n        \"%1\": {\n            \"args\": [\n"
                                     "            ],\n            \"command\": \"%2\"\n        }\n    }\n}\n")
                                     .arg(entry, command)
                              << "json";
        QTest::newRow("zed") << int(ClientFormat::Zed)
                             << QStringLiteral(
                                    "{\n    \"context_servers\": {\n        \"%1\": {\n            \"command\": {\n"
                                    "                \"args\": [\n                ],\n"
                                    "                \"path\": \"%2\"\n            }\n        }\n    }\n}\n")
                                    .arg(entry, command)
                             << "json";
        QTest::newRow("opencode") << int(ClientFormat::OpenCode)
                                  << QStringLiteral(
                                         "{\n    \"mcp\": {\n        \"%1\": {\n            \"command\": [\n"
                                         "                \"%2\"\n            ],\n            \"enabled\": true,\n"
                                         "            \"type\": \"local\"\n        }\n    }\n}\n")
                                         .arg(entry, command)
                                  << "json";
        QTest::newRow("codex") << int(ClientFormat::CodexToml)
                               << QStringLiteral("[mcp_servers.%1]\ncommand = \"%2\"\nargs = []\n").arg(entry, command)
                               << "toml";
    }
    void snippetsAreExactAndParse()
    {
        QFETCH(int, format);
        QFETCH(QString, expected);
        QFETCH(QString, parser);
        const QString snippet = buildMcpServerSnippet(ClientFormat(format));
        QCOMPARE(snippet, expected);

        // Comes after the exact comparison, so that part is tested on every host; without Python
        // the row is then reported as skipped.
        MCPSETUP_REQUIRE_PYTHON();
        const QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("snippet"));
        QVERIFY(mcpsetuptest::writeBytes(file, snippet.toUtf8()));
        QJsonObject parsed;
        MCPSETUP_PARSE_WITH_PYTHON(parsed, file, parser);
        const QString top = ClientFormat(format) == ClientFormat::CodexToml ? QStringLiteral("mcp_servers")
                                                                            : jsonTopKey(ClientFormat(format));
        const QJsonObject entry = parsed.value(top).toObject().value(serverEntryName()).toObject();
        // Reading a missing key gives an empty object, so a wrong top key or entry name is caught
        // here before the command is looked at.
        QVERIFY(!entry.isEmpty());
        if (ClientFormat(format) == ClientFormat::Zed)
            QCOMPARE(entry["command"]["path"].toString(), configuredSidecarPath());
        else if (ClientFormat(format) == ClientFormat::OpenCode)
            QCOMPARE(entry["command"][0].toString(), configuredSidecarPath());
        else
            QCOMPARE(entry["command"].toString(), configuredSidecarPath());
    }

    // A name made of ASCII letters, digits, underscores and hyphens is a bare TOML key. Any other
    // becomes a double-quoted string.
    void codexLinesEscapeTheEntryKeyOnlyWhenNeeded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("released") << "kelvoranth"
                                  << "kelvoranth";
        QTest::newRow("dev") << "kelvoranth-dev"
                             << "kelvoranth-dev";
        QTest::newRow("underscore and digits") << "Kelvo_Ranth2"
                                               << "Kelvo_Ranth2";
        QTest::newRow("space") << "kelvo ranth"
                               << "\"kelvo ranth\"";
        // Without the quotes the dot would split the name into two nested tables.
        QTest::newRow("dot") << "kelvo.ranth"
                             << "\"kelvo.ranth\"";
        // The name a"b\c gets one backslash before the quote and one before the backslash, and
        // quotes around the whole.
        QTest::newRow("quote and backslash") << "a\"b\\c"
                                             << "\"a\\\"b\\\\c\"";
        // TOML has no empty bare key, so the empty name is written as a pair of quotes.
        QTest::newRow("empty") << ""
                               << "\"\"";
        // Letters outside ASCII need the quotes too, but are written as they are and not as
        // escapes.
        QTest::newRow("non-ascii") << "开尔"
                                   << "\"开尔\"";
    }
    void codexLinesEscapeTheEntryKeyOnlyWhenNeeded()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(tomlEntryKey(name), key);
    }

    // These forms of a path must count as the same file when a configured command is compared. The
    // case is ignored on every host, as the row has no condition. The files need not exist.
    void samePathsCompareEqual_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("slashes") << "C:\\Tools\\kelvoranth-mcp.exe"
                                 << "C:/Tools/kelvoranth-mcp.exe" << true;
        QTest::newRow("case") << "c:/tools/KELVORANTH-MCP.EXE"
                              << "C:/Tools/kelvoranth-mcp.exe" << true;
        QTest::newRow("dot step") << "C:/Tools/./kelvoranth-mcp.exe"
                                  << "C:/Tools/kelvoranth-mcp.exe" << true;
        QTest::newRow("dot-dot step") << "C:/Tools/old/../kelvoranth-mcp.exe"
                                      << "C:/Tools/kelvoranth-mcp.exe" << true;
        QTest::newRow("doubled slash") << "C:/Tools//kelvoranth-mcp.exe"
                                       << "C:/Tools/kelvoranth-mcp.exe" << true;
        QTest::newRow("other folder") << "C:/Old/kelvoranth-mcp.exe"
                                      << "C:/Tools/kelvoranth-mcp.exe" << false;
    }
    void samePathsCompareEqual()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // Only equality of the two results is asked for, so the normal form itself may change
        // without breaking this test.
        QCOMPARE(normalizePath(a) == normalizePath(b), same);
    }

    void claudeCodeCommandNamesThisBuild()
    {
        const QString command = claudeCodeCliCommand();
        // The double hyphen ends the options, so what follows is taken as the command to run. Only
        // the path is quoted.
        QCOMPARE(command, QStringLiteral("claude mcp add %1 -- %2")
                              .arg(serverEntryName(), shellQuote(configuredSidecarPath(), pasteShell())));
        QCOMPARE(pasteShell(), windowsHost() ? PasteShell::WindowsConsole : PasteShell::Posix);
    }

    // Three outcomes: a path of ordinary characters stays bare; blanks, ampersands, parentheses
    // and apostrophes bring double quotes; dollars, backticks, percent signs and curly double
    // quotes bring single quotes.
    void windowsConsoleQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "C:/Tools/kelvoranth-mcp.exe"
                               << "C:/Tools/kelvoranth-mcp.exe";
        // Letters outside ASCII alone do not call for quotes.
        QTest::newRow("chinese user") << "C:/Users/张三/KelvoRanth/kelvoranth-mcp.exe"
                                      << "C:/Users/张三/KelvoRanth/kelvoranth-mcp.exe";
        QTest::newRow("space") << "C:/Program Files/KelvoRanth/kelvoranth-mcp.exe"
                               << "\"C:/Program Files/KelvoRanth/kelvoranth-mcp.exe\"";
        QTest::newRow("ampersand and parentheses") << "C:/Tools (x86)/R&D/kelvoranth-mcp.exe"
                                                   << "\"C:/Tools (x86)/R&D/kelvoranth-mcp.exe\"";
        QTest::newRow("apostrophe") << "C:/Users/O'Neil/kelvoranth-mcp.exe"
                                    << "\"C:/Users/O'Neil/kelvoranth-mcp.exe\"";
        // PowerShell replaces $env inside double quotes, but leaves text in single quotes alone.
        QTest::newRow("dollar") << "C:/Tools/$env/kelvoranth-mcp.exe"
                                << "'C:/Tools/$env/kelvoranth-mcp.exe'";
        QTest::newRow("backtick") << "C:/a`b/kelvoranth-mcp.exe"
                                  << "'C:/a`b/kelvoranth-mcp.exe'";
        QTest::newRow("percent") << "C:/100%PATH%/kelvoranth-mcp.exe"
                                 << "'C:/100%PATH%/kelvoranth-mcp.exe'";
        // Inside single quotes an apostrophe is doubled. PowerShell also accepts the curly single
        // quotes as string delimiters, so each of those is doubled as well.
        QTest::newRow("dollar and apostrophes") << "C:/it's $x/‘q’/kelvoranth-mcp.exe"
                                                << "'C:/it''s $x/‘‘q’’/kelvoranth-mcp.exe'";
        // PowerShell takes curly double quotes for ordinary ones, and they would end a
        // double-quoted string. Within single quotes they are plain text and need no doubling.
        QTest::newRow("typographic double quote") << "C:/“x”/kelvoranth-mcp.exe"
                                                  << "'C:/“x”/kelvoranth-mcp.exe'";
        // A no-break space is not the ordinary space character, yet it must lead to quotes in the
        // same way.
        QTest::newRow("no-break space") << "C:/a\u00A0b/kelvoranth-mcp.exe"
                                        << "\"C:/a\u00A0b/kelvoranth-mcp.exe\"";
    }
    void windowsConsoleQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, quoted);
        QCOMPARE(shellQuote(path, PasteShell::WindowsConsole), quoted);
        QCOMPARE(claudeCodeCliCommandFor("kelvoranth", path, PasteShell::WindowsConsole),
                 "claude mcp add kelvoranth -- " + quoted);
    }

    // The command line pasted into a POSIX shell hands over exactly the path.
    void posixQuotingSurvivesTheShell_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/opt/kelvoranth/kelvoranth-mcp";
        QTest::newRow("space") << "/opt/my apps/kelvoranth-mcp";
        QTest::newRow("apostrophe") << "/home/o'neil/kelvoranth-mcp";
        QTest::newRow("dollar") << "/opt/$HOME/kelvoranth-mcp";
        QTest::newRow("command substitution") << "/opt/$(id)/`id`/kelvoranth-mcp";
        QTest::newRow("quote and backslash") << "/opt/a\"b\\c/kelvoranth-mcp";
        QTest::newRow("history mark") << "/opt/a!b/kelvoranth-mcp";
        QTest::newRow("operators") << "/opt/a;b&c|d>e<f/kelvoranth-mcp";
        QTest::newRow("glob") << "/opt/*/?[x]/kelvoranth-mcp";
        // Left unquoted, a tilde at the start of a word would be replaced by the home folder.
        QTest::newRow("percent and tilde") << "~/100%/kelvoranth-mcp";
        QTest::newRow("chinese") << "/home/张三/新建 文件夹/kelvoranth-mcp";
        // The path itself spans two lines, so the output has one line more than the other rows;
        // the comparison of the whole text still holds.
        QTest::newRow("line feed") << "/opt/a\nb/kelvoranth-mcp";
    }
    void posixQuotingSurvivesTheShell()
    {
        QFETCH(QString, path);
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
        // The POSIX form is only tried where a real shell can judge it; the other test above
        // checks the Windows form by its text alone.
        if (shell.isEmpty() || windowsHost())
            QSKIP("no POSIX shell on this host");
        QString command = claudeCodeCliCommandFor("kelvoranth", path, PasteShell::Posix);
        QVERIFY(command.startsWith("claude "));
        // Swaps the six letters of "claude" for a printf that writes each argument on a line of
        // its own, and keeps the blank after them. A path split in two, expanded or stripped of a
        // character then shows up in the output.
        command.replace(0, 6, QStringLiteral("printf '%s\\n'"));
        QProcess process;
        process.start(shell, {QStringLiteral("-c"), command});
        QVERIFY(process.waitForFinished(10000));
        // Four fixed arguments and then the path, unchanged, as the last one.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), "mcp\nadd\nkelvoranth\n--\n" + path + "\n");
    }
};

// The program creates a QCoreApplication, which applicationFilePath and applicationDirPath above
// rely on.
QTEST_GUILESS_MAIN(TestMcpSetupCatalogue)
#include "tst_mcpsetupcatalogue.moc"
