#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include "base/coalescedwriter.h"
#include "base/toldonce.h"
#include "platform/clipboardtext.h"
#include "services/clipboarditem.h"

class QMimeData;

namespace kelvoranth {

// History of the plain texts copied to the system clipboard, newest first, at most 200,
// kept in "clipboard.json" in the application data folder. The file is read and written on a
// thread of the history's own, and a burst of changes costs one write. A burst of clipboard
// changes is read once, when the clipboard has settled: its last clip is the one recorded.
// Clips their source marks as private (password managers) are never recorded. Of another
// program's clip only the beginning is read, on a thread of the history's own, where the
// system allows it (Windows). GUI thread only.
class ClipboardService : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxItems = 200;
    // A history of what was copied, not a second copy of every large paste: a longer text is
    // recorded cut to this many characters, with a visible mark.
    static constexpr int kMaxTextChars = 32768;
    // 200 entries at that size stay far below this; a larger file is not read, and is kept
    // aside before the next write.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    // The clipboard is read once no change has come for this long, and at the latest this
    // long after the first change of a burst that does not end.
    static constexpr int kSettleMs = 100;
    static constexpr int kMaxSettleMs = 1000;
    // Changes are written this long after the first of a burst.
    static constexpr int kWriteDelayMs = 200;
    // A clip is judged on one read that saw its formats and its text. While another program
    // holds the clipboard open a read fails; it is tried this many times, this far apart.
    static constexpr int kReadTries = 5;
    static constexpr int kReadRetryMs = 100;

    // The program's history, created and loaded on first use.
    static ClipboardService &instance();

    // A history whose file is read now, off the GUI thread (the program uses instance());
    // itemsChanged tells when its entries are in.
    explicit ClipboardService(QObject *parent = nullptr);
    // Completes the writes still due.
    ~ClipboardService() override;

    static QString filePath();
    // True for a clip its source asked clipboard monitors and the clipboard history to skip.
    static bool isPrivate(const QMimeData &data);

    void startMonitoring();
    QList<ClipboardItem> all() const { return m_items; }
    void removeAt(int index);
    void clear();
    void copyToClipboard(const QString &text);
    bool isLoaded() const { return m_loaded; }
    // True while a change waits for the clipboard to settle, a failed read for its next try, or
    // another program's clip is being read.
    bool isSettling() const { return m_settle.isActive() || m_readRetry.isActive() || m_textRead.isRunning(); }
    // Waits for the file to be read and writes what is still due: at exit and in tests.
    void waitForIdle();

signals:
    void itemsChanged();

public slots:
    void onClipboardChanged();

private:
    struct LoadResult {
        QList<ClipboardItem> items;
        bool unreadable = false;
        // Why the file could not be read (a link on the way, a folder swapped meanwhile).
        QString refusal;
    };
    void readSettled();
    void readClip();
    void readAgain();
    static bool isPrivateIn(const QMimeData &data, const QStringList &formats);
    // Records the text of a clip that has these formats, `length` characters long as a whole.
    void recordText(const QString &text, qsizetype length, const QStringList &formats);
    // A read of another program's clip on the reader's thread, and what it is checked against.
    struct TextRead {
        platform::ClipboardText clip;
        quint32 sequence = 0;
        QStringList formats;
        quint64 change = 0;
    };
    void takeTextRead();
    static LoadResult readFile(const QString &path);
    void finishLoad();
    void writeFile(const QList<ClipboardItem> &items);

    QList<ClipboardItem> m_items;
    bool m_monitoring = false;
    QTimer m_settle;
    QElapsedTimer m_burst;
    QTimer m_readRetry;
    int m_readTries = 0;
    bool m_loaded = false;
    bool m_clearedBeforeLoad = false;
    // Reads of another program's clip, one at a time.
    QThreadPool m_reader;
    QFutureWatcher<TextRead> m_textRead;
    // Counts the clipboard's changes: a read begun before the last one is of no use.
    quint64 m_change = 0;
    // Why the history could not be written, each reason said once (every clip would say it
    // again).
    ToldOnce m_told;
    // One thread, so the read and the writes run in order.
    QThreadPool m_io;
    CoalescedWriter m_writer{m_io, kWriteDelayMs,
                             [this] { return CoalescedWriter::Write([this, items = m_items] { writeFile(items); }); }};
    QMutex m_loadMutex;
    bool m_loadReady = false;
    LoadResult m_loadResult;
    // The file on disk could not be read: it is kept aside before anything overwrites it.
    // Used where the writes run.
    bool m_keepUnreadableFile = false;
    // Why the file could not be read when the history started: it is left as it is for the rest
    // of the run (this run's clips stay in memory). Used where the writes run.
    QString m_readRefusal;
};

} // namespace kelvoranth
