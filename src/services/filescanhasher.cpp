#include "services/filescanhasher.h"

// bcrypt.h needs the base types of windows.h first.
#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "platform/filereader.h"

namespace kelvoranth {

namespace {
// How much is read and hashed between two looks at the stop request.
constexpr qint64 kReadBlock = 256 * 1024;
// What one read fetches: large enough that the per-call overhead of the read and the
// hash is small, small enough that it is still in the processor's nearest cache when the
// hash or the comparison reads it, and that a buffer per reading thread stays small.
constexpr qint64 kReadChunk = 64 * 1024;
static_assert(kReadBlock % kReadChunk == 0, "a block is whole chunks");
constexpr ULONG kSha256Bytes = 32;

bool ok(NTSTATUS status)
{
    return status >= 0;
}

// The hash state for one file: the hasher's reusable object when it has one (it starts
// over after each finish), else an object of its own. Left unfinished, it is finished
// into nothing so the reusable object is clean for the next file.
class HashSession
{
public:
    HashSession(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE *reusable) : m_hash(*reusable), m_reusable(reusable)
    {
        if (!m_hash) {
            if (algorithm && ok(BCryptCreateHash(algorithm, &m_hash, nullptr, 0, nullptr, 0, 0)))
                m_owned = true;
            else
                m_hash = nullptr;
        }
    }
    ~HashSession()
    {
        if (!m_hash)
            return;
        if (m_owned) {
            BCryptDestroyHash(m_hash);
        } else if (!m_finished) {
            unsigned char discard[kSha256Bytes];
            if (!ok(BCryptFinishHash(m_hash, discard, kSha256Bytes, 0)))
                dropReusable();
        }
    }
    HashSession(const HashSession &) = delete;
    HashSession &operator=(const HashSession &) = delete;

    bool isValid() const { return m_hash != nullptr; }
    bool add(const char *data, qint64 length)
    {
        return ok(
            BCryptHashData(m_hash, reinterpret_cast<PUCHAR>(const_cast<char *>(data)), static_cast<ULONG>(length), 0));
    }
    bool finish(FileScanHasher::Digest *digest)
    {
        m_finished = true;
        if (!ok(BCryptFinishHash(m_hash, digest->data(), kSha256Bytes, 0))) {
            if (!m_owned)
                dropReusable();
            return false;
        }
        return true;
    }

private:
    // A reusable object whose finish failed may still hold this file's data; the
    // hasher goes on with objects of their own rather than risk a wrong digest.
    void dropReusable()
    {
        BCryptDestroyHash(*m_reusable);
        *m_reusable = nullptr;
    }

    BCRYPT_HASH_HANDLE m_hash = nullptr;
    BCRYPT_HASH_HANDLE *m_reusable;
    bool m_owned = false;
    bool m_finished = false;
};
} // namespace

FileScanHasher::FileScanHasher()
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!ok(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return;
    m_algorithm = algorithm;
    // One object for every file of this thread saves a create and a destroy per file,
    // which adds up over many small files.
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (ok(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG)))
        m_reusableHash = hash;
}

FileScanHasher::~FileScanHasher()
{
    if (m_reusableHash)
        BCryptDestroyHash(m_reusableHash);
    if (m_algorithm)
        BCryptCloseAlgorithmProvider(m_algorithm, 0);
}

QString FileScanHasher::hexOf(const Digest &digest)
{
    static const char kHex[] = "0123456789abcdef";
    QString text(static_cast<qsizetype>(2 * digest.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (const unsigned char byte : digest) {
        *out++ = QLatin1Char(kHex[byte >> 4]);
        *out++ = QLatin1Char(kHex[byte & 0x0f]);
    }
    return text;
}

FileScanHasher::Outcome FileScanHasher::hashFile(const QString &path, const std::function<bool()> &stop,
                                                 QString *hexDigest)
{
    Digest digest;
    const Outcome outcome = hashFile(path, stop, &digest);
    if (outcome == Outcome::Done)
        *hexDigest = hexOf(digest);
    return outcome;
}

FileScanHasher::Outcome FileScanHasher::hashFile(const QString &path, const std::function<bool()> &stop, Digest *digest)
{
    // A file compared with nothing is only hashed; the digest is given only when complete.
    bool hashed = false;
    std::vector<bool> none;
    return hashAndCompare(path, {}, stop, digest, &hashed, &none);
}

FileScanHasher::Outcome FileScanHasher::hashAndCompare(const QString &reference, const QStringList &others,
                                                       const std::function<bool()> &stop, QString *hexDigest,
                                                       std::vector<bool> *same)
{
    hexDigest->clear();
    Digest digest;
    bool hashed = false;
    const Outcome outcome = hashAndCompare(reference, others, stop, &digest, &hashed, same);
    if (hashed)
        *hexDigest = hexOf(digest);
    return outcome;
}

FileScanHasher::Outcome FileScanHasher::hashAndCompare(const QString &reference, const QStringList &others,
                                                       const std::function<bool()> &stop, Digest *digest, bool *hashed,
                                                       std::vector<bool> *same)
{
    same->assign(static_cast<size_t>(others.size()), false);
    *hashed = false;
    if (stop())
        return Outcome::Stopped;
    HashSession hash(m_algorithm, &m_reusableHash);
    if (!hash.isValid())
        return Outcome::Unreadable;
    platform::FileReader file;
    if (!file.open(reference))
        return Outcome::Unreadable;
    if (!m_buffer)
        m_buffer.reset(new char[kReadChunk]);
    if (!others.isEmpty() && !m_otherBuffer)
        m_otherBuffer.reset(new char[kReadChunk]);
    char *const buffer = m_buffer.get();
    char *const otherBuffer = m_otherBuffer.get();

    // The first other file is read alongside the reference while it is hashed: for a
    // pair, the most common case, each file is read once. When it turns out different
    // and nothing else is left to compare, the reference's digest is of no use.
    platform::FileReader first;
    bool firstSame = false;
    if (!others.isEmpty()) {
        if (stop())
            return Outcome::Stopped;
        firstSame = first.open(others.first());
        if (!firstSame && others.size() == 1)
            return Outcome::Done;
    }
    for (;;) {
        // A chunk comes back short only at the end of the file.
        qint64 blockGot = 0;
        while (blockGot < kReadBlock) {
            const qint64 got = file.read(buffer, kReadChunk);
            if (got < 0)
                return Outcome::Unreadable;
            if (got > 0 && !hash.add(buffer, got))
                return Outcome::Unreadable;
            if (firstSame) {
                const qint64 otherGot = first.read(otherBuffer, kReadChunk);
                firstSame = otherGot == got && std::memcmp(buffer, otherBuffer, static_cast<size_t>(got)) == 0;
                if (!firstSame) {
                    first.close();
                    if (others.size() == 1)
                        return Outcome::Done; // no digest: the reference matches nothing
                }
            }
            blockGot += got;
            if (got < kReadChunk)
                break;
        }
        if (blockGot < kReadBlock)
            break;
        if (stop())
            return Outcome::Stopped;
    }
    if (!hash.finish(digest))
        return Outcome::Unreadable;
    *hashed = true;
    if (!others.isEmpty())
        (*same)[0] = firstSame;

    // The rest are compared with the reference, read again.
    for (int i = 1; i < others.size(); ++i) {
        if (stop())
            return Outcome::Stopped;
        platform::FileReader other;
        if (!file.seek(0) || !other.open(others.at(i)))
            continue;
        bool equal = true;
        bool ended = false;
        while (!ended) {
            for (qint64 blockGot = 0; blockGot < kReadBlock;) {
                const qint64 got = file.read(buffer, kReadChunk);
                const qint64 otherGot = other.read(otherBuffer, kReadChunk);
                if (got < 0 || otherGot != got || std::memcmp(buffer, otherBuffer, static_cast<size_t>(got)) != 0) {
                    equal = false;
                    ended = true;
                    break;
                }
                blockGot += got;
                if (got < kReadChunk) {
                    ended = true;
                    break;
                }
            }
            if (!ended && stop())
                return Outcome::Stopped;
        }
        (*same)[static_cast<size_t>(i)] = equal;
    }
    return Outcome::Done;
}

FileScanHasher::Outcome FileScanHasher::sampleFile(const QString &path, qint64 size, QByteArray *sample)
{
    platform::FileReader file;
    if (!file.open(path))
        return Outcome::Unreadable;
    sample->resize(static_cast<int>(2 * kSampleBlock));
    char *out = sample->data();
    qint64 got = file.read(out, kSampleBlock);
    if (got < 0)
        return Outcome::Unreadable;
    qint64 total = got;
    const qint64 tailStart = qMax(kSampleBlock, size - kSampleBlock);
    if (size > kSampleBlock && got == kSampleBlock) {
        if (!file.seek(tailStart))
            return Outcome::Unreadable;
        got = file.read(out + total, kSampleBlock);
        if (got < 0)
            return Outcome::Unreadable;
        total += got;
    }
    sample->resize(static_cast<int>(total));
    return Outcome::Done;
}

} // namespace kelvoranth
