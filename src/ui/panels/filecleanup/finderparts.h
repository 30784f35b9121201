#pragma once
// What the large-file and the duplicate finder share: the scan row (the folder to scan, its
// browse button, the minimum size, start and cancel) and the move of the chosen files to the
// recycle bin, each file as it was when the user chose it.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

#include "appcore/scanbinding.h"
#include "platform/recycleguard.h"
#include "ui/widgets/pagejob.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kelvoranth {

class StatusLine;

namespace consent {
struct Request;
}

namespace filecleanup {

struct SizeChoice {
    const char *text;
    qint64 bytes;
};

class ScanRow
{
public:
    // The row, its widgets named `<prefix>-root`, `-browse`, `-min-size`, `-start` and
    // `-cancel`; the root starts at the user's home folder, the size at `sizes[current]`.
    QWidget *build(QWidget *page, const char *prefix, std::initializer_list<SizeChoice> sizes, int current);
    // The folder to scan, or an empty text after the status line said why it cannot be.
    QString checkedRoot(StatusLine &status) const;
    qint64 minimumSize() const;
    // While a scan runs: cancel instead of start, and the inputs locked.
    void setScanning(bool scanning);
    // A scan that could not run to its end: the row is free again, the status line says why.
    void showFailure(StatusLine &status, const QString &reason);

    QLineEdit *root = nullptr;
    QPushButton *browse = nullptr;
    QComboBox *minimum = nullptr;
    QPushButton *start = nullptr;
    QPushButton *cancel = nullptr;
};

// Hands `scanner` to the page's run: its progress and its three ends go to the page, and any
// end lets the run's thread go.
template <typename Scanner, typename Page, typename Progress, typename Finished>
Scanner *bindScanner(ScanBinding &scan, Scanner *scanner, Page *page, Progress progress, Finished finished,
                     void (Page::*failed)(const QString &), void (Page::*cancelled)())
{
    scan.bind(scanner);
    QObject::connect(scanner, &Scanner::progress, page, progress);
    QObject::connect(scanner, &Scanner::finished, page, finished);
    QObject::connect(scanner, &Scanner::failed, page, failed);
    QObject::connect(scanner, &Scanner::cancelled, page, cancelled);
    scan.quitOn(&Scanner::finished, &Scanner::failed, &Scanner::cancelled);
    return scanner;
}

// One move to the recycle bin at a time, on the pool. The page hands over what the user
// chose; `finished` receives the outcome and the paths that were asked for on the page's
// thread.
class RecycleMove
{
public:
    using Finished = std::function<void(const platform::CheckedRecycle &outcome, const QStringList &paths)>;
    RecycleMove(QObject *page, Finished finished);
    RecycleMove(const RecycleMove &) = delete;
    RecycleMove &operator=(const RecycleMove &) = delete;

    // From the hand-over until the outcome has been shown.
    bool isRunning() const { return m_job.isBusy(); }
    // Asks the user (a parentless dialog: the page may go while it is open) and, when agreed,
    // moves `moved`, each still the file `pinned` holds and still below `root`; `rows` (the
    // paths as the page lists them) come back with the outcome. False when the user declined,
    // or the page is gone: then nothing of the page may be touched.
    bool askAndStart(QWidget *page, const consent::Request &request, const platform::PinnedRoot &root,
                     const QStringList &rows, const QStringList &moved, const QList<platform::PinnedFile> &pinned);

private:
    Finished m_finished;
    PageJob m_job;
};

// The outcome of a move on the status line: the move's own message, or "删除失败".
void showRecycleOutcome(StatusLine &status, const platform::CheckedRecycle &outcome);
// A failed move's message in a warning. False when the page went while the warning was open.
bool warnIfRecycleFailed(QWidget *page, const platform::CheckedRecycle &outcome);

} // namespace filecleanup
} // namespace kelvoranth
