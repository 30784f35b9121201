#include "platform/heldfile.h"

#include <QDir>
#include <QRandomGenerator>

#include <string>

namespace kelvoranth::platform {

namespace {

UniqueHandle openFile(const QString &path, DWORD access, DWORD share, DWORD disposition)
{
    const std::wstring wide = path.toStdWString();
    return UniqueHandle(
        CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_TEMPORARY, nullptr));
}

bool readsBack(HANDLE handle, const QByteArray &content)
{
    // One byte more than was written, so a longer file is noticed too.
    QByteArray read(content.size() + 1, '\0');
    qsizetype total = 0;
    while (total < read.size()) {
        DWORD got = 0;
        if (!ReadFile(handle, read.data() + total, static_cast<DWORD>(read.size() - total), &got, nullptr))
            return false;
        if (got == 0)
            break;
        total += got;
    }
    return read.left(total) == content;
}

} // namespace

UniqueHandle holdForReading(const QString &path)
{
    const std::wstring wide = path.toStdWString();
    return UniqueHandle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool FileHold::hold(const QString &path, quint32 *error)
{
    m_handle.reset();
    m_handle = holdForReading(QDir::toNativeSeparators(path));
    if (error)
        *error = m_handle ? ERROR_SUCCESS : GetLastError();
    return static_cast<bool>(m_handle);
}

HeldFile::~HeldFile()
{
    release();
}

void HeldFile::release()
{
    m_handle.reset();
    if (!m_path.isEmpty()) {
        const std::wstring wide = m_path.toStdWString();
        DeleteFileW(wide.c_str());
    }
    m_path.clear();
}

bool HeldFile::create(const QString &folder, const QString &prefix, const QString &suffix, const QByteArray &content)
{
    release();
    UniqueHandle writer;
    for (int attempt = 0; attempt < 8 && !writer; ++attempt) {
        const QString candidate = QDir::toNativeSeparators(
            folder + QLatin1Char('/') + prefix +
            QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')) + suffix);
        // Exclusive creation: a name someone planted is never written to.
        writer = openFile(candidate, GENERIC_WRITE, 0, CREATE_NEW);
        if (writer) {
            m_path = candidate;
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (!writer)
        return false;
    DWORD written = 0;
    const bool complete =
        WriteFile(writer.get(), content.constData(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == static_cast<DWORD>(content.size()) && FlushFileBuffers(writer.get());
    writer.reset();
    if (!complete) {
        release();
        return false;
    }
    // The reader's open must not meet a handle with write access, whose sharing it would
    // have to allow ("Creating and Opening Files", Win32 documentation: a later open must
    // share every access an earlier handle holds). So the writer is closed and the file
    // opened again for reading only, sharing reading alone: from then on no process can
    // write, rename or delete it. What the file holds when it is reopened is compared with
    // what was written, so a change slipped in between the two opens is caught.
    m_handle = holdForReading(m_path);
    if (!m_handle || !readsBack(m_handle.get(), content)) {
        release();
        return false;
    }
    return true;
}

} // namespace kelvoranth::platform
