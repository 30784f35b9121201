#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

#include "base/singleton.h"
#include "services/toolresult.h"

namespace kelvoranth {

// The one-shot tools of the tool box and the network tools page: keep awake, restore point,
// recycle bin, Explorer restart, always on top, download mark, hosts file and DNS. Every
// operation is synchronous and returns the text the page shows.
class SystemToolsService : public QObject, public Singleton<SystemToolsService>
{
    Q_OBJECT
    friend class Singleton<SystemToolsService>;

public:
    // How long ipconfig or netsh may run before it is ended and the run counts as failed.
    static constexpr int kDefaultCommandTimeoutMs = 30000;

    bool isWindows() const { return true; }
    bool keepAwake() const { return m_keepAwake; }

    ToolResult setKeepAwake(bool on);
    // Blocks while System Restore works: the tool box calls it on a pool thread.
    ToolResult createRestorePoint(const QString &description);
    ToolResult emptyRecycleBin();
    ToolResult restartExplorer();
    ToolResult toggleForegroundTopmost();
    ToolResult removeMarkOfTheWeb(const QString &path);

    // The largest hosts file the editor opens: a hosts file is a list of names, and a larger
    // one (a program's flood, or a block list meant for other tools) would hold the window
    // for seconds. A larger file reads as an error and is left as it is.
    static constexpr qint64 kMaxHostsBytes = 1024 * 1024;

    // The hosts file under the Windows folder the system names.
    QString hostsFilePath() const;
    // The whole file as text; empty when it cannot be read.
    QString readHosts() const;
    // The same, telling a file that cannot be read (ok false, the reason as the message) from
    // an empty one, so that an editor never offers to save over a file it could not show.
    // A file that does not exist reads as empty; one above kMaxHostsBytes is not read.
    ToolResult readHosts(QString *text) const;
    // Backs the current file up as "hosts.bak", then puts the new text in its place in one
    // step; nothing is written when the backup fails.
    ToolResult writeHosts(const QString &text);
    ToolResult flushDns();
    // Adapters that are up and running with an IPv4 address, loopback excluded.
    QStringList activeInterfaceNames() const;
    // Points every active adapter at the given IPv4 servers; an empty primary returns them
    // to DHCP.
    ToolResult setDns(const QString &primary, const QString &secondary);
    // The primary server of the last setDns that changed an adapter (empty: back to DHCP), or
    // nothing when none has in this run: the network tools page shows that preset as the one
    // in force, also after it has been built again.
    std::optional<QString> lastDnsSet() const;

    // Where the adapters come from (the system's by default; tests hand in fixed lists), and
    // the time limit of one tool run. Either may change while a page's job reads it on the pool.
    void setInterfaceLister(std::function<QStringList()> lister);
    void setCommandTimeoutMs(int timeoutMs) { m_commandTimeoutMs.store(timeoutMs); }

signals:
    void keepAwakeChanged(bool on);

private:
    SystemToolsService() = default;

    bool m_keepAwake = false;
    std::atomic<int> m_commandTimeoutMs{kDefaultCommandTimeoutMs};
    mutable QMutex m_listerLock;
    std::function<QStringList()> m_interfaceLister;
    // setDns runs on the pool; the page reads the result on the GUI thread.
    mutable QMutex m_dnsLock;
    std::optional<QString> m_lastDnsSet;
};

} // namespace kelvoranth
