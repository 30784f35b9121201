#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "base/singleton.h"

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace kelvoranth {

namespace platform {
class FileHold;
}

// Keeps the desktop program up to date: fetches the update manifest from the update endpoint
// (a build setting, empty by default: then it never checks), compares the announced version
// with the running one, downloads the installer into the temporary folder and, when asked,
// starts it silently and ends the program. It reports through its phase and signals only; the
// update badge shows them.
//
// The program runs elevated, so whatever this starts runs with administrator rights: only
// https is spoken (redirects included), the installer's name is made from parsed version
// numbers and must lie in the temporary folder, a short or failed download is never Ready,
// and right before the start the installer, held open against writes, must be the file that
// was downloaded and carry a valid signature of the running program's own signer. The program
// quits only once the installer really started.
class UpdateService : public QObject, public Singleton<UpdateService>
{
    Q_OBJECT

public:
    enum Phase {
        Idle = 0,        // nothing under way; also after every check that found nothing usable
        Checking = 1,    // the manifest request is under way
        Available = 2,   // a newer version was announced; also after a failed download
        Downloading = 3, // the installer download is under way
        Ready = 4,       // the installer is saved; also after a refused or failed start
        Installing = 5,  // the installer is being checked and started; the program ends shortly
    };
    Q_ENUM(Phase)

    struct VersionNumbers {
        int major = -1;
        int minor = -1;
        int patch = -1;
        bool isValid() const { return major >= 0; }
    };

    // A check is due once more than this has passed since the last manifest reply.
    static constexpr qint64 CheckIntervalMs = 86399999;
    // Both requests are given up after this long without receiving anything.
    static constexpr int DefaultTransferTimeoutMs = 30000;
    // The manifest is a few lines: a larger answer is stopped as it arrives, and the whole
    // request may take this long however its bytes trickle in.
    static constexpr qint64 MaxManifestBytes = 64 * 1024;
    static constexpr int DefaultManifestDeadlineMs = 60000;
    // From the installer's start to the end of the event loop.
    static constexpr int QuitDelayMs = 1600;

    // The endpoint of the build (KR_UPDATE_BASE_URL).
    UpdateService();
    // Another endpoint; anything but an https address leaves the service unconfigured.
    explicit UpdateService(const QString &baseUrl);
    ~UpdateService() override;

    // The build setting, as configured (may be empty).
    static QString configuredBaseUrl();
    // False without an https endpoint: no check is ever made.
    bool isConfigured() const;
    QUrl manifestUrl() const;

    // The once-a-day automatic check (a stored last-check time in the future counts as due).
    void checkOnStartup();
    void checkManually();
    void downloadUpdate();
    // Checks and starts the saved installer; the program ends QuitDelayMs after it started.
    void installAndRestart();

    static QString currentVersion();
    // The first "major.minor.patch" in the text; all -1 when there is none.
    static VersionNumbers parseSemver(const QString &text);
    // 1 when a is newer, -1 when b is newer, 0 when equal or either is unreadable.
    static int compareVersion(const QString &a, const QString &b);
    // "KelvoRanth-Setup-v1.2.3.exe", made from the numbers alone.
    static QString installerFileName(const VersionNumbers &version);

    Phase phase() const { return m_phase; }
    QString latestVersion() const { return m_latestVersion; }
    QString notes() const { return m_notes; }
    QString downloadUrl() const { return m_downloadUrl; }
    QString downloadedPath() const { return m_downloadedPath; }

    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    int transferTimeout() const { return m_transferTimeoutMs; }
    void setManifestDeadline(int ms) { m_manifestDeadlineMs = ms; }
    int manifestDeadline() const { return m_manifestDeadlineMs; }
    // Milliseconds since the epoch; the system clock unless replaced.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

signals:
    void updateAvailable(const QString &version, const QString &notes, const QString &downloadUrl,
                         const QString &pubDate);
    void noUpdate(const QString &currentVersion);
    void checkFailed(const QString &reason);
    void phaseChanged(kelvoranth::UpdateService::Phase phase, int progress);
    void downloadFailed(const QString &reason);
    // The installer was not started (refused by a check, or the system could not start it);
    // the phase is back at Ready.
    void installFailed(const QString &reason);
    // The installer runs and the event loop is about to end: whoever must know (the main
    // window, which then closes instead of hiding to the tray) hears it first.
    void quitRequested();

private:
    struct InstallerCheck {
        bool ok = false;
        QString reason;
    };

    void doFetch(bool manual);
    void onReply(QNetworkReply *reply, bool manual);
    void writeReceived();
    void onDownloadFinished();
    void failDownload(const QString &reason);
    void onInstallerChecked(const InstallerCheck &check);
    void failInstall(const QString &reason);
    void setPhase(Phase phase, int progress);
    QString timeoutText() const;
    static InstallerCheck checkInstaller(const QString &path, const QByteArray &expectedSha256,
                                         const QString &programPath);

    QString m_baseUrl;
    QNetworkAccessManager *m_network = nullptr;
    Phase m_phase = Idle;
    QString m_latestVersion;
    QString m_notes;
    QString m_downloadUrl;
    QString m_downloadedPath;
    QByteArray m_downloadedSha256;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    int m_manifestDeadlineMs = DefaultManifestDeadlineMs;
    std::function<qint64()> m_clock;

    // The download under way: the reply, the file it is written to, and what was written.
    QPointer<QNetworkReply> m_download;
    std::unique_ptr<QSaveFile> m_target;
    QCryptographicHash m_targetHash{QCryptographicHash::Sha256};
    qint64 m_written = 0;
    QString m_writeError;

    // The installer being checked and started.
    std::unique_ptr<platform::FileHold> m_hold;
};

} // namespace kelvoranth
