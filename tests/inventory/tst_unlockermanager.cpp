// The unlocker manager: announcing lines, relays of the service's results and lines, and
// the operations log file with one dated, levelled line per message.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include "folderswapper.h"
#include "inventory/unlockermanager.h"
#include "plantedlink.h"
#include "platform/linkfreepath.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
using Level = FileUnlockService::OpLevel;

namespace {

constexpr quint32 kNoSuchPid = 0x7FFFFFF0u;

// The lines of the operations log file.
QStringList fileLines()
{
    QFile file(UnlockerManager::operationsLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString stripDate(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2} "));
    const QRegularExpressionMatch match = stamp.match(line);
    return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("<no date> ") + line;
}

} // namespace

class TestUnlockerManager : public QObject
{
    Q_OBJECT

    UnlockerManager *m_manager = nullptr;
    int m_seen = 0;

    // The lines the page got.
    static QStringList linesIn(const QSignalSpy &log)
    {
        QStringList lines;
        for (const QList<QVariant> &line : log)
            lines.append(line.at(0).toString());
        return lines;
    }
    // The refusals the page got, each a warning.
    static QStringList refusalsIn(const QSignalSpy &log)
    {
        QStringList refusals;
        for (const QList<QVariant> &line : log) {
            if (line.at(0).toString().startsWith(QStringLiteral("拒绝写入 ")))
                refusals.append(line.at(1).value<Level>() == Level::Warning
                                    ? line.at(0).toString()
                                    : QStringLiteral("(not a warning) ") + line.at(0).toString());
        }
        return refusals;
    }

    // File lines written since the previous call, without their dates.
    QStringList newFileLines()
    {
        // Lines are appended on the log's own thread.
        if (!UnlockerManager::waitForLogWritten(10000))
            return {QStringLiteral("<the log is still being written>")};
        const QStringList lines = fileLines();
        QStringList fresh;
        for (int i = m_seen; i < lines.size(); ++i)
            fresh.append(stripDate(lines.at(i)));
        m_seen = lines.size();
        return fresh;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("kelvoranth-test"));
        m_manager = new UnlockerManager(this);
        m_manager->initialize();
        QCOMPARE(m_manager->name(), QStringLiteral("UnlockerManager"));
        QVERIFY(QFileInfo(QFileInfo(UnlockerManager::operationsLogFilePath()).path()).isDir());
        QVERIFY(UnlockerManager::operationsLogFilePath().endsWith(QStringLiteral("/logs/operations.log")));
    }

    // First, before any query in this process.
    void closeWithoutQuery()
    {
        QSignalSpy log(m_manager, &UnlockerManager::logEmitted);
        m_manager->requestCloseHandles();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(1).at(1).value<Level>(), Level::Error);
        QCOMPARE(newFileLines(), (QStringList{QStringLiteral("INFO → 关闭句柄: 请求已勾选进程保存退出"),
                                              QStringLiteral("ERROR 关闭句柄失败:请先调用 probeLockers 注册资源")}));
    }

    void queryOfTwoPaths()
    {
        QSignalSpy log(m_manager, &UnlockerManager::logEmitted);
        QSignalSpy updated(m_manager, &UnlockerManager::processesUpdated);
        m_manager->requestQuery(
            {QDir::tempPath() + QStringLiteral("/kr-none-1"), QDir::tempPath() + QStringLiteral("/kr-none-2")});
        QCOMPARE(updated.size(), 1);
        QVERIFY(updated.first().first().value<QList<ProcessInfo>>().isEmpty());
        QCOMPARE(log.size(), 2);
        QCOMPARE(newFileLines(), (QStringList{QStringLiteral("INFO 查询 2 个路径的占用进程..."),
                                              QStringLiteral("INFO 查询完成: 这些路径当前没有被占用")}));
    }

    void queryFailure()
    {
        KR_REQUIRE_STANDIN();
        krtest::standin::failNextOnThisThread("RmStartSession", 5);
        QSignalSpy failed(m_manager, &UnlockerManager::queryFailed);
        m_manager->requestQuery({QDir::tempPath()});
        QCOMPARE(failed.size(), 1);
        const QString reason = QStringLiteral("RmStartSession 失败: [0x00000005] Access is denied.");
        QCOMPARE(failed.first().first().toString(), reason);
        QCOMPARE(newFileLines(), (QStringList{QStringLiteral("INFO 查询 1 个路径的占用进程..."),
                                              QStringLiteral("ERROR 查询失败: ") + reason}));
    }

    void killOfThreePids()
    {
        QSignalSpy log(m_manager, &UnlockerManager::logEmitted);
        m_manager->requestKill({kNoSuchPid, kNoSuchPid + 1, kNoSuchPid + 2});
        QCOMPARE(log.size(), 5);
        QCOMPARE(log.first().at(1).value<Level>(), Level::Warning);
        const QStringList lines = newFileLines();
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("WARN → 结束进程: 用户已确认,执行 3 个 PID"));
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(lines.at(i).startsWith(QStringLiteral("WARN PID %1 OpenProcess 失败").arg(kNoSuchPid + i - 1)),
                     qPrintable(lines.at(i)));
        QCOMPARE(lines.at(4), QStringLiteral("WARN 批量杀进程完成:成功 0 / 失败 3"));
    }

    void emptyRequestsDoNothing()
    {
        QSignalSpy log(m_manager, &UnlockerManager::logEmitted);
        QSignalSpy updated(m_manager, &UnlockerManager::processesUpdated);
        m_manager->requestQuery({});
        m_manager->requestKill({});
        m_manager->requestScheduleDeleteOnReboot({});
        QCOMPARE(log.size(), 0);
        QCOMPARE(updated.size(), 0);
        QVERIFY(newFileLines().isEmpty());
    }

    void deleteOnRebootAnnouncesAtWarning()
    {
        KR_REQUIRE_STANDIN();
        krtest::standin::setElevated(false);
        m_manager->requestScheduleDeleteOnReboot({QStringLiteral("C:\\x.txt")});
        krtest::standin::setElevated(true);
        // The item does not exist, so it cannot be moved to where it would be marked.
        const QStringList lines = newFileLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("WARN → 重启后删除: 用户已确认,标记 1 个文件"));
        // The log file names the path as the page does: in visible quotes, made harmless.
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("ERROR 无法标记重启后删除 “\u2068C:\\x.txt\u2069”: ")),
                 qPrintable(lines.at(1)));
        QCOMPARE(lines.at(2), QStringLiteral("WARN 删除完成:成功 0 / 失败 1"));
    }

    // The page learns how far a delete is from the manager: the service's counts, relayed.
    void deleteProgressIsRelayed()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("many"));
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < 50; ++i) {
            QFile file(folder + QStringLiteral("/%1.tmp").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QSignalSpy progress(m_manager, &UnlockerManager::rebootDeleteProgress);
        m_manager->requestScheduleDeleteOnReboot({folder});
        newFileLines();
        QTRY_VERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), progress.last().at(1).toInt());
        QVERIFY(progress.last().at(0).toInt() >= 51);
    }

    // A delete cut short (another start of the program, ended from outside right after the move)
    // leaves its moved item unmarked; the next start of the program (its manager's start) says
    // so, in the page's log and in the file, and finishes it.
    void aDeleteCutShortIsReportedAtTheNextStart()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("user"));
        QVERIFY(QDir().mkpath(user + QStringLiteral("/cache")));
        QVERIFY(QFile::setPermissions(user, QFileDevice::Permissions(0x7777)));
        QFile file(user + QStringLiteral("/cache/a.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess cutShort;
        cutShort.start(krtest::helperProgram(),
                       {QStringLiteral("delete-at-restart-cut-short"), QStringLiteral("SetFileInformationByHandle"),
                        QStringLiteral("2"), user + QStringLiteral("/cache")});
        QVERIFY(cutShort.waitForFinished(60000));
        QCOMPARE(cutShort.exitCode(), 9);
        QVERIFY(!QFileInfo::exists(user + QStringLiteral("/cache")));

        UnlockerManager next;
        QSignalSpy log(&next, &UnlockerManager::logEmitted);
        next.initialize();
        QTRY_VERIFY(!log.isEmpty());
        QVERIFY2(log.first().at(0).toString().startsWith(QStringLiteral("上次的重启后删除没有做完")),
                 qPrintable(log.first().at(0).toString()));
        QCOMPARE(log.first().at(1).value<Level>(), Level::Warning);
        const QStringList lines = newFileLines();
        QVERIFY2(!lines.filter(QStringLiteral("WARN 上次的重启后删除没有做完")).isEmpty(),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // What the new manager finishes runs on the pool and goes on logging through the
        // service, its lines queued to the managers: all done and written before the next case,
        // whose log they would otherwise reach.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(UnlockerManager::waitForLogWritten(10000));
        newFileLines();
    }

    void messagesAreWrittenUnchanged()
    {
        UnlockerManager::writeLogFile(QStringLiteral("两行\n第二行 \"引号\""), static_cast<Level>(7));
        QCOMPARE(newFileLines(),
                 (QStringList{QStringLiteral("INFO 两行"), QStringLiteral("<no date> 第二行 \"引号\"")}));
    }

    // A link planted in the log's place (the lines carry paths the user chose): the page still
    // gets every line, the file the link leads to gets none, and the link stays as it was. Why
    // the lines are not kept is said once, in the log and on the page, however often it comes
    // (here again with a dangling link in the same place). Once the link is gone, lines reach
    // the log again.
    void logFileThatIsALinkIsRefusedAndSaidOnce()
    {
        KR_REQUIRE_SYMLINKS();
        const QString path = UnlockerManager::operationsLogFilePath();
        const QString earlier = path + QStringLiteral(".earlier");
        QFile::remove(earlier);
        QVERIFY(QFile::rename(path, earlier));
        const QRegularExpression refusal(
            QStringLiteral("^\\[UnlockerManager\\] 拒绝写入 .*operations\\.log: .* 是符号链接或重解析点"));
        QTest::ignoreMessage(QtWarningMsg, refusal);
        QTest::failOnWarning(refusal);
        QSignalSpy log(m_manager, &UnlockerManager::logEmitted);
        for (const bool dangling : {false, true}) {
            krtest::PlantedLink link;
            QVERIFY(link.plant(path, dangling));
            m_manager->requestQuery({QDir::tempPath() + QStringLiteral("/kr-none-3")});
            QVERIFY(UnlockerManager::waitForLogWritten(10000));
            QVERIFY(link.untouched(path));
            QVERIFY(QFile::remove(path));
        }
        // Each query's lines, and the refusal once.
        QTRY_VERIFY(!refusalsIn(log).isEmpty());
        QTest::qWait(0);
        QCOMPARE(refusalsIn(log),
                 QStringList{platform::linkRefusal(path, QDir::toNativeSeparators(QDir::cleanPath(path)))});
        QCOMPARE(linesIn(log).filter(QRegularExpression(QStringLiteral("^查询"))).size(), 4);

        QVERIFY(QFile::rename(earlier, path));
        UnlockerManager::writeLogFile(QStringLiteral("链接已移除"), Level::Info);
        QCOMPARE(newFileLines(), QStringList{QStringLiteral("INFO 链接已移除")});
    }

    // Another user's program (the user at the desktop, whose profile holds the data folder)
    // swaps the log folder for a link to the system folder in a loop, from a process of its own,
    // while the file unlocker's lines come in, as they did while the user queried files: nothing
    // is made or changed in the system folder, every line either reaches the log or is dropped,
    // the page is told once why and the program goes on writing once the swapping ends.
    void aSwappedLogFolderIsNeverFollowed()
    {
        KR_REQUIRE_STANDIN();
#ifndef Q_OS_WIN
        const QString logs = QFileInfo(UnlockerManager::operationsLogFilePath()).path();
        const QString system = krtest::standin::hostPath(QStringLiteral("C:\\Windows\\System32"));
        QVERIFY(QDir().mkpath(system));
        const auto systemEntries = [&system] {
            return QDir(system).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList before = systemEntries();
        // The log as it is, through the folder itself wherever its name points.
        const int held = ::open(QFile::encodeName(logs).constData(), O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        const auto linesInLog = [held] {
            QFile log(QStringLiteral("/proc/self/fd/%1/operations.log").arg(held));
            return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
        };
        QVERIFY(UnlockerManager::waitForLogWritten(10000));
        const int linesBefore = linesInLog();

        // Where in the way down the swap is met decides which true reason a refused line gives:
        // the folder is a link right then, or it was exchanged (or is being renamed) between two
        // looks. They are one cause, said in one line, whichever came first.
        const QString file = UnlockerManager::operationsLogFilePath();
        const QString shownLogs = QDir::toNativeSeparators(QDir::cleanPath(logs));
        const QStringList oneOf{platform::linkRefusal(file, shownLogs), platform::movedRefusal(file, logs),
                                platform::busyRefusal(file, logs)};
        QStringList escaped;
        for (const QString &refusal : oneOf)
            escaped << QRegularExpression::escape(refusal);
        const QRegularExpression saidInLog(QStringLiteral("^\\[UnlockerManager\\] (") + escaped.join(QLatin1Char('|')) +
                                           QStringLiteral(")$"));
        QTest::ignoreMessage(QtWarningMsg, saidInLog);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^\\[UnlockerManager\\] ")));
        QSignalSpy page(m_manager, &UnlockerManager::logEmitted);
        krtest::FolderSwapper swapper;
        QString skip;
        if (!swapper.start({{logs, system}}, krtest::standin::root(), &skip))
            QSKIP(qPrintable(skip));
        constexpr int kEnough = 50;
        constexpr int kMostLines = 100000;
        int sent = 0;
        int kept = 0;
        while (sent < kMostLines && (kept < kEnough || sent - kept < kEnough)) {
            UnlockerManager::writeLogFile(QStringLiteral("查询 C:\\Users\\u\\私人-%1.txt").arg(sent), Level::Info);
            ++sent;
            QVERIFY(UnlockerManager::waitForLogWritten(10000));
            kept = linesInLog() - linesBefore;
            QVERIFY2(systemEntries() == before, qPrintable(QStringLiteral("line %1").arg(sent)));
        }
        const qint64 swaps = swapper.stop();
        qInfo("%lld swaps; %d lines kept, %d dropped", static_cast<long long>(swaps), kept, sent - kept);
        QVERIFY(swaps > 0);
        QVERIFY(kept > 0);
        QVERIFY(sent - kept > 0);
        QCOMPARE(systemEntries(), before);

        // Told once, on the page as in the log, in one of its true reasons.
        QTRY_VERIFY(!refusalsIn(page).isEmpty());
        QTest::qWait(0);
        const QStringList told = refusalsIn(page);
        QVERIFY2(told.size() == 1 && oneOf.contains(told.first()), qPrintable(told.join(QLatin1Char('\n'))));
        // The program goes on: the next line reaches the log.
        UnlockerManager::writeLogFile(QStringLiteral("换回之后"), Level::Info);
        QVERIFY(UnlockerManager::waitForLogWritten(10000));
        QCOMPARE(linesInLog() - linesBefore, kept + 1);
        m_seen = fileLines().size();
#endif
    }
};

QTEST_GUILESS_MAIN(TestUnlockerManager)
#include "tst_unlockermanager.moc"
