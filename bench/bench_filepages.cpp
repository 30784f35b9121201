// The file cleanup page's two finders at their caps, on generated trees: the longest time the
// GUI thread is held while a finished scan's rows are set and sorted (500 large files; 5 000
// duplicates in 2 500 groups), per keystroke of a search, and while 1 000 selected duplicates
// are deleted (the move runs on the pool). Sparse files in a temporary folder, with a trash of
// their own.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "ui/panels/filecleanup/duplicatefilemodel.h"
#include "ui/panels/filecleanup/duplicatefilepanel.h"
#include "ui/panels/filecleanup/largefilemodel.h"
#include "ui/panels/filecleanup/largefilepanel.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;

namespace {

// Times the GUI thread with a 1 ms timer that lives on it: work that holds the thread delays the
// next tick, and the longest delay is the figure printed. main() drives two real panels through
// their named child widgets, clicks start, spins the event loop until isScanning() is false, stops
// the meter and then types a search. The duplicate panel stays alive for the deletion, which
// reuses its scanned rows and the same meter. Ticks need a running event loop, so a stall shows up
// once control returns to it.
class StallMeter : public QObject
{
public:
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.setInterval(1);
        // Lateness is the measurement here, so a coarser timer's own slack would be counted as a
        // stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // The 1 ms interval, in nanoseconds, is taken off the gap: ticks at 5 ms and 18 ms
            // give 13 - 1 = 12 ms held.
            m_longest = std::max(m_longest, now - m_last - 1000000);
            m_last = now;
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

bool writeFile(const QString &path, qint64 size, const QByteArray &head)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    // The head is written first and resize() then extends the file with a hole, so `size` must not
    // be below the head's length or the head is cut. A failed mkpath() shows up here as a failed
    // open().
    return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() && file.resize(size);
}

void waitWhile(const std::function<bool()> &busy)
{
    // `busy` is tested before any event is handled, so the click before this call must already
    // have set it.
    while (busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

// The slowest of the keystrokes that type `text` into `edit`, each with its repaint.
double slowestKeystroke(QLineEdit *edit, const QString &text)
{
    double slowest = 0;
    edit->clear();
    for (qsizetype i = 1; i <= text.size(); ++i) {
        QElapsedTimer clock;
        clock.start();
        edit->setText(text.left(i));
        // Inside the timed span, so that repaints and events queued by the new text count towards
        // the keystroke.
        QCoreApplication::processEvents();
        slowest = std::max(slowest, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return slowest;
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last, after the panels and the application.
    QTemporaryDir work;
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    // Read when QApplication is constructed, so it must be set before; a platform chosen by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    // 600 large files (the page keeps 500).
    const QString large = work.filePath(QStringLiteral("large"));
    for (int i = 0; i < 600; ++i)
        if (!writeFile(large + QStringLiteral("/d%1/file %2.bin").arg(i % 20).arg(i), (60 + i) * 1048576LL, "L"))
            return 1;
    {
        LargeFilePanel panel;
        panel.resize(1076, 720);
        panel.show();
        panel.findChild<QLineEdit *>(QStringLiteral("large-root"))->setText(large);
        StallMeter meter;
        meter.start();
        panel.findChild<QPushButton *>(QStringLiteral("large-start"))->click();
        waitWhile([&panel] { return panel.isScanning(); });
        meter.stop();
        out << "large files: " << panel.fileModel()->rowCount() << " rows set and sorted, GUI thread held at most "
            << ms(meter.longestMs()) << "; slowest search keystroke "
            << ms(slowestKeystroke(panel.findChild<QLineEdit *>(QStringLiteral("large-search")),
                                   QStringLiteral("file 59")))
            << "\n";
    }

    // 5 000 duplicates in 2 500 pairs of 100 KiB.
    const QString dups = work.filePath(QStringLiteral("dups"));
    // Both copies share their head and all files share one size, so content alone tells groups
    // apart. Group 57 gives g7/IMG_57_0.jpg and g7/IMG_57_1.jpg.
    for (int group = 0; group < 2500; ++group)
        for (int copy = 0; copy < 2; ++copy)
            if (!writeFile(dups + QStringLiteral("/g%1/IMG_%2_%3.jpg").arg(group % 50).arg(group).arg(copy), 102400,
                           QByteArray::number(group)))
                return 1;
    DuplicateFilePanel panel;
    panel.resize(1076, 720);
    panel.show();
    panel.findChild<QLineEdit *>(QStringLiteral("dup-root"))->setText(dups);
    panel.findChild<QComboBox *>(QStringLiteral("dup-min-size"))->setCurrentIndex(1);
    StallMeter meter;
    meter.start();
    panel.findChild<QPushButton *>(QStringLiteral("dup-start"))->click();
    waitWhile([&panel] { return panel.isScanning(); });
    meter.stop();
    out << "duplicates: " << panel.fileModel()->rowCount() << " rows set and sorted, GUI thread held at most "
        << ms(meter.longestMs()) << "; slowest search keystroke "
        << ms(slowestKeystroke(panel.findChild<QLineEdit *>(QStringLiteral("dup-search")), QStringLiteral("IMG_12")))
        << "\n";
    // The selection below takes rows from the filter proxy and needs 2 000 of them; IMG_12 begins
    // the names of just 111 groups, 222 files.
    panel.findChild<QLineEdit *>(QStringLiteral("dup-search"))->clear();

    auto *table = panel.findChild<QTableView *>(QStringLiteral("dup-table"));
    QItemSelection selection;
    // Rows 0, 2, ... 1998 make 1 000 separate ranges, not one block.
    for (int row = 0; row < 2000; row += 2)
        selection.select(panel.filterProxy()->index(row, 0), panel.filterProxy()->index(row, 0));
    table->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTimer answer;
    answer.setInterval(10);
    QElapsedTimer clock;
    // Set up before the delete click, because a modal dialog can hold that click in its own event
    // loop. Until a ConsentDialog is active the cast gives null and the next tick tries again.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<ConsentDialog *>(QApplication::activeModalWidget())) {
            // Stopped before the click, so a nested event loop cannot answer twice. Meter and
            // clock start here to leave out the time spent opening the dialog.
            answer.stop();
            meter.start();
            clock.start();
            dialog->findChild<QPushButton *>(QStringLiteral("consentAllow"))->click();
        }
    });
    answer.start();
    QSignalSpy done(&panel, &DuplicateFilePanel::deleteFinished);
    panel.findChild<QPushButton *>(QStringLiteral("dup-delete"))->click();
    done.wait(600000);
    meter.stop();
    out << "deleting 1000"
        << " selected duplicates: rows follow after " << ms(static_cast<double>(clock.nsecsElapsed()) / 1e6)
        << ", GUI thread held at most " << ms(meter.longestMs()) << "; " << panel.fileModel()->rowCount()
        << " rows left\n";
    return 0;
}
