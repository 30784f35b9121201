// The updater against a local HTTPS server whose certificate authority only this test trusts:
// version rules, the manifest's answers and texts, the once-a-day throttle, downloads that must
// not become Ready (empty, short, http, redirected to http, stalled, a version text that tries to
// leave its folder), the protected folder each download gets, and the start of the installer,
// which happens only from a folder that is still protected, for the file that was downloaded,
// signed with the key of the running program's own signing certificate and not revoked, and ends
// the event loop 1.6 s after it really started.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <windows.h>

#ifndef Q_OS_WIN
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#endif

#include "appcore/updateservice.h"
#include "base/appidentity.h"
#include "platform/adminfolder.h"
#include "standin.h"
#include "testenv.h"
#include "tlstestserver.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using krtest::TlsTestServer;

namespace {

// Path the service is expected to request below its base URL. manifestAnswers compares it with the
// last path the server saw, so it has to change together with the way the service builds
// manifestUrl().
const QString kManifest = QStringLiteral("/kelvoranth/update.json");
// A path without a host, because the test server's base URL is known only once it runs.
// refusedDownloads uses the leading slash to tell such a path from a complete address.
const QString kInstaller = QStringLiteral("/files/setup.exe");
// Signer name given to the program and, in the accepted cases, to the installer. The refusal texts
// in installerStarts_data spell this name out, so a change here has to be made there too.
const QString kOurSigner = QStringLiteral("KelvoRanth Test Signer");

// Every signal of the service as one line, in the order they came.
class Recorder : public QObject
{
public:
    // Connects in the constructor, so a Recorder has to exist before the call whose signals
    // matter. Passing this as the context object ends each connection when the Recorder dies,
    // whether it sits on the stack after the service or is its child, as in announced().
    explicit Recorder(UpdateService &service)
    {
        // The phase is written as its enum number, and tests compare with literals: "phase 0 -1"
        // is Idle, 1 Checking, 4 Ready, 5 Installing, and "phase 3 0" the start of a download.
        // Reordering UpdateService::Phase breaks those literals. A progress of -1 goes with the
        // phases that have no percentage.
        connect(&service, &UpdateService::phaseChanged, this, [this](UpdateService::Phase phase, int progress) {
            phases.append(phase);
            events.append(QStringLiteral("phase %1 %2").arg(int(phase)).arg(progress));
        });
        connect(&service, &UpdateService::updateAvailable, this,
                [this](const QString &v, const QString &n, const QString &u, const QString &d) {
                    // The four-argument form of arg replaces all markers in one pass, so a percent
                    // sign inside the notes or the address can't be taken for a later marker.
                    events.append(QStringLiteral("available %1|%2|%3|%4").arg(v, n, u, d));
                });
        connect(&service, &UpdateService::noUpdate, this,
                [this](const QString &v) { events.append(QStringLiteral("noUpdate ") + v); });
        connect(&service, &UpdateService::checkFailed, this,
                [this](const QString &r) { events.append(QStringLiteral("checkFailed ") + r); });
        connect(&service, &UpdateService::downloadFailed, this,
                [this](const QString &r) { events.append(QStringLiteral("downloadFailed ") + r); });
        connect(&service, &UpdateService::installFailed, this,
                [this](const QString &r) { events.append(QStringLiteral("installFailed ") + r); });
        connect(&service, &UpdateService::quitRequested, this, [this] {
            // Stays -1 when no test started the clock, which also fails a comparison with
            // QuitDelayMs instead of passing by accident.
            quitAfterMs = sinceInstall.isValid() ? sinceInstall.elapsed() : -1;
            events.append(QStringLiteral("quit"));
        });
    }
    // Empty before the first signal, so the polling macros can call it from their first round on.
    QString last() const { return events.isEmpty() ? QString() : events.last(); }
    QStringList events;
    QList<UpdateService::Phase> phases;
    // Started by installerStarts just before installAndRestart(). The time taken therefore
    // includes the checks before the installer starts, and quitAfterMs can be compared with
    // QuitDelayMs as a lower bound but not as an exact value.
    QElapsedTimer sinceInstall;
    qint64 quitAfterMs = -1;
};

QByteArray manifest(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Resolves links in the temporary folder's path, so a path built from it contains no link except
// one a test makes itself. canonicalFilePath() gives an empty text for a folder that doesn't
// exist.
QString temporaryFolder()
{
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).canonicalFilePath();
}

// The downloads' folders now in the base.
QStringList downloadFolders()
{
    // Returns names, not paths, and an empty list when the base doesn't exist yet. The wildcard is
    // wider than kDownloadFolder: it also lists a folder such as update-notours, which the service
    // doesn't treat as its own.
    return QDir(UpdateService::installerFolderBase())
        .entryList({QStringLiteral("update-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// The prefix plus exactly 32 lower-case hexadecimal digits, that is 128 bits of name. The anchors
// matter: without them a longer name that merely contains the pattern would match.
const QRegularExpression kDownloadFolder(QStringLiteral("^update-[0-9a-f]{32}$"));

// A script that writes its arguments, one a line, where the test reads them.
QByteArray recordingInstaller(const QString &recordPath)
{
    // The shell repeats the printf format for each argument, so a start with /S alone leaves
    // "/S\n" in the file. The redirection creates the file as soon as the script runs, which is
    // why its mere existence proves a start. The path stands in single quotes and must not contain
    // one itself.
    return QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > '") + QFile::encodeName(recordPath) + "'\n";
}

// Counts since the last clearCalls(), which init() makes before each test row. Tests still compare
// with a count taken just before the step in question.
int startedPrograms()
{
    return static_cast<int>(standin::calls(QStringLiteral("CreateProcessW")).size());
}

} // namespace

// Runs the real UpdateService against one local server shared by all tests. The helpers build on
// each other: announced() brings a service to Available, downloaded() takes it on to Ready, and
// the install tests start from there. Shared state outlives a test: the server's answers and its
// request list, the stored time of the last check, the signatures recorded through standin and the
// folders in the download base. init() resets just the stored time and the recorded calls, so each
// test sets the answers and signatures it relies on and compares counts with a value taken
// beforehand.
class TestUpdateService : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase() with the test object as its QObject parent, which deletes it.
    TlsTestServer *m_server = nullptr;
    // Why the server could not be used, or empty when it runs. Tests that need the server look at
    // it first and skip with this text; those about versions, pins and the refused endpoints run
    // regardless.
    QString m_skip;

    // A service on the test server, announcing 9.9.9 with the installer at `downloadUrl`.
    std::unique_ptr<UpdateService> announced(Recorder **recorder, const QString &downloadUrl,
                                             const QString &version = QStringLiteral("9.9.9"))
    {
        // The fields by position are status, body, length of a generated body, declared length,
        // stall and redirect address. With -1 for both lengths the given body is sent without a
        // false length.
        m_server->setAnswer(kManifest, {200,
                                        manifest({{QStringLiteral("version"), version},
                                                  {QStringLiteral("notes"), QStringLiteral("修复若干问题")},
                                                  {QStringLiteral("download_url"), downloadUrl}}),
                                        -1,
                                        -1,
                                        false,
                                        {}});
        // The Recorder becomes a child of the service, so the caller's plain pointer lives exactly
        // as long as the returned unique_ptr. When nullptr comes back, both objects are gone:
        // check the service before using the recorder.
        auto service = std::make_unique<UpdateService>(m_server->baseUrl());
        service->setTransferTimeout(5000);
        *recorder = new Recorder(*service);
        (*recorder)->setParent(service.get());
        service->checkManually();
        // The 20 s here are well above the 5 s transfer timeout, so a request that hangs ends by
        // the service's own rule first. A check that fails never reaches Available, and the wait
        // then runs out and yields nullptr.
        if (!QTest::qWaitFor([&] { return service->phase() == UpdateService::Available; }, 20000))
            return nullptr;
        return service;
    }

    // Downloads `body` as the installer of 9.9.9 and waits for Ready.
    std::unique_ptr<UpdateService> downloaded(Recorder **recorder, const QByteArray &body)
    {
        // Set before the service exists, replacing whatever answer an earlier test left for the
        // same path.
        m_server->setAnswer(kInstaller, {200, body, -1, -1, false, {}});
        auto service = announced(recorder, m_server->baseUrl() + kInstaller);
        if (!service)
            return nullptr;
        service->downloadUpdate();
        // A failed download puts the phase back to Available, so Ready never comes and the caller
        // gets nullptr after 20 s. Callers therefore begin with QVERIFY(service).
        if (!QTest::qWaitFor([&] { return service->phase() == UpdateService::Ready; }, 20000))
            return nullptr;
        return service;
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first QSettings() in init(): without arguments QSettings finds
        // its store through the organization and application names set on the application.
        applyApplicationIdentity();
        // Ties the tests to this version. Rows such as "same", the noUpdate texts and the
        // User-Agent checks contain 0.3.0 literally and have to follow when the program's version
        // is raised.
        QCOMPARE(UpdateService::currentVersion(), QStringLiteral("0.3.0"));
        m_server = new TlsTestServer(this);
        KR_START_TLS_TEST_SERVER(m_server, m_skip);
    }

    void init()
    {
        // Qt Test calls init() before each data row. Without this, the time stored by one row
        // would throttle the automatic check of the next: with the same fixed clock the difference
        // is 0 ms, far below a day.
        QSettings().remove(QStringLiteral("update/lastCheckAt"));
        standin::clearCalls();
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // Compared as text, "0.10.0" would sort before "0.9.9", because '1' comes before '9'.
        // Compared as numbers, 10 is above 9 and the result is 1.
        QTest::newRow("minor as a number") << "0.10.0"
                                           << "0.9.9" << 1;
        QTest::newRow("older") << "0.9.9"
                               << "0.10.0" << -1;
        // The first group of three numbers is taken from anywhere in the text, here 0.3.1 after
        // the dash.
        QTest::newRow("text around the numbers") << "release-0.3.1"
                                                 << "0.3.0" << 1;
        QTest::newRow("suffix ignored") << "0.3.0-beta"
                                        << "0.3.0" << 0;
        // A text without three numbers can't be ordered, and the result is 0, the same as for
        // equal versions. In manifestAnswers this makes a manifest with "0.4" count as no update,
        // rather than as a newer version. The next row swaps the sides.
        QTest::newRow("two parts unreadable") << "0.4"
                                              << "0.3.0" << 0;
        QTest::newRow("against unreadable") << "0.3.0"
                                            << "0.4" << 0;
        QTest::newRow("patch") << "0.3.1"
                               << "0.3.0" << 1;
        QTest::newRow("major wins") << "1.0.0"
                                    << "0.99.99" << 1;
        QTest::newRow("blanks") << "  0.3.0 "
                                << "0.3.0" << 0;
        // 99999999999 doesn't fit a 32-bit int, whose largest value is 2147483647. The group
        // counts as 0, so 0.0.0 is compared with 0.3.0 and gives -1: an absurd number can't pose
        // as a newer version.
        QTest::newRow("too large a group reads 0") << "0.99999999999.0"
                                                   << "0.3.0" << -1;
        QTest::newRow("empty") << ""
                               << "0.3.0" << 0;
    }

    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(UpdateService::compareVersion(a, b), expected);
    }

    // The file name is put together from the three parsed numbers, so nothing else of the
    // manifest's text, neither separators nor dots that climb folders, can reach the file system.
    void installerNameFromNumbersOnly_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "1.2.3"
                               << "KelvoRanth-Setup-v1.2.3.exe";
        QTest::newRow("prefix dropped") << "release-0.3.1"
                                        << "KelvoRanth-Setup-v0.3.1.exe";
        QTest::newRow("path in the text") << "9.9.9/../../x"
                                          << "KelvoRanth-Setup-v9.9.9.exe";
        QTest::newRow("backslashes") << "..\\..\\9.9.9"
                                     << "KelvoRanth-Setup-v9.9.9.exe";
        // Numbers are printed anew after parsing: "01.002.3" becomes 1, 2 and 3, and the name says
        // v1.2.3.
        QTest::newRow("leading zeros") << "01.002.3"
                                       << "KelvoRanth-Setup-v1.2.3.exe";
    }

    void installerNameFromNumbersOnly()
    {
        QFETCH(QString, version);
        QFETCH(QString, fileName);
        QCOMPARE(UpdateService::installerFileName(UpdateService::parseSemver(version)), fileName);
    }

    void withoutEndpointNothingIsChecked_data()
    {
        QTest::addColumn<QString>("baseUrl");
        // An empty endpoint is the ordinary way to have no updates and is not logged; the rows
        // below are addresses of the wrong kind and do log a warning.
        QTest::newRow("empty") << QString();
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:1");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1");
        QTest::newRow("file") << QStringLiteral("file:///tmp");
    }

    void withoutEndpointNothingIsChecked()
    {
        QFETCH(QString, baseUrl);
        // Has to be registered before the service is built, since the warning may come from its
        // constructor. It is registered just for the rows that warn, because Qt Test fails a test
        // whose expected message doesn't arrive.
        if (!baseUrl.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^\\[Update\\] update endpoint is not")));
        UpdateService service(baseUrl);
        Recorder recorder(service);
        QVERIFY(!service.isConfigured());
        QVERIFY(service.manifestUrl().isEmpty());
        // Both ways into a check are tried. Neither may leave Idle, emit a signal or store a time,
        // so an endpoint configured later isn't held back by a check that was never made.
        service.checkManually();
        service.checkOnStartup();
        QCOMPARE(service.phase(), UpdateService::Idle);
        QVERIFY(recorder.events.isEmpty());
        QVERIFY(!QSettings().contains(QStringLiteral("update/lastCheckAt")));
    }

    void manifestAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("lastEvent");

        // The one body with all four fields. Its address is only reported here, never fetched, so
        // the host need not exist.
        const QByteArray newer = manifest({{QStringLiteral("version"), QStringLiteral("0.10.0")},
                                           {QStringLiteral("notes"), QStringLiteral("说明")},
                                           {QStringLiteral("download_url"), QStringLiteral("https://x.invalid/s.exe")},
                                           {QStringLiteral("pub_date"), QStringLiteral("2026-12-01")}});
        const QString available = QStringLiteral("available 0.10.0|说明|https://x.invalid/s.exe|2026-12-01");
        QTest::newRow("newer, manual") << 200 << newer << true << int(UpdateService::Available) << available;
        QTest::newRow("newer, automatic") << 200 << newer << false << int(UpdateService::Available) << available;
        QTest::newRow("same") << 200 << QByteArray(R"({"version":"0.3.0"})") << true << int(UpdateService::Idle)
                              << QStringLiteral("noUpdate 0.3.0");
        // compareVersion gives 0 for the two-part "0.4", and the answer reads as up to date. The
        // event names the running version 0.3.0, not the text of the manifest.
        QTest::newRow("two parts") << 200 << QByteArray(R"({"version":"0.4"})") << true << int(UpdateService::Idle)
                                   << QStringLiteral("noUpdate 0.3.0");
        // An automatic check that finds nothing stays quiet: the last event is the return to Idle,
        // with no noUpdate after it. The same holds for a broken manifest in the last row.
        QTest::newRow("same, automatic") << 200 << QByteArray(R"({"version":"0.3.0"})") << false
                                         << int(UpdateService::Idle) << QStringLiteral("phase 0 -1");
        // A JSON number isn't accepted as a version, even though it would read well as text; it is
        // reported like a missing field.
        QTest::newRow("version a number") << 200 << QByteArray(R"({"version":0.4})") << true << int(UpdateService::Idle)
                                          << QStringLiteral("checkFailed 更新清单缺少 version 字段");
        QTest::newRow("no version") << 200 << QByteArray(R"({"notes":"x"})") << true << int(UpdateService::Idle)
                                    << QStringLiteral("checkFailed 更新清单缺少 version 字段");
        // An array is valid JSON, so the parser has no error to tell and its text says "no error
        // occurred". What makes the manifest unusable is that the top level is not an object.
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << true << int(UpdateService::Idle)
                               << QStringLiteral("checkFailed 更新清单格式错误: no error occurred");
        QTest::newRow("array, automatic")
            << 200 << QByteArray("[1,2]") << false << int(UpdateService::Idle) << QStringLiteral("phase 0 -1");
    }

    void manifestAnswers()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, manual);
        QFETCH(int, phase);
        QFETCH(QString, lastEvent);

        m_server->setAnswer(kManifest, {status, body, -1, -1, false, {}});
        UpdateService service(m_server->baseUrl());
        // A fixed clock lets the stored time be compared exactly at the end.
        service.setClock([] { return qint64(1'800'000'000'000); });
        Recorder recorder(service);
        // The server's request list grows over the whole run, so the test looks at the difference.
        const int requestsBefore = static_cast<int>(m_server->requestedPaths().size());
        if (body == "[1,2]")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                                   "^\\[Update\\] manifest parse failed:.*body = \\[1,2\\]")));
        if (manual)
            service.checkManually();
        else
            service.checkOnStartup();
        // Checked without waiting: Checking has to be announced within the call itself. value()
        // gives an empty text for a missing entry, so a missing signal shows as a failed
        // comparison and not as an index assertion.
        QCOMPARE(recorder.events.value(0), QStringLiteral("phase 1 -1"));
        // Two events are required besides the phase, because the list already holds the one for
        // Checking. The macro polls between turns of the event loop, which the reply needs in
        // order to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size() >= 2 && service.phase() != UpdateService::Checking, true,
                                  20000);
        QCOMPARE(int(service.phase()), phase);
        QCOMPARE(recorder.last(), lastEvent);
        // The phase is announced before the signal that explains it.
        QCOMPARE(recorder.events.value(1), QStringLiteral("phase %1 -1").arg(phase));
        QCOMPARE(m_server->requestedPaths().size(), requestsBefore + 1);
        QCOMPARE(m_server->requestedPaths().constLast(), kManifest);
        // The line break in front makes sure the text stands at the start of a header line and not
        // inside another header's value.
        QVERIFY(m_server->requestHeads().constLast().contains("\r\nUser-Agent: KelvoRanth/0.3.0 (UpdateChecker)"));
        // Every reply, whatever it said, starts the next 24 hours.
        QCOMPARE(QSettings().value(QStringLiteral("update/lastCheckAt")).toLongLong(), qint64(1'800'000'000'000));
    }

    void failedRequestTexts_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("detail");
        // The expected detail is left empty, so just the beginning of the message is compared;
        // what follows for a 404 is not fixed by this test.
        QTest::newRow("missing") << false << QString();
        // The time in the text comes from the timeout set below: 400 ms are shown as 0.4 seconds.
        QTest::newRow("never answers") << true << QStringLiteral("服务器在 0.4 秒内没有响应");
    }

    // A server that accepts and never answers no longer blocks every later check.
    void failedRequestTexts()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(bool, stall);
        QFETCH(QString, detail);
        // Both rows use the same answer and differ in stall alone: either the 404 is sent at once,
        // or the connection is accepted and stays silent.
        m_server->setAnswer(kManifest, {404, {}, -1, -1, stall, {}});
        UpdateService service(m_server->baseUrl());
        service.setTransferTimeout(400);
        Recorder recorder(service);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] check failed: 网络异常")));
        service.checkManually();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.last().startsWith(QStringLiteral("checkFailed")), true, 20000);
        QCOMPARE(service.phase(), UpdateService::Idle);
        QVERIFY2(recorder.last().startsWith(QStringLiteral("checkFailed 网络异常, 无法连接更新服务器: ")),
                 qPrintable(recorder.last()));
        if (!detail.isEmpty())
            QCOMPARE(recorder.last(), QStringLiteral("checkFailed 网络异常, 无法连接更新服务器: ") + detail);
        // The next check is made. It gets the usual time: whether an answer that does come takes
        // longer than 0.4 s depends only on how busy the machine is (a sanitizer build on a
        // loaded one does).
        m_server->setAnswer(kManifest, {200, R"({"version":"0.3.0"})", -1, -1, false, {}});
        service.setTransferTimeout(UpdateService::DefaultTransferTimeoutMs);
        // Uses the same service object on purpose. If the failed request were still held as
        // running, this check would be skipped as busy and noUpdate would never come.
        service.checkManually();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.last(), QStringLiteral("noUpdate 0.3.0"), 20000);
    }

    // A manifest larger than its limit is stopped as it arrives (a server once sent hundreds of
    // megabytes), and one that trickles in is given up at the request's deadline.
    void oversizedOrTricklingManifest_data()
    {
        QTest::addColumn<qint64>("generated");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QString>("reason");
        // A body too big must end at the cap however slowly the machine reads it: those rows
        // keep the default timeouts, far beyond the time reading 64 KB takes.
        QTest::newRow("64 KB and one byte")
            << qint64(64 * 1024 + 1) << 0 << 60000 << QStringLiteral("更新清单超过 64 KB, 已中止");
        // 200 MB are 209,715,200 bytes, 3200 times the limit. The body is generated by the server,
        // so the test doesn't hold it in memory.
        QTest::newRow("200 MB") << qint64(200) * 1024 * 1024 << 0 << 60000
                                << QStringLiteral("更新清单超过 64 KB, 已中止");
        // The JSON body has 39 bytes in UTF-8, so at one byte per 100 ms it needs nearly 4 s and
        // can't be complete before the 1.5 s deadline.
        QTest::newRow("a byte every 100 ms")
            << qint64(-1) << 100 << 1500
            << QStringLiteral("网络异常, 无法连接更新服务器: 服务器在 1.5 秒内没有发完更新清单");
    }
    void oversizedOrTricklingManifest()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(qint64, generated);
        QFETCH(int, trickleMs);
        QFETCH(int, deadlineMs);
        QFETCH(QString, reason);
        // With generated at -1 the small JSON text is what gets sent; a positive value replaces it
        // by that many generated bytes. The text names a newer version, so a service that accepted
        // it would end at Available and not in checkFailed.
        TlsTestServer::Answer answer{200, R"({"version":"9.9.9","notes":"慢慢来"})", generated, -1, false, {}};
        answer.trickleMs = trickleMs;
        m_server->setAnswer(kManifest, answer);
        UpdateService service(m_server->baseUrl());
        // Pins the default deadline, the same 60 s that the two size rows set again below.
        QCOMPARE(service.manifestDeadline(), 60000);
        // Trickling: each byte comes well within the time allowed between two, so only the
        // overall deadline, beyond that time, can end it.
        if (trickleMs > 0)
            service.setTransferTimeout(1000);
        service.setManifestDeadline(deadlineMs);
        Recorder recorder(service);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] check failed: ")));
        QElapsedTimer clock;
        clock.start();
        service.checkManually();
        // The wait of 30 s is shorter than the 60 s deadline of the size rows. A service that kept
        // reading until the deadline would fail here, so those rows show that the cap itself ended
        // the transfer.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.last().startsWith(QStringLiteral("checkFailed")), true, 30000);
        QCOMPARE(recorder.last(), QStringLiteral("checkFailed ") + reason);
        QCOMPARE(service.phase(), UpdateService::Idle);
        // Shows that the overall deadline ended it and not the 1000 ms between bytes: at least
        // 1400 of the 1500 ms must have passed. The 100 ms leave room for a timer that fires
        // slightly early.
        if (trickleMs > 0)
            QVERIFY2(clock.elapsed() >= deadlineMs - 100, qPrintable(QString::number(clock.elapsed())));
    }

    void throttle_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("fetched");
        // Has to equal the clock value in throttle(), since the rows are stored as distances from
        // it.
        const qint64 now = 1'800'000'000'000;
        QTest::newRow("never checked") << qint64(0) << true;
        // A day is 86,400,000 ms. With 86,399,999 ms gone the check is held back, and one more
        // millisecond, in the next row, lets it through: the limit itself counts as a full day.
        QTest::newRow("one ms short of a day") << now - 86'399'999 << false;
        QTest::newRow("a day") << now - 86'400'000 << true;
        QTest::newRow("an hour ago") << now - 3'600'000 << false;
        // A stored time ahead of the clock doesn't hold the check back. Otherwise a computer whose
        // clock once ran years ahead would get no automatic check until that date.
        QTest::newRow("in the future") << now + 3'600'000 << true;
        QTest::newRow("negative") << qint64(-5) << true;
    }

    void throttle()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(qint64, stored);
        QFETCH(bool, fetched);
        m_server->setAnswer(kManifest, {200, R"({"version":"0.3.0"})", -1, -1, false, {}});
        QSettings().setValue(QStringLiteral("update/lastCheckAt"), stored);
        UpdateService service(m_server->baseUrl());
        const qint64 now = 1'800'000'000'000;
        service.setClock([now] { return now; });
        Recorder recorder(service);
        const int requestsBefore = static_cast<int>(m_server->requestedPaths().size());
        if (!fetched) {
            // The age is rounded to one decimal for the log: 3,600,000 ms give "1.0", and
            // 86,399,999 ms give "24.0" although the day isn't quite over.
            const QString hours = QString::number((now - stored) / 3600000.0, 'f', 1);
            QTest::ignoreMessage(QtInfoMsg,
                                 qPrintable(QStringLiteral("[Update] check throttled · last %1h ago").arg(hours)));
            service.checkOnStartup();
            QVERIFY(recorder.events.isEmpty());
            QCOMPARE(service.phase(), UpdateService::Idle);
            // A throttled attempt must leave the stored time alone. If it were renewed, a program
            // started several times a day would push the next check ahead of itself forever.
            QCOMPARE(QSettings().value(QStringLiteral("update/lastCheckAt")).toLongLong(), stored);
            return;
        }
        service.checkOnStartup();
        QCOMPARE(recorder.events.value(0), QStringLiteral("phase 1 -1"));
        // Idle is also the phase before the check, so this wait means something only because the
        // line above has already seen Checking announced.
        QTRY_COMPARE_WITH_TIMEOUT(service.phase(), UpdateService::Idle, 20000);
        QCOMPARE(m_server->requestedPaths().size(), requestsBefore + 1);
        // The new time replaces whatever was stored, including the values in the future and below
        // zero.
        QCOMPARE(QSettings().value(QStringLiteral("update/lastCheckAt")).toLongLong(), now);
    }

    void throttleLogsTwentyFourHours()
    {
        // The age is 23.9999997 hours, still throttled but logged as 24.0. The expected text below
        // is a literal, so the rounding isn't checked against the same formula as in throttle().
        QSettings().setValue(QStringLiteral("update/lastCheckAt"), qint64(1'000'000'000'000) - 86'399'999);
        // Needs no server and no skip: the throttle decides before a request is made, so the
        // address just has to be acceptable as https.
        UpdateService service(QStringLiteral("https://127.0.0.1:9"));
        service.setClock([] { return qint64(1'000'000'000'000); });
        QTest::ignoreMessage(QtInfoMsg, "[Update] check throttled · last 24.0h ago");
        service.checkOnStartup();
        QCOMPARE(service.phase(), UpdateService::Idle);
    }

    void downloadSaved()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // 307,207 bytes. A TLS record carries at most 16 KB, so the body arrives in at least 19
        // records, and the odd 7 bytes make the last piece a partial one.
        QByteArray body(300 * 1024 + 7, Qt::Uninitialized);
        // The content follows from the position, so a piece that is lost, doubled or written in
        // the wrong place shows in the comparison below.
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = TlsTestServer::generatedByte(i);
        Recorder *recorder = nullptr;
        auto service = downloaded(&recorder, body);
        QVERIFY(service);
        // In a new folder of its own, under the program's folder for all users.
        const QFileInfo saved(service->downloadedPath());
        QCOMPARE(saved.fileName(), QStringLiteral("KelvoRanth-Setup-v9.9.9.exe"));
        const QString folder = saved.absolutePath();
        QVERIFY2(kDownloadFolder.match(QFileInfo(folder).fileName()).hasMatch(), qPrintable(folder));
        // The new folder lies directly in the base, with no level between whose protection nobody
        // would check.
        QCOMPARE(QFileInfo(folder).absolutePath(), UpdateService::installerFolderBase());
        QVERIFY(downloadFolders().contains(QFileInfo(folder).fileName()));
        QFile file(service->downloadedPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        // Downloads name themselves Updater and manifest requests UpdateChecker. The last request
        // is the installer's, because nothing is fetched after it.
        QVERIFY(m_server->requestHeads().constLast().contains("\r\nUser-Agent: KelvoRanth/0.3.0 (Updater)"));
        // Announced, downloading from 0 %, ending at 100 % and Ready, in that order.
        const int downloading = static_cast<int>(recorder->events.indexOf(QStringLiteral("phase 3 0")));
        // indexOf gives -1 when the event is missing and 0 when nothing came before it. Both are
        // wrong here, and ruling them out makes the index minus one below valid.
        QVERIFY(downloading > 0);
        QCOMPARE(recorder->events.value(downloading - 1).left(9), QStringLiteral("available"));
        QCOMPARE(recorder->events.value(recorder->events.size() - 2), QStringLiteral("phase 3 100"));
        QCOMPARE(recorder->last(), QStringLiteral("phase 4 -1"));
        // No leftovers of the save beside it.
        const QStringList beside = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(beside, QStringList{QStringLiteral("KelvoRanth-Setup-v9.9.9.exe")});
        // Protected as asked (Wine reports every file as the user's, so there it is checked at the
        // installer's start only, see tst_adminfolder).
        if (!krtest::runningUnderWine()) {
            // An empty text means no problem was found. The base is checked as well, since whoever
            // can write there could exchange the whole download folder.
            QCOMPARE(platform::adminFolderProblem(folder), QString());
            QCOMPARE(platform::adminFolderProblem(UpdateService::installerFolderBase()), QString());
        }
        // A check is refused while an installer waits.
        QTest::ignoreMessage(QtInfoMsg, "[Update] check skipped · phase busy");
        // Ready must survive the refused check; otherwise the downloaded file would be forgotten
        // and would have to be fetched again.
        service->checkManually();
        QCOMPARE(service->phase(), UpdateService::Ready);
    }

#ifndef Q_OS_WIN
    // A download removes the folders earlier runs left (their installers ran) once they are a
    // day old, and leaves a newer one, which another instance may be about to start, and
    // anything that is not a download folder. (On Windows the base is protected by its access
    // list, which Wine does not keep, so this runs where owners and modes protect it.)
    void oldDownloadFoldersAreRemoved()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        const QString base = UpdateService::installerFolderBase();
        QString problem;
        // Made with the same function and prefix as real downloads, so the names fit the pattern
        // the clean-up looks for. It returns an empty text on failure and explains it in problem.
        const QString old = platform::createAdminFolder(base, QStringLiteral("update-"), &problem);
        const QString recent = platform::createAdminFolder(base, QStringLiteral("update-"), &problem);
        QVERIFY2(!old.isEmpty() && !recent.isEmpty(), qPrintable(problem));
        // Begins like a download folder but lacks the 32 hexadecimal digits. It is made just as
        // old as the first folder, so its name alone can be what keeps it.
        const QString other = QDir(base).filePath(QStringLiteral("update-notours"));
        QVERIFY(QDir().mkpath(other));
        {
            // Puts a file inside, so the removal has to deal with a folder that isn't empty. The
            // block closes the file before the folder's time is set.
            QFile installer(QDir(old).filePath(QStringLiteral("KelvoRanth-Setup-v0.2.0.exe")));
            QVERIFY(installer.open(QIODevice::WriteOnly));
            installer.write("ran long ago");
        }
        // 172,800 s ago, clearly past the limit of one day.
        const time_t twoDaysAgo = time(nullptr) - 2 * 24 * 3600;
        const struct timeval times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
        // Has to follow the writing of the installer: creating a file in a folder renews the
        // folder's modification time and would make it look new again.
        for (const QString &folder : {old, other})
            QCOMPARE(::utimes(QFile::encodeName(folder).constData(), times), 0);
        Recorder *recorder = nullptr;
        auto service = downloaded(&recorder, "MZ installer");
        QVERIFY(service);
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo(recent).isDir());
        QVERIFY(QFileInfo(other).isDir());
        // rmdir removes a folder only when it is empty, so these two lines tidy the shared base
        // and also show that nothing was put into the folders.
        QVERIFY(QDir().rmdir(recent));
        QVERIFY(QDir().rmdir(other));
    }
#endif

    void refusedDownloads_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("reason");

        QTest::newRow("empty body") << "9.9.9" << kInstaller << QByteArray() << qint64(-1) << false << QString()
                                    << QStringLiteral("下载的安装包是空的");
        // The server declares 1000 bytes and sends 500. Both numbers appear in the message, which
        // shows that the length received is compared with the length declared.
        QTest::newRow("short body") << "9.9.9" << kInstaller << QByteArray(500, 'x') << qint64(1000) << false
                                    << QString() << QStringLiteral("下载不完整: 只收到 500 字节, 应为 1000 字节");
        // The address comes straight from the manifest and is refused for its scheme. It doesn't
        // begin with a slash, so the test passes it on unchanged.
        QTest::newRow("http address") << "9.9.9" << QStringLiteral("http://127.0.0.1:1/setup.exe") << QByteArray("x")
                                      << qint64(-1) << false << QString()
                                      << QStringLiteral(
                                             "下载地址不是 https 地址, 已拒绝: http://127.0.0.1:1/setup.exe");
        // The address in the manifest is a proper https one; it is the server's answer that points
        // to http. Checking the first address alone would miss this.
        QTest::newRow("redirected to http") << "9.9.9" << kInstaller << QByteArray() << qint64(-1) << false
                                            << QStringLiteral("http://127.0.0.1:1/setup.exe")
                                            << QStringLiteral("下载地址被重定向到非 https 地址, 已拒绝");
        QTest::newRow("never answers") << "9.9.9" << kInstaller << QByteArray() << qint64(-1) << true << QString()
                                       << QStringLiteral("下载超时: 服务器在 0.4 秒内没有响应");
    }

    void refusedDownloads()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QByteArray, body);
        QFETCH(qint64, declared);
        QFETCH(bool, stall);
        QFETCH(QString, redirect);
        QFETCH(QString, reason);

        TlsTestServer::Answer answer{200, body, -1, declared, stall, redirect.toUtf8()};
        m_server->setAnswer(kInstaller, answer);
        Recorder *recorder = nullptr;
        auto service =
            announced(&recorder, url.startsWith(QLatin1Char('/')) ? m_server->baseUrl() + url : url, version);
        QVERIFY(service);
        // Shortened after the announcement, so the manifest still had 5 s to arrive on a busy
        // machine and the 400 ms apply to the download alone.
        service->setTransferTimeout(400);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] ")));
        // Earlier tests leave their download folders in the base, so a leftover can be told only
        // by comparing with the names present before.
        const QStringList foldersBefore = downloadFolders();
        service->downloadUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->last().startsWith(QStringLiteral("downloadFailed")), true, 20000);
        QCOMPARE(recorder->last(), QStringLiteral("downloadFailed ") + reason);
        // A failed download goes back to Available, not to Idle, so it can be tried again without
        // another check.
        QCOMPARE(service->phase(), UpdateService::Available);
        QVERIFY(service->downloadedPath().isEmpty());
        // Nothing left behind: neither the installer nor its folder.
        for (const QString &folder : downloadFolders())
            QVERIFY2(foldersBefore.contains(folder), qPrintable(folder));
        // Looks through the whole history: Ready must not have been announced even for a moment
        // before the failure.
        QVERIFY(!recorder->events.contains(QStringLiteral("phase 4 -1")));
    }

    void versionWithPathStaysInItsFolder()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        m_server->setAnswer(kInstaller, {200, "MZ-installer", -1, -1, false, {}});
        Recorder *recorder = nullptr;
        auto service = announced(&recorder, m_server->baseUrl() + kInstaller, QStringLiteral("9.9.9/../../x"));
        QVERIFY(service);
        // The version is reported exactly as the manifest wrote it. Only the file name is built
        // from its numbers.
        QCOMPARE(service->latestVersion(), QStringLiteral("9.9.9/../../x"));
        service->downloadUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(service->phase(), UpdateService::Ready, 20000);
        const QString folder = QFileInfo(service->downloadedPath()).absolutePath();
        QCOMPARE(service->downloadedPath(), QDir(folder).filePath(QStringLiteral("KelvoRanth-Setup-v9.9.9.exe")));
        QCOMPARE(QFileInfo(folder).absolutePath(), UpdateService::installerFolderBase());
        // The two places the text would lead to from the download folder: two levels up, beside
        // the base, and one level up, inside the base.
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("../../x"))));
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("../x"))));
    }

    void missingDownloadAddressStaysAvailable()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        Recorder *recorder = nullptr;
        // An empty address in the manifest doesn't prevent the announcement; the service reaches
        // Available, and the lack shows when the download is asked for.
        auto service = announced(&recorder, QString());
        QVERIFY(service);
        const int before = static_cast<int>(recorder->events.size());
        QTest::ignoreMessage(QtWarningMsg, "[Update] downloadUpdate called with no pending url");
        service->downloadUpdate();
        QCOMPARE(service->phase(), UpdateService::Available);
        // Neither a phase nor a failure is signalled, just the warning in the log, so a caller
        // can't wait for downloadFailed in this case.
        QCOMPARE(recorder->events.size(), before);
    }

    // The folder the downloads go under, replaced by a link to a folder of the user: nothing is
    // created or written through it.
    void plantedLinkIsNotFollowed()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        KR_SKIP_UNDER_WINE("symbolic links need a privilege the test does not hold");
        const QString victim = QDir(temporaryFolder()).filePath(QStringLiteral("victim"));
        QDir(victim).removeRecursively();
        QVERIFY(QDir().mkpath(victim));
        {
            QFile file(QDir(victim).filePath(QStringLiteral("keep.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A known file in the target folder: the listing at the end has to show this one name
            // and nothing else.
            file.write("keep me");
        }
        const QString base = UpdateService::installerFolderBase();
        // Removes the real base with everything earlier tests left in it, so that the link can
        // take its place under the same name.
        QDir(base).removeRecursively();
        QVERIFY(QFile::link(victim, base));
        m_server->setAnswer(kInstaller, {200, "new installer", -1, -1, false, {}});
        Recorder *recorder = nullptr;
        auto service = announced(&recorder, m_server->baseUrl() + kInstaller);
        QVERIFY(service);
        const QString reason =
            QStringLiteral("无法创建安装包文件夹: %1 是符号链接或重解析点").arg(QDir::toNativeSeparators(base));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Update] ") + reason));
        service->downloadUpdate();
        // Compared without waiting: the folder is prepared within downloadUpdate(), and the
        // refusal comes before any byte of the installer is fetched.
        QCOMPARE(recorder->last(), QStringLiteral("downloadFailed ") + reason);
        QCOMPARE(service->phase(), UpdateService::Available);
        QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("keep.txt")});
        // Removes the link and not the folder it points to. It has to go, because the tests that
        // follow download into the same base.
        QVERIFY(QFile::remove(base));
    }

    void installRefusedBeforeReady()
    {
        // The braces are needed: with round ones, service(QString()) would be read as the
        // declaration of a function. No endpoint is required, since the call is refused on the
        // phase alone.
        UpdateService service{QString()};
        Recorder recorder(service);
        QTest::ignoreMessage(QtWarningMsg, "[Update] installAndRestart called but not Ready");
        service.installAndRestart();
        QCOMPARE(service.phase(), UpdateService::Idle);
        QVERIFY(recorder.events.isEmpty());
    }

    void installerStarts_data()
    {
        QTest::addColumn<bool>("programSigned");
        QTest::addColumn<qint64>("installerVerdict"); // WinVerifyTrust result as unsigned; -1: no entry
        QTest::addColumn<QString>("installerSigner");
        QTest::addColumn<QString>("installerKey");   // the certificate's key hash; empty: the signer name's
        QTest::addColumn<bool>("revoked");           // the installer's certificate was revoked
        QTest::addColumn<QByteArray>("replacement"); // written over the installer after the download
        QTest::addColumn<QString>("reason");         // empty: started

        const qint64 trusted = 0;
        // 64 hexadecimal digits, the length of a SHA-256 value, so the key is well formed and is
        // refused for being a different one.
        const QString otherKey = QStringLiteral("ab").repeated(32);
        QTest::newRow("signed by our signer")
            << true << trusted << kOurSigner << QString() << false << QByteArray() << QString();
        // The installer itself is signed correctly here. An unsigned program has no certificate to
        // compare with, so it refuses whatever the installer carries.
        QTest::newRow("development build") << false << trusted << kOurSigner << QString() << false << QByteArray()
                                           << QStringLiteral("本程序没有有效的数字签名 (开发版本), 不能自动安装更新, "
                                                             "请手动安装新版本");
        QTest::newRow("installer unsigned") << true << qint64(-1) << QString() << QString() << false << QByteArray()
                                            << QStringLiteral("安装包没有有效的数字签名, 已拒绝安装");
        // The constant is a negative HRESULT. Going through quint32 turns 0x800B0109 into
        // 2148204809, so it stays positive and can't be mistaken for the -1 that stands for no
        // entry.
        QTest::newRow("installer untrusted")
            << true << qint64(static_cast<quint32>(CERT_E_UNTRUSTEDROOT)) << kOurSigner << QString() << false
            << QByteArray() << QStringLiteral("安装包没有有效的数字签名, 已拒绝安装");
        // With the key column empty the key follows from the signer's name, so name and key both
        // differ here. The message names both signers; the next row, where the names agree, needs
        // a text of its own.
        QTest::newRow("wrong signer") << true << trusted << QStringLiteral("Someone Else") << QString() << false
                                      << QByteArray()
                                      << QStringLiteral("安装包的签名者 (Someone Else) 与本程序的签名者 "
                                                        "(KelvoRanth Test Signer) 不同, 已拒绝安装");
        // The name is only text: a certificate with our name and another key is someone else's.
        QTest::newRow("our name, another key")
            << true << trusted << kOurSigner << otherKey << false << QByteArray()
            << QStringLiteral("安装包的签名证书与本程序的签名证书不同 (签名者名称同为 KelvoRanth Test Signer), "
                              "已拒绝安装");
        // And the key decides: our key in a certificate under a new name is ours.
        QTest::newRow("our key, another name")
            << true << trusted << QStringLiteral("KelvoRanth Renamed") << standin::signerKeyOf(kOurSigner) << false
            << QByteArray() << QString();
        // Only a check of the whole chain against the network notices a revoked certificate.
        QTest::newRow("our certificate, revoked") << true << trusted << kOurSigner << QString() << true << QByteArray()
                                                  << QStringLiteral("安装包的签名证书已被吊销, 已拒绝安装");
        // The replacement gets a valid signature from our signer too, so the signature checks
        // would pass. What refuses it is the comparison with the content that was downloaded.
        QTest::newRow("replaced after download, also signed")
            << true << trusted << kOurSigner << QString() << false << QByteArray("#!/bin/sh\necho other\n")
            << QStringLiteral("安装包在下载后被改动, 已拒绝安装");
    }

    void installerStarts()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        KR_REQUIRE_STANDIN();
        QFETCH(bool, programSigned);
        QFETCH(qint64, installerVerdict);
        QFETCH(QString, installerSigner);
        QFETCH(QString, installerKey);
        QFETCH(bool, revoked);
        QFETCH(QByteArray, replacement);
        QFETCH(QString, reason);

        const QString program = QCoreApplication::applicationFilePath();
        // Set or removed for each row, because the signature belongs to the test program's file
        // and stays from one row to the next.
        if (programSigned)
            QVERIFY(standin::setSignature(program, 0, kOurSigner));
        else
            standin::removeSignature(program);

        const QString record = QDir(temporaryFolder()).filePath(QStringLiteral("installer-args.txt"));
        // A record left by an earlier row would look like a start that never took place.
        QFile::remove(record);
        Recorder *recorder = nullptr;
        auto service = downloaded(&recorder, recordingInstaller(record));
        QVERIFY(service);
        const QString installer = service->downloadedPath();
        if (!replacement.isEmpty()) {
            // The path stays the same and the content changes, as if someone had overwritten the
            // file while it waited. The block closes the file before the signature is recorded for
            // its new content.
            QFile file(installer);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(replacement);
        }
        // (An earlier row may have left a verdict for the same path and content.)
        standin::removeSignature(installer);
        // The casts undo the ones in the table: 2148204809 becomes the negative LONG again. With
        // -1 nothing is recorded, and the installer counts as unsigned.
        if (installerVerdict >= 0)
            QVERIFY(standin::setSignedBy(installer, static_cast<LONG>(static_cast<quint32>(installerVerdict)),
                                         installerSigner, installerKey, revoked));
        const int startsBefore = startedPrograms();

        if (!reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Update] install refused: ") + reason));
        recorder->sinceInstall.start();
        service->installAndRestart();
        // Installing is announced within the call, before the verdict is known; the outcome
        // arrives later through the event loop.
        QCOMPARE(recorder->last(), QStringLiteral("phase 5 -1"));

        if (!reason.isEmpty()) {
            // A refusal returns to Ready with the file still in place, so the user can ask again.
            QTRY_COMPARE_WITH_TIMEOUT(service->phase(), UpdateService::Ready, 20000);
            QCOMPARE(recorder->last(), QStringLiteral("installFailed ") + reason);
            QCOMPARE(startedPrograms(), startsBefore);
            QVERIFY(!QFileInfo::exists(record));
            // Asked again, it checks again (and refuses again): nothing was armed.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Update] install refused: ") + reason));
            service->installAndRestart();
            // The earlier installFailed text can't satisfy this wait, because the new call has
            // just appended "phase 5 -1" behind it.
            QTRY_COMPARE_WITH_TIMEOUT(recorder->last(), QStringLiteral("installFailed ") + reason, 20000);
            QVERIFY(!recorder->events.contains(QStringLiteral("quit")));
            return;
        }

        // The shell creates the record before printf fills it, so here only its existence is
        // looked at. The content is read after the quit request, at least QuitDelayMs later.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 20000);
        QCOMPARE(startedPrograms(), startsBefore + 1);
        const QJsonObject call = standin::calls(QStringLiteral("CreateProcessW")).constLast();
        // The path is quoted, so a blank in a folder's name doesn't split it, and /S is the one
        // argument.
        QCOMPARE(call.value(QStringLiteral("commandLine")).toString(),
                 QStringLiteral("\"%1\" /S").arg(QDir::toNativeSeparators(installer)));
        QTRY_COMPARE_WITH_TIMEOUT(recorder->last(), QStringLiteral("quit"), 20000);
        QVERIFY2(recorder->quitAfterMs >= UpdateService::QuitDelayMs,
                 qPrintable(QString::number(recorder->quitAfterMs)));
        // After a real start the phase stays Installing up to the end of the program; there is no
        // return to Ready.
        QCOMPARE(service->phase(), UpdateService::Installing);
        QFile args(record);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("/S\n"));
    }

#ifndef Q_OS_WIN
    // A folder that others can write by the time the installer is to start, whoever changed it:
    // nothing is started.
    void installRefusedFromUnprotectedFolder_data()
    {
        QTest::addColumn<bool>("base");
        QTest::addColumn<uint>("mode");
        QTest::newRow("the download's folder, others may write") << false << 0777u;
        // Write permission for the group counts as others being able to write, even though the
        // last digit is 0. In the base row, 0757, the group can't write and the last digit alone
        // decides.
        QTest::newRow("the download's folder, the group may write") << false << 0770u;
        QTest::newRow("the base, others may write") << true << 0757u;
    }

    void installRefusedFromUnprotectedFolder()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        KR_REQUIRE_STANDIN();
        QFETCH(bool, base);
        QFETCH(uint, mode);
        QVERIFY(standin::setSignature(QCoreApplication::applicationFilePath(), 0, kOurSigner));
        const QString record = QDir(temporaryFolder()).filePath(QStringLiteral("installer-args.txt"));
        QFile::remove(record);
        Recorder *recorder = nullptr;
        auto service = downloaded(&recorder, recordingInstaller(record));
        QVERIFY(service);
        // Program and installer are both signed by our signer, so the folder's mode is the one
        // thing left that can cause the refusal.
        QVERIFY(standin::setSignature(service->downloadedPath(), 0, kOurSigner));
        const QString folder =
            base ? UpdateService::installerFolderBase() : QFileInfo(service->downloadedPath()).absolutePath();
        // Changed after the download, because the point is the check made at the start. That the
        // folder was protected when it was created must not be enough.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        const int startsBefore = startedPrograms();

        // The mode is printed in octal, padded with zeros to four digits: 0777u gives "0777". The
        // folder named is the one at fault, which for the third row is the base.
        const QString reason = QStringLiteral("安装包文件夹 %1 未通过安全检查: 其他用户可以写入 (权限 %2), 已拒绝安装")
                                   .arg(QDir::toNativeSeparators(folder))
                                   .arg(mode, 4, 8, QLatin1Char('0'));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Update] install refused: ") + reason));
        service->installAndRestart();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->last(), QStringLiteral("installFailed ") + reason, 20000);
        QCOMPARE(service->phase(), UpdateService::Ready);
        QCOMPARE(startedPrograms(), startsBefore);
        QVERIFY(!QFileInfo::exists(record));
        // Puts the owner-only mode back. The base is shared with the tests that follow, and their
        // downloads would otherwise meet a folder that others can write.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }
#endif

    void signerPins_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pin"); // lower-case hexadecimal; empty: no pin
        // 16 digits four times, 64 in all, which is 32 bytes.
        const QString hex = QStringLiteral("0123456789abcdef").repeated(4);
        QTest::newRow("lower case") << hex << hex;
        QTest::newRow("upper case") << hex.toUpper() << hex;
        QTest::newRow("blanks around") << QStringLiteral("  ") + hex + QStringLiteral("\t") << hex;
        QString colons;
        // Builds "01:23:45" and so on from pairs of digits, with no colon before the first: 32
        // pairs and 31 colons, 95 characters.
        for (int i = 0; i < hex.size(); i += 2)
            colons += (i ? QStringLiteral(":") : QString()) + hex.mid(i, 2).toUpper();
        QTest::newRow("bytes with colons, as certificate viewers show them") << colons << hex;
        QTest::newRow("groups with blanks") << QStringLiteral("01234567 89abcdef ").repeated(4).trimmed() << hex;
        // An odd count must not be padded or rounded to whole bytes: anything but exactly 64
        // digits gives no pin at all.
        QTest::newRow("one digit short") << hex.left(63) << QString();
        QTest::newRow("one digit more") << hex + QStringLiteral("0") << QString();
        QTest::newRow("SHA-1 length") << hex.left(40) << QString();
        QTest::newRow("not hexadecimal") << hex.left(63) + QStringLiteral("g") << QString();
        // The prefix isn't stripped: x is no hexadecimal digit, so the whole text is refused.
        QTest::newRow("0x in front") << QStringLiteral("0x") + hex << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void signerPins()
    {
        QFETCH(QString, text);
        QFETCH(QString, pin);
        // toHex() writes lower case and gives an empty text for an empty array, so one comparison
        // covers both the accepted and the refused texts.
        QCOMPARE(QString::fromLatin1(UpdateService::parseSignerPin(text).toHex()), pin);
    }

    void signerPinMatching_data()
    {
        QTest::addColumn<QString>("pinList");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("matches");
        const QString ours = QStringLiteral("11").repeated(32);
        const QString next = QStringLiteral("2f").repeated(32);
        const QByteArray oursKey = QByteArray::fromHex(ours.toLatin1());
        const QByteArray nextKey = QByteArray::fromHex(next.toLatin1());
        QTest::newRow("the one pin") << ours << oursKey << true;
        // The list writes this pin in upper case while the key is raw bytes. Pins are compared as
        // bytes after parsing, so the case of the digits doesn't matter.
        QTest::newRow("second of two, ';'") << ours + QStringLiteral(";") + next.toUpper() << nextKey << true;
        QTest::newRow("second of two, ', '") << ours + QStringLiteral(", ") + next << nextKey << true;
        QTest::newRow("not listed") << ours << nextKey << false;
        // The key is exactly the 30 bytes that the 60 digits would give. If the short entry were
        // kept in the list, this row would match.
        QTest::newRow("malformed entries are left out")
            << QStringLiteral("zz;") + next.left(60) << nextKey.left(30) << false;
        // A key that could not be read arrives as an empty array and must not match anything.
        QTest::newRow("no key read") << ours << QByteArray() << false;
        QTest::newRow("a prefix of a pin") << ours << oursKey.left(16) << false;
        // An empty list accepts no key. It must not be read as "no restriction".
        QTest::newRow("no pins") << QString() << oursKey << false;
    }

    void signerPinMatching()
    {
        QFETCH(QString, pinList);
        QFETCH(QByteArray, key);
        QFETCH(bool, matches);
        QCOMPARE(UpdateService::signerPinMatches(key, UpdateService::parseSignerPins(pinList)), matches);
    }

    // In a program of its own with a real event loop: the installer's start ends app.exec()
    // 1.6 s later, after the quit request.
    void eventLoopEndsAfterInstallerStarted()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        KR_REQUIRE_STANDIN();
        // KR_UPDATE_RUN is a string literal defined outside this file, the path of the helper
        // program that runs the update in its own process.
        const QString program = QStringLiteral(KR_UPDATE_RUN);
        // In the child, the running program is the helper, so the signature has to be recorded for
        // that file and not for this test.
        QVERIFY(standin::setSignature(program, 0, kOurSigner));
        const QString record = QDir(temporaryFolder()).filePath(QStringLiteral("installer-args.txt"));
        QFile::remove(record);
        const QByteArray installer = recordingInstaller(record);
        m_server->setAnswer(kManifest, {200,
                                        manifest({{QStringLiteral("version"), QStringLiteral("9.9.9")},
                                                  {QStringLiteral("download_url"), m_server->baseUrl() + kInstaller}}),
                                        -1,
                                        -1,
                                        false,
                                        {}});
        m_server->setAnswer(kInstaller, {200, installer, -1, -1, false, {}});

        // The installer's folder gets a name nobody can guess, so the child records the verdict
        // for the saved installer itself, once it is Ready.
        QProcess child;
        // Keeps the child's log out of standard output, which has to consist of the single result
        // line matched below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {m_server->baseUrl(), kOurSigner});
        QVERIFY(child.waitForStarted());
        // The server lives in this process: its event loop must run while the child works.
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 90000);
        const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        // Checked before the exit code, which is meaningful only when the process ended normally
        // and did not crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        // The anchors demand that the line is the whole output. quit-requested=1 and phase=5 mean
        // that the loop ended after the request, with the service still Installing.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^started-to-end-ms=(\\d+) quit-requested=1 phase=5$")).match(output);
        QVERIFY2(match.hasMatch(), qPrintable(output));
        // A lower bound only: a busy machine can make the wait longer, never shorter than
        // QuitDelayMs.
        QVERIFY2(match.captured(1).toLongLong() >= UpdateService::QuitDelayMs, qPrintable(output));
        QFile args(record);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("/S\n"));
        qInfo().noquote() << "installer start to the end of the event loop:" << match.captured(1) << "ms";
    }

    void developmentBuildRefusesUnderWindows()
    {
        // Under Wine this runs against the real trust provider: the test program is unsigned.
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // The install tests above leave a signature recorded for this program, which would turn it
        // into a signed build here.
        standin::removeSignature(QCoreApplication::applicationFilePath());
        Recorder *recorder = nullptr;
        // The downloaded file has no signature either, yet the expected reason speaks of the
        // program, so the program's own signature is looked at first.
        auto service = downloaded(&recorder, "MZ not a program");
        QVERIFY(service);
        const QString reason =
            QStringLiteral("本程序没有有效的数字签名 (开发版本), 不能自动安装更新, 请手动安装新版本");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Update] install refused: ") + reason));
        service->installAndRestart();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->last(), QStringLiteral("installFailed ") + reason, 20000);
        QCOMPARE(service->phase(), UpdateService::Ready);
    }
};

// Creates a QCoreApplication rather than a GUI one, so the tests run without a display; signals,
// timers and sockets need no more than its event loop.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
