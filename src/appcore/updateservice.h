#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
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
class FolderHold;
} // namespace platform

// Keeps the desktop program up to date: fetches the update manifest from the update endpoint
// (a build setting, empty by default: then it never checks), compares the announced version
// with the running one, downloads the installer and, when asked, starts it silently and ends
// the program. It reports through its phase and signals only; the update badge shows them.
//
// The program runs elevated, so whatever this starts runs with administrator rights: only
// https is spoken (redirects included), the installer's name is made from parsed version
// numbers, a short or failed download is never Ready, and the installer is saved into a new
// folder of its own that only SYSTEM and the administrators can write (a folder the user can
// write would let any process of the user put a DLL beside it, which the installer would load
// elevated). Right before the start the folder and its base must still be protected so, and
// the installer, held open against writes, must be the file that was downloaded and carry a
// valid signature, checked for revocation over the whole chain, made with the key of the
// running program's own signing certificate (or a key fixed at build time). The program quits
// only once the installer really started.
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
    // Where each download gets a new folder of its own: the program's folder in the data folder
    // for all users, which the system names (never an environment variable).
    static QString installerFolderBase();

    // A certificate's public key hash (SHA-256, 32 bytes) from its hexadecimal text, in either
    // case, with or without ':', ' ' or '-' between the digits; empty when it is not that.
    static QByteArray parseSignerPin(const QString &text);
    // The pins in a list separated by ',' or ';'; entries that are not pins are left out.
    static QList<QByteArray> parseSignerPins(const QString &text);
    // Whether the key hash is one of the pins (an empty or malformed hash matches none).
    static bool signerPinMatches(const QByteArray &publicKeySha256, const QList<QByteArray> &pins);
    // The keys besides the running program's own that an installer may be signed with, fixed at
    // build time (KR_UPDATE_SIGNER_PINS), so a new signing key can be announced before it is used.
    static QList<QByteArray> configuredSignerPins();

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
                                         const QString &programPath, const QStringList &folders);
    void removeDownloadFolder(const QString &folder);

    QString m_baseUrl;
    QNetworkAccessManager *m_network = nullptr;
    Phase m_phase = Idle;
    QString m_latestVersion;
    QString m_notes;
    QString m_downloadUrl;
    QString m_downloadedPath;
    QByteArray m_downloadedSha256;
    // The protected folder the download under way or done went into.
    QString m_downloadFolder;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    int m_manifestDeadlineMs = DefaultManifestDeadlineMs;
    std::function<qint64()> m_clock;

    // The download under way: the reply, the file it is written to, and what was written.
    QPointer<QNetworkReply> m_download;
    std::unique_ptr<QSaveFile> m_target;
    QCryptographicHash m_targetHash{QCryptographicHash::Sha256};
    qint64 m_written = 0;
    QString m_writeError;

    // The installer being checked and started, and its folder and base, which can be neither
    // renamed nor removed while held.
    std::unique_ptr<platform::FileHold> m_hold;
    std::unique_ptr<platform::FolderHold> m_folderHold;
    std::unique_ptr<platform::FolderHold> m_baseHold;
};

} // namespace kelvoranth
