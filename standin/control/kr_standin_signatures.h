#pragma once
// The stand-in's Authenticode verdicts: a table in the state root that WinVerifyTrust answers
// from, keyed by a file's path and content. A file without an entry, or whose content changed
// since its entry was made, carries no signature. Used by tests, the kr-standin command and the
// Linux signer-name lookup; product code otherwise goes through WinVerifyTrust.
#include <QList>
#include <QString>

#include "kr_wintypes.h"

namespace krstandin {

struct SignatureEntry {
    QString path;        // absolute host path of the file
    QString sha256;      // content the verdict belongs to, lower-case hexadecimal
    LONG result = 0;     // what WinVerifyTrust returns for the file
    DWORD lastError = 0; // the calling thread's last error afterwards
    QString signer;      // the signing certificate's display name
    // The file carries no embedded signature and is listed, by its hash, in a system
    // catalogue instead; `result` and `lastError` are then what verifying it through that
    // catalogue gives, and `signer` is the catalogue's signer.
    bool catalogue = false;
    // SHA-256 of the signing certificate's public key, lower-case hexadecimal; empty: the key
    // every certificate of this signer name has in the stand-in (see signerPublicKey).
    QString publicKeySha256;
    // The signing certificate was revoked: a verification that checks revocation over the
    // network answers CERT_E_REVOKED, one limited to cached answers CERT_E_REVOCATION_FAILURE
    // (nothing cached), and one that checks none answers `result`, as Windows would.
    bool revoked = false;
};

// Records `result` (and the last error WinVerifyTrust leaves; 0 means the result itself) for the
// file's current content, replacing an older entry. `path` is a host path or a "C:\…" path of
// the simulated drive. False (and a reason) when the file cannot be read.
bool setSignature(const QString &path, LONG result, const QString &signer = QString(), DWORD lastError = 0,
                  QString *error = nullptr);
// Lists the file's current content in the stand-in's system catalogue: the embedded check
// finds no signature, the catalogue lookup finds the catalogue, and verifying through it
// gives `result` (0: trusted).
bool setCatalogueSignature(const QString &path, const QString &signer, LONG result = 0, QString *error = nullptr);
// The same with every field of `entry` (its path and content digest are filled in).
bool setSignatureEntry(const QString &path, SignatureEntry entry, QString *error = nullptr);
bool removeSignature(const QString &path);
// The public key hash the entry's certificate has: its own, or one made from the signer name.
QString signerPublicKey(const SignatureEntry &entry);
// The Windows path of the one catalogue the stand-in's system holds.
QString catalogueFilePath();
QList<SignatureEntry> signatures();
// The entry that applies to the file as it is now (same path, same content).
bool signatureFor(const QString &path, SignatureEntry *entry);
// Verifications WinVerifyTrust has performed in this process (closing calls not counted).
int signatureCheckCount();

} // namespace krstandin
