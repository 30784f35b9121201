#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>

#include "services/largefileitem.h"

namespace kelvoranth {

// Finds the largest files below a folder: the top N files of at least a minimum size,
// largest first. One scanner per run, moved to a thread of its own; every run ends with
// exactly one of finished, failed or cancelled.
class LargeFileScanner : public QObject
{
    Q_OBJECT
public:
    LargeFileScanner(const QString &root, qint64 minSize, int topN, QObject *parent = nullptr);

public slots:
    void process();
    // Called directly from the requesting thread; the walk stops before the next file.
    void cancel();

signals:
    void progress(int scanned, int hits);
    void finished(const QList<kelvoranth::LargeFileItem> &topItems, int totalScanned);
    void failed(const QString &reason);
    void cancelled();

private:
    const QString root;
    const qint64 minSize;
    const int topN;
    std::atomic<bool> cancelRequested{false};
};

} // namespace kelvoranth
