#include "ui/widgets/datatableview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>

#include <memory>
#include <utility>

#include "ui/theme/focusringstyle.h"
#include "ui/theme/theme.h"
#include "ui/widgets/selectedrow.h"

namespace kelvoranth {

namespace {

// The children of the accessible table come in the toolkit's order, which the view's own
// focus and selection events count in: a first row of the corner and the column headers,
// then each row as its row header and its cells. A hidden header keeps its place (the view
// counts it), its cells report themselves invisible.
int logicalIndex(int columns, int row, int column)
{
    return (row + 1) * (columns + 1) + column + 1;
}

// What every child of the table shares: the view it lives in and the way back to the table.
class TablePart : public QAccessibleInterface
{
public:
    explicit TablePart(QTableView *view) : m_view(view) {}

    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        QAccessibleInterface *table = parent();
        return table ? table->window() : nullptr;
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void setText(QAccessible::Text, const QString &) override {}

    // Whether this part still stands at (row, column) of the table's grid, -1 for a header.
    virtual bool standsAt(int row, int column) const = 0;
    // Its place among the table's children with `columns` columns; -1 once it has none.
    virtual int place(int columns) const = 0;

protected:
    QPointer<QTableView> m_view;
};

// A header section, or the corner where the two headers meet (section -1).
class HeaderPart : public TablePart
{
public:
    HeaderPart(QTableView *view, Qt::Orientation orientation, int section)
        : TablePart(view), m_orientation(orientation), m_section(section)
    {}

    bool isValid() const override
    {
        const QAbstractItemModel *model = m_view ? m_view->model() : nullptr;
        if (!model)
            return false;
        if (m_section < 0)
            return true;
        const int count = m_orientation == Qt::Horizontal ? model->columnCount(m_view->rootIndex())
                                                          : model->rowCount(m_view->rootIndex());
        return m_section < count;
    }
    QAccessible::Role role() const override
    {
        if (m_section < 0)
            return QAccessible::Pane;
        return m_orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || m_section < 0)
            return QString();
        const QAbstractItemModel *model = m_view->model();
        switch (t) {
        case QAccessible::Name: {
            const QString spoken = model->headerData(m_section, m_orientation, Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? model->headerData(m_section, m_orientation, Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description:
            return model->headerData(m_section, m_orientation, Qt::AccessibleDescriptionRole).toString();
        default:
            return QString();
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_view)
            return state;
        if (m_section < 0) {
            state.invisible = !m_view->horizontalHeader()->isVisible() || !m_view->verticalHeader()->isVisible();
            return state;
        }
        const QHeaderView *header = headerView();
        state.invisible = !header->isVisible() || header->isSectionHidden(m_section);
        state.disabled = !header->isEnabled();
        return state;
    }
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        if (m_section < 0) {
            const QHeaderView *top = m_view->horizontalHeader();
            const QHeaderView *side = m_view->verticalHeader();
            if (!top->isVisible() || !side->isVisible())
                return QRect();
            return QRect(side->mapToGlobal(QPoint(0, -top->height())), QSize(side->width(), top->height()));
        }
        const QHeaderView *header = headerView();
        if (!header->isVisible())
            return QRect();
        const QPoint origin = header->mapToGlobal(QPoint(0, 0));
        const int position = header->sectionViewportPosition(m_section);
        const int size = header->sectionSize(m_section);
        return m_orientation == Qt::Horizontal ? QRect(origin.x() + position, origin.y(), size, header->height())
                                               : QRect(origin.x(), origin.y() + position, header->width(), size);
    }
    bool standsAt(int row, int column) const override
    {
        if (m_section < 0)
            return row == -1 && column == -1;
        return m_orientation == Qt::Horizontal ? row == -1 && column == m_section : column == -1 && row == m_section;
    }
    int place(int columns) const override
    {
        if (!isValid())
            return -1;
        if (m_section < 0)
            return 0;
        return m_orientation == Qt::Horizontal ? logicalIndex(columns, -1, m_section)
                                               : logicalIndex(columns, m_section, -1);
    }

private:
    const QHeaderView *headerView() const
    {
        return m_orientation == Qt::Horizontal ? m_view->horizontalHeader() : m_view->verticalHeader();
    }

    Qt::Orientation m_orientation;
    int m_section;
};

// A cell. It follows its item (a persistent index), so a screen reader that holds it while
// rows come and go still acts on what it named.
class CellPart : public TablePart, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    CellPart(QTableView *view, const QModelIndex &index) : TablePart(view), m_index(index) {}

    bool isValid() const override { return m_view && m_view->model() && m_index.isValid(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        switch (t) {
        case QAccessible::Name: {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t == QAccessible::Value && isValid() && (m_index.flags() & Qt::ItemIsEditable))
            m_view->model()->setData(m_index, text);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect shown(m_view->mapToGlobal(QPoint(0, 0)), m_view->size());
        state.invisible = !shown.intersects(rect());
        const QItemSelectionModel *selection = m_view->selectionModel();
        state.selected = selection && selection->isSelected(m_index);
        state.focused = selection && selection->currentIndex() == m_index;
        const Qt::ItemFlags flags = m_index.flags();
        const QVariant tick = m_index.data(Qt::CheckStateRole);
        state.checkable = isTickBox();
        state.checked = tick.isValid() && tick.toInt() == Qt::Checked;
        state.checkStateMixed = tick.isValid() && tick.toInt() == Qt::PartiallyChecked;
        state.disabled = !(flags & Qt::ItemIsEnabled);
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
            state.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        return state;
    }
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        const QRect local = m_view->visualRect(m_index);
        if (local.isNull())
            return QRect();
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    bool standsAt(int row, int column) const override
    {
        return m_index.isValid() && m_view && m_index.parent() == m_view->rootIndex() && m_index.row() == row &&
               m_index.column() == column;
    }
    int place(int columns) const override
    {
        if (!isValid() || m_index.parent() != m_view->rootIndex())
            return -1;
        return logicalIndex(columns, m_index.row(), m_index.column());
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        return isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return headerCells(-1, columnIndex()); }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return headerCells(rowIndex(), -1); }
    int columnIndex() const override { return m_index.isValid() ? m_index.column() : -1; }
    int rowIndex() const override { return m_index.isValid() ? m_index.row() : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // QAccessibleActionInterface: Toggle, as on every cell of the toolkit's tables; on a tick
    // box it ticks, elsewhere it selects or unselects the row.
    QStringList actionNames() const override { return {toggleAction()}; }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == toggleAction() && isTickBox())
            return {QStringLiteral("Space")};
        return {};
    }
    void doAction(const QString &name) override
    {
        if (name != toggleAction() || !isValid())
            return;
        if (isTickBox()) {
            tick();
            return;
        }
        QAccessibleTableInterface *grid = parent() ? parent()->tableInterface() : nullptr;
        if (!grid)
            return;
        if (isSelected())
            grid->unselectRow(m_index.row());
        else
            grid->selectRow(m_index.row());
    }

private:
    bool isTickBox() const
    {
        return isValid() && (m_index.flags() & Qt::ItemIsUserCheckable) && m_index.data(Qt::CheckStateRole).isValid();
    }
    // The next state, as Space gives it: ticked and not, or through the mixed state for a box
    // that has one. Nothing for a disabled cell or view.
    void tick()
    {
        const Qt::ItemFlags flags = m_index.flags();
        if (!(flags & Qt::ItemIsEnabled) || !m_view->isEnabled())
            return;
        const auto now = static_cast<Qt::CheckState>(m_index.data(Qt::CheckStateRole).toInt());
        Qt::CheckState next = now == Qt::Checked ? Qt::Unchecked : Qt::Checked;
        if (flags & Qt::ItemIsUserTristate)
            next = static_cast<Qt::CheckState>((now + 1) % 3);
        // Last: the model may rebuild itself, and this cell with it.
        m_view->model()->setData(m_index, next, Qt::CheckStateRole);
    }
    QList<QAccessibleInterface *> headerCells(int row, int column) const
    {
        QAccessibleInterface *grid = parent();
        if (!grid || !isValid())
            return {};
        const int columns = m_view->model()->columnCount(m_view->rootIndex());
        QAccessibleInterface *header = grid->child(logicalIndex(columns, row, column));
        return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
    }

    QPersistentModelIndex m_index;
};

class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TableAccessible(QTableView *view) : QAccessibleWidget(view, QAccessible::Table)
    {
        // A toolkit table (QTableWidget, whose model stays its own): its rows' comings and goings
        // are counted here, as a DataTableView counts them itself.
        QAbstractItemModel *rows = view->model();
        if (qobject_cast<DataTableView *>(view) || !rows)
            return;
        const auto moved = [moves = m_moves] { ++*moves; };
        QObject::connect(rows, &QAbstractItemModel::rowsInserted, view, moved);
        QObject::connect(rows, &QAbstractItemModel::rowsRemoved, view, moved);
        QObject::connect(rows, &QAbstractItemModel::rowsMoved, view, moved);
        QObject::connect(rows, &QAbstractItemModel::columnsInserted, view, moved);
        QObject::connect(rows, &QAbstractItemModel::columnsRemoved, view, moved);
        QObject::connect(rows, &QAbstractItemModel::columnsMoved, view, moved);
        QObject::connect(rows, &QAbstractItemModel::modelReset, view, moved);
        QObject::connect(rows, &QAbstractItemModel::layoutChanged, view, moved);
    }
    ~TableAccessible() override { dropParts(); }

    QTableView *view() const { return static_cast<QTableView *>(widget()); }
    QAbstractItemModel *model() const { return view()->model(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override
    {
        if (!model())
            return 0;
        return (rowCount() + 1) * (columnCount() + 1);
    }
    QAccessibleInterface *child(int index) const override
    {
        if (!model() || index < 0 || index >= childCount())
            return nullptr;
        const int stride = columnCount() + 1;
        const int row = index / stride - 1;
        const int column = index % stride - 1;
        // Rows moved (a sort, rows added or taken away): the parts move to their new places.
        const auto *ours = qobject_cast<const DataTableView *>(view());
        const quint64 generation = ours ? ours->layoutGeneration() : *m_moves;
        if (generation != m_generation) {
            remap();
            m_generation = generation;
        }
        if (TablePart *part = partAt(index, row, column))
            return part;
        TablePart *part = nullptr;
        if (row < 0 && column < 0)
            part = new HeaderPart(view(), Qt::Horizontal, -1);
        else if (row < 0)
            part = new HeaderPart(view(), Qt::Horizontal, column);
        else if (column < 0)
            part = new HeaderPart(view(), Qt::Vertical, row);
        else
            part = new CellPart(view(), model()->index(row, column, view()->rootIndex()));
        m_parts.insert(index, QAccessible::registerAccessibleInterface(part));
        return part;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *part = dynamic_cast<const TablePart *>(child);
        if (!part || !model() || part->parent() != this)
            return -1;
        return part->place(columnCount());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!model())
            return nullptr;
        const QPoint global(x, y);
        const QHeaderView *top = view()->horizontalHeader();
        if (top->isVisible() && top->rect().contains(top->mapFromGlobal(global))) {
            const int section = top->logicalIndexAt(top->mapFromGlobal(global));
            return section >= 0 ? child(logicalIndex(columnCount(), -1, section)) : nullptr;
        }
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(global));
        return index.isValid() ? child(logicalIndex(columnCount(), index.row(), index.column())) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        if (!view()->hasFocus() || !current.isValid())
            return nullptr;
        return child(logicalIndex(columnCount(), current.row(), current.column()));
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (!model() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        return child(logicalIndex(columnCount(), row, column));
    }
    int selectedCellCount() const override
    {
        return view()->selectionModel() ? int(view()->selectionModel()->selectedIndexes().size()) : 0;
    }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        if (!view()->selectionModel())
            return cells;
        for (const QModelIndex &index : view()->selectionModel()->selectedIndexes())
            if (QAccessibleInterface *cell = cellAt(index.row(), index.column()))
                cells << cell;
        return cells;
    }
    QString columnDescription(int column) const override
    {
        return model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override
    {
        return model() ? model()->headerData(row, Qt::Vertical).toString() : QString();
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return model() ? model()->columnCount(view()->rootIndex()) : 0; }
    int rowCount() const override { return model() ? model()->rowCount(view()->rootIndex()) : 0; }
    QList<int> selectedColumns() const override
    {
        QList<int> columns;
        if (view()->selectionModel())
            for (const QModelIndex &index : view()->selectionModel()->selectedColumns())
                columns << index.column();
        return columns;
    }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (view()->selectionModel())
            for (const QModelIndex &index : view()->selectionModel()->selectedRows())
                rows << index.row();
        return rows;
    }
    bool isColumnSelected(int column) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isColumnSelected(column, view()->rootIndex());
    }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override
    {
        QItemSelectionModel *selection = view()->selectionModel();
        if (!model() || !selection || row < 0 || row >= rowCount())
            return false;
        const QAbstractItemView::SelectionMode mode = view()->selectionMode();
        if (mode == QAbstractItemView::NoSelection || view()->selectionBehavior() == QAbstractItemView::SelectColumns)
            return false;
        // One row at a time: choosing one takes the others' selection away, as a click does.
        const bool single = mode == QAbstractItemView::SingleSelection;
        if (single && view()->selectionBehavior() != QAbstractItemView::SelectRows && columnCount() > 1)
            return false;
        const QModelIndex first = model()->index(row, 0, view()->rootIndex());
        selection->select(first, (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                                     QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int column) override
    {
        QItemSelectionModel *selection = view()->selectionModel();
        if (!model() || !selection || column < 0 || column >= columnCount() ||
            view()->selectionMode() == QAbstractItemView::NoSelection ||
            view()->selectionBehavior() != QAbstractItemView::SelectColumns)
            return false;
        const bool single = view()->selectionMode() == QAbstractItemView::SingleSelection;
        selection->select(model()->index(0, column, view()->rootIndex()),
                          (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                              QItemSelectionModel::Columns);
        return true;
    }
    bool unselectRow(int row) override
    {
        QItemSelectionModel *selection = view()->selectionModel();
        if (!model() || !selection || row < 0 || row >= rowCount())
            return false;
        // A single selection the user made cannot be emptied by a click either.
        if (view()->selectionMode() == QAbstractItemView::SingleSelection && selectedRowCount() <= 1)
            return false;
        selection->select(model()->index(row, 0, view()->rootIndex()),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int column) override
    {
        QItemSelectionModel *selection = view()->selectionModel();
        if (!model() || !selection || column < 0 || column >= columnCount())
            return false;
        if (view()->selectionMode() == QAbstractItemView::SingleSelection && selectedColumnCount() <= 1)
            return false;
        selection->select(model()->index(0, column, view()->rootIndex()),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Columns);
        return true;
    }
    void modelChange(QAccessibleTableModelChangeEvent *event) override
    {
        if (event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset) {
            dropParts();
            return;
        }
        if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged)
            return;
        // Rows or columns came or went: each part moves to its new place, or goes with it.
        remap();
    }

private:
    // The part handed out for `index` while it still stands at (row, column).
    TablePart *partAt(int index, int row, int column) const
    {
        const auto found = m_parts.constFind(index);
        if (found == m_parts.constEnd())
            return nullptr;
        auto *part = static_cast<TablePart *>(QAccessible::accessibleInterface(found.value()));
        if (part && part->standsAt(row, column))
            return part;
        // Not where it was filed (the model changed without telling the view yet): it goes, a
        // screen reader asks for this place anew.
        if (part)
            QAccessible::deleteAccessibleInterface(found.value());
        m_parts.remove(index);
        return nullptr;
    }
    // Files every part under its place now; a part without one (its row went) is deleted.
    void remap() const
    {
        const int columns = columnCount();
        QHash<int, QAccessible::Id> moved;
        for (auto it = m_parts.constBegin(); it != m_parts.constEnd(); ++it) {
            auto *part = static_cast<TablePart *>(QAccessible::accessibleInterface(it.value()));
            const int place = part ? part->place(columns) : -1;
            if (place < 0 || moved.contains(place)) {
                if (part)
                    QAccessible::deleteAccessibleInterface(it.value());
                continue;
            }
            moved.insert(place, it.value());
        }
        m_parts = moved;
    }
    void dropParts()
    {
        for (const QAccessible::Id id : std::as_const(m_parts))
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        m_parts.clear();
    }

    // The parts handed out, by their place among the children, as the view's rows stood at
    // `m_generation`.
    mutable QHash<int, QAccessible::Id> m_parts;
    mutable quint64 m_generation = 0;
    // The count of a toolkit table's row changes (shared with the connections that count them,
    // which may outlive this interface).
    std::shared_ptr<quint64> m_moves = std::make_shared<quint64>(0);
};

QAccessibleInterface *tableAccessible(const QString &className, QObject *object)
{
    // The toolkit's own table widget gets the same interface: its accessible table offers no
    // SetFocus action, so a screen reader could not move the focus to it.
    if ((className == QLatin1String("kelvoranth::DataTableView") || className == QLatin1String("QTableWidget")) &&
        object && object->isWidgetType())
        return new TableAccessible(static_cast<QTableView *>(object));
    return nullptr;
}

} // namespace

DataTableView::DataTableView(QWidget *parent) : QTableView(parent)
{
    installAccessible();
}

void DataTableView::installAccessible()
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tableAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

DataTableView::~DataTableView() = default;

void DataTableView::setModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    QTableView::setModel(model);
    ++m_generation;
    if (!model)
        return;
    const auto moved = [this] { ++m_generation; };
    m_modelConnections = {
        connect(model, &QAbstractItemModel::rowsInserted, this, moved),
        connect(model, &QAbstractItemModel::rowsRemoved, this, moved),
        connect(model, &QAbstractItemModel::rowsMoved, this, moved),
        connect(model, &QAbstractItemModel::columnsInserted, this, moved),
        connect(model, &QAbstractItemModel::columnsRemoved, this, moved),
        connect(model, &QAbstractItemModel::columnsMoved, this, moved),
        connect(model, &QAbstractItemModel::modelReset, this, moved),
        connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                [this] { m_chosenBeforeLayout = selectionModel() && selectionModel()->hasSelection(); }),
        connect(model, &QAbstractItemModel::layoutChanged, this,
                [this] {
                    ++m_generation;
                    tellOfALostChoice();
                }),
    };
}

void DataTableView::tellOfALostChoice()
{
    // A filter applied anew (a proxy's invalidate()) hides rows by a change of layout, and the
    // selection model drops the hidden row's selection without telling anyone: the pages, whose
    // buttons follow the selection, would go on acting on a row no longer shown. The selection
    // model runs its own part of the change first (it was connected with the model), so what it
    // holds now is what is left; an empty change is told, and each page reads the choice anew.
    QItemSelectionModel *selection = selectionModel();
    if (!selection || !std::exchange(m_chosenBeforeLayout, false) || selection->hasSelection())
        return;
    selection->clearCurrentIndex();
    emit selection->selectionChanged(QItemSelection(), QItemSelection());
}

void DataTableView::focusInEvent(QFocusEvent *event)
{
    // A click makes the row under the pointer current by itself; from the keyboard (Tab, a
    // shortcut, a page that gives the table the focus) the first row shown becomes current,
    // not chosen, so the ring shows where the arrows go on from. The toolkit does so only for
    // the very first focus of a view.
    QItemSelectionModel *selection = selectionModel();
    if (event->reason() != Qt::MouseFocusReason && selection && !currentIndex().isValid() && model()) {
        // Without a current cell, the toolkit's next cell is the first one shown.
        const QModelIndex first = moveCursor(MoveNext, Qt::NoModifier);
        if (first.isValid())
            selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
    QTableView::focusInEvent(event);
    viewport()->update();
}

void DataTableView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void DataTableView::keyPressEvent(QKeyEvent *event)
{
    const QPersistentModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    if (event->modifiers() & ~Qt::KeypadModifier)
        return;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    default:
        return;
    }
    // The key had nowhere to go (the only row, the last row and Down): the row the ring is on
    // is the one meant.
    QItemSelectionModel *selection = selectionModel();
    if (selection && before.isValid() && currentIndex() == before &&
        !selection->isRowSelected(before.row(), before.parent()))
        selection->select(before, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DataTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The toolkit repaints the two cells; the ring goes round the whole row.
    if (hasFocus())
        viewport()->update();
}

void DataTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (!hasFocus())
        return;
    QRect ring = viewport()->rect();
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const QRect cell = visualRect(current);
        if (!cell.isValid())
            return;
        // The whole row, as far as its columns reach.
        const int left = qMax(0, -horizontalOffset());
        const int right = qMin(ring.right(), horizontalHeader()->length() - horizontalOffset() - 1);
        ring = QRect(QPoint(left, cell.top()), QPoint(right, cell.bottom()));
    }
    QPainter painter(viewport());
    FocusRingStyle::drawRing(&painter, QRectF(ring), 4);
}

void DataTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // With no current index the toolkit's table has nothing to move on; the selection model
    // drops the going row's selection by itself.
    forgetChoiceIn(this, parent, start, end);
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

} // namespace kelvoranth

#include "moc_datatableview.cpp"
