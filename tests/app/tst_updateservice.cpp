// The updater against a local HTTPS server whose certificate authority only this test trusts:
// version rules, the manifest's answers and texts, the once-a-day throttle, downloads that must
// not become Ready (empty, short, http, redirected to http, stalled, a version text that tries to
// leave the temporary folder), and the start of the installer, which happens only for the file
// that was downloaded, signed by the running program's own signer, and ends the event loop
// 1.6 s after it really started.
#include <QCoreApplication>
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

#include "appcore/updateservice.h"
#include "base/appidentity.h"
#include "standin.h"
#include "testenv.h"
#include "tlstestserver.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using krtest::TlsTestServer;

namespace {

const QString kManifest = QStringLiteral("/kelvoranth/update.json");
const QString kInstaller = QStringLiteral("/files/setup.exe");
const QString kOurSigner = QStringLiteral("KelvoRanth Test Signer");

// Every signal of the service as one line, in the order they came.
class Recorder : public QObject
{
public:
    explicit Recorder(UpdateService &service)
    {
        connect(&service, &UpdateService::phaseChanged, this, [this](UpdateService::Phase phase, int progress) {
            phases.append(phase);
            events.append(QStringLiteral("phase %1 %2").arg(int(phase)).arg(progress));
        });
        connect(&service, &UpdateService::updateAvailable, this,
                [this](const QString &v, const QString &n, const QString &u, const QString &d) {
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
            quitAfterMs = sinceInstall.isValid() ? sinceInstall.elapsed() : -1;
            events.append(QStringLiteral("quit"));
        });
    }
    QString last() const { return events.isEmpty() ? QString() : events.last(); }
    QStringList events;
    QList<UpdateService::Phase> phases;
    QElapsedTimer sinceInstall;
    qint64 quitAfterMs = -1;
};

QByteArray manifest(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString temporaryFolder()
{
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).canonicalFilePath();
}

// A script that writes its arguments, one a line, where the test reads them.
QByteArray recordingInstaller(const QString &recordPath)
{
    return QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > '") + QFile::encodeName(recordPath) + "'\n";
}

int startedPrograms()
{
    return static_cast<int>(standin::calls(QStringLiteral("CreateProcessW")).size());
}

} // namespace

class TestUpdateService : public QObject
{
    Q_OBJECT

private:
    TlsTestServer *m_server = nullptr;
    QString m_skip;

    // A service on the test server, announcing 9.9.9 with the installer at `downloadUrl`.
    std::unique_ptr<UpdateService> announced(Recorder **recorder, const QString &downloadUrl,
                                             const QString &version = QStringLiteral("9.9.9"))
    {
        m_server->setAnswer(kManifest, {200,
                                        manifest({{QStringLiteral("version"), version},
                                                  {QStringLiteral("notes"), QStringLiteral("修复若干问题")},
                                                  {QStringLiteral("download_url"), downloadUrl}}),
                                        -1,
                                        -1,
                                        false,
                                        {}});
        auto service = std::make_unique<UpdateService>(m_server->baseUrl());
        service->setTransferTimeout(5000);
        *recorder = new Recorder(*service);
        (*recorder)->setParent(service.get());
        service->checkManually();
        if (!QTest::qWaitFor([&] { return service->phase() == UpdateService::Available; }, 20000))
            return nullptr;
        return service;
    }

    // Downloads `body` as the installer of 9.9.9 and waits for Ready.
    std::unique_ptr<UpdateService> downloaded(Recorder **recorder, const QByteArray &body)
    {
        m_server->setAnswer(kInstaller, {200, body, -1, -1, false, {}});
        auto service = announced(recorder, m_server->baseUrl() + kInstaller);
        if (!service)
            return nullptr;
        service->downloadUpdate();
        if (!QTest::qWaitFor([&] { return service->phase() == UpdateService::Ready; }, 20000))
            return nullptr;
        return service;
    }

private slots:
    void initTestCase()
    {
        applyApplicationIdentity();
        QCOMPARE(UpdateService::currentVersion(), QStringLiteral("0.3.0"));
        m_server = new TlsTestServer(this);
        KR_START_TLS_TEST_SERVER(m_server, m_skip);
    }

    void init()
    {
        QSettings().remove(QStringLiteral("update/lastCheckAt"));
        standin::clearCalls();
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("minor as a number") << "0.10.0"
                                           << "0.9.9" << 1;
        QTest::newRow("older") << "0.9.9"
                               << "0.10.0" << -1;
        QTest::newRow("text around the numbers") << "release-0.3.1"
                                                 << "0.3.0" << 1;
        QTest::newRow("suffix ignored") << "0.3.0-beta"
                                        << "0.3.0" << 0;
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
        QTest::newRow("empty") << QString();
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:1");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1");
        QTest::newRow("file") << QStringLiteral("file:///tmp");
    }

    void withoutEndpointNothingIsChecked()
    {
        QFETCH(QString, baseUrl);
        if (!baseUrl.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^\\[Update\\] update endpoint is not")));
        UpdateService service(baseUrl);
        Recorder recorder(service);
        QVERIFY(!service.isConfigured());
        QVERIFY(service.manifestUrl().isEmpty());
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

        const QByteArray newer = manifest({{QStringLiteral("version"), QStringLiteral("0.10.0")},
                                           {QStringLiteral("notes"), QStringLiteral("说明")},
                                           {QStringLiteral("download_url"), QStringLiteral("https://x.invalid/s.exe")},
                                           {QStringLiteral("pub_date"), QStringLiteral("2026-12-01")}});
        const QString available = QStringLiteral("available 0.10.0|说明|https://x.invalid/s.exe|2026-12-01");
        QTest::newRow("newer, manual") << 200 << newer << true << int(UpdateService::Available) << available;
        QTest::newRow("newer, automatic") << 200 << newer << false << int(UpdateService::Available) << available;
        QTest::newRow("same") << 200 << QByteArray(R"({"version":"0.3.0"})") << true << int(UpdateService::Idle)
                              << QStringLiteral("noUpdate 0.3.0");
        QTest::newRow("two parts") << 200 << QByteArray(R"({"version":"0.4"})") << true << int(UpdateService::Idle)
                                   << QStringLiteral("noUpdate 0.3.0");
        QTest::newRow("same, automatic") << 200 << QByteArray(R"({"version":"0.3.0"})") << false
                                         << int(UpdateService::Idle) << QStringLiteral("phase 0 -1");
        QTest::newRow("version a number") << 200 << QByteArray(R"({"version":0.4})") << true << int(UpdateService::Idle)
                                          << QStringLiteral("checkFailed 更新清单缺少 version 字段");
        QTest::newRow("no version") << 200 << QByteArray(R"({"notes":"x"})") << true << int(UpdateService::Idle)
                                    << QStringLiteral("checkFailed 更新清单缺少 version 字段");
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
        service.setClock([] { return qint64(1'800'000'000'000); });
        Recorder recorder(service);
        const int requestsBefore = static_cast<int>(m_server->requestedPaths().size());
        if (body == "[1,2]")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                                   "^\\[Update\\] manifest parse failed:.*body = \\[1,2\\]")));
        if (manual)
            service.checkManually();
        else
            service.checkOnStartup();
        QCOMPARE(recorder.events.value(0), QStringLiteral("phase 1 -1"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size() >= 2 && service.phase() != UpdateService::Checking, true,
                                  20000);
        QCOMPARE(int(service.phase()), phase);
        QCOMPARE(recorder.last(), lastEvent);
        // The phase is announced before the signal that explains it.
        QCOMPARE(recorder.events.value(1), QStringLiteral("phase %1 -1").arg(phase));
        QCOMPARE(m_server->requestedPaths().size(), requestsBefore + 1);
        QCOMPARE(m_server->requestedPaths().constLast(), kManifest);
        QVERIFY(m_server->requestHeads().constLast().contains("\r\nUser-Agent: KelvoRanth/0.3.0 (UpdateChecker)"));
        // Every reply, whatever it said, starts the next 24 hours.
        QCOMPARE(QSettings().value(QStringLiteral("update/lastCheckAt")).toLongLong(), qint64(1'800'000'000'000));
    }

    void failedRequestTexts_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("detail");
        QTest::newRow("missing") << false << QString();
        QTest::newRow("never answers") << true << QStringLiteral("服务器在 0.4 秒内没有响应");
    }

    // A server that accepts and never answers no longer blocks every later check.
    void failedRequestTexts()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(bool, stall);
        QFETCH(QString, detail);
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
        // The next check is made.
        m_server->setAnswer(kManifest, {200, R"({"version":"0.3.0"})", -1, -1, false, {}});
        service.checkManually();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.last(), QStringLiteral("noUpdate 0.3.0"), 20000);
    }

    // A manifest larger than its limit is stopped as it arrives (a server once sent hundreds of
    // megabytes), and one that trickles in is given up at the request's deadline.
    void oversizedOrTricklingManifest_data()
    {
        QTest::addColumn<qint64>("generated");
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<QString>("reason");
        QTest::newRow("64 KB and one byte")
            << qint64(64 * 1024 + 1) << 0 << QStringLiteral("更新清单超过 64 KB, 已中止");
        QTest::newRow("200 MB") << qint64(200) * 1024 * 1024 << 0 << QStringLiteral("更新清单超过 64 KB, 已中止");
        QTest::newRow("a byte every 100 ms")
            << qint64(-1) << 100 << QStringLiteral("网络异常, 无法连接更新服务器: 服务器在 1.5 秒内没有发完更新清单");
    }
    void oversizedOrTricklingManifest()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(qint64, generated);
        QFETCH(int, trickleMs);
        QFETCH(QString, reason);
        TlsTestServer::Answer answer{200, R"({"version":"9.9.9","notes":"慢慢来"})", generated, -1, false, {}};
        answer.trickleMs = trickleMs;
        m_server->setAnswer(kManifest, answer);
        UpdateService service(m_server->baseUrl());
        QCOMPARE(service.manifestDeadline(), 60000);
        service.setTransferTimeout(400);
        service.setManifestDeadline(1500);
        Recorder recorder(service);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] check failed: ")));
        QElapsedTimer clock;
        clock.start();
        service.checkManually();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.last().startsWith(QStringLiteral("checkFailed")), true, 20000);
        QCOMPARE(recorder.last(), QStringLiteral("checkFailed ") + reason);
        QCOMPARE(service.phase(), UpdateService::Idle);
        if (trickleMs > 0)
            QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    }

    void throttle_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("fetched");
        const qint64 now = 1'800'000'000'000;
        QTest::newRow("never checked") << qint64(0) << true;
        QTest::newRow("one ms short of a day") << now - 86'399'999 << false;
        QTest::newRow("a day") << now - 86'400'000 << true;
        QTest::newRow("an hour ago") << now - 3'600'000 << false;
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
            const QString hours = QString::number((now - stored) / 3600000.0, 'f', 1);
            QTest::ignoreMessage(QtInfoMsg,
                                 qPrintable(QStringLiteral("[Update] check throttled · last %1h ago").arg(hours)));
            service.checkOnStartup();
            QVERIFY(recorder.events.isEmpty());
            QCOMPARE(service.phase(), UpdateService::Idle);
            QCOMPARE(QSettings().value(QStringLiteral("update/lastCheckAt")).toLongLong(), stored);
            return;
        }
        service.checkOnStartup();
        QCOMPARE(recorder.events.value(0), QStringLiteral("phase 1 -1"));
        QTRY_COMPARE_WITH_TIMEOUT(service.phase(), UpdateService::Idle, 20000);
        QCOMPARE(m_server->requestedPaths().size(), requestsBefore + 1);
        QCOMPARE(QSettings().value(QStringLiteral("update/lastCheckAt")).toLongLong(), now);
    }

    void throttleLogsTwentyFourHours()
    {
        QSettings().setValue(QStringLiteral("update/lastCheckAt"), qint64(1'000'000'000'000) - 86'399'999);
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
        QByteArray body(300 * 1024 + 7, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = TlsTestServer::generatedByte(i);
        Recorder *recorder = nullptr;
        auto service = downloaded(&recorder, body);
        QVERIFY(service);
        const QString expected = QDir(temporaryFolder()).filePath(QStringLiteral("KelvoRanth-Setup-v9.9.9.exe"));
        QCOMPARE(service->downloadedPath(), expected);
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        QVERIFY(m_server->requestHeads().constLast().contains("\r\nUser-Agent: KelvoRanth/0.3.0 (Updater)"));
        // Announced, downloading from 0 %, ending at 100 % and Ready, in that order.
        const int downloading = static_cast<int>(recorder->events.indexOf(QStringLiteral("phase 3 0")));
        QVERIFY(downloading > 0);
        QCOMPARE(recorder->events.value(downloading - 1).left(9), QStringLiteral("available"));
        QCOMPARE(recorder->events.value(recorder->events.size() - 2), QStringLiteral("phase 3 100"));
        QCOMPARE(recorder->last(), QStringLiteral("phase 4 -1"));
        // No leftovers of the save beside it.
        const QStringList beside =
            QDir(temporaryFolder()).entryList({QStringLiteral("KelvoRanth-Setup-v9.9.9.exe*")}, QDir::Files);
        QCOMPARE(beside, QStringList{QStringLiteral("KelvoRanth-Setup-v9.9.9.exe")});
        // A check is refused while an installer waits.
        QTest::ignoreMessage(QtInfoMsg, "[Update] check skipped · phase busy");
        service->checkManually();
        QCOMPARE(service->phase(), UpdateService::Ready);
    }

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
        QTest::newRow("short body") << "9.9.9" << kInstaller << QByteArray(500, 'x') << qint64(1000) << false
                                    << QString() << QStringLiteral("下载不完整: 只收到 500 字节, 应为 1000 字节");
        QTest::newRow("http address") << "9.9.9" << QStringLiteral("http://127.0.0.1:1/setup.exe") << QByteArray("x")
                                      << qint64(-1) << false << QString()
                                      << QStringLiteral(
                                             "下载地址不是 https 地址, 已拒绝: http://127.0.0.1:1/setup.exe");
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
        const QString target = QDir(temporaryFolder()).filePath(QStringLiteral("KelvoRanth-Setup-v9.9.9.exe"));
        QFile::remove(target);
        Recorder *recorder = nullptr;
        auto service =
            announced(&recorder, url.startsWith(QLatin1Char('/')) ? m_server->baseUrl() + url : url, version);
        QVERIFY(service);
        service->setTransferTimeout(400);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] ")));
        service->downloadUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->last().startsWith(QStringLiteral("downloadFailed")), true, 20000);
        QCOMPARE(recorder->last(), QStringLiteral("downloadFailed ") + reason);
        QCOMPARE(service->phase(), UpdateService::Available);
        QVERIFY(service->downloadedPath().isEmpty());
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QDir(temporaryFolder()).entryList({QStringLiteral("KelvoRanth-Setup-*")}, QDir::Files).isEmpty());
        QVERIFY(!recorder->events.contains(QStringLiteral("phase 4 -1")));
    }

    void versionWithPathStaysInTemporaryFolder()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        m_server->setAnswer(kInstaller, {200, "MZ-installer", -1, -1, false, {}});
        Recorder *recorder = nullptr;
        auto service = announced(&recorder, m_server->baseUrl() + kInstaller, QStringLiteral("9.9.9/../../x"));
        QVERIFY(service);
        QCOMPARE(service->latestVersion(), QStringLiteral("9.9.9/../../x"));
        service->downloadUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(service->phase(), UpdateService::Ready, 20000);
        QCOMPARE(service->downloadedPath(),
                 QDir(temporaryFolder()).filePath(QStringLiteral("KelvoRanth-Setup-v9.9.9.exe")));
        QVERIFY(!QFileInfo::exists(QDir(temporaryFolder()).filePath(QStringLiteral("../../x"))));
        QVERIFY(!QFileInfo::exists(QDir(temporaryFolder()).filePath(QStringLiteral("../x"))));
    }

    void missingDownloadAddressStaysAvailable()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        Recorder *recorder = nullptr;
        auto service = announced(&recorder, QString());
        QVERIFY(service);
        const int before = static_cast<int>(recorder->events.size());
        QTest::ignoreMessage(QtWarningMsg, "[Update] downloadUpdate called with no pending url");
        service->downloadUpdate();
        QCOMPARE(service->phase(), UpdateService::Available);
        QCOMPARE(recorder->events.size(), before);
    }

    void plantedLinkIsNotFollowed()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        KR_SKIP_UNDER_WINE("symbolic links need a privilege the test does not hold");
        const QString victim = QDir(temporaryFolder()).filePath(QStringLiteral("victim.txt"));
        QFile::remove(victim);
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        const QString target = QDir(temporaryFolder()).filePath(QStringLiteral("KelvoRanth-Setup-v9.9.9.exe"));
        QFile::remove(target);
        QVERIFY(QFile::link(victim, target));
        m_server->setAnswer(kInstaller, {200, "new installer", -1, -1, false, {}});
        Recorder *recorder = nullptr;
        auto service = announced(&recorder, m_server->baseUrl() + kInstaller);
        QVERIFY(service);
        service->downloadUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(service->phase(), UpdateService::Ready, 20000);
        QVERIFY(!QFileInfo(target).isSymLink());
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
    }

    void installRefusedBeforeReady()
    {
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
        QTest::addColumn<QByteArray>("replacement"); // written over the installer after the download
        QTest::addColumn<QString>("reason");         // empty: started

        const qint64 trusted = 0;
        QTest::newRow("signed by our signer") << true << trusted << kOurSigner << QByteArray() << QString();
        QTest::newRow("development build") << false << trusted << kOurSigner << QByteArray()
                                           << QStringLiteral("本程序没有有效的数字签名 (开发版本), 不能自动安装更新, "
                                                             "请手动安装新版本");
        QTest::newRow("installer unsigned") << true << qint64(-1) << QString() << QByteArray()
                                            << QStringLiteral("安装包没有有效的数字签名, 已拒绝安装");
        QTest::newRow("installer untrusted") << true << qint64(static_cast<quint32>(CERT_E_UNTRUSTEDROOT)) << kOurSigner
                                             << QByteArray() << QStringLiteral("安装包没有有效的数字签名, 已拒绝安装");
        QTest::newRow("wrong signer") << true << trusted << QStringLiteral("Someone Else") << QByteArray()
                                      << QStringLiteral("安装包的签名者 (Someone Else) 与本程序的签名者 "
                                                        "(KelvoRanth Test Signer) 不同, 已拒绝安装");
        QTest::newRow("replaced after download, also signed")
            << true << trusted << kOurSigner << QByteArray("#!/bin/sh\necho other\n")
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
        QFETCH(QByteArray, replacement);
        QFETCH(QString, reason);

        const QString program = QCoreApplication::applicationFilePath();
        if (programSigned)
            QVERIFY(standin::setSignature(program, 0, kOurSigner));
        else
            standin::removeSignature(program);

        const QString record = QDir(temporaryFolder()).filePath(QStringLiteral("installer-args.txt"));
        QFile::remove(record);
        Recorder *recorder = nullptr;
        auto service = downloaded(&recorder, recordingInstaller(record));
        QVERIFY(service);
        const QString installer = service->downloadedPath();
        if (!replacement.isEmpty()) {
            QFile file(installer);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(replacement);
        }
        // (An earlier row may have left a verdict for the same path and content.)
        standin::removeSignature(installer);
        if (installerVerdict >= 0)
            QVERIFY(standin::setSignature(installer, static_cast<LONG>(static_cast<quint32>(installerVerdict)),
                                          installerSigner));
        const int startsBefore = startedPrograms();

        if (!reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Update] install refused: ") + reason));
        recorder->sinceInstall.start();
        service->installAndRestart();
        QCOMPARE(recorder->last(), QStringLiteral("phase 5 -1"));

        if (!reason.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(service->phase(), UpdateService::Ready, 20000);
            QCOMPARE(recorder->last(), QStringLiteral("installFailed ") + reason);
            QCOMPARE(startedPrograms(), startsBefore);
            QVERIFY(!QFileInfo::exists(record));
            // Asked again, it checks again (and refuses again): nothing was armed.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[Update] install refused: ") + reason));
            service->installAndRestart();
            QTRY_COMPARE_WITH_TIMEOUT(recorder->last(), QStringLiteral("installFailed ") + reason, 20000);
            QVERIFY(!recorder->events.contains(QStringLiteral("quit")));
            return;
        }

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 20000);
        QCOMPARE(startedPrograms(), startsBefore + 1);
        const QJsonObject call = standin::calls(QStringLiteral("CreateProcessW")).constLast();
        QCOMPARE(call.value(QStringLiteral("commandLine")).toString(),
                 QStringLiteral("\"%1\" /S").arg(QDir::toNativeSeparators(installer)));
        QTRY_COMPARE_WITH_TIMEOUT(recorder->last(), QStringLiteral("quit"), 20000);
        QVERIFY2(recorder->quitAfterMs >= UpdateService::QuitDelayMs,
                 qPrintable(QString::number(recorder->quitAfterMs)));
        QCOMPARE(service->phase(), UpdateService::Installing);
        QFile args(record);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("/S\n"));
    }

    // In a program of its own with a real event loop: the installer's start ends app.exec()
    // 1.6 s later, after the quit request.
    void eventLoopEndsAfterInstallerStarted()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        KR_REQUIRE_STANDIN();
        const QString program = QStringLiteral(KR_UPDATE_RUN);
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
        // The verdict for the installer as the program will save it (path and content).
        const QString target = QDir(temporaryFolder()).filePath(QStringLiteral("KelvoRanth-Setup-v9.9.9.exe"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(installer);
        }
        QVERIFY(standin::setSignature(target, 0, kOurSigner));
        QFile::remove(target);

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {m_server->baseUrl()});
        QVERIFY(child.waitForStarted());
        // The server lives in this process: its event loop must run while the child works.
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 90000);
        const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^started-to-end-ms=(\\d+) quit-requested=1 phase=5$")).match(output);
        QVERIFY2(match.hasMatch(), qPrintable(output));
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
        standin::removeSignature(QCoreApplication::applicationFilePath());
        Recorder *recorder = nullptr;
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

QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
