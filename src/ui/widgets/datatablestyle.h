#pragma once
// The one look of every data table of the pages: style sheet, header alignment and
// whole-row hover.
#include <QString>

class QTableView;

namespace kelvoranth::tablestyle {

// The table style sheet filled with the colours of the mode in force.
QString dataTableStyleSheet();
// Applies the sheet, left-aligned unhighlighted header sections, the row-hover pair, and Tab
// leaving the table.
void applyDataTableLook(QTableView *table);

} // namespace kelvoranth::tablestyle
