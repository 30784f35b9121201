#pragma once
// The AI chat page's conversations across runs, in "ai_sessions.json" in the per-user
// application data folder. A load reads the whole file and a save rewrites it whole. The page
// saves through save(), on the store's own thread: a long reply makes a file of many
// megabytes, whose text and write would otherwise hold the window after every turn.
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "ai/chatsessionrecord.h"
#include "base/coalescedwriter.h"
#include "base/singleton.h"

namespace kelvoranth {

class AiChatStore : public Singleton<AiChatStore>
{
public:
    // Changes are written this long after the first of a burst.
    static constexpr int kWriteDelayMs = 200;
    // Fifty sessions of long replies stay far below this; a larger file is no store this
    // program wrote (a planted one was read whole, a gigabyte and more in memory): it is not
    // read, and it is set aside whole before the next write.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    // GUI thread: the store's saves are timed there.
    AiChatStore();
    // Completes the saves still due.
    ~AiChatStore();

    AiChatStore(const AiChatStore &) = delete;
    AiChatStore &operator=(const AiChatStore &) = delete;

    // Creates the application data folder when it is missing.
    QString filePath() const;
    // Every stored session with at least one turn, in file order; `nextId` becomes one more
    // than the largest id kept (1 when none is positive). Any problem gives no sessions. A
    // save still due is written first, so the load sees it.
    QList<ChatSessionRecord> loadAll(int &nextId);
    // What a load finds: the sessions kept and the next free id; and the size of a file too
    // large to read (0 when the file was read or there was none), which the page tells the user
    // about.
    struct Loaded {
        QList<ChatSessionRecord> sessions;
        int nextId = 1;
        qint64 tooLargeBytes = 0;
        // Why the file could not be read (a link or reparse point on the way, a folder swapped
        // meanwhile, a file another program keeps from being read); empty when it was read or
        // missing. Then no session comes back, and no save of this run replaces the file.
        QString refusal;
    };
    // As loadAll, but read and parsed on the store's own thread (a file of many megabytes
    // would hold the window). While a save is still to be written, its sessions are newer than
    // the file: they are the answer, at once and with no read. GUI thread only.
    QFuture<Loaded> loadLater();
    // loadLater would answer at once, from a save still to be written, with no read.
    bool answersAtOnce() const { return m_writer.isPending(); }
    // Replaces the file with exactly these sessions, now (after any save still due). A failure
    // leaves the previous file, and so does every save of a run whose load was refused (see
    // Loaded::refusal); a file that could not be parsed is first kept aside as
    // "<file>.corrupt-<time>", and so is one larger than kMaxFileBytes (moved there unread).
    void saveAll(const QList<ChatSessionRecord> &sessions);
    // As saveAll, but soon and on the store's own thread: a burst of saves costs one write of
    // the latest sessions. GUI thread only.
    void save(const QList<ChatSessionRecord> &sessions);
    // Writes what is still due: before a load, at exit and in tests. GUI thread only.
    void waitForIdle();

private:
    Loaded readFile(const QString &path);
    // The sessions with at least one turn, and one more than the largest id among them.
    static Loaded keptOf(const QList<ChatSessionRecord> &sessions);
    void writeFile(const QString &path, const QList<ChatSessionRecord> &sessions);

    // Why the file could not be read, the first time a load was refused; from then on no save
    // of this run writes it, since the sessions saved would replace ones never read.
    QMutex m_refusalMutex;
    QString m_readRefusal;

    // The sessions of the last save(), written by the next write.
    QList<ChatSessionRecord> m_pending;
    // One thread, so the writes run in order.
    QThreadPool m_io;
    CoalescedWriter m_writer{m_io, kWriteDelayMs, [this] {
                                 return CoalescedWriter::Write(
                                     [this, path = filePath(), sessions = m_pending] { writeFile(path, sessions); });
                             }};
    // Receives the application's last call before it quits.
    QObject m_exitHook;
};

} // namespace kelvoranth
