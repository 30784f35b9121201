#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>

#include "services/duplicatefileitem.h"

namespace kelvoranth {

// Finds files with identical content below a folder: files are grouped by size, and
// only files sharing their size with another are read and compared by SHA-256 of the
// whole content. Several names of one file (hard links) count as that file once; symbolic
// links are no copies and are left out (finished counts them), and so are files whose data is
// not on this machine, which reading would download (finished counts those of the minimum size
// or more). One
// scanner per run, moved to a thread of its own; every run ends with exactly one of
// finished, failed or cancelled.
class DuplicateFileScanner : public QObject
{
    Q_OBJECT
public:
    DuplicateFileScanner(const QString &root, qint64 minSize, int maxItems, QObject *parent = nullptr);

    // Threads that read files at once; 0 (the default) chooses from the processor count.
    void setReaderThreads(int count) { readerThreads = count; }

public slots:
    void process();
    // Called directly from the requesting thread: no file is opened after it, and a file
    // being hashed is abandoned at its next block.
    void cancel();

signals:
    void progress(int scanned, int dupFiles);
    void finished(const QList<kelvoranth::DuplicateFileItem> &items, int totalScanned, int groupCount, int skippedLinks,
                  int onlineOnly);
    void failed(const QString &reason);
    void cancelled();

private:
    const QString root;
    const qint64 minSize;
    const int maxItems;
    std::atomic<bool> cancelRequested{false};
    int readerThreads = 0;
};

} // namespace kelvoranth
