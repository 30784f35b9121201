#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QFuture>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/singleton.h"
#include "platform/shellrestart.h"
#include "services/tweakitem.h"

namespace kelvoranth {

// The fixed table of per-user shell switches: reads their state from the registry, switches
// them (each switch journalled as undoable) and restarts Explorer. GUI thread only, but for
// restartExplorer.
//
// The Explorer restart lives here, on an object that lasts as long as the program, and is
// the one every page uses: the user's unelevated token is saved from the running shell
// first, only this session's explorer.exe is ended, and a shell the system does not bring
// back by itself is started from the Windows folder with that token, never as an elevated
// shell.
class WinTweakService : public QObject, public Singleton<WinTweakService>
{
    Q_OBJECT
    friend class Singleton<WinTweakService>;

public:
    enum class ShellRestart {
        Restarted,    // a shell runs again
        Failed,       // the shell could not be ended, or none runs again
        NoShell,      // no shell ran to take the user's token from: nothing was ended
        TokenRefused, // the user's token is closed to this program: nothing was ended
    };

    // How long a restart waits for the system to start the shell again by itself (it usually
    // does within a second or two) before it starts one.
    static constexpr int kShellReturnWaitMs = 8000;

    bool isWindows() const { return true; }
    const QList<TweakItem> &items() const { return m_items; }
    const TweakItem *find(const QString &id) const;
    bool isEnabled(const QString &id) const;
    bool setEnabled(const QString &id, bool on);

    // Saves the user's unelevated token from the running shell, ends the explorer.exe of this
    // session, waits for the shell to come back and starts it with that token when it does
    // not; true when a shell runs again. Without a running shell to take the token from it
    // ends nothing and answers false. Blocks for up to a few seconds and touches no state of
    // the service: pages run it on the pool.
    //
    // One restart at a time, whichever page asks: a request made while one runs waits for it
    // and shares its outcome instead of ending the new shell again.
    bool restartExplorer();
    ShellRestart restartShell();
    // For a caller that ended the shell itself (`ended`, after saving `token` while the shell
    // still ran): waits for the shell off the GUI thread, starts it with the token when it
    // did not come back, and reports through shellStarted (true when a shell runs again). The
    // wait belongs to this service, so it finishes even when the page that asked is rebuilt
    // or gone by then.
    // Waits behind a restart under way, so the two never start a shell each. The future gives
    // the same answer as the signal.
    QFuture<bool> bringShellBack(std::shared_ptr<platform::SavedShellToken> token, const QList<quint32> &ended);
    // The wait limit of both (tests shorten it).
    void setShellReturnWaitMs(int waitMs) { m_shellReturnWaitMs = qMax(waitMs, 0); }

signals:
    void tweakChanged(const QString &id, bool on);
    void shellStarted(bool started);

private:
    WinTweakService();

    bool readOn(const TweakItem &item) const;
    bool write(const TweakItem &item, bool on);
    void journal(const TweakItem &item, bool on);
    bool awaitShell(const platform::SavedShellToken &token, const QList<quint32> &ended) const;
    ShellRestart runRestart();

    QList<TweakItem> m_items;
    std::atomic<int> m_shellReturnWaitMs{kShellReturnWaitMs};
    // Held while the shell is ended or awaited: a restart and a bring-back never overlap.
    std::mutex m_shellWork;
    // The restart requests: one runs, those made meanwhile wait for its outcome.
    std::mutex m_restartMutex;
    std::condition_variable m_restartDone;
    bool m_restartRunning = false;
    quint64 m_restartGeneration = 0;
    ShellRestart m_lastRestart = ShellRestart::Failed;
};

} // namespace kelvoranth
