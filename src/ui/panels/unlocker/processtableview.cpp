/*
 * The table's looks and column widths are set here; the contents come from the model attached to
 * it. The constructor applies what needs no columns, and setModel() follows with the widths, since
 * the header has sections only once a model supplies columns. The column numbers and the count of
 * five must match ProcessTableModel's Column enum.
 */
#include "ui/panels/unlocker/processtableview.h"

#include <QHeaderView>

#include "ui/theme/theme.h"
#include "ui/widgets/rowhoverdelegate.h"
#include "ui/widgets/rowhoverfilter.h"
#include "ui/widgets/tabkeys.h"

namespace kelvoranth {

ProcessTableView::ProcessTableView(QWidget *parent) : DataTableView(parent)
{
    setObjectName(QStringLiteral("unlocker-table"));
    applyStyle();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The selected row is only a highlight: the page's actions go by the ticks, not by the
    // selection.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setSortingEnabled(false);
    setWordWrap(false);
    // Cut in the middle, a long file name keeps its start and its extension.
    setTextElideMode(Qt::ElideMiddle);
    tabLeavesTable(this);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(32);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tablestyle::installRowHover(this);
}

ProcessTableView::~ProcessTableView() = default;

void ProcessTableView::setModel(QAbstractItemModel *model)
{
    DataTableView::setModel(model);
    applyColumnSizing();
}

void ProcessTableView::applyStyle()
{
    // The colours are written into the sheet as text at this call, so a changed theme shows only
    // after another call. The selected:hover rule repeats %2 to keep the hover colour off a
    // selected row.
    setStyleSheet(
        QStringLiteral("QTableView {  background: palette(base);  border: none;  outline: none;  font-size: 13px;  "
                       "color: %1;  selection-background-color: %2;  selection-color: %3;  "
                       "alternate-background-color: %4;}"
                       "QTableView::item {  padding: 4px 8px;  border: none;}"
                       "QTableView::item:hover {  background: %5;}"
                       "QTableView::item:selected { background: %2; }"
                       "QTableView::item:selected:hover { background: %2; }"
                       "QHeaderView { background: palette(base); border: none; }"
                       "QHeaderView::section {  background: palette(base);  color: %6;  padding: 6px 8px;  border: "
                       "none;  border-bottom: 1px solid %5;  font-size: 11px;  font-weight: 400;}"
                       "QTableCornerButton::section { background: palette(base); border: none; }"
                       "QToolTip { background-color: #0F172A; color: #F8FAFC;   border: none; border-radius: 6px; "
                       "padding: 6px 10px; }")
            .arg(QLatin1String(theme::textPrimary()), QLatin1String(theme::accentLight()),
                 QLatin1String(theme::primary()), QLatin1String(theme::bgSurface()), QLatin1String(theme::bgHover()),
                 QLatin1String(theme::textSecondary())));
}

void ProcessTableView::applyColumnSizing()
{
    // Without this check, the calls below could name sections the header does not have.
    if (!model() || model()->columnCount() < 5)
        return;
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 40);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->resizeSection(1, 80);
    // The two stretched columns share what the fixed ones leave: a header 620 pixels wide, less
    // 40, 80 and 100, leaves 400, so 200 each.
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    header->setSectionResizeMode(4, QHeaderView::Fixed);
    header->resizeSection(4, 100);
}

} // namespace kelvoranth

#include "moc_processtableview.cpp"
