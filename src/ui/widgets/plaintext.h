#pragma once
// Tool tips and message boxes that hold text the program did not write itself (names, paths,
// registry values, server and AI messages) are built here, as plain text.
//
// Qt guesses the format of a tool tip and of a message box's text (Qt::mightBeRichText): a
// first line with something that looks like a tag, or with "&lt;", is rendered as markup.
// An <img src="…"> in a service description would then make the program open that file (on
// Windows also \\host\share, handing the server the user's credentials), and an entity such
// as "&#8238;" would bring back the right-to-left override that untrustedText() made visible.
#include <QMessageBox>
#include <QString>

namespace kelvoranth {

// The tool tip that shows `text` exactly as it is, whatever it looks like: the text itself
// when Qt takes it for plain text, else an escaped paragraph that keeps its spaces and line
// breaks; empty for an empty text (no tip). Mark the outside parts first (untrustedText,
// visibleMarks); this only takes the guess about markup away.
QString plainToolTip(const QString &text);

// The text of a menu entry (or a button) shown exactly as it is: Qt reads a single "&" there as
// the mark of a keyboard shortcut and drops it, so "R&D" would read "RD" with D as a shortcut.
// Every "&" is doubled. For entries that hold a name from outside, after untrustedText().
QString literalAmpersands(QString text);

// A modal message box whose text is shown as plain text; the answer is the button chosen
// (Cancel or the escape button when the box was closed otherwise). The default button is the
// one Enter presses; with none, Qt chooses as for its own boxes.
QMessageBox::StandardButton plainMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                            const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace kelvoranth
