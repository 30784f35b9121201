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
    // the processes holding them; no value on failure (see lastError()).
    std::optional<QList<RmProcessInfo>> query(const QStringList &paths);
    bool shutdownProcesses();
    bool restartProcesses();

    bool isOpen() const { return m_open; }
    quint32 lastError() const { return m_lastError; }

    static constexpr int kMaxFiles = 512;

private:
    quint32 m_handle = 0;
    bool m_open = false;
    quint32 m_lastError = 0;
};

} // namespace kelvoranth::platform::win
