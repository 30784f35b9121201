#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kelvoranth::platform::win {

// One process that holds at least one registered file.
struct RmProcessInfo {
    quint32 pid = 0;
    QString appName;
    QString serviceShortName;
    QString imagePath;
    bool needsAdmin = false;
    // Creation time of the process (FILETIME value) as Restart Manager identified it, so a
    // later action can tell the process from another one that reuses its PID.
    quint64 startTime = 0;
    // RM_APP_STATUS bits as the session last reported them (running, stopped, error on stop).
    quint32 appStatus = 0;
};

// One Restart Manager session: started by the constructor, ended by the destructor.
class RestartManager
{
public:
    RestartManager();
    ~RestartManager();
    RestartManager(const RestartManager &) = delete;
    RestartManager &operator=(const RestartManager &) = delete;

    // Registers the files named by `paths` (folders expanded, at most 512 files) and lists
    // the processes holding them, other than this program; no value on failure (see lastError()).
    // A file that no name the Restart Manager takes reaches is not asked about: see unaskedFiles().
    std::optional<QList<RmProcessInfo>> query(const QStringList &paths);
    // The files of the latest query whose holders could not be asked (native paths): neither
    // their plain name nor a short (8.3) one reaches them, as for a name that ends in a period or
    // a space, or a device name ("nul"). Their holders are not in its list, held or not.
    QStringList unaskedFiles() const { return m_unaskedFiles; }
    // Registers processes themselves (PID and creation time), so a shutdown of this session
    // reaches exactly them and nothing else.
    bool registerProcesses(const QList<RmProcessInfo> &processes);
    // The affected processes of what is registered, with their status, this program never among
    // them; no value on failure.
    std::optional<QList<RmProcessInfo>> list();
    // `force` ends applications that do not close when asked; without it they are left
    // running and the call fails with ERROR_FAIL_SHUTDOWN.
    bool shutdownProcesses(bool force = true);
    bool restartProcesses();

    bool isOpen() const { return m_open; }
    quint32 lastError() const { return m_lastError; }

    static constexpr int kMaxFiles = 512;

private:
    quint32 m_handle = 0;
    bool m_open = false;
    quint32 m_lastError = 0;
    QStringList m_unaskedFiles;
};

} // namespace kelvoranth::platform::win
