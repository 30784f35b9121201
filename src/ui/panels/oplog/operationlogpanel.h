#pragma once
// The operation journal page: every change the program journalled, newest first, live once
// shown; clearing the journal; and the undo of a tweak, Run entry, service or environment
// change, offered only for records whose undo data this program sealed, checked strictly and
// against the system before a question that names the concrete change.
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace kelvoranth {

class OperationLogModel;
struct UndoAction;
struct OperationRecord;

class OperationLogPanel : public QWidget
{
    Q_OBJECT

public:
    explicit OperationLogPanel(QWidget *parent = nullptr);

    OperationLogModel *logModel() const { return model; }
    void undoRow(int row);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void refreshEmptyState();
    // The records or the table's font changed: the columns are fitted again on the next turn
    // of the event loop, or when the page next shows.
    void columnsChanged();
    // Sizes the columns but the details to their contents (the newest records and those in
    // view) when they are stale; nothing while the page is hidden.
    void fitColumns();
    // Widens the columns but the details where rows `first` to `last` need more room.
    void widenColumnsFor(int first, int last);
    void showWriteError(const QString &error);
    void updateUndoButton();
    void showTableContextMenu(const QPoint &position);
    // Performs a checked, confirmed undo and journals its outcome; whether it was undone.
    bool performUndo(const UndoAction &action, const OperationRecord &record);
    // Empties the journal once the user has confirmed the records the question named.
    void askToClear();
    void warn(const QString &text);

    OperationLogModel *model = nullptr;
    QTableView *table = nullptr;
    QPushButton *undoButton = nullptr;
    QPushButton *clearButton = nullptr;
    QLabel *emptyLabel = nullptr;
    QLabel *countLabel = nullptr;
    QLabel *writeErrorLabel = nullptr;
    bool connected = false;
    // Counts the journal's changes the page has taken in, so a question knows whether the
    // records it named are still the ones shown.
    int journalChanges = 0;
    QTimer columnFit;
    bool columnsStale = true;
};

} // namespace kelvoranth
