#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace kelvoranth {

// Reads files for the duplicate scan: SHA-256 of a whole file through the system's
// cryptography provider, and a cheap sample of a file's first and last block. One hasher
// per thread; it keeps its read buffer between files.
class FileScanHasher
{
public:
    enum class Outcome {
        Done,
        Unreadable, // cannot be opened or read (or hashed): no result
        Stopped,    // `stop` said so before the file was opened or between two blocks
    };

    // Files up to this size are hashed whole at once; a sample would read most of them.
    static constexpr qint64 kWholeReadLimit = 64 * 1024;
    static constexpr qint64 kSampleBlock = 4096;

    FileScanHasher();
    ~FileScanHasher();

    FileScanHasher(const FileScanHasher &) = delete;
    FileScanHasher &operator=(const FileScanHasher &) = delete;

    // The SHA-256 digest of the file's whole content, as 64 lower-case hex digits.
    // `stop` is asked before the file is opened and after every block read.
    Outcome hashFile(const QString &path, const std::function<bool()> &stop, QString *hexDigest);

    // The file's first and last kSampleBlock bytes (the whole file when it is shorter
    // than two blocks). Two files of equal size whose samples differ differ.
    Outcome sampleFile(const QString &path, qint64 size, QByteArray *sample);

private:
    void *m_algorithm = nullptr;
    void *m_reusableHash = nullptr;
    QByteArray m_buffer;
};

} // namespace kelvoranth
