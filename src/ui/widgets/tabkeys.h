#pragma once
// Tab and Shift+Tab move the keyboard focus on from every control of the program, as they do
// in a dialog on Windows. Two kinds of controls keep Tab for themselves unless told: a table
// view steps through its cells, and a multi-line text field types a tab character. Either
// traps a keyboard user who walks a page with Tab (seventy presses typed seventy tabs into
// the hosts file's editor).
class QAbstractItemView;
class QButtonGroup;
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

// Tab enters a group of which one button is on (radio buttons, a row of mode buttons) on the
// one that is on, and leaves it from there; the arrow keys move along the group. The toolkit
// keeps the Tab stop on the button that last had the focus, or on the group's first button
// before any had it: on a page built anew in the dark look, Tab landed on the unchecked 亮色.
// Call it once the group has all its buttons.
void tabEntersOnChecked(QButtonGroup *group);

} // namespace kelvoranth
