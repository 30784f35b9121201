// The two programs that serve MCP over standard streams, the sidecar kelvoranth-mcp and
// kelvo-ranth --mcp-stdio, driven as an AI client drives them: a whole session on pipes,
// then the end of input.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "standin.h"

using namespace kelvoranth;

namespace {

// Both macros come from the build and must expand to string literals, as QStringLiteral accepts
// nothing else.
const QString kSidecar = QStringLiteral(KR_SIDECAR_PROGRAM);
const QString kMainProgram = QStringLiteral(KR_MAIN_PROGRAM);

// The full set of tools that both programs must offer, no more and no fewer. The order is free,
// since both lists are sorted before they are compared.
const QStringList kCatalogue{"list_processes",
                             "list_startup_items",
                             "list_network_connections",
                             "find_process_by_port",
                             "list_uninstall_entries",
                             "list_services",
                             "find_large_files",
                             "scan_junk",
                             "verify_signatures",
                             "get_app_info",
                             "get_system_metrics",
                             "get_process_command_line",
                             "get_process_tree",
                             "kill_process",
                             "kill_by_port",
                             "set_startup_item_enabled",
                             "unlock_file",
                             "clean_junk",
                             "start_service",
                             "stop_service",
                             "set_service_start_type"};

// One message is one line: the compact form has no line breaks inside, and the newline ends the
// message. The indented form would be read as several broken messages.
QByteArray line(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// Four messages but three answers: "notifications/initialized" has no id and is therefore not
// replied to. The ids run 1, 2, 3, so serves() can match each reply to its position. The tool call
// carries an argument that the tool has no use for, which must not make it fail.
QByteArray session()
{
    return line({{"jsonrpc", "2.0"},
                 {"id", 1},
                 {"method", "initialize"},
                 {"params", QJsonObject{{"protocolVersion", "2024-11-05"},
                                        {"capabilities", QJsonObject()},
                                        {"clientInfo", QJsonObject{{"name", "kelvoranth-test"}, {"version", "1"}}}}}}) +
           line({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}) +
           line({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}) +
           line({{"jsonrpc", "2.0"},
                 {"id", 3},
                 {"method", "tools/call"},
                 {"params", QJsonObject{{"name", "get_app_info"}, {"arguments", QJsonObject{{"ignored", true}}}}}});
}

// The starting values describe a failure, so a run that returns early can never look like a normal
// exit with code 0.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray output;
    // What the program wrote to its error stream, shown when it fails.
    QByteArray errors;
};

// Hands over the whole input at once, closes the pipe and waits for the program to end by itself.
// There is no dialogue, so replies can be examined only after the exit. A program that does not
// start within 10 seconds or end within 60 leaves the result at its failing defaults, with no
// output.
Run run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    Run result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // QProcess first delivers what is still buffered and then closes the pipe. That end of input
    // is what tells the program to finish; without it the wait below would run to its limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        // A program that hangs is killed and reaped here, so it does not outlive the test or hold
        // its files.
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// One tool call in a session of its own; the tool's result object, or an empty one.
QJsonObject callTool(const QString &program, const QStringList &arguments, const QString &tool,
                     const QJsonObject &toolArguments)
{
    // Shorter than session(): the two requests give two reply lines, and the tool's is the second.
    const QByteArray input =
        line({{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "initialize"},
              {"params", QJsonObject{{"protocolVersion", "2024-11-05"}, {"capabilities", QJsonObject()}}}}) +
        line({{"jsonrpc", "2.0"},
              {"id", 2},
              {"method", "tools/call"},
              {"params", QJsonObject{{"name", tool}, {"arguments", toolArguments}}}});
    const Run result = run(program, arguments, input);
    if (result.exitCode != 0)
        return QJsonObject();
    const QList<QByteArray> lines = result.output.trimmed().split('\n');
    // value(1) gives an empty array of bytes when there is no second line, and the chain then ends
    // in an empty object instead of going out of range.
    const QJsonObject reply = QJsonDocument::fromJson(lines.value(1)).object().value("result").toObject();
    // A missing "isError" counts as an error, so a protocol error or an unreadable reply also ends
    // in the empty object. Callers notice it because "total" then reads 0 and not 1.
    if (reply.value("isError").toBool(true))
        return QJsonObject();
    // The tool's result is JSON packed as text inside the reply, so it has to be parsed a second
    // time.
    return QJsonDocument::fromJson(reply.value("content").toArray().at(0).toObject().value("text").toString().toUtf8())
        .object();
}

// Has to build the same key as the programs do, down to the spelling of the path. The hash is 40
// hex digits, so the slashes of the path do not reach QSettings, which would take them for nested
// groups.
QString signatureCacheKey(const QString &path)
{
    return QStringLiteral("sigcache/") +
           QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

// Every test starts the real programs as child processes and judges them by exit code, output and
// stored settings. The children inherit this process's environment, which is how the signature
// test chooses between elevated and not.
class TestSidecar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The names both programs set, so this test resolves the folders they resolve.
        applyApplicationIdentity();
        QVERIFY2(QFileInfo(kSidecar).isExecutable(), qPrintable(kSidecar));
        QVERIFY2(QFileInfo(kMainProgram).isExecutable(), qPrintable(kMainProgram));
        // The MCP setup page finds the sidecar beside the main program.
        QCOMPARE(QFileInfo(kSidecar).absolutePath(), QFileInfo(kMainProgram).absolutePath());
    }

    void serves_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("sidecar") << kSidecar << QStringList();
        // These would matter to the main program; the sidecar must serve the same session in spite
        // of them.
        QTest::newRow("sidecar ignores its arguments")
            << kSidecar << QStringList{"--mcp-http", "0", "--minimized", "whatever"};
        QTest::newRow("main program --mcp-stdio") << kMainProgram << QStringList{"--mcp-stdio"};
        QTest::newRow("main program --minimized --mcp-stdio")
            << kMainProgram << QStringList{"--minimized", "--mcp-stdio"};
    }

    void serves()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const Run result = run(program, arguments, session());
        QVERIFY2(result.exitStatus == QProcess::NormalExit && result.exitCode == 0,
                 qPrintable(QStringLiteral("exit %1: %2").arg(result.exitCode).arg(QString::fromUtf8(result.errors))));

        const QList<QByteArray> lines = result.output.trimmed().split('\n');
        // Also catches anything else printed to standard output, such as a log line, which would
        // break the protocol for a client.
        QCOMPARE(lines.size(), 3);
        QList<QJsonObject> replies;
        for (const QByteArray &text : lines) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), text.constData());
            replies.append(document.object());
            // Replies must come in the order of the requests: after the first is appended the size
            // is 1, which is its id, and so on up to 3.
            QCOMPARE(replies.last().value("id").toInt(), replies.size());
            // A refused request has "error" at the top of the reply, while a tool that failed says
            // so through "isError" in its result, checked further down.
            QVERIFY2(!replies.last().contains("error"), text.constData());
        }

        const QJsonObject initialize = replies.at(0).value("result").toObject();
        QCOMPARE(initialize.value("protocolVersion").toString(), QStringLiteral("2024-11-05"));
        QCOMPARE(initialize.value("serverInfo").toObject().value("name").toString(), QStringLiteral("kelvo-ranth"));
        QCOMPARE(initialize.value("serverInfo").toObject().value("version").toString(), QStringLiteral("0.3.0"));

        QStringList names;
        for (const QJsonValue &tool : replies.at(1).value("result").toObject().value("tools").toArray()) {
            names.append(tool.toObject().value("name").toString());
            QVERIFY(!tool.toObject().value("description").toString().isEmpty());
            QCOMPARE(tool.toObject().value("inputSchema").toObject().value("type").toString(),
                     QStringLiteral("object"));
        }
        names.sort();
        QStringList expected = kCatalogue;
        expected.sort();
        QCOMPARE(names, expected);

        const QJsonObject call = replies.at(2).value("result").toObject();
        QCOMPARE(call.value("isError").toBool(), false);
        const QJsonObject info =
            QJsonDocument::fromJson(call.value("content").toArray().at(0).toObject().value("text").toString().toUtf8())
                .object();
        QCOMPARE(info.value("name").toString(), QStringLiteral("KelvoRanth"));
        QCOMPARE(info.value("version").toString(), QStringLiteral("0.3.0"));
        QCOMPARE(info.value("organization").toString(), QString::fromLatin1(kOrganizationDomain));
        // Its own file, and the data folder every KelvoRanth program shares.
        QCOMPARE(QFileInfo(info.value("executable").toString()).canonicalFilePath(),
                 QFileInfo(program).canonicalFilePath());
        // Matches only because initTestCase() has set the same application names as the programs;
        // the folder is derived from them.
        QCOMPARE(info.value("data_dir").toString(), appDataPath());
    }

    // Both programs keep their signature verdicts in the one settings store of the user. The
    // sidecar, unelevated, takes that store as it stands; the elevated program relies only on
    // verdicts it sealed itself, since any unelevated process of the user can write the store.
    void signatureVerdictsAreShared()
    {
        // A new folder gives a path that the store has no verdict for yet, so the first call has
        // to examine the file.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("tool.exe"));
        QFile executable(file);
        QVERIFY(executable.open(QIODevice::WriteOnly));
        executable.write("MZ not really a program");
        // Closed before the programs look at it, so the content is on disk and the modification
        // time no longer changes. The stored verdict depends on that time.
        executable.close();
        const QJsonObject arguments{{"paths", QJsonArray{file}}};

        // Kept for the end of the test. A variable that was not set gives a null array, which is
        // told apart from an empty one below.
        const QByteArray elevation = qgetenv("KELVORANTH_STANDIN_ELEVATED");
        qputenv("KELVORANTH_STANDIN_ELEVATED", "0");
        const QJsonObject first = callTool(kSidecar, {}, "verify_signatures", arguments);
        QCOMPARE(first.value("total").toInt(), 1);
        QCOMPARE(first.value("trusted").toInt(), 0);
        // Read through a new QSettings object after the sidecar has exited, so it shows what the
        // other process left in the store.
        const QString stored = QSettings().value(signatureCacheKey(file)).toString();
        const qint64 mtime = QFileInfo(file).lastModified().toMSecsSinceEpoch();
        // A verdict is bound to the file's modification time in milliseconds: for a time of 5000
        // the entry begins with "5000|".
        QVERIFY2(stored.startsWith(QString::number(mtime) + QLatin1Char('|')), qPrintable(stored));

        // A verdict only the store can give: "trusted" for this unsigned file.
        QSettings().setValue(signatureCacheKey(file), QStringLiteral("%1|1").arg(mtime));
        if (krtest::standin::available()) {
            // (Under Wine every program runs as an administrator: there is no unelevated sidecar.)
            QCOMPARE(callTool(kSidecar, {}, "verify_signatures", arguments).value("trusted").toInt(), 1);
        }
        qputenv("KELVORANTH_STANDIN_ELEVATED", elevation.isEmpty() ? QByteArray("1") : elevation);
        const QJsonObject second = callTool(kMainProgram, {"--mcp-stdio"}, "verify_signatures", arguments);
        QCOMPARE(second.value("total").toInt(), 1);
        // The same entry that gave the sidecar 1 must count for nothing here: it has no seal of
        // the elevated program, so the file is examined again and found unsigned.
        QCOMPARE(second.value("trusted").toInt(), 0);
        // Takes the variable away again if it was not set before, so programs started by later
        // tests do not inherit it.
        if (elevation.isNull())
            qunsetenv("KELVORANTH_STANDIN_ELEVATED");
    }

    void inputAlreadyAtEnd_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("sidecar") << kSidecar << QStringList();
        QTest::newRow("main program --mcp-stdio") << kMainProgram << QStringList{"--mcp-stdio"};
    }

    // Closing the pipe without a single message is a normal end, not an error: exit code 0, and no
    // greeting or complaint on standard output.
    void inputAlreadyAtEnd()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const Run result = run(program, arguments, QByteArray());
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output, QByteArray());
    }

    // Both programs answer what they do not serve alike, and go on serving: a batch is refused
    // whole, and a line longer than a message may be is refused without being kept.
    void refusesAndGoesOn_data() { inputAlreadyAtEnd_data(); }
    void refusesAndGoesOn()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // The only valid message in the input, used twice: wrapped in an array as the batch, and
        // on its own at the end.
        const QByteArray ping = line({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}});
        // Valid JSON in every way but its length: 3 * 1024 * 1024 is 3145728 bytes of padding
        // alone, about three times the 1048576 allowed.
        const QByteArray endless =
            QByteArray("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\",\"params\":{\"pad\":\"") +
            QByteArray(3 * 1024 * 1024, 'x') + "\"}}\n";
        // The trimmed newline keeps the batch on one line. The plain ping comes last, so its reply
        // proves that the program found the start of the next message after both refusals.
        const Run result = run(program, arguments, "[" + ping.trimmed() + "]\n" + endless + ping);
        QVERIFY2(result.exitStatus == QProcess::NormalExit && result.exitCode == 0,
                 qPrintable(QStringLiteral("exit %1: %2").arg(result.exitCode).arg(QString::fromUtf8(result.errors))));
        // Compared byte for byte, which works because QJsonObject writes its keys in sorted order.
        // Both refusals carry a null id: neither the 4 inside the batch nor the 5 of the long line
        // is echoed.
        QCOMPARE(
            result.output,
            QByteArray(R"({"error":{"code":-32600,"message":"Invalid Request: batch requests are not supported"},)"
                       R"("id":null,"jsonrpc":"2.0"})"
                       "\n"
                       R"({"error":{"code":-32600,"message":"Invalid Request: message larger than 1048576 bytes"},)"
                       R"("id":null,"jsonrpc":"2.0"})"
                       "\n"
                       R"({"id":4,"jsonrpc":"2.0","result":{}})"
                       "\n"));
    }
};

// Needs no window system: the test runs on a QCoreApplication, which is enough for child processes
// and settings.
QTEST_GUILESS_MAIN(TestSidecar)
#include "tst_sidecar.moc"
