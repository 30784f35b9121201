#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <vector>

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

    // A digest as the hash gives it: a scan keeps these for every file it reads and
    // writes out as text only those of the files it reports.
    using Digest = std::array<unsigned char, 32>;
    static QString hexOf(const Digest &digest);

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

    // The SHA-256 digest of `reference` as hashFile gives it, and for each of `others`
    // (files of the reference's size) whether its content is the reference's, byte for
    // byte: equal files have equal digests, so one digest serves them all and the others
    // are only read, not hashed. Unreadable: the reference could not be read or hashed
    // (`same` is then all false); an unreadable other is simply not the same.
    // `stop` is asked before each file is opened and after every block read.
    Outcome hashAndCompare(const QString &reference, const QStringList &others, const std::function<bool()> &stop,
                           QString *hexDigest, std::vector<bool> *same);

    // The same as hashFile and hashAndCompare, with the digest as bytes; `hashed` tells
    // whether `digest` holds one.
    Outcome hashFile(const QString &path, const std::function<bool()> &stop, Digest *digest);
    Outcome hashAndCompare(const QString &reference, const QStringList &others, const std::function<bool()> &stop,
                           Digest *digest, bool *hashed, std::vector<bool> *same);

    // The file's first and last kSampleBlock bytes (the whole file when it is shorter
    // than two blocks). Two files of equal size whose samples differ differ.
    Outcome sampleFile(const QString &path, qint64 size, QByteArray *sample);

private:
    void *m_algorithm = nullptr;
    void *m_reusableHash = nullptr;
    // Made on first use, of one block each: a reading thread that only hashes small
    // files never needs the second.
    std::unique_ptr<char[]> m_buffer;
    std::unique_ptr<char[]> m_otherBuffer;
};

} // namespace kelvoranth
