#pragma once
// The operation journal: the records of the user's changes, oldest first, at most the 1000
// newest, kept in "operation_log.json" in the data folder. The file is read and written on a
// thread of the journal's own, so neither a large file nor a burst of records holds the GUI:
// the first records are announced by loaded(), and a burst of changes costs one write.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include "appcore/operationrecord.h"
#include "base/coalescedwriter.h"
#include "base/singleton.h"
#include "base/toldonce.h"

namespace kelvoranth {

class OperationLogService : public QObject, public Singleton<OperationLogService>
{
    Q_OBJECT

public:
    static constexpr int kMaxRecords = 1000;
    // A record's texts are lines, not documents: category, action, target, detail and source
    // are kept to this many characters, cut with a visible mark.
    static constexpr int kMaxTextChars = 4096;
    // Undo data cannot be cut without undoing to something else: a record whose undo fields
    // are longer than this keeps none and is not undoable. (An environment variable, the
    // longest undo data, holds at most 32 767 characters.)
    static constexpr int kMaxUndoChars = 65536;
    // A larger file is no journal this program wrote (1000 records at the caps above stay far
    // below): it is not read, and kept aside before the next write.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    // Changes are written this long after the first of a burst.
    static constexpr int kWriteDelayMs = 200;

    // Starts reading the file. The program uses Singleton<OperationLogService>::instance();
    // tests build their own objects to load a prepared file afresh.
    OperationLogService();
    // Completes the writes still due.
    ~OperationLogService() override;

    // Oldest first: the file's records once loaded() came, and the records made since.
    QList<OperationRecord> records() const { return m_records; }
    bool isLoaded() const { return m_loaded; }

    // `record` within the caps above.
    static OperationRecord capped(const OperationRecord &record);

    // Appends a capped copy (its time filled in when invalid), keeps the newest 1000,
    // announces the copy and writes the file soon after. GUI thread only.
    void record(const OperationRecord &record);
    // A record without undo data, stamped now.
    void record(const QString &category, const QString &action, const QString &target, bool success,
                const QString &detail, const QString &source);
    // Empties the journal, writes "[]" and announces it.
    void clear();

    // "operation_log.json" in the data folder, computed afresh on every call.
    static QString filePath();

    // Waits for the file to be read and writes what is still due: at exit (a change made just
    // before is never lost) and in tests. GUI thread only.
    void waitForIdle();

    // Why the file could not be written the last time (a link in its place, a folder that
    // cannot be made, a file that could not be read when the journal started …); empty after a
    // write that succeeded. The records then last only until
    // the program ends, and the journal page says so. Known once the write has finished.
    QString writeError() const { return m_writeError; }

    // Whether this program wrote the record's undo data: it is undoable and carries the
    // journal's digest over its time and undo fields. Always false without the machine key
    // (an unelevated program), so nothing planted in the file can be undone with our rights.
    bool isUndoAuthentic(const OperationRecord &record) const;
    // Whether `record` may be undone now: it is authentic and the journal still holds it, not
    // undone. A copy taken before its undo is refused.
    bool undoAllowed(const OperationRecord &record) const;
    // After a successful undo: the journal's record of the change is marked undone and loses
    // its seal (in the file too), so it cannot be undone again; announced by undoneMarked.
    // False, and nothing changed, when undoAllowed(record) is not.
    bool markUndone(const OperationRecord &record);

signals:
    // The file has been read: records() holds its records before the ones made since.
    void loaded();
    void recorded(const kelvoranth::OperationRecord &record);
    void cleared();
    // `record` as the journal now holds it, marked undone.
    void undoneMarked(const kelvoranth::OperationRecord &record);
    // writeError() changed.
    void writeErrorChanged(const QString &error);

private:
    struct LoadResult {
        QList<OperationRecord> records;
        bool unreadable = false;
        // Why the file could not be read (a link on the way, a folder swapped meanwhile).
        QString refusal;
    };
    // What the file holds, read on the journal's thread.
    static LoadResult readFile(const QString &path);
    // Writes `records` (on the journal's thread, or on the caller's when nothing runs there);
    // why it could not, or empty.
    QString writeFile(const QList<OperationRecord> &records);
    void finishLoad();
    QString readRefusal();
    // The write of the journal as it is now, to run on the journal's thread.
    CoalescedWriter::Write writeJob();
    // Takes the outcome of the last write on the journal's thread, if one is waiting.
    void takeWriteOutcome();
    void noteWrite(const QString &error);
    // The key for the undo digests; empty without the machine key. Read on first need.
    const QByteArray &undoKey() const;
    // The journal's record of the same change still sealed as `record` is, or -1.
    int indexOfSealed(const OperationRecord &record) const;
    QString undoSealOf(const OperationRecord &record) const;

    QList<OperationRecord> m_records;
    bool m_loaded = false;
    // Cleared before the file was read: what it held is gone.
    bool m_clearedBeforeLoad = false;
    // Why the journal could not be written, each reason said once in the log (the page shows
    // the latest while it lasts).
    ToldOnce m_told;
    // One thread, so the read and the writes run in order.
    QThreadPool m_io;
    CoalescedWriter m_writer{m_io, kWriteDelayMs, [this] { return writeJob(); }};
    QMutex m_loadMutex;
    bool m_loadReady = false;
    LoadResult m_loadResult;
    // The outcome of a write on the journal's thread, handed over under m_loadMutex.
    bool m_writeOutcomeReady = false;
    QString m_writeOutcome;
    // The file held something that is no journal; it is kept aside before the next write
    // instead of being replaced. Used on the journal's thread only (and on the caller's once
    // that thread is idle).
    bool m_unreadableFile = false;
    // Why the file could not be read when the journal started (the first refusal), until a
    // later read takes it in: meanwhile the file is left as it is (this run's records stay in
    // memory), since a write would replace records the journal never saw; each write due reads
    // it again instead. Both under m_loadMutex; m_readHandedOver while a read that succeeded
    // waits for the GUI thread.
    QString m_readRefusal;
    bool m_readHandedOver = false;
    QString m_writeError;
    mutable QByteArray m_undoKey;
    mutable bool m_undoKeyRead = false;
};

} // namespace kelvoranth
