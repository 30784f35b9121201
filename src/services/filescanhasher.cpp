#include "services/filescanhasher.h"

// bcrypt.h needs the base types of windows.h first.
#include <windows.h>

#include <bcrypt.h>

#include <cstring>

#include "platform/filereader.h"

namespace kelvoranth {

namespace {
// Large enough that the per-call overhead of the read and the hash is small, small
// enough that the block is still in the processor's cache when the hash reads it.
constexpr qint64 kReadBlock = 256 * 1024;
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
    bool finish(QString *hexDigest)
    {
        unsigned char digest[kSha256Bytes];
        m_finished = true;
        if (!ok(BCryptFinishHash(m_hash, digest, kSha256Bytes, 0))) {
            if (!m_owned)
                dropReusable();
            return false;
        }
        *hexDigest =
            QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char *>(digest), kSha256Bytes).toHex());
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

FileScanHasher::Outcome FileScanHasher::hashFile(const QString &path, const std::function<bool()> &stop,
                                                 QString *hexDigest)
{
    // A file compared with nothing is only hashed; the digest is given only when complete.
    QString digest;
    std::vector<bool> none;
    const Outcome outcome = hashAndCompare(path, {}, stop, &digest, &none);
    if (outcome == Outcome::Done)
        *hexDigest = digest;
    return outcome;
}

FileScanHasher::Outcome FileScanHasher::hashAndCompare(const QString &reference, const QStringList &others,
                                                       const std::function<bool()> &stop, QString *hexDigest,
                                                       std::vector<bool> *same)
{
    same->assign(static_cast<size_t>(others.size()), false);
    hexDigest->clear();
    if (stop())
        return Outcome::Stopped;
    HashSession hash(m_algorithm, &m_reusableHash);
    if (!hash.isValid())
        return Outcome::Unreadable;
    platform::FileReader file;
    if (!file.open(reference))
        return Outcome::Unreadable;
    if (m_buffer.size() < kReadBlock)
        m_buffer.resize(kReadBlock);
    if (!others.isEmpty() && m_otherBuffer.size() < kReadBlock)
        m_otherBuffer.resize(kReadBlock);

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
        // A block comes back short only at the end of the file.
        const qint64 got = file.read(m_buffer.data(), kReadBlock);
        if (got < 0)
            return Outcome::Unreadable;
        if (got > 0 && !hash.add(m_buffer.constData(), got))
            return Outcome::Unreadable;
        if (firstSame) {
            const qint64 otherGot = first.read(m_otherBuffer.data(), kReadBlock);
            firstSame = otherGot == got && std::memcmp(m_buffer.constData(), m_otherBuffer.constData(), got) == 0;
            if (!firstSame) {
                first.close();
                if (others.size() == 1)
                    return Outcome::Done; // no digest: the reference matches nothing
            }
        }
        if (got < kReadBlock)
            break;
        if (stop())
            return Outcome::Stopped;
    }
    if (!hash.finish(hexDigest))
        return Outcome::Unreadable;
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
        for (;;) {
            const qint64 got = file.read(m_buffer.data(), kReadBlock);
            const qint64 otherGot = other.read(m_otherBuffer.data(), kReadBlock);
            if (got < 0 || otherGot != got || std::memcmp(m_buffer.constData(), m_otherBuffer.constData(), got) != 0) {
                equal = false;
                break;
            }
            if (got < kReadBlock)
                break;
            if (stop())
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
