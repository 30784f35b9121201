#pragma once
// The table view of the pages' data tables. It is a plain QTableView to the pages; what it
// adds is its accessible interface, the one a screen reader meets (Narrator through UI
// Automation, Orca through AT-SPI): the toolkit's own table, cell for cell, except that the
// Toggle action of a cell with a tick box ticks it, as Space does from the keyboard. (The
// toolkit's cells answer Toggle by selecting their row and leave the tick as it was, so a
// screen reader could not tick a row at all.) The toolkit's QTableWidget is given the same
// interface (installAccessible): the toolkit's offers no SetFocus action, so a screen reader
// could move the focus to every other kind of control but not to such a table.
//
// The keyboard focus shows on it: a ring in the focus colour around the current row (around the
// whole view while it has no rows). A table that takes the focus from the keyboard with no
// current row makes its first row current, so the arrows have a row to move from, and an arrow
// that has nowhere to go (Down on the last row, the only one) chooses the current row when it
// is not chosen yet, as Space does.
//
// And a row that goes takes the choice with it: when the current row leaves the table (the
// process ended, the filter hides it), nothing is chosen afterwards. The toolkit's own table
// in single selection would choose the row beside it instead, and a page's buttons would act
// at once on a row the user never picked.
#include <QTableView>

namespace kelvoranth {

class DataTableView : public QTableView
{
    Q_OBJECT

public:
    explicit DataTableView(QWidget *parent = nullptr);
    ~DataTableView() override;

    void setModel(QAbstractItemModel *model) override;
    // From now on these tables, and the toolkit's QTableWidget, answer a screen reader through
    // this interface (the first DataTableView installs it too).
    static void installAccessible();
    // Counts the times the model's rows or columns came, went or moved (or the model changed):
    // the accessible table's cells are filed under their places anew after each.
    quint64 layoutGeneration() const { return m_generation; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void tellOfALostChoice();

    quint64 m_generation = 0;
    bool m_chosenBeforeLayout = false;
    QList<QMetaObject::Connection> m_modelConnections;
};

} // namespace kelvoranth
