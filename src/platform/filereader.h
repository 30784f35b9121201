#pragma once

#include <QString>
#include <QtGlobal>

namespace kelvoranth::platform {

// A file opened for reading only, for scans that read many files once each: no buffer,
// no metadata lookups and no path conversions beyond the one needed to open it, so a
// small file costs only its open, its read and its close. Other programs may go on
// reading and writing the file meanwhile, as with QFile.
class FileReader
{
public:
    FileReader() = default;
    ~FileReader() { close(); }

    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    bool open(const QString &path);
    // Fills `buffer` with up to `size` bytes from the current position; fewer only at the
    // end of the file. -1 on a read error.
    qint64 read(char *buffer, qint64 size);
    // Moves to `offset` bytes from the start.
    bool seek(qint64 offset);
    void close();
    bool isOpen() const { return m_handle != -1; }

private:
    qintptr m_handle = -1; // a descriptor, or a HANDLE where that is what the system uses
};

} // namespace kelvoranth::platform
