#pragma once
// Whole-file JSON stores of the AI assistant (profiles, chat sessions): a damaged file is kept
// aside before it is replaced, and a replacement is atomic, so a failed or interrupted write
// leaves the previous file as it was.
#include <QByteArray>
#include <QString>

#include <limits>

namespace kelvoranth {

class AtomicJsonFile
{
public:
    enum class Failure { None, Open, Commit };

    // When `path` holds something that is not a JSON object (broken text, an array, an empty
    // file), copies it to "<path>.corrupt-<yyyyMMdd-HHmmss>" (a free name) and returns true
    // with that name in `keptAs`. A file larger than `maxBytes` is not read: it is moved to such
    // a name whole. True with `keptAs` empty when nothing had to be kept (no file, a file that
    // cannot be read, a JSON object); false when the copy or the move failed.
    static bool keepAsideIfDamaged(const QString &path, QString *keptAs,
                                   qint64 maxBytes = std::numeric_limits<qint64>::max());

    // Replaces `path` with `bytes` through a temporary file that is renamed on success. On
    // failure returns the failed step, with the file's error text in `error`. Never writes
    // through a link or reparse point in the user's data folder (Open, with the refusal).
    static Failure write(const QString &path, const QByteArray &bytes, QString *error);
};

} // namespace kelvoranth
