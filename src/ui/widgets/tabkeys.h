#pragma once
// Tab and Shift+Tab move the keyboard focus on from every control of the program, as they do
// in a dialog on Windows. Two kinds of controls keep Tab for themselves unless told: a table
// view steps through its cells, and a multi-line text field types a tab character. Either
// traps a keyboard user who walks a page with Tab (seventy presses typed seventy tabs into
// the hosts file's editor).
class QAbstractItemView;
class QPlainTextEdit;
class QTextEdit;

namespace kelvoranth {

// Tab leaves the table for the controls around it; the arrow keys move within it.
void tabLeavesTable(QAbstractItemView *view);

// Tab leaves the text field. None of the program's fields needs a typed tab character (the
// hosts file separates its fields with blanks as well as tabs); tabs already in the text or
// pasted into it stay as they are.
void tabLeavesField(QPlainTextEdit *field);
void tabLeavesField(QTextEdit *field);

} // namespace kelvoranth
