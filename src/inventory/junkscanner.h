#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>

#include "inventory/junkcategory.h"
#include "inventory/junkitem.h"

namespace kelvoranth {

// Measures the junk catalogue. As a worker it is moved to a thread of its own for one
// scan; the static functions serve callers that measure or check directly.
class JunkScanner : public QObject
{
    Q_OBJECT
public:
    explicit JunkScanner(QObject *parent = nullptr);

    // Polls `cancel` (when given) before every file and entry.
    static JunkItem scanCategory(const JunkCategory &category, const std::atomic<bool> *cancel = nullptr);
    // The names of `names` that match a running process's executable name, as spelled.
    static QStringList runningGuardProcesses(const QStringList &names);

public slots:
    void process();
    // Called directly from the requesting thread.
    void cancel();

signals:
    void progress(const QString &name, int index, int total);
    void finished(const QList<kelvoranth::JunkItem> &items, qint64 totalBytes);
    void cancelled();

private:
    std::atomic<bool> m_cancel{false};
};

} // namespace kelvoranth
