#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "services/clipboarditem.h"

class QMimeData;

namespace kelvoranth {

// History of the plain texts copied to the system clipboard, newest first, at most 200,
// kept in "clipboard.json" in the application data folder and saved after every change.
// Clips their source marks as private (password managers) are never recorded. GUI thread
// only.
class ClipboardService : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxItems = 200;
    // A clip is judged on one read that saw its formats and its text. While another program
    // holds the clipboard open a read fails; it is tried this many times, this far apart.
    static constexpr int kReadTries = 5;
    static constexpr int kReadRetryMs = 100;

    // The program's history, created and loaded on first use.
    static ClipboardService &instance();

    // A history loaded from the file now (the program uses instance()).
    explicit ClipboardService(QObject *parent = nullptr);

    static QString filePath();
    // True for a clip its source asked clipboard monitors and the clipboard history to skip.
    static bool isPrivate(const QMimeData &data);

    void startMonitoring();
    QList<ClipboardItem> all() const { return m_items; }
    void removeAt(int index);
    void clear();
    void copyToClipboard(const QString &text);

signals:
    void itemsChanged();

public slots:
    void onClipboardChanged();

private:
    void readClip();
    void readAgain();
    static bool isPrivateIn(const QMimeData &data, const QStringList &formats);
    void load();
    void save();

    QList<ClipboardItem> m_items;
    bool m_monitoring = false;
    QTimer m_readRetry;
    int m_readTries = 0;
    // The file on disk could not be read: it is kept aside before anything overwrites it.
    bool m_keepUnreadableFile = false;
};

} // namespace kelvoranth
