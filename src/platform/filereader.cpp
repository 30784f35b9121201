#include "platform/filereader.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "platform/extendedlengthpath.h"
#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

HANDLE handleOf(qintptr value)
{
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

bool FileReader::open(const QString &path)
{
    close();
    // The sharing QFile uses: others may read and write; a file someone holds without
    // sharing reads is refused, as with QFile.
    const std::wstring native =
        extendedLengthPath(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath())))
            .toStdWString();
    HANDLE file = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_handle = reinterpret_cast<qintptr>(file);
    return true;
}

qint64 FileReader::read(char *buffer, qint64 size)
{
    if (m_handle == -1)
        return -1;
    qint64 total = 0;
    while (total < size) {
        const DWORD chunk = static_cast<DWORD>(qMin<qint64>(size - total, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(handleOf(m_handle), buffer + total, chunk, &got, nullptr))
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

bool FileReader::seek(qint64 offset)
{
    if (m_handle == -1)
        return false;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(handleOf(m_handle), distance, nullptr, FILE_BEGIN);
}

void FileReader::close()
{
    if (m_handle == -1)
        return;
    // The header keeps a plain integer (a descriptor on other hosts); the handle layer closes it.
    const UniqueHandle file(handleOf(m_handle));
    m_handle = -1;
}

} // namespace kelvoranth::platform
