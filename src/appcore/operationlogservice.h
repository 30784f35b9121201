#pragma once
// The operation journal: the records of the user's changes, oldest first, at most the 1000
// newest, kept in "operation_log.json" in the data folder and rewritten after every change.
#include <QList>
#include <QObject>
#include <QString>

#include "appcore/operationrecord.h"
#include "base/singleton.h"

namespace kelvoranth {

class OperationLogService : public QObject, public Singleton<OperationLogService>
{
    Q_OBJECT

public:
    static constexpr int kMaxRecords = 1000;

    // Loads the file once. The program uses Singleton<OperationLogService>::instance(); tests
    // build their own objects to load a prepared file afresh.
    OperationLogService();
    ~OperationLogService() override;

    // Oldest first.
    QList<OperationRecord> records() const { return m_records; }

    // Appends a copy (its time filled in when invalid), keeps the newest 1000, writes the
    // file and announces the copy. GUI thread only.
    void record(const OperationRecord &record);
    // A record without undo data, stamped now.
    void record(const QString &category, const QString &action, const QString &target, bool success,
                const QString &detail, const QString &source);
    // Empties the journal, writes "[]" and announces it.
    void clear();

    // "operation_log.json" in the data folder, computed afresh on every call.
    QString filePath() const;

    // Whether this program wrote the record's undo data: it is undoable and carries the
    // journal's digest over its time and undo fields. Always false without the machine key
    // (an unelevated program), so nothing planted in the file can be undone with our rights.
    bool isUndoAuthentic(const OperationRecord &record) const;

signals:
    void recorded(const kelvoranth::OperationRecord &record);
    void cleared();

private:
    void load();
    void persist();
    // The key for the undo digests; empty without the machine key. Read on first need.
    const QByteArray &undoKey() const;
    QString undoSealOf(const OperationRecord &record) const;

    QList<OperationRecord> m_records;
    // The file held something that is no journal; it is kept aside before the next write
    // instead of being replaced.
    bool m_unreadableFile = false;
    mutable QByteArray m_undoKey;
    mutable bool m_undoKeyRead = false;
};

} // namespace kelvoranth
