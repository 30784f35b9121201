#include "ui/widgets/datatablestyle.h"

#include <QHeaderView>
#include <QTableView>

#include "ui/theme/theme.h"
#include "ui/widgets/rowhoverfilter.h"
#include "ui/widgets/tabkeys.h"

namespace kelvoranth::tablestyle {

QString dataTableStyleSheet()
{
    return QStringLiteral(
               "QTableView { background: palette(base); border: 1px solid %1; border-radius: 8px; outline: none; "
               "font-size: 12px; color: %2; selection-background-color: %3; selection-color: %4; "
               "alternate-background-color: %5; }"
               "QTableView:focus { border-color: %10; }"
               "QTableView::item { padding: 4px 8px; border: none; }"
               "QTableView::item:hover { background: %6; }"
               "QTableView::item:selected { background: %3; }"
               "QTableView::item:selected:hover { background: %3; }"
               "QTableView::indicator { width: 16px; height: 16px; border: 1.5px solid %1;   border-radius: 4px; "
               "background: palette(base); }"
               "QTableView::indicator:hover { border-color: %8; }"
               "QTableView::indicator:checked { background: %8; border-color: %9;   "
               "image: url(:/icons/misc/check-white.svg); }"
               "QHeaderView { background: palette(base); border: none; }"
               "QHeaderView::section { background: palette(base); color: %7; padding: 6px 8px; border: none; "
               "border-bottom: 1px solid %6; font-size: 11px; font-weight: 400; }"
               "QHeaderView::down-arrow { image: url(:/icons/misc/chevron-down.svg);   subcontrol-origin: content; "
               "subcontrol-position: center right;   width: 10px; height: 10px; }"
               "QHeaderView::up-arrow { image: url(:/icons/misc/chevron-up.svg);   subcontrol-origin: content; "
               "subcontrol-position: center right;   width: 10px; height: 10px; }"
               "QTableCornerButton::section { background: palette(base); border: none; }"
               "QToolTip { background-color: #0F172A; color: #F8FAFC;   border: none; border-radius: 6px; "
               "padding: 6px 10px; }")
        .arg(QLatin1String(theme::borderLight()), QLatin1String(theme::textPrimary()),
             QLatin1String(theme::accentLight()), QLatin1String(theme::primary()), QLatin1String(theme::bgSurface()),
             QLatin1String(theme::bgHover()), QLatin1String(theme::textSecondary()), QLatin1String(theme::accent()),
             QLatin1String(theme::accentHover()), QLatin1String(theme::focusRing()));
}

void applyDataTableLook(QTableView *table)
{
    if (!table)
        return;
    table->setStyleSheet(dataTableStyleSheet());
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    tabLeavesTable(table);
    installRowHover(table);
}

} // namespace kelvoranth::tablestyle
