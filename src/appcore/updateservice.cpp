/*
 * Carries an update from a small JSON manifest to a running installer. A check fetches the
 * manifest and keeps version and address when it is newer; downloadUpdate() streams the installer
 * into a new protected folder while hashing it; installAndRestart() holds the files, verifies them
 * on a pool thread, starts the installer and quits. m_phase decides which step may begin: a
 * download needs the address a check stored, an install needs Ready. A failed step falls back to
 * the phase it can be repeated from and reports through a signal.
 */
#include "appcore/updateservice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <windows.h>

#include "base/handedover.h"
#include "inventory/signatureservice.h"
#include "platform/adminfolder.h"
#include "platform/heldfile.h"
#include "platform/processlaunch.h"
#include "platform/systemfolders.h"

#ifndef KR_UPDATE_BASE_URL
#define KR_UPDATE_BASE_URL ""
#endif
#ifndef KR_UPDATE_SIGNER_PINS
// A build can define this as several key hashes parted by commas or semicolons. They are accepted
// beside the running program's own key, which checkInstaller() always puts in front.
#define KR_UPDATE_SIGNER_PINS ""
#endif

namespace kelvoranth {

namespace {

// Milliseconds since the epoch, written by onReply() and read by checkOnStartup() to space the
// automatic checks.
const QString kLastCheckKey = QStringLiteral("update/lastCheckAt");
const QString kManifestPath = QStringLiteral("/kelvoranth/update.json");
// Why the service itself stopped the manifest request (a property of the reply).
constexpr char kStoppedBecause[] = "krStoppedBecause";
// Each download's folder: this prefix and 32 random hexadecimal digits.
const QString kDownloadFolderPrefix = QStringLiteral("update-");

// QUrl stores the scheme in lower case, so "HTTPS" passes the exact comparison too. An address
// without a host is refused.
bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// A group too large for an int gives 0, as a number that does not fit means nothing.
int groupNumber(const QString &group)
{
    // toInt() fails above 2147483647, so "1.99999999999.3" is read as 1.0.3.
    bool ok = false;
    const int value = group.toInt(&ok, 10);
    return ok ? value : 0;
}

// Reads the file in pieces through the hash, not into memory whole. An empty result means the file
// could not be opened or read; checkInstaller() compares it with a non-empty hash, so an
// unreadable installer is refused like a changed one.
QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result();
}

// Guards the clean-up in downloadUpdate(): only a name with the exact prefix and 32 lower-case
// hexadecimal digits may be deleted. If the prefix constant changes, this pattern must change with
// it, or old folders are no longer found.
bool isDownloadFolderName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^update-[0-9a-f]{32}$"));
    return pattern.match(name).hasMatch();
}

// Removes the files directly in a download folder and then the folder: nothing is followed
// into, so a link found there (which only an administrator could have put) goes as a link, and
// a folder inside stays with its parent.
void removeFolderFlat(const QString &folder)
{
    QDir dir(folder);
    // Hidden and system entries must be asked for by name; one left behind would keep the folder
    // from being removed, as rmdir() takes only an empty folder.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // The link test comes first because isDir() answers for a link's destination, so a link to
        // a folder would otherwise be passed over as a folder.
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.absoluteFilePath());
    }
    QDir().rmdir(folder);
}

} // namespace

UpdateService::UpdateService() : UpdateService(configuredBaseUrl())
{}

// An empty m_baseUrl is the one sign that updates are off. It stays empty for a blank or non-https
// address, and each check and manifestUrl() then stop at isConfigured(). The clock is a
// replaceable function, so the throttling need not depend on real time.
UpdateService::UpdateService(const QString &baseUrl)
    : m_network(new QNetworkAccessManager(this)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    const QString trimmed = baseUrl.trimmed();
    if (trimmed.isEmpty())
        return;
    const QUrl url(trimmed);
    if (!isHttps(url)) {
        qWarning().noquote() << QStringLiteral("[Update] update endpoint is not an https address, updates stay off:")
                             << trimmed;
        return;
    }
    m_baseUrl = trimmed;
    // The manifest path starts with its own slash, so a base ending in "/app//" is cut to "/app"
    // and gives "/app/kelvoranth/update.json".
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

// The unfinished QSaveFile is cancelled, so no installer appears under its final name. The
// download folder itself stays, and the day-old clean-up of a later download can remove it.
UpdateService::~UpdateService()
{
    // Going away mid-download: the reply's last signals must not reach a half-destroyed service.
    if (m_download) {
        m_download->disconnect(this);
        m_download->abort();
    }
    if (m_target)
        m_target->cancelWriting();
}

QString UpdateService::configuredBaseUrl()
{
    return QString::fromUtf8(KR_UPDATE_BASE_URL);
}

bool UpdateService::isConfigured() const
{
    return !m_baseUrl.isEmpty();
}

QUrl UpdateService::manifestUrl() const
{
    return isConfigured() ? QUrl(m_baseUrl + kManifestPath) : QUrl();
}

QString UpdateService::currentVersion()
{
    return QCoreApplication::applicationVersion();
}

// Finds the first three dotted numbers anywhere in the text, so "v1.4.2-beta" gives 1.4.2 and
// equals the release 1.4.2. Text without three parts, such as "1.4", returns the numbers as
// constructed, which callers must test with isValid().
UpdateService::VersionNumbers UpdateService::parseSemver(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\.(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    VersionNumbers numbers;
    if (!match.hasMatch())
        return numbers;
    numbers.major = groupNumber(match.captured(1));
    numbers.minor = groupNumber(match.captured(2));
    numbers.patch = groupNumber(match.captured(3));
    return numbers;
}

// Gives 1 when a is newer, -1 when it is older and 0 when they are equal or either cannot be read.
// The first differing part decides, as numbers: for 1.10.0 against 1.9.5 the majors tie and 10 > 9
// gives 1, where a text comparison would say the opposite. A manifest version that cannot be read
// therefore never counts as an update.
int UpdateService::compareVersion(const QString &a, const QString &b)
{
    const VersionNumbers left = parseSemver(a);
    const VersionNumbers right = parseSemver(b);
    if (!left.isValid() || !right.isValid())
        return 0;
    const int leftParts[] = {left.major, left.minor, left.patch};
    const int rightParts[] = {right.major, right.minor, right.patch};
    for (int i = 0; i < 3; ++i) {
        if (leftParts[i] > rightParts[i])
            return 1;
        if (leftParts[i] < rightParts[i])
            return -1;
    }
    return 0;
}

QString UpdateService::installerFileName(const VersionNumbers &version)
{
    return QStringLiteral("KelvoRanth-Setup-v%1.%2.%3.exe").arg(version.major).arg(version.minor).arg(version.patch);
}

// Empty when the system does not name its ProgramData folder; downloadUpdate() then refuses before
// it touches the disk.
QString UpdateService::installerFolderBase()
{
    const QString programData = platform::knownFolder(platform::KnownFolder::ProgramData);
    return programData.isEmpty() ? QString() : programData + QStringLiteral("/KelvoRanth");
}

// Accepts a SHA-256 in the usual notations: "AB:CD:…", "AB CD …" and "ABCD…" all become the same
// 32 bytes. Anything that is not exactly 64 hexadecimal digits after the separators are gone
// yields an empty array.
QByteArray UpdateService::parseSignerPin(const QString &text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char(':')).remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex.match(digits).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(digits.toLatin1());
}

// An entry that cannot be read is dropped without a message and the others still count, so a
// mistyped pin shows only as an installer refused later.
QList<QByteArray> UpdateService::parseSignerPins(const QString &text)
{
    QList<QByteArray> pins;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts)) {
        const QByteArray pin = parseSignerPin(entry);
        if (!pin.isEmpty())
            pins.append(pin);
    }
    return pins;
}

// The length test keeps an empty hash, which stands for a key that could not be read, from ever
// matching, whatever the list holds.
bool UpdateService::signerPinMatches(const QByteArray &publicKeySha256, const QList<QByteArray> &pins)
{
    return publicKeySha256.size() == 32 && pins.contains(publicKeySha256);
}

QList<QByteArray> UpdateService::configuredSignerPins()
{
    return parseSignerPins(QString::fromUtf8(KR_UPDATE_SIGNER_PINS));
}

void UpdateService::checkOnStartup()
{
    if (!isConfigured()) {
        qInfo().noquote() << QStringLiteral("[Update] no update endpoint in this build · no automatic check");
        return;
    }
    // A missing or unreadable value becomes 0, which the test below treats as never checked.
    const qint64 stored = QSettings().value(kLastCheckKey, 0).toLongLong();
    const qint64 now = m_clock();
    // A time in the future (a clock set back, or a planted value) must not silence the check.
    if (stored <= 0 || stored > now || now - stored > CheckIntervalMs) {
        doFetch(false);
        return;
    }
    // Hours with one decimal: 5400000 ms since the last check is logged as 1.5h.
    qInfo().noquote() << QStringLiteral("[Update] check throttled · last %1h ago")
                             .arg(QString::number(static_cast<double>(now - stored) / 3600000.0, 'f', 1));
}

void UpdateService::checkManually()
{
    doFetch(true);
}

// The manual flag travels with the request to onReply(), where it decides whether a failure or "no
// update" is reported. An automatic check leaves those in the log and the phase only.
void UpdateService::doFetch(bool manual)
{
    // A check ends by setting Idle or Available, which would overwrite the phase of a running
    // download or install and make a finished installer unreachable for installAndRestart().
    if (m_phase == Downloading || m_phase == Ready || m_phase == Installing) {
        qInfo().noquote() << QStringLiteral("[Update] check skipped · phase busy");
        return;
    }
    if (!isConfigured()) {
        qInfo().noquote() << QStringLiteral("[Update] no update endpoint in this build · check skipped");
        return;
    }
    setPhase(Checking, -1);

    QNetworkRequest request(manifestUrl());
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("KelvoRanth/%1 (UpdateChecker)").arg(currentVersion()));
    // Redirects are followed, but not from https down to http, so the check made on the base
    // address holds for the whole way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Bypasses the cache, so an old manifest cannot hide a new release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // This limit runs only while no bytes arrive. A server that sends a little at a time keeps
    // renewing it, which is why the single-shot deadline below bounds the whole transfer.
    request.setTransferTimeout(m_transferTimeoutMs);
    qInfo().noquote() << QStringLiteral("[Update] GET %1 · manual=%2")
                             .arg(request.url().toString(), manual ? QStringLiteral("true") : QStringLiteral("false"));
    QNetworkReply *reply = m_network->get(request);
    // Stops at the announced size as well as the received one, so an oversized manifest need not
    // arrive first. The reply is its own context object, so the handler goes away with it.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if ((received > MaxManifestBytes || total > MaxManifestBytes) && !reply->property(kStoppedBecause).isValid()) {
            // Set before abort(), because abort() can emit finished() at once and onReply() reads
            // the reason there. The first reason also keeps the deadline from stopping the reply a
            // second time.
            reply->setProperty(kStoppedBecause, QStringLiteral("size"));
            reply->abort();
        }
    });
    QTimer::singleShot(m_manifestDeadlineMs, reply, [reply] {
        if (!reply->isFinished() && !reply->property(kStoppedBecause).isValid()) {
            reply->setProperty(kStoppedBecause, QStringLiteral("deadline"));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, manual] { onReply(reply, manual); });
}

// Three significant digits without trailing zeros: 15000 ms reads "15", 2500 ms reads "2.5".
QString UpdateService::timeoutText() const
{
    return QStringLiteral("服务器在 %1 秒内没有响应").arg(QString::number(m_transferTimeoutMs / 1000.0, 'g', 3));
}

// Ends each manifest request. The service's own stop reasons are examined before the reply's
// error, since an abort also shows up as OperationCanceledError and would otherwise be reported as
// a transfer time-out.
void UpdateService::onReply(QNetworkReply *reply, bool manual)
{
    reply->deleteLater();
    // Written before the outcome is known, so a failed check also counts for the interval and an
    // unreachable server is not asked again at each start.
    QSettings().setValue(kLastCheckKey, m_clock());

    const QString stopped = reply->property(kStoppedBecause).toString();
    // The size is tested once more on what has arrived, so the limit does not rest on the progress
    // signal alone, and before readAll() copies the body.
    if (stopped == QLatin1String("size") || reply->bytesAvailable() > MaxManifestBytes) {
        const QString reason = QStringLiteral("更新清单超过 %1 KB, 已中止").arg(MaxManifestBytes / 1024);
        qWarning().noquote() << QStringLiteral("[Update] check failed:") << reason;
        setPhase(Idle, -1);
        if (manual)
            emit checkFailed(reason);
        return;
    }
    if (stopped == QLatin1String("deadline")) {
        const QString reason = QStringLiteral("网络异常, 无法连接更新服务器: 服务器在 %1 秒内没有发完更新清单")
                                   .arg(QString::number(m_manifestDeadlineMs / 1000.0, 'g', 3));
        qWarning().noquote() << QStringLiteral("[Update] check failed:") << reason;
        setPhase(Idle, -1);
        if (manual)
            emit checkFailed(reason);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Nobody aborts the manifest request, so a cancel is the transfer time-out.
        const QString detail =
            reply->error() == QNetworkReply::OperationCanceledError ? timeoutText() : reply->errorString();
        const QString reason = QStringLiteral("网络异常, 无法连接更新服务器: %1").arg(detail);
        qWarning().noquote() << QStringLiteral("[Update] check failed:") << reason;
        setPhase(Idle, -1);
        if (manual)
            emit checkFailed(reason);
        return;
    }

    const QByteArray body = reply->readAll();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = QStringLiteral("更新清单格式错误: %1").arg(parseError.errorString());
        // Only the first 200 bytes go to the log, enough to recognise an error page sent in place
        // of JSON.
        qWarning().noquote() << QStringLiteral("[Update] manifest parse failed:") << reason
                             << QStringLiteral("· body =") << QString::fromUtf8(body.left(200));
        setPhase(Idle, -1);
        if (manual)
            emit checkFailed(reason);
        return;
    }

    const QJsonObject manifest = document.object();
    const QString version = manifest.value(QStringLiteral("version")).toString();
    const QString notes = manifest.value(QStringLiteral("notes")).toString();
    const QString downloadUrl = manifest.value(QStringLiteral("download_url")).toString();
    const QString pubDate = manifest.value(QStringLiteral("pub_date")).toString();
    // toString() gives an empty string for a missing field and for one of another type, so a
    // version written as a bare number is refused here too.
    if (version.isEmpty()) {
        setPhase(Idle, -1);
        if (manual)
            emit checkFailed(QStringLiteral("更新清单缺少 version 字段"));
        return;
    }

    const int cmp = compareVersion(version, currentVersion());
    qInfo().noquote() << QStringLiteral("[Update] local=%1 remote=%2 cmp=%3").arg(currentVersion(), version).arg(cmp);
    // Equal, older and unreadable versions all take the other way. The stored version and address
    // are what downloadUpdate() works from later.
    if (cmp == 1) {
        m_latestVersion = version;
        m_notes = notes;
        m_downloadUrl = downloadUrl;
        setPhase(Available, -1);
        emit updateAvailable(version, notes, downloadUrl, pubDate);
        return;
    }
    setPhase(Idle, -1);
    if (manual)
        emit noUpdate(currentVersion());
}

// All refusals that need no disk come first, then old folders are cleared, a new one is made, the
// file is opened, and only then is the request sent. The result arrives later in
// onDownloadFinished(); returning from here means only that the download was started or refused.
void UpdateService::downloadUpdate()
{
    if (m_downloadUrl.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Update] downloadUpdate called with no pending url");
        return;
    }
    if (m_phase == Downloading || m_phase == Ready || m_phase == Installing)
        return;

    const QUrl url(m_downloadUrl);
    if (!isHttps(url)) {
        const QString reason = QStringLiteral("下载地址不是 https 地址, 已拒绝: %1").arg(m_downloadUrl);
        qWarning().noquote() << QStringLiteral("[Update]") << reason;
        emit downloadFailed(reason);
        return;
    }
    // The name comes from the parsed numbers only, so no text of the manifest reaches the path.
    const VersionNumbers numbers = parseSemver(m_latestVersion);
    const QString base = installerFolderBase();
    if (base.isEmpty() || !numbers.isValid()) {
        const QString reason = QStringLiteral("无法确定安装包路径 (版本 %1)").arg(m_latestVersion);
        qWarning().noquote() << QStringLiteral("[Update]") << reason;
        emit downloadFailed(reason);
        return;
    }
    // This service's earlier download goes first, and so do the folders of earlier runs (an
    // installer that already ran stays behind in its folder) once they are a day old, so that a
    // download another instance has just made is left alone. Only from a base that is still
    // protected: from any other, nothing is removed (what is there may not be ours).
    removeDownloadFolder(m_downloadFolder);
    if (platform::adminFolderProblem(base).isEmpty()) {
        const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
        const QFileInfoList earlier = QDir(base).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &folder : earlier) {
            // Name, age and the folder's own protection must all agree before anything is deleted;
            // the base passing its check says nothing about a folder inside it. Both times are in
            // UTC, so a change of time zone or summer time does not shift the one-day limit.
            if (isDownloadFolderName(folder.fileName()) && folder.lastModified().toUTC() < dayAgo &&
                platform::adminFolderProblem(folder.filePath()).isEmpty())
                removeFolderFlat(folder.filePath());
        }
    }
    // A new folder under a name nobody can guess, protected from the moment it exists: nothing
    // can be waiting in it, and no process of the user can put anything there later.
    QString problem;
    const QString folder = platform::createAdminFolder(base, kDownloadFolderPrefix, &problem);
    if (folder.isEmpty()) {
        const QString reason = QStringLiteral("无法创建安装包文件夹: %1").arg(problem);
        qWarning().noquote() << QStringLiteral("[Update]") << reason;
        setPhase(Available, -1);
        emit downloadFailed(reason);
        return;
    }
    const QString target = QDir(folder).filePath(installerFileName(numbers));
    // QSaveFile writes under a temporary name and gives the file its final name only in commit(),
    // so a broken download never leaves something that looks like a complete installer.
    m_target = std::make_unique<QSaveFile>(target);
    if (!m_target->open(QIODevice::WriteOnly)) {
        m_target.reset();
        removeFolderFlat(folder);
        const QString reason = QStringLiteral("无法写入临时文件: %1").arg(QDir::toNativeSeparators(target));
        qWarning().noquote() << QStringLiteral("[Update]") << reason;
        setPhase(Available, -1);
        emit downloadFailed(reason);
        return;
    }
    // Remembered only once the file is open; the failure branch above removes the folder through
    // its local name instead.
    m_downloadFolder = folder;
    // Hash, byte count and write error belong to one download. A retry that kept them would fail
    // its length check or be ignored by writeReceived().
    m_targetHash.reset();
    m_written = 0;
    m_writeError.clear();

    qInfo().noquote() << QStringLiteral("[Update] download GET %1 → %2").arg(m_downloadUrl, target);
    setPhase(Downloading, 0);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("KelvoRanth/%1 (Updater)").arg(currentVersion()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The body as sent, so its length can be held against Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    m_download = reply;
    // Written as it arrives, and the network layer holds back when the program does not keep
    // up: the installer is never held in memory whole.
    reply->setReadBufferSize(1024 * 1024);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateService::writeReceived);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The total is -1 when the server gives no length, and the progress then stays at 0.
        // Otherwise 30 MB of 120 MB gives 25; multiplying first keeps the integer division from
        // yielding 0 until the end.
        if (total > 0)
            setPhase(Downloading, static_cast<int>(received * 100 / total));
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateService::onDownloadFinished);
}

// Moves what has arrived to the file in pieces of at most 256 KB, and hashes and counts each piece
// only after it was written in full. Runs for readyRead and once more from onDownloadFinished()
// for the remainder.
void UpdateService::writeReceived()
{
    if (!m_download || !m_target || !m_writeError.isEmpty())
        return;
    while (m_download->bytesAvailable() > 0) {
        const QByteArray chunk = m_download->read(256 * 1024);
        if (chunk.isEmpty())
            break;
        if (m_target->write(chunk) != chunk.size()) {
            // Recorded before abort(), which can run onDownloadFinished() inside this call; that
            // method needs the text to tell a full disk from a time-out. The return follows at
            // once because the file and the reply may be gone by then.
            m_writeError = m_target->errorString();
            m_download->abort();
            return;
        }
        m_targetHash.addData(chunk);
        m_written += chunk.size();
    }
}

// The order of the tests picks the message: a write error first, since its abort looks like a
// cancel, then a refused redirect, then the length, then other network errors. Only a download
// that passes them all is committed and becomes Ready.
void UpdateService::onDownloadFinished()
{
    QNetworkReply *reply = m_download;
    if (!reply)
        return;
    reply->deleteLater();
    // Data may still be buffered when the reply finishes. This must come before m_download is
    // cleared, because writeReceived() reads through that pointer.
    writeReceived();
    m_download.clear();

    const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
    // Without the header this is -1, which switches off both length comparisons.
    const qint64 expected = lengthHeader.isValid() ? lengthHeader.toLongLong() : -1;
    const QString target = m_target ? m_target->fileName() : QString();

    if (!m_writeError.isEmpty()) {
        failDownload(QStringLiteral("写入临时文件失败: %1 (%2)").arg(QDir::toNativeSeparators(target), m_writeError));
        return;
    }
    if (reply->error() == QNetworkReply::InsecureRedirectError) {
        failDownload(QStringLiteral("下载地址被重定向到非 https 地址, 已拒绝"));
        return;
    }
    // Placed before the general error so that a broken connection is told in bytes: 1000 received
    // of 4000 expected. A time-out with a known length is reported this way as well.
    if (expected > 0 && m_written < expected) {
        failDownload(QStringLiteral("下载不完整: 只收到 %1 字节, 应为 %2 字节").arg(m_written).arg(expected));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Nobody else aborts the download (a failed write was handled above): a cancel is the
        // transfer time-out.
        failDownload(reply->error() == QNetworkReply::OperationCanceledError
                         ? QStringLiteral("下载超时: %1").arg(timeoutText())
                         : reply->errorString());
        return;
    }
    if (m_written == 0) {
        failDownload(QStringLiteral("下载的安装包是空的"));
        return;
    }
    // Too few bytes were dealt with above, so only a surplus gets here, such as 4100 for an
    // announced 4000.
    if (expected >= 0 && m_written != expected) {
        failDownload(QStringLiteral("下载的安装包长度不对: 收到 %1 字节, 应为 %2 字节").arg(m_written).arg(expected));
        return;
    }
    if (!m_target->commit()) {
        // Read before the reset, which destroys the object that holds the text.
        const QString error = m_target->errorString();
        m_target.reset();
        failDownload(QStringLiteral("写入临时文件失败: %1 (%2)").arg(QDir::toNativeSeparators(target), error));
        return;
    }
    m_target.reset();
    // The program loader needs no such bit on Windows; the stand-in runs only executable files.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
    m_downloadedPath = target;
    // The hash covers the bytes as they came from the network, not the file read back, so
    // checkInstaller() notices any difference that has appeared on disk since.
    m_downloadedSha256 = m_targetHash.result();
    qInfo().noquote()
        << QStringLiteral("[Update] downloaded · %1 (%2 bytes)").arg(target).arg(QFileInfo(target).size());
    setPhase(Ready, -1);
}

// The file is closed before its folder is removed, as Windows does not delete an open file. The
// phase returns to Available and the stored address is kept, so downloadUpdate() can simply be
// called again.
void UpdateService::failDownload(const QString &reason)
{
    if (m_target) {
        m_target->cancelWriting();
        m_target.reset();
    }
    removeDownloadFolder(m_downloadFolder);
    qWarning().noquote() << QStringLiteral("[Update] download failed:") << reason;
    setPhase(Available, -1);
    emit downloadFailed(reason);
}

// Runs on a pool thread, so it works from its arguments alone and touches no member of the
// service. The first failing test ends it with the text for the user: own signature, folders,
// hash, installer signature, and last the key. The caller must hold the file and folders
// throughout.
UpdateService::InstallerCheck UpdateService::checkInstaller(const QString &path, const QByteArray &expectedSha256,
                                                            const QString &programPath, const QStringList &folders)
{
    SignatureService &signatures = Singleton<SignatureService>::instance();
    // Our own signer first: a development build has none to hold the installer against. Its
    // certificate only names the key an update must be signed with, so the local state is
    // enough here; the installer itself is checked against the network below.
    const SignerCheck ours = signatures.checkSignerNow(programPath, platform::RevocationCheck::CachedOnly);
    if (ours.status != SignatureStatus::Trusted)
        return {false, QStringLiteral("本程序没有有效的数字签名 (开发版本), 不能自动安装更新, 请手动安装新版本")};
    if (ours.publicKeySha256.isEmpty() || ours.name.isEmpty())
        return {false, QStringLiteral("无法读取本程序的签名者, 不能自动安装更新, 请手动安装新版本")};

    // The installer's folder and its base, as the system reports them now (both are held, so
    // they stay what is checked here until the installer has started).
    for (const QString &folder : folders) {
        const QString problem = platform::adminFolderProblem(folder);
        if (!problem.isEmpty())
            return {false, QStringLiteral("安装包文件夹 %1 未通过安全检查: %2, 已拒绝安装")
                               .arg(QDir::toNativeSeparators(folder), problem)};
    }

    if (expectedSha256.isEmpty() || fileSha256(path) != expectedSha256)
        return {false, QStringLiteral("安装包在下载后被改动, 已拒绝安装")};
    // "WinVerifyTrust function" (Win32 documentation): with the whole chain checked for
    // revocation the provider may fetch revocation lists and answers over the network; this
    // runs on a pool thread.
    const SignerCheck installer = signatures.checkSignerNow(path, platform::RevocationCheck::WholeChain);
    // Revocation results are sorted out before the general status, so the user learns whether the
    // certificate was revoked or its state could not be found out. Both refuse the install.
    if (installer.code == static_cast<quint32>(CERT_E_REVOKED))
        return {false, QStringLiteral("安装包的签名证书已被吊销, 已拒绝安装")};
    if (installer.code == static_cast<quint32>(CERT_E_REVOCATION_FAILURE) ||
        installer.code == static_cast<quint32>(CRYPT_E_REVOCATION_OFFLINE) ||
        installer.code == static_cast<quint32>(CRYPT_E_NO_REVOCATION_CHECK))
        return {false, QStringLiteral("无法确认安装包的签名证书是否已被吊销 (0x%1), 已拒绝安装")
                           .arg(QString::number(installer.code, 16).toUpper())};
    if (installer.status != SignatureStatus::Trusted)
        return {false, QStringLiteral("安装包没有有效的数字签名, 已拒绝安装")};

    // The decision is the key's; the names only word the refusal.
    QList<QByteArray> pins = configuredSignerPins();
    // The running program's own key is always accepted. Pins from the build come in addition, so a
    // release signed with a new key installs only if the older program already carries that key's
    // hash.
    pins.prepend(ours.publicKeySha256);
    if (signerPinMatches(installer.publicKeySha256, pins))
        return {true, QString()};
    // An equal name with another key is still refused; it gets its own wording because "signer X
    // differs from signer X" would tell the user nothing.
    if (!installer.name.isEmpty() && installer.name == ours.name)
        return {
            false,
            QStringLiteral("安装包的签名证书与本程序的签名证书不同 (签名者名称同为 %1), 已拒绝安装").arg(ours.name)};
    return {false, QStringLiteral("安装包的签名者 (%1) 与本程序的签名者 (%2) 不同, 已拒绝安装")
                       .arg(installer.name.isEmpty() ? QStringLiteral("未知") : installer.name, ours.name)};
}

void UpdateService::installAndRestart()
{
    if (m_phase != Ready || m_downloadedPath.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Update] installAndRestart called but not Ready");
        return;
    }
    // Set before any work, so a second call fails the Ready test above, and a check or download
    // cannot begin while the installer is being verified.
    setPhase(Installing, -1);

    // Held from before the checks until after the start, so what was checked is what runs: the
    // installer against writes, its folder and the base against renaming and removal.
    const QString folder = QFileInfo(m_downloadedPath).absolutePath();
    const QString base = QFileInfo(folder).absolutePath();
    quint32 error = 0;
    m_baseHold = std::make_unique<platform::FolderHold>();
    m_folderHold = std::make_unique<platform::FolderHold>();
    // The base is held first, and a failure there skips the folder. The message relies on this
    // order: if the base is held, the folder must be the one that failed.
    if (!m_baseHold->hold(base, &error) || !m_folderHold->hold(folder, &error)) {
        failInstall(QStringLiteral("无法打开安装包文件夹: %1 (lastError=%2)")
                        .arg(QDir::toNativeSeparators(m_baseHold->isHeld() ? folder : base))
                        .arg(error));
        return;
    }
    m_hold = std::make_unique<platform::FileHold>();
    if (!m_hold->hold(m_downloadedPath, &error)) {
        failInstall(QStringLiteral("无法打开安装包: %1 (lastError=%2)")
                        .arg(QDir::toNativeSeparators(m_downloadedPath))
                        .arg(error));
        return;
    }
    // Hashing and verifying a large installer, and asking the network about revocation, take a
    // while: off the GUI thread.
    auto *watcher = new QFutureWatcher<InstallerCheck>(this);
    // Connected before setFuture(), so a quick result is not missed. The watcher delivers it in
    // the service's thread, where the members may be used again.
    connect(watcher, &QFutureWatcher<InstallerCheck>::finished, this, [this, watcher] {
        watcher->deleteLater();
        onInstallerChecked(watcher->result());
    });
    // The path, hash and folder names are copied into the task, so the pool thread does not depend
    // on the service's fields or lifetime.
    watcher->setFuture(
        runOnPool([path = m_downloadedPath, sha256 = m_downloadedSha256, self = QCoreApplication::applicationFilePath(),
                   folders = QStringList{base, folder}] { return checkInstaller(path, sha256, self, folders); }));
}

void UpdateService::onInstallerChecked(const InstallerCheck &check)
{
    if (!check.ok) {
        failInstall(check.reason);
        return;
    }
    const QString native = QDir::toNativeSeparators(m_downloadedPath);
    qInfo().noquote() << QStringLiteral("[Update] install · startDetached") << native << QStringLiteral("/S");
    quint32 error = 0;
    // The quotes keep a path with spaces together as one argument. If the silent start fails, the
    // same file is started again without the switch, still under the holds.
    bool started = platform::startCommandLine(QStringLiteral("\"%1\" /S").arg(native), &error);
    if (!started) {
        qWarning().noquote() << QStringLiteral("[Update] silent installer launch failed · retry with UI");
        started = platform::startCommandLine(QStringLiteral("\"%1\"").arg(native), &error);
    }
    // Released only after the last attempt to start; dropping them earlier would let the file or
    // its folders change between the check and the launch.
    m_hold.reset();
    m_folderHold.reset();
    m_baseHold.reset();
    if (!started) {
        failInstall(QStringLiteral("无法启动安装程序: %1 (lastError=%2)").arg(native).arg(error));
        return;
    }
    qInfo().noquote() << QStringLiteral("[Update] installer started · quitting in %1 ms").arg(QuitDelayMs);
    const QPointer<UpdateService> self(this);
    // The timer belongs to the application, not to the service, so the program quits even if the
    // service is destroyed during the delay; the guarded pointer then only skips the signal. Until
    // then the phase stays Installing, which blocks new checks and downloads.
    QTimer::singleShot(QuitDelayMs, QCoreApplication::instance(), [self] {
        if (self)
            emit self->quitRequested();
        QCoreApplication::quit();
    });
}

// Drops whichever holds were taken, as it is called from several stages, and goes back to Ready.
// The installer and its hash are kept, so the user can try again without a new download.
void UpdateService::failInstall(const QString &reason)
{
    m_hold.reset();
    m_folderHold.reset();
    m_baseHold.reset();
    qWarning().noquote() << QStringLiteral("[Update] install refused:") << reason;
    setPhase(Ready, -1);
    emit installFailed(reason);
}

void UpdateService::removeDownloadFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    removeFolderFlat(folder);
    // The argument is often a reference to m_downloadFolder itself, so the field may be cleared
    // only after the last use of the name.
    if (m_downloadFolder == folder)
        m_downloadFolder.clear();
}

// The phase is stored before the signal goes out, so a slot that calls back into the service sees
// the new state. Progress is a percentage while Downloading and -1 in the other phases; the signal
// is sent even when the phase stays the same, which is how progress gets through.
void UpdateService::setPhase(Phase phase, int progress)
{
    m_phase = phase;
    emit phaseChanged(phase, progress);
}

} // namespace kelvoranth

#include "moc_updateservice.cpp"
