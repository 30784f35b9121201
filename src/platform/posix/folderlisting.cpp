#include "platform/folderlisting.h"

#include <windows.h>

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/extendedlengthpath.h"
#include "platform/reparsepoint.h"

namespace kelvoranth::platform {

namespace {

void takeStat(const struct stat &st, FolderEntry &entry)
{
    entry.size = static_cast<qint64>(st.st_size);
    entry.modifiedMsecs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    entry.identity.volume = static_cast<quint64>(st.st_dev);
    entry.identity.index = static_cast<quint64>(st.st_ino);
    entry.identity.valid = true;
}

} // namespace

bool listFolder(const QString &folder, const std::function<bool(FolderEntry &)> &onEntry)
{
    // The entries are looked up relative to the open folder: a lookup by full path walks
    // every component of it again, for every file of a deep tree.
    const QByteArray folderPath = QFile::encodeName(folder);
    const int folderFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    DIR *dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return false;
    }
    FolderEntry entry;
    while (const dirent *item = ::readdir(dir)) {
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        entry = FolderEntry();
        unsigned char type = item->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN) {
            // Some file systems leave the type to a lookup.
            if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since the listing
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        entry.link = type == DT_LNK;
        if (type == DT_DIR) {
            entry.kind = FolderEntry::Kind::Folder;
        } else if (::fstatat(folderFd, name, &st, 0) == 0) {
            // Links are followed, as for any file opened by name; a link to a folder is
            // a folder that is not entered.
            if (S_ISDIR(st.st_mode)) {
                entry.kind = FolderEntry::Kind::LinkedFolder;
            } else {
                takeStat(st, entry);
                // Whether its data is on this machine is the system's to say, as the listing says
                // it on Windows; the host's own entry does not tell.
                if (S_ISREG(st.st_mode) && type != DT_LNK) {
                    const std::wstring wide =
                        extendedLengthPath(QFile::decodeName(QByteArray(folderPath) + '/' + name)).toStdWString();
                    const DWORD attributes = GetFileAttributesW(wide.c_str());
                    entry.dataElsewhere = attributes != INVALID_FILE_ATTRIBUTES && isDataElsewhere(attributes);
                }
            }
        } else if (type == DT_LNK && ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A broken link is still an entry; its own time, no size.
            entry.modifiedMsecs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        }
        entry.name = QFile::decodeName(name);
        if (!onEntry(entry))
            break;
    }
    ::closedir(dir); // closes folderFd too
    return true;
}

} // namespace kelvoranth::platform
