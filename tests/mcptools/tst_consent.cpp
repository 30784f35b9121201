// The consent client against a consent server of the test's own: the answers it believes,
// the refusals it makes up itself (no server, a stranger serving the channel, an impostor
// running the real program in its place, no private runtime folder, no reply, a closed
// connection), reply lines in pieces, and the request line's encoding and decoding.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "consenttestserver.h"
#ifdef KR_HAVE_STANDIN
#include "standin.h"
#endif
#include "mcp/consentclient.h"
#include "platform/deelevation.h"
#include "platform/localchannel.h"
#include "testenv.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kelvoranth;

namespace {

// Calls consent::requestConsent in this process while a helper process holds the channel, then
// checks the returned Decision and what reached the other side. A ConsentTestServer points the
// client at the helper program as the one to believe; other cases change that setting, start no
// server, or start an impostor. Where the server is not believed, it must also have received
// nothing. The expected program and the reply wait are settings shared by the whole process:
// start() sets the program, so a case that wants another must set it afterwards, and cleanup()
// resets both. The last cases check the request's encoding and decoding without a channel.
consent::Request sampleRequest()
{
    // The fields hold what careless handling would damage: a line break, quotes, a backslash and a
    // tab for the one-line encoding, and "%2" and "%1", which QString::arg would take for
    // placeholders.
    return consent::Request{QStringLiteral("kill_process"), QStringLiteral("结束进程"),
                            QStringLiteral("AI 请求强制结束进程「a%2b.exe」(PID 42)"),
                            QStringLiteral("第一行\n第二行 \"引号\" \\ 反斜杠\t制表"), QStringLiteral("理由 %1")};
}

// Has to equal the logged text exactly: QTest::ignoreMessage fails a case whose expected message
// does not come.
const QString kNoRuntimeFolderLog =
    QStringLiteral("[ConsentClient] 没有仅当前用户可访问的运行时目录 (XDG_RUNTIME_DIR),不连接授权通道");

#ifndef Q_OS_WIN
// Hidden and System are included because QDir otherwise leaves out dot files and, on Unix,
// sockets, and a stray socket is what the caller looks for.
QStringList temporaryFolderEntries()
{
    return QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
#endif

} // namespace

class TestConsent : public QObject
{
    Q_OBJECT

private slots:
    // Needed by cases that change these settings without a ConsentTestServer, whose stop() would
    // reset them. forkedImpostor is one: the program it sets would otherwise stay in force for the
    // next case.
    void cleanup()
    {
        consent::testing::setDesktopProgram(QString());
        consent::testing::setReplyWaitMs(0);
    }

    // The message column is what the server sent, and empty if it sent none: the client adds no
    // text of its own to an answer it received.
    void answersOfTheDesktopProgram_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("message");
        QTest::newRow("granted") << "grant" << true << "";
        QTest::newRow("granted without message") << "grant-bare" << true << "";
        QTest::newRow("refused with message") << "refuse 用户拒绝了此操作" << false << "用户拒绝了此操作";
        QTest::newRow("refused without message") << "refuse-bare" << false << "";
        // Only a JSON true grants; a string in its place counts as a refusal.
        QTest::newRow("granted as a string") << "granted-as-text" << false << "";
        // A reply that cannot be read is a refusal with an empty message, unlike silence, which
        // gives the time-out text.
        QTest::newRow("not a JSON object") << "garbage" << false << "";
        // The client has to go on reading until the line is complete, and what follows that line
        // must not change the answer.
        QTest::newRow("reply in pieces, then more") << "split" << true << "";
    }
    void answersOfTheDesktopProgram()
    {
        QFETCH(QString, mode);
        QFETCH(bool, granted);
        QFETCH(QString, message);
        krtest::ConsentTestServer server;
        QVERIFY(server.start(mode));
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QCOMPARE(decision.granted, granted);
        QCOMPARE(decision.message, message);
        // One request per call: a refusal or an unreadable reply does not make the client ask
        // again.
        QCOMPARE(server.requestLines().size(), 1);
    }

    // The request arrives as one line whatever its fields hold, and decodes to itself.
    void requestArrivesIntact()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start());
        const consent::Request sent = sampleRequest();
#ifdef KR_HAVE_STANDIN
        // Drops calls recorded earlier, because the check below expects exactly one.
        krtest::standin::clearCalls();
#endif
        QVERIFY(consent::requestConsent(sent).granted);
#ifdef KR_HAVE_STANDIN
        // The client let the program it verified take the foreground, and nobody else.
        const QList<QJsonObject> allowed = krtest::standin::calls(QStringLiteral("AllowSetForegroundWindow"));
        QCOMPARE(allowed.size(), 1);
        const DWORD pid = DWORD(allowed.first().value(QStringLiteral("processId")).toInteger());
        // Canonical paths on both sides, so that a symbolic link to the same file does not count
        // as a difference.
        QCOMPARE(QFileInfo(platform::processImagePath(pid)).canonicalFilePath(),
                 QFileInfo(krtest::helperProgram()).canonicalFilePath());
#endif
        const QList<QByteArray> lines = server.requestLines();
        // requestLines() splits at line breaks, so an unescaped one in `detail` would show up here
        // as a second line.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), consent::encodeRequest(sent));
        const consent::Request received = server.requests().first();
        QCOMPARE(received.action, sent.action);
        QCOMPARE(received.title, sent.title);
        QCOMPARE(received.summary, sent.summary);
        QCOMPARE(received.detail, sent.detail);
        QCOMPARE(received.reason, sent.reason);
    }

    // With nobody on the channel the refusal has to come soon, within 5 seconds, and not after a
    // wait for a reply.
    void noDesktopProgram()
    {
        QElapsedTimer timer;
        timer.start();
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, consent::notRunningMessage());
        // Checks the wording itself; the comparison above would hold for whatever text
        // notRunningMessage() returns.
        QVERIFY(decision.message.startsWith(QStringLiteral("KelvoRanth 主程序未运行 — ")));
        QVERIFY(timer.elapsed() < 5000);
    }

    // Whoever else serves the channel hears nothing and is not believed.
    void strangerServingTheChannel()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start(QStringLiteral("grant")));
        // Set after start(), which had named the helper. The client now expects this test program,
        // while the server is still the helper and ready to grant.
        consent::testing::setDesktopProgram(QCoreApplication::applicationFilePath());
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, consent::notRunningMessage());
        // The server is checked before the request is written, so not even the text of the request
        // reaches a stranger.
        QVERIFY(server.requestLines().isEmpty());

        // Without any test override the desktop program is kelvo-ranth beside this program.
        consent::testing::setDesktopProgram(QString());
        QCOMPARE(consent::requestConsent(sampleRequest()).message, consent::notRunningMessage());
        QVERIFY(server.requestLines().isEmpty());
    }

    // A process of the same user makes the channel's socket, keeps it in a forked child and
    // runs the real desktop program in its own place: the peer credentials name the desktop
    // program, but the child holds the connection. It is refused and hears nothing.
    void forkedImpostor_data()
    {
        // In both rows a forked child holds the connection. They differ in whether the real
        // program, once running, still has the listening socket open.
        QTest::addColumn<QString>("how");
        QTest::newRow("listening socket closed on exec") << "listener";
        QTest::newRow("listening socket inherited by the real program") << "inherited-listener";
    }
    void forkedImpostor()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no fork and exec: a pipe's server is the process that created it, and its program is "
              "fixed");
#else
        QFETCH(QString, how);
        // The canonical path of a missing file is empty, so the next check stops the case if the
        // main program is not there.
        const QString realProgram = QFileInfo(QStringLiteral(KR_MAIN_PROGRAM)).canonicalFilePath();
        QVERIFY(!realProgram.isEmpty());
        const QString address = platform::localChannelAddress(QString::fromLatin1(consent::kChannelName));
        QVERIFY(!address.isEmpty());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        QProcess impostor;
        impostor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper gets the address to serve, the folder where the child keeps its record, the
        // row's variant, and then the program to turn into with its argument.
        impostor.start(krtest::helperProgram(), {QStringLiteral("impostor-server"), address, folder.path(), how,
                                                 realProgram, QStringLiteral("--mcp-stdio")});
        QVERIFY(impostor.waitForStarted(10000));
        QVERIFY(impostor.waitForReadyRead(10000));
        QCOMPARE(impostor.readLine().trimmed(), QByteArray("ready"));
        // Exec keeps the process id, so this ends the real program running in the helper's place.
        // The guard also acts when a check below returns early.
        auto cleanup = qScopeGuard([&impostor] {
            impostor.kill();
            impostor.waitForFinished(5000);
        });
        // Asked only once the process the credentials name runs the real program.
        QTRY_COMPARE_WITH_TIMEOUT(
            QFileInfo(platform::processImagePath(DWORD(impostor.processId()))).canonicalFilePath(), realProgram, 10000);

        // Exactly the program the credentials name, so comparing paths alone would accept this
        // server. The refusal has to rest on more than that.
        consent::testing::setDesktopProgram(realProgram);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^\\[ConsentClient\\] 授权通道的服务端不是 KelvoRanth 主程序 "
                                              "\\(PID %1, ")
                                   .arg(impostor.processId())));
        // The warning announced above has to appear during this call and carry the impostor's
        // process id, or the case fails.
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, consent::notRunningMessage());
        // The child ends once the client has gone; by then it has recorded all it received.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath(QStringLiteral("child-done"))), 15000);
        // QFileInfo::size() is 0 for a missing file as well, so this check means something only
        // after child-done has appeared.
        QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("received"))).size(), qint64(0));
#endif
    }

    // Without a runtime folder of the user's own, the channel would be a bare name in the
    // shared temporary folder, where another user can listen: the client does not connect.
    void unusableRuntimeFolder_data()
    {
        // Each value selects a branch of the case below; the "mode" rows also carry the
        // permissions to set.
        QTest::addColumn<QString>("setup");
        QTest::newRow("not set") << "unset";
        QTest::newRow("empty") << "empty";
        QTest::newRow("relative") << "relative";
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "file";
        QTest::newRow("open to the group") << "mode 0750";
        QTest::newRow("open to everybody") << "mode 0777";
        QTest::newRow("another user's") << "foreign";
    }
    void unusableRuntimeFolder()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows names pipes, not files; there is no runtime folder");
#else
        QFETCH(QString, setup);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        // Put back however the case ends, by a failed check or a skip too, since later cases need
        // the runtime folder to get a channel address.
        auto restore = qScopeGuard([saved] { qputenv("XDG_RUNTIME_DIR", saved); });
        // Made outside the temporary folder, which must stay as it is.
        const QString folder = QDir::homePath() + QStringLiteral("/runtime-") + QString(setup).replace(' ', '-');
        // An earlier run may have left a folder or a plain file under this name. Each of the two
        // calls removes one kind and leaves the other alone.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        if (setup == QLatin1String("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (setup == QLatin1String("empty")) {
            qputenv("XDG_RUNTIME_DIR", QByteArray());
        } else if (setup == QLatin1String("relative")) {
            QVERIFY(QDir().mkpath(folder));
            // Owner-only rights, so that the relative path is the one thing wrong with this
            // folder.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QDir::current().relativeFilePath(folder)));
        } else if (setup == QLatin1String("missing")) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        } else if (setup == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            // The rights are again the owner's alone: what has to be refused is that this is a
            // file.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
            const QByteArray native = QFile::encodeName(folder);
            if (setup == QLatin1String("foreign")) {
                // Mode 0700 first, so that only the owner is wrong once chown has succeeded.
                QVERIFY(::chmod(native.constData(), 0700) == 0);
                if (::geteuid() != 0 || ::chown(native.constData(), 65534, 65534) != 0)
                    QSKIP("handing a folder to another user needs root");
            } else {
                // Takes the digits after "mode " as octal: "mode 0750" gives "0750", read as
                // rwxr-x---.
                QVERIFY(::chmod(native.constData(), setup.mid(5).toUInt(nullptr, 8)) == 0);
            }
            qputenv("XDG_RUNTIME_DIR", native);
        }

        // Compared again at the end: neither the address lookup nor the request may leave anything
        // in the shared temporary folder.
        const QStringList before = temporaryFolderEntries();
        QCOMPARE(platform::localChannelAddress(QString::fromLatin1(consent::kChannelName)), QString());
        // No address, so nothing is dialled and no connect time-out is waited for.
        QTest::ignoreMessage(QtWarningMsg, qUtf8Printable(kNoRuntimeFolderLog));
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, consent::notRunningMessage());
        QCOMPARE(temporaryFolderEntries(), before);
#endif
    }

    void serverNeverAnswers()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start(QStringLiteral("silent")));
        // Shortens the wait for this case; the server's stop() sets it back.
        consent::testing::setReplyWaitMs(400);
        QElapsedTimer timer;
        timer.start();
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        QCOMPARE(decision.message, QStringLiteral("用户授权超时 — 已默认拒绝。"));
        // The lower bound shows that the client really waited and did not give up for another
        // reason. It lies 50 ms under the 400 ms limit to allow for timer inaccuracy, and the
        // upper bound is wide for slow machines.
        QVERIFY(timer.elapsed() >= 350);
        QVERIFY(timer.elapsed() < 10000);
    }

    // A closed connection ends the wait at once, not after the reply limit.
    void serverClosesWithoutReply()
    {
        krtest::ConsentTestServer server;
        QVERIFY(server.start(QStringLiteral("close")));
        QElapsedTimer timer;
        timer.start();
        const consent::Decision decision = consent::requestConsent(sampleRequest());
        QVERIFY(!decision.granted);
        // A connection closed without a reply is reported with the time-out message, although the
        // wait was cut short.
        QCOMPARE(decision.message, consent::timedOutMessage());
        QVERIFY(timer.elapsed() < 10000);
    }

    void decodeRequest_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("fields");
        const QStringList empty(5, QString());
        QTest::newRow("empty line") << QByteArray() << empty;
        QTest::newRow("array") << QByteArray("[\"a\"]") << empty;
        QTest::newRow("not JSON") << QByteArray("action=kill") << empty;
        // Values of other types are not converted: the number 1 leaves `action` empty and does not
        // become "1".
        QTest::newRow("non-string members")
            << QByteArray(R"({"action":1,"title":null,"summary":true,"detail":["x"],"reason":{}})") << empty;
        // Members that are absent stay empty, and one the request does not know is ignored.
        QTest::newRow("some members") << QByteArray(R"({"action":"clean_junk","reason":"空间不足","extra":"ignored"})")
                                      << QStringList{QStringLiteral("clean_junk"), QString(), QString(), QString(),
                                                     QStringLiteral("空间不足")};
    }
    void decodeRequest()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, fields);
        const consent::Request request = consent::decodeRequest(line);
        // Same order as the "fields" column. The extra parentheses keep the macro from splitting
        // its arguments at the commas inside the braces.
        QCOMPARE((QStringList{request.action, request.title, request.summary, request.detail, request.reason}), fields);
    }

    void encodeRequestWritesAllFiveMembers()
    {
        const QByteArray line = consent::encodeRequest(consent::Request{});
        // Empty fields are written too. QJsonObject keeps its keys sorted, hence the alphabetical
        // order, and the encoded line carries no line break at its end.
        QCOMPARE(line, QByteArray(R"({"action":"","detail":"","reason":"","summary":"","title":""})"));
    }
};

QTEST_MAIN(TestConsent)
#include "tst_consent.moc"
