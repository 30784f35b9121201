#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "base/singleton.h"
#include "services/tweakitem.h"

namespace kelvoranth {

// The fixed table of per-user shell switches: reads their state from the registry, switches
// them (each switch journalled as undoable) and restarts Explorer. GUI thread only.
//
// The Explorer restart lives here, on an object that lasts as long as the program, and is
// the one every page uses: the shell is ended with the system's own taskkill and started
// again from the Windows folder with the user's normal rights, never as an elevated shell.
class WinTweakService : public QObject, public Singleton<WinTweakService>
{
    Q_OBJECT
    friend class Singleton<WinTweakService>;

public:
    // How long taskkill may take before it is ended (the shell is started again regardless).
    static constexpr int kTaskkillTimeoutMs = 15000;

    bool isWindows() const { return true; }
    const QList<TweakItem> &items() const { return m_items; }
    const TweakItem *find(const QString &id) const;
    bool isEnabled(const QString &id) const;
    bool setEnabled(const QString &id, bool on);

    // Ends every explorer.exe, then starts the shell again at once; true when the new
    // Explorer was started. It touches no state of the service, so pages run it on the pool
    // while taskkill takes its time.
    bool restartExplorer();
    // Starts the shell (the Windows folder's explorer.exe, de-elevated); true when started.
    bool startShell();
    // Starts the shell after `delayMs` (for a caller that ended Explorer itself) and reports
    // through shellStarted. The timer belongs to this service, so the start happens even when
    // the page that asked for it is rebuilt or gone by then.
    void startShellLater(int delayMs);

signals:
    void tweakChanged(const QString &id, bool on);
    void shellStarted(bool started);

private:
    WinTweakService();

    bool readOn(const TweakItem &item) const;
    bool write(const TweakItem &item, bool on);
    void journal(const TweakItem &item, bool on);

    QList<TweakItem> m_items;
};

} // namespace kelvoranth
