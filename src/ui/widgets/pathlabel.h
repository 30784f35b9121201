#pragma once
// The one way a page shows a path (or a text that holds one: a command line, a clue line) in a
// label. A path is never cut off blindly: a label that wraps breaks it where a line may break
// (a space), a run still wider than its line after a separator ("\" or "/"), and a part still
// wider anywhere between two characters; a one-line label elides it in the middle ("…") with the
// whole text in its tip. Either way every character is shown or the "…" says that some are not.
//
// The breaks are zero-width marks (U+200B) in the text drawn, and only where a run is wider than
// the line: wholeText(), the accessible name and what the user copies of a selection are the
// text itself, marks left out, every other character kept (a no-break space, which a Windows
// name may hold, stays one).
//
// A selectable label copies through its own actions only: Ctrl+C, its context menu (复制 /
// 全选, as a text field's; the Menu key and Shift+F10 open it too) and, where the platform has
// one, the selection a user makes in it. The clipboard is never read or rewritten otherwise:
// what another program copied stays as that program put it. (The toolkit's drag of a selection,
// which would carry the marks, is not offered: a press begins a new selection.)
#include <QClipboard>
#include <QString>

#include "ui/widgets/elidinglabel.h"

namespace kelvoranth {

class PathLabel : public ElidingLabel
{
public:
    // A label that wraps (`wrap`), or one line elided in the middle.
    explicit PathLabel(QWidget *parent = nullptr, bool wrap = true);

    // Shows `text` (outside parts made safe by the caller: untrustedText, visibleMarks) and
    // names the label with it for a screen reader.
    void setWholeText(const QString &text);
    QString wholeText() const { return m_whole; }

    // A wrapped label may be as narrow as a few characters: its text then breaks anywhere.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The text drawn at the present width and font.
    void rebreak();
    // The selection, had it been made in the whole text; empty without a selection.
    QString wholeSelection() const;
    // Puts the selection, as it is in the whole text, where `mode` says.
    void copySelection(QClipboard::Mode mode) const;
    // After the user changed the selection: the platform's selection (X11) gets it as the
    // whole text's, in place of the marked text the toolkit put there.
    void offerSelection() const;
    // The menu a text field has (复制 / 全选), at `globalPos`.
    void showMenu(const QPoint &globalPos);

    QString m_whole;
    int m_brokenWidth = -1;
};

} // namespace kelvoranth
