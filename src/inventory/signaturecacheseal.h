#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "base/signaturestatus.h"

namespace kelvoranth {

// What a persisted signature verdict may be trusted for. The verdicts live in the user's
// settings, which every unelevated process of the user can write (the sidecar among them), so
// the elevated program relies only on entries it sealed itself: a keyed digest over the path,
// the size, the modification time and the verdict, with a key only administrators can read.
// Files outside the Windows folder and the program folders get no persisted "trusted" verdict
// at all there, since an unelevated process can replace such a file and restore its time; nor
// do files in the parts of the Windows folder that every user may write into (its Temp,
// Tasks and tracing folders, the printer colour profiles, …).
class SignatureCacheSeal
{
public:
    enum class Mode {
        // An unelevated process: its own store, taken as it stands (as before sealing).
        Plain,
        // The elevated program with the machine key: only its own sealed entries count.
        Sealed,
        // The elevated program without a usable key: nothing persisted counts or is written.
        Closed,
    };

    SignatureCacheSeal(Mode mode, const QByteArray &key = QByteArray(), const QStringList &trustedFolders = {},
                       const QStringList &userWritableFolders = {});

    // The folders under `windowsFolder` that a standard user may create files in by the
    // system's own access lists: no "trusted" verdict is kept for what lies there.
    static QStringList userWritableWindowsFolders(const QString &windowsFolder);

    // The seal for this process: the machine key from its administrators-only registry key
    // (created on first use), or Plain where that key is out of reach (an unelevated
    // process), or Closed when it could not be had otherwise.
    static SignatureCacheSeal forThisProcess();

    Mode mode() const { return m_mode; }

    // The text to persist for a verdict on the file as it is now; empty when this verdict must
    // not be persisted here.
    QString seal(const QString &path, qint64 size, qint64 mtimeMs, SignatureStatus status) const;
    // The verdict a persisted text gives for the file as it is now; NotChecked when it gives
    // none (malformed, stale, unsealed or wrongly sealed, or "trusted" where that is not kept).
    SignatureStatus open(const QString &value, const QString &path, qint64 size, qint64 mtimeMs) const;
    // Inside the Windows folder or a program folder, where only administrators write, and not
    // inside one of the user-writable folders there.
    bool inTrustedFolder(const QString &path) const;

private:
    QByteArray digest(const QString &path, qint64 size, qint64 mtimeMs, int status) const;

    Mode m_mode;
    QByteArray m_key;
    QStringList m_trustedFolders;      // '/'-separated, without a trailing separator
    QStringList m_userWritableFolders; // the same form
};

} // namespace kelvoranth
