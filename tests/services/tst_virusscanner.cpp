// The Defender driver against the stand-in PowerShell and MpCmdRun programs.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <csignal>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "services/defenderscanscript.h"
#include "services/virusscanner.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kPowerShell = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
// Ends in a separator because the tests append a version folder such as "4.18.1-0\\MpCmdRun.exe"
// straight to it.
const QString kPlatform = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\");

// Creates the parent folders first, then replaces whatever the file held. A failed QVERIFY here
// returns from this helper only: the test is marked as failed, but the caller runs on. The file is
// closed when the helper returns, so its content is on disk before a scan starts.
void makeFile(const QString &path, const QByteArray &content = QByteArray())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

#ifdef Q_OS_UNIX
// The processes this one started that still run ("/proc/<pid>/stat": "pid (name) state ppid …", the
// name may hold blanks and parentheses); one that ended and was waited for is gone.
QList<int> runningChildren()
{
    QList<int> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Folders such as "/proc/sys" are not numbers; they leave number false and are skipped
        // below without opening anything.
        const int pid = entry.toInt(&number);
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        // A process can end between the listing and this open, so a stat file that cannot be
        // opened is passed over and is no error.
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Cutting after the last ")" keeps blanks and parentheses in the name from shifting the
        // fields. "42 (a b) S 7 1" becomes "S 7 1", so field 0 is the state "S" and field 1 the
        // parent 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // "Z" marks a child that has ended but was not waited for yet; it no longer runs and is
        // left out. The size check covers an empty read, which splits into a single field.
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toInt() == int(::getpid()))
            found.append(pid);
    }
    return found;
}
#endif

} // namespace

class TestVirusScanner : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row never
    // sees what the row before it left behind.
    void init()
    {
        if (!standin::available())
            return;
        // Both places can hold an MpCmdRun from an earlier test. One left here could be chosen by
        // a later custom scan and hide a wrong choice or a missing tool.
        QDir(standin::driveC() + QStringLiteral("/ProgramData/Microsoft")).removeRecursively();
        QDir(standin::driveC() + QStringLiteral("/Program Files/Windows Defender")).removeRecursively();
        QFile::remove(standin::root() + QStringLiteral("/defender.json"));
        QFile::remove(standin::hostPath(kPowerShell));
        standin::installProgram(kPowerShell);
        // Tests read the first recorded call with value(0) or count the calls, so the list has to
        // start empty.
        standin::clearCalls();
    }

    // The failure column is what parseScanJson() returns, true meaning that the scan failed. The
    // rows fall into three groups: usable output, valid JSON that reports a failure, and output
    // that is not a JSON object.
    void parseScanJson_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("threatCount");
        QTest::addColumn<bool>("available");

        // The second threat carries a file and nothing else. It still counts, and its missing name
        // is read as an empty string.
        QTest::newRow("ok with threats")
            << QByteArray(
                   R"({"ok":true,"error":"","available":true,"realtime":true,"engine":"1","sigver":"2","sigdate":"2026-12-01 10:00",)"
                   R"("threats":[{"file":"a","name":"n1","severity":"严重","action":"已隔离","time":"t"},{"file":"b"}]})")
            << QByteArray() << false << QString() << 2 << true;
        // A list of one may arrive as a bare object instead of an array and has to count as one
        // threat. The blanks and line ends around the JSON must not matter.
        QTest::newRow("single threat object")
            << QByteArray("  \r\n{\"ok\":true,\"available\":true,\"threats\":{\"file\":\"a\",\"name\":\"n\"}}\r\n")
            << QByteArray() << false << QString() << 1 << true;
        // A threats value that is neither array nor object means no threats; the scan itself still
        // counts as successful.
        QTest::newRow("threats of another type") << QByteArray(R"({"ok":true,"available":true,"threats":"x"})")
                                                 << QByteArray() << false << QString() << 0 << true;
        // While Defender is available the script's own error text is passed on unchanged; the next
        // row shows the fixed text used when it is empty.
        QTest::newRow("ok false, available") << QByteArray(R"({"ok":false,"error":"扫描被中止","available":true})")
                                             << QByteArray() << true << QStringLiteral("扫描被中止") << 0 << true;
        QTest::newRow("ok false, available, empty error")
            << QByteArray(R"({"ok":false,"error":"","available":true})") << QByteArray() << true
            << QStringLiteral("Defender 扫描失败") << 0 << true;
        // When Defender is unavailable the fixed explanation comes first and the script's error is
        // appended to it. The next row leaves out both fields: a missing available reads as false,
        // and the explanation stands alone.
        QTest::newRow("ok false, unavailable")
            << QByteArray(R"({"ok":false,"error":"cmdlet missing","available":false})") << QByteArray() << true
            << QStringLiteral("系统 Defender 未激活或不可用(可能已被第三方杀软接管)。cmdlet missing") << 0 << false;
        QTest::newRow("ok false, unavailable, empty error")
            << QByteArray(R"({"ok":false})") << QByteArray() << true
            << QStringLiteral("系统 Defender 未激活或不可用(可能已被第三方杀软接管)。") << 0 << false;
        // With no JSON to read, the error stream supplies the reason, trimmed of its blanks and
        // line end. If that is empty too, the general "cannot parse" text is used, as in the next
        // row.
        QTest::newRow("not json, stderr") << QByteArray("#< CLIXML") << QByteArray("  策略阻止了脚本\r\n") << true
                                          << QStringLiteral("Defender 调用失败: 策略阻止了脚本") << 0 << false;
        QTest::newRow("empty output, empty stderr")
            << QByteArray() << QByteArray() << true << QStringLiteral("无法解析 Defender 输出") << 0 << false;
        // This is valid JSON, but the top level has to be an object, so it is treated like
        // unreadable output.
        QTest::newRow("json array") << QByteArray("[1,2]") << QByteArray() << true
                                    << QStringLiteral("无法解析 Defender 输出") << 0 << false;
    }

    void parseScanJson()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(bool, failure);
        QFETCH(QString, message);
        QFETCH(int, threatCount);
        QFETCH(bool, available);
        DefenderStatus status;
        QList<VirusThreatItem> threats;
        QString error;
        // True means failure here, so the result must not be read as "parsed well".
        QCOMPARE(virusscan::parseScanJson(out, err, &status, &threats, &error), failure);
        QCOMPARE(error, message);
        QCOMPARE(threats.size(), threatCount);
        QCOMPARE(status.available, available);
        // Only this row has two filled threats to index. The size comparison above returns from
        // the test on a mismatch, so at(0) and at(1) exist when this is reached.
        if (QByteArray(QTest::currentDataTag()) == "ok with threats") {
            QCOMPARE(status.sigdate, QStringLiteral("2026-12-01 10:00"));
            QCOMPARE(threats.at(0).severity, QStringLiteral("严重"));
            QCOMPARE(threats.at(1).name, QString());
        }
    }

    void psArgsCarryTheScriptAsUtf16Base64()
    {
        const QStringList args = virusscan::psArgs();
        QCOMPARE(args.mid(0, 5), (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                              QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                                              QStringLiteral("-EncodedCommand")}));
        QCOMPARE(args.size(), 6);
        // With this option one invalid character makes the whole result empty, which the next
        // check catches; by default such characters would be skipped silently.
        const QByteArray bytes = QByteArray::fromBase64(args.at(5).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(!bytes.isEmpty());
        // UTF-16 takes two bytes per unit. An odd count would lose its last byte in the division
        // by 2 below.
        QCOMPARE(bytes.size() % 2, 0);
        // The bytes are read in the host's own order, so on a little-endian host this matches the
        // UTF-16LE that PowerShell expects after -EncodedCommand.
        const QString decoded =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        QCOMPARE(decoded, QString::fromUtf8(kDefenderScanScript));
        QVERIFY(decoded.startsWith(QLatin1Char('\n')));
        // Text outside ASCII shows that the script was read as UTF-8 before it was encoded; a
        // Latin-1 reading would garble it.
        QVERIFY(decoded.contains(QStringLiteral("'严重'")));
        // The program is taken from the system folder, never searched for by name.
        QVERIFY(QDir::isAbsolutePath(QDir::fromNativeSeparators(virusscan::powerShellProgram())));
    }

    void statusFlow()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setDefenderState(
            {{QStringLiteral("realtime"), false}, {QStringLiteral("engine"), QStringLiteral("1.1.9")}}));
        VirusScanner scanner(VirusScanner::Status, QString());
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        QSignalSpy failed(&scanner, &VirusScanner::failed);
        QSignalSpy heartbeat(&scanner, &VirusScanner::heartbeat);
        scanner.process();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(finished.count(), 1);
        // A status query ends without a single heartbeat, unlike the scans further down.
        QCOMPARE(heartbeat.count(), 0);
        const auto status = finished.at(0).at(0).value<DefenderStatus>();
        QVERIFY(status.available);
        QVERIFY(!status.realtime);
        QCOMPARE(status.engine, QStringLiteral("1.1.9"));
        // value(0) gives an empty object when nothing was recorded, so the comparison fails
        // instead of the test crashing. The script learns the kind of run from this environment
        // variable, as psArgs() takes no parameters.
        const QJsonObject call = standin::calls(QStringLiteral("program")).value(0);
        QCOMPARE(call.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_SCAN_KIND")).toString(),
                 QStringLiteral("status"));
    }

    void failuresOfTheScript_data()
    {
        QTest::addColumn<QJsonObject>("state");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("defender unavailable")
            << QJsonObject{{QStringLiteral("available"), false}} << int(VirusScanner::Status)
            << QStringLiteral(
                   "系统 Defender 未激活或不可用(可能已被第三方杀软接管)。The term 'Get-MpComputerStatus' is not "
                   "recognized as the name of a cmdlet, function, script file, or operable program.");
        QTest::newRow("scan error") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("scan-error")},
                                                   {QStringLiteral("scanMs"), 0},
                                                   {QStringLiteral("errorText"), QStringLiteral("扫描已在进行中")}}
                                    << int(VirusScanner::Quick) << QStringLiteral("扫描已在进行中");
        // The error text comes back behind the "call failed" prefix, the form used when the output
        // holds no JSON and the error stream gives the reason.
        QTest::newRow("not json") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("non-json")},
                                                 {QStringLiteral("errorText"), QStringLiteral("execution policy")}}
                                  << int(VirusScanner::Full) << QStringLiteral("Defender 调用失败: execution policy");
    }

    void failuresOfTheScript()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QJsonObject, state);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QVERIFY(standin::setDefenderState(state));
        VirusScanner scanner(static_cast<VirusScanner::Kind>(kind), QString());
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        QSignalSpy failed(&scanner, &VirusScanner::failed);
        scanner.process();
        // A run ends with one closing signal: a failure must not be followed or preceded by
        // finished().
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message);
    }

    void missingPowerShell()
    {
        KR_REQUIRE_STANDIN();
        // Undoes the installation made by init(), which puts the program back before the next
        // test.
        QFile::remove(standin::hostPath(kPowerShell));
        VirusScanner scanner(VirusScanner::Quick, QString());
        QSignalSpy failed(&scanner, &VirusScanner::failed);
        scanner.process();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("无法启动 PowerShell(系统缺少 PowerShell?)"));
    }

    void quickScanHeartbeatsOncePerSecond_data()
    {
        QTest::addColumn<int>("scanMs");
        QTest::newRow("ends at once") << 0;
        QTest::newRow("runs 1.4 s") << 1400;
    }

    void quickScanHeartbeatsOncePerSecond()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, scanMs);
        QVERIFY(standin::setDefenderState({{QStringLiteral("scanMs"), scanMs}}));
        VirusScanner scanner(VirusScanner::Quick, QString());
        QSignalSpy heartbeat(&scanner, &VirusScanner::heartbeat);
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        QElapsedTimer timer;
        // Measures the whole process() call, the child's start-up included, since heartbeats may
        // also fall into that time.
        timer.start();
        scanner.process();
        const qint64 took = timer.elapsed();
        QCOMPARE(finished.count(), 1);
        // One beat per whole second, counting from 0; none when the scan ended within the
        // first polling step (the child's start-up time counts on a busy machine).
        for (int i = 0; i < heartbeat.count(); ++i)
            QCOMPARE(heartbeat.at(i).at(0).toInt(), i);
        if (took < 200)
            QCOMPARE(heartbeat.count(), 0);
        // A scan of 1400 ms passes the marks at 0 s and 1 s, which gives at least two beats.
        if (scanMs >= 1400)
            QVERIFY(heartbeat.count() >= 2);
        // The upper bound follows the measured time, not scanMs. A call that took 2300 ms allows
        // 2300 / 1000 + 1 = 3 beats, numbered 0, 1 and 2.
        QVERIFY(heartbeat.count() <= took / 1000 + 1);
    }

    // The old detection refers to a known threat through the same id, "77". An empty result
    // therefore comes from its time, one day ago, and not from an id that matches nothing.
    void quickScanReportsDetectionsMadeDuringIt()
    {
        KR_REQUIRE_STANDIN();
        // A detection from before the scan is history, not news.
        QVERIFY(standin::setDefenderState(
            {{QStringLiteral("scanMs"), 0},
             {QStringLiteral("threats"),
              QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("77")},
                                     {QStringLiteral("name"), QStringLiteral("Trojan:Win32/Old")},
                                     {QStringLiteral("severityId"), 5}}}},
             {QStringLiteral("detections"),
              QJsonArray{QJsonObject{
                  {QStringLiteral("threatId"), QStringLiteral("77")},
                  {QStringLiteral("statusId"), 3},
                  {QStringLiteral("time"), QDateTime::currentDateTime().addDays(-1).toString(Qt::ISODateWithMs)}}}}}));
        VirusScanner scanner(VirusScanner::Quick, QString());
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        scanner.process();
        QCOMPARE(finished.count(), 1);
        QVERIFY(finished.at(0).at(1).value<QList<VirusThreatItem>>().isEmpty());
    }

    void cancelDuringScanKillsTheChild()
    {
        KR_REQUIRE_STANDIN();
        // Far longer than the 5 seconds allowed for cancelled() below, so a scan that simply ran
        // to its end would not pass for a cancelled one.
        QVERIFY(standin::setDefenderState({{QStringLiteral("scanMs"), 30000}}));
        // process() blocks its thread until the run ends, so it gets a thread of its own here. The
        // object has no parent because moveToThread() refuses one that has.
        auto *scanner = new VirusScanner(VirusScanner::Full, QString());
        QThread thread;
        scanner->moveToThread(&thread);
        connect(&thread, &QThread::started, scanner, &VirusScanner::process);
        QSignalSpy heartbeat(scanner, &VirusScanner::heartbeat);
        QSignalSpy cancelled(scanner, &VirusScanner::cancelled);
        QSignalSpy finished(scanner, &VirusScanner::finished);
        QSignalSpy failed(scanner, &VirusScanner::failed);
        // Started only after the connection and the spies are in place, so no early signal is
        // missed.
        thread.start();
        QTRY_VERIFY_WITH_TIMEOUT(heartbeat.count() >= 1, 10000);
        // The scanner's heartbeat does not mean the child has started yet: the child records
        // itself once it runs, and a child ended before that would leave no record to read.
        QTRY_VERIFY_WITH_TIMEOUT(!standin::calls(QStringLiteral("program")).isEmpty(), 20000);
        // Called directly from the test's thread while process() is still busy in the other one. A
        // queued call would wait until process() had returned.
        scanner->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(cancelled.count(), 1, 5000);
        // quit() takes effect once process() has returned to the thread's event loop, so the wait
        // also shows that the call really came back.
        thread.quit();
        QVERIFY(thread.wait(5000));
        QCOMPARE(finished.count() + failed.count(), 0);
        const QJsonObject call = standin::calls(QStringLiteral("program")).value(0);
        const auto pid = static_cast<pid_t>(call.value(QStringLiteral("pid")).toInteger());
        // A missing record gives 0, and kill(0, 0) would ask about the test's own process group,
        // which exists.
        QVERIFY(pid > 0);
#ifdef Q_OS_UNIX
        // Signal 0 sends nothing and only asks whether the process exists. A child that ended but
        // was not waited for still answers, hence the retries.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 3000);
#endif
        // The thread has finished by now, so no event for the scanner can still be running there
        // when it is deleted.
        delete scanner;
    }

    // PowerShell and MpCmdRun that read their input to its end (as Windows PowerShell does
    // with a redirected one) still end: they are given none. Were they given an open pipe, the
    // run would end only at the limit set here.
    void programsGetNoInputToWaitOn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("status") << int(VirusScanner::Status);
        QTest::newRow("quick") << int(VirusScanner::Quick);
        QTest::newRow("full") << int(VirusScanner::Full);
        QTest::newRow("per file") << int(VirusScanner::Custom);
    }
    void programsGetNoInputToWaitOn()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, kind);
        // The "per file" row needs this tool; the other kinds run PowerShell alone.
        standin::installProgram(QStringLiteral("C:\\Program Files\\Windows Defender\\MpCmdRun.exe"));
        const QString file = QDir::tempPath() + QStringLiteral("/one.exe");
        makeFile(file, "MZ");
        QVERIFY(standin::setDefenderState({{QStringLiteral("readsInput"), true}, {QStringLiteral("scanMs"), 0}}));
        VirusScanner scanner(static_cast<VirusScanner::Kind>(kind), file);
        // Turns an endless wait for input into a failed() after one minute, so the test reports it
        // instead of hanging.
        scanner.setTimeLimitMs(60000);
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        QSignalSpy failed(&scanner, &VirusScanner::failed);
        scanner.process();
        // Compared before the finished count so that a failing run shows its message. Without a
        // failure both value(0) calls give empty defaults and the text is empty.
        QCOMPARE(failed.value(0).value(0).toString(), QString());
        QCOMPARE(finished.count(), 1);
        const int programs = static_cast<int>(standin::calls(QStringLiteral("program")).size());
        // A custom scan of one file starts MpCmdRun once for the file and PowerShell once to
        // collect the result.
        QCOMPARE(programs, kind == VirusScanner::Custom ? 2 : 1);
    }

    // A scan that passes its limit is given up: the child ended, the user told in plain words.
    void aScanPastItsLimitIsGivenUp_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("limitMs");
        QTest::addColumn<QString>("message");
        const QString scan = QStringLiteral(
            "Defender 扫描超过 %1仍未结束,已停止等待 (扫描可能仍在后台进行,可稍后在 Windows 安全中心查看结果)");
        QTest::newRow("quick") << int(VirusScanner::Quick) << qint64(1000) << scan.arg(QStringLiteral("1 秒"));
        // 1500 ms is also shown as "1 秒", because the text is rounded down to whole seconds.
        QTest::newRow("full") << int(VirusScanner::Full) << qint64(1500) << scan.arg(QStringLiteral("1 秒"));
    }
    void aScanPastItsLimitIsGivenUp()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, kind);
        QFETCH(qint64, limitMs);
        QFETCH(QString, message);
        // One minute is far above both limits, so the limit is what ends the run.
        QVERIFY(standin::setDefenderState({{QStringLiteral("scanMs"), 60000}}));
        VirusScanner scanner(static_cast<VirusScanner::Kind>(kind), QString());
        scanner.setTimeLimitMs(limitMs);
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        QSignalSpy failed(&scanner, &VirusScanner::failed);
#ifdef Q_OS_UNIX
        // Children that were already there are noted so that they are not blamed on this scan.
        const QList<int> before = runningChildren();
#endif
        scanner.process();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message);
#ifdef Q_OS_UNIX
        // The scan it gave up on is ended, whether or not it got as far as saying it runs: on a
        // busy machine the limit may pass before then.
        QList<int> left = runningChildren();
        for (const int pid : before)
            left.removeAll(pid);
        // The message names the first child still running, which helps to find it.
        QVERIFY2(left.isEmpty(), qPrintable(QString::number(left.value(0))));
        const QJsonObject call = standin::calls(QStringLiteral("program")).value(0);
        // The record is missing if the child was ended before it could write one; pid is then 0
        // and the check is skipped. There is no retry here: the child must be gone and waited for
        // by the time process() returns.
        if (const auto pid = static_cast<pid_t>(call.value(QStringLiteral("pid")).toInteger()); pid > 0)
            QVERIFY(::kill(pid, 0) != 0);
#endif
    }

    // The limits as the user reads them, and their order: a status query is the shortest, a
    // full scan the longest, the per-file scan has none of its own.
    void timeLimits_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // The text never falls below one second, so 300 ms does not read as zero.
        QTest::newRow("under a second") << qint64(300) << QStringLiteral("1 秒");
        QTest::newRow("seconds") << qint64(59999) << QStringLiteral("59 秒");
        QTest::newRow("a minute") << qint64(60000) << QStringLiteral("1 分钟");
        // The largest fitting unit is used alone and the rest is dropped: 359000 ms are 5 minutes
        // and 59 seconds, shown as 5 minutes.
        QTest::newRow("minutes") << qint64(5 * 60000 + 59000) << QStringLiteral("5 分钟");
        QTest::newRow("hours") << qint64(24 * 3600000LL) << QStringLiteral("24 小时");
    }
    void timeLimits()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(virusscan::durationText(ms), text);
        QVERIFY(virusscan::timeLimitMs(VirusScanner::Status) < virusscan::timeLimitMs(VirusScanner::Quick));
        QVERIFY(virusscan::timeLimitMs(VirusScanner::Quick) < virusscan::timeLimitMs(VirusScanner::Full));
        // Zero stands for no limit, not for one that has already passed.
        QCOMPARE(virusscan::timeLimitMs(VirusScanner::Custom), qint64(0));
        QCOMPARE(virusscan::timeLimitText(VirusScanner::Status, 5 * 60000),
                 QStringLiteral("查询 Defender 状态超过 5 分钟仍无响应,已停止等待"));
    }

    void customScanUsesTheNewestPlatformTool()
    {
        KR_REQUIRE_STANDIN();
        standin::installProgram(kPlatform + QStringLiteral("4.18.2205.7-0\\MpCmdRun.exe"));
        // The newest version has its tool only in the X86 subfolder, so the search has to look
        // there too. The older version and the copy under Program Files are both present and must
        // lose to it.
        standin::installProgram(kPlatform + QStringLiteral("4.18.24090.11-0\\X86\\MpCmdRun.exe"));
        standin::installProgram(QStringLiteral("C:\\Program Files\\Windows Defender\\MpCmdRun.exe"));
        const QString folder = standin::driveC() + QStringLiteral("/Users/Public/Downloads");
        makeFile(folder + QStringLiteral("/clean.txt"), "hello");
        // Lies in a subfolder and has a leading dot, which hides it on Unix. Counting three files
        // below shows that the scan goes into subfolders and includes hidden files.
        makeFile(folder + QStringLiteral("/sub/.hidden-dropper.exe"), "MZ");
        makeFile(folder + QStringLiteral("/readme.md"), "#");
        // The state has to name the file exactly as the scanner hands it to the tool, with native
        // separators, or it would not be recognised as infected.
        const QString infected = QDir::toNativeSeparators(folder + QStringLiteral("/sub/.hidden-dropper.exe"));
        QVERIFY(standin::setDefenderState(
            {{QStringLiteral("threats"),
              QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("2147735503")},
                                     {QStringLiteral("name"), QStringLiteral("Trojan:Win32/Wacatac.B!ml")},
                                     {QStringLiteral("severityId"), 5}}}},
             {QStringLiteral("infected"),
              QJsonArray{QJsonObject{{QStringLiteral("path"), infected},
                                     {QStringLiteral("threatId"), QStringLiteral("2147735503")},
                                     {QStringLiteral("statusId"), 3}}}}}));

        VirusScanner scanner(VirusScanner::Custom, folder);
        QSignalSpy progress(&scanner, &VirusScanner::fileProgress);
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        QSignalSpy failed(&scanner, &VirusScanner::failed);
        scanner.process();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(progress.count(), 3);
        QStringList scanned;
        for (int i = 0; i < progress.count(); ++i) {
            // Progress counts from 1 and carries the total from the start: (1, 3), (2, 3), (3, 3).
            QCOMPARE(progress.at(i).at(0).toInt(), i + 1);
            QCOMPARE(progress.at(i).at(1).toInt(), 3);
            scanned.append(progress.at(i).at(2).toString());
        }
        // Looks for the file anywhere in the list, since the order in which a folder is read is
        // not fixed.
        QVERIFY(scanned.contains(infected));

        const auto threats = finished.at(0).at(1).value<QList<VirusThreatItem>>();
        QCOMPARE(threats.size(), 1);
        // The file is reported as Defender's resource name, with "file:_" before the path, and not
        // as the bare path.
        QCOMPARE(threats.at(0).file, QStringLiteral("file:_") + infected);
        QCOMPARE(threats.at(0).name, QStringLiteral("Trojan:Win32/Wacatac.B!ml"));
        // The severity and action texts are derived from the numbers set above: severityId 5 gives
        // this one and statusId 3 the next.
        QCOMPARE(threats.at(0).severity, QStringLiteral("严重"));
        QCOMPARE(threats.at(0).action, QStringLiteral("已隔离"));
        QVERIFY(!threats.at(0).time.isEmpty());

        // Every per-file scan ran the highest version's tool with the documented arguments.
        int toolRuns = 0;
        for (const QJsonObject &call : standin::calls(QStringLiteral("program"))) {
            // The PowerShell run that collects the results is recorded in the same list and is
            // passed over here.
            if (call.value(QStringLiteral("program")).toString() != QLatin1String("mpcmdrun.exe"))
                continue;
            ++toolRuns;
            QVERIFY(call.value(QStringLiteral("path"))
                        .toString()
                        .contains(QStringLiteral("4.18.24090.11-0/X86/MpCmdRun.exe")));
            const QVariantList args = call.value(QStringLiteral("args")).toArray().toVariantList();
            QCOMPARE(args.mid(0, 4), (QVariantList{QStringLiteral("-Scan"), QStringLiteral("-ScanType"),
                                                   QStringLiteral("3"), QStringLiteral("-File")}));
        }
        QCOMPARE(toolRuns, 3);
    }

    void customScanCountsLargeFolders()
    {
        KR_REQUIRE_STANDIN();
        // The whole list is counted before the first scan, so the first per-file progress
        // already carries the total; the per-file loop itself is covered above.
        standin::installProgram(kPlatform + QStringLiteral("4.18.1-0\\MpCmdRun.exe"));
        const QString folder = QDir::tempPath() + QStringLiteral("/many");
        QDir().mkpath(folder);
        for (int i = 0; i < 1200; ++i)
            makeFile(folder + QStringLiteral("/f%1.bin").arg(i));
        VirusScanner scanner(VirusScanner::Custom, folder);
        QSignalSpy progress(&scanner, &VirusScanner::fileProgress);
        QSignalSpy cancelled(&scanner, &VirusScanner::cancelled);
        QSignalSpy finished(&scanner, &VirusScanner::finished);
        // Sender and receiver live on the same thread, so the lambda runs inside the emission and
        // cancel() takes effect before a third file. The counting messages carry 0 as their first
        // argument and cannot trigger it.
        connect(&scanner, &VirusScanner::fileProgress, &scanner, [&scanner](int done) {
            if (done == 2)
                scanner.cancel();
        });
        scanner.process();
        // Two counting messages, at 500 and 1000 files, and two per-file ones. The last 200 of the
        // 1200 files do not fill another step and bring no message of their own.
        QCOMPARE(progress.count(), 2 + 2);
        QCOMPARE(progress.at(0), (QVariantList{0, 0, QStringLiteral("正在统计文件… 已发现 500 个")}));
        QCOMPARE(progress.at(1), (QVariantList{0, 0, QStringLiteral("正在统计文件… 已发现 1000 个")}));
        QCOMPARE(progress.at(2).mid(0, 2), (QVariantList{1, 1200}));
        QCOMPARE(progress.at(3).mid(0, 2), (QVariantList{2, 1200}));
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(finished.count(), 0);
    }

    void customScanEdgeCases()
    {
        KR_REQUIRE_STANDIN();
        standin::installProgram(QStringLiteral("C:\\Program Files\\Windows Defender\\MpCmdRun.exe"));
        {
            // A path made of blanks alone counts as empty, although blanks that belong to a real
            // name are kept, as the third case shows.
            VirusScanner scanner(VirusScanner::Custom, QStringLiteral("   "));
            QSignalSpy failed(&scanner, &VirusScanner::failed);
            scanner.process();
            QCOMPARE(failed.value(0).value(0).toString(), QStringLiteral("扫描路径为空"));
        }
        {
            // An empty folder goes straight to collecting, without any per-file scan.
            const QString empty = QDir::tempPath() + QStringLiteral("/empty");
            QDir().mkpath(empty);
            VirusScanner scanner(VirusScanner::Custom, empty);
            QSignalSpy finished(&scanner, &VirusScanner::finished);
            QSignalSpy progress(&scanner, &VirusScanner::fileProgress);
            scanner.process();
            QCOMPARE(finished.count(), 1);
            QCOMPARE(progress.count(), 0);
        }
        {
            // A name with leading spaces is scanned as it is.
            const QString spaced = QDir::tempPath() + QStringLiteral("/  spaced.exe");
            makeFile(spaced, "MZ");
            standin::clearCalls();
            VirusScanner scanner(VirusScanner::Custom, spaced);
            QSignalSpy progress(&scanner, &VirusScanner::fileProgress);
            scanner.process();
            QCOMPARE(progress.count(), 1);
            // The path in the progress must still hold both leading blanks; a trimmed one would
            // name a file that does not exist.
            QCOMPARE(progress.at(0).at(2).toString(), QDir::toNativeSeparators(spaced));
        }
        {
            // Has to stay the last case, as the ones before it need the tool. init() has emptied
            // the platform folder, so no other copy is left to fall back on.
            QFile::remove(standin::hostPath(QStringLiteral("C:\\Program Files\\Windows Defender\\MpCmdRun.exe")));
            VirusScanner scanner(VirusScanner::Custom, QDir::tempPath());
            QSignalSpy failed(&scanner, &VirusScanner::failed);
            scanner.process();
            QCOMPARE(failed.value(0).value(0).toString(),
                     QStringLiteral("未找到 Windows Defender 命令行工具(MpCmdRun.exe),无法逐文件扫描"));
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestVirusScanner)
#include "tst_virusscanner.moc"
