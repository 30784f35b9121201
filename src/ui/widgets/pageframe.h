#pragma once
// The parts every data page is built from, so that a page's own file holds only what is its
// own: buttons, the standard data table, the status line with its outcome colour, the explain
// button, the summary card and the detail pane, and the style sheets they share, built once
// per look from the theme. The listing job is in listingjob.h.
#include <QString>

#include <initializer_list>

class QAbstractItemModel;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace kelvoranth {

class HoverIconButton;
class PathLabel;

namespace pageframe {

// A theme colour ("#RRGGBB") as text for a style sheet's .arg().
inline QString colour(const char *hex)
{
    return QLatin1String(hex);
}

// The style sheets the pages share, filled with the colours of the look in force when they
// were first asked for in it (a theme change rebuilds every page, which asks again).
struct Sheets {
    QString page;          // the page's own background
    QString searchEdit;    // a text field of a toolbar, with theme::setFieldColours
    QString comboBox;      // a filter box of a toolbar
    QString refreshButton; // the toolbar's refresh button
    QString outlineButton; // an action of the bottom bar
    QString dangerButton;  // an action that ends or removes something
    QString explainButton; // the AI button of the bottom bar
    QString detailFrame;   // the frame of a detail pane (a QFrame)
    QString listButton;    // an action of a list page's bottom row (clipboard, environment)
    QString listRemove;    // the removing action of such a row
};
const Sheets &sheets();

// The status line's sheet in `colourHex`, its text `pixels` high.
QString statusSheet(const char *colourHex, int pixels = 11);

QPushButton *pointingButton(const QString &text, QWidget *parent, const char *objectName);
// A label that shows its text as written: names, paths and values of other programs are never
// read as markup.
QLabel *plainLabel(const QString &text, QWidget *parent, const char *objectName);
// The AI button of the bottom bar: the sparkles icon in the accent colour, white on hover,
// drawn at `iconPixels` and shown at 14 pixels, in the explain button's sheet.
HoverIconButton *explainButton(const QString &text, QWidget *parent, const char *objectName, int iconPixels = 14);

// The search field of a toolbar, with its clear button.
QLineEdit *searchField(QWidget *parent, const char *objectName, const QString &placeholder);

// A row without margins (a toolbar, the bottom bar); `layout` receives its layout.
QWidget *row(QWidget *parent, int spacing, QHBoxLayout **layout);

// The standard data table: whole rows, one at a time, read-only, no grid, alternating rows,
// sorted by `sortColumn` (not sortable with -1), no wrapping, rows of `rowHeight` pixels, the shared look, the current
// index kept on a selection a screen reader makes, and the first columns' widths.
struct TableSetup {
    const char *objectName;
    QString accessibleName;
    int sortColumn;
    Qt::SortOrder order;
    std::initializer_list<int> widths;
    Qt::TextElideMode elide = Qt::ElideMiddle;
    bool stretchLastSection = true;
    int rowHeight = 28;
    // The column that takes the width the others leave (-1: the last section stretches as
    // `stretchLastSection` says), so no band stays empty beside it. While the user has not sized
    // a column, a table narrower than the widths above and `fillMinimum` narrows the other
    // columns, none below its widest shown text and its heading, so the fill column keeps
    // `fillMinimum`.
    int fillColumn = -1;
    int fillMinimum = 0;
};
QTableView *dataTable(QWidget *parent, QAbstractItemModel *model, const TableSetup &setup);

// A summary card: a caption, a large value (named `valueName`, in `valueColour`) and a hint
// below it. Returns the value label; the card goes into `layout` with a stretch of 1.
QLabel *summaryCard(QWidget *parent, QHBoxLayout *layout, const QString &title, const QString &hint,
                    const char *valueColour, const char *valueName);

// The detail pane's frame at `width` pixels; `layout` receives its column.
QFrame *detailPane(QWidget *parent, const char *objectName, int width, QVBoxLayout **layout);
// A label of the detail pane, plain text, added to its column.
QLabel *paneLabel(QWidget *pane, QVBoxLayout *layout, const char *objectName, const QString &sheet, bool wrap);
// A label of the detail pane that shows a path, or lines that hold one (PathLabel), wrapped.
PathLabel *panePathLabel(QWidget *pane, QVBoxLayout *layout, const char *objectName, const QString &sheet);

} // namespace pageframe

// The page's status line: the count and selection line in the secondary colour, or the
// outcome of an action in its own colour. An outcome stays until the user's next action, so a
// screen reader can still read it: a listing the page runs on its own (the one that follows
// the action) keeps it, with keep() before and restore() after.
class StatusLine
{
public:
    // Creates the label (plain text, wrapped) with `text` in the secondary colour, `pixels` high.
    QLabel *create(QWidget *parent, const char *objectName, const QString &text, int pixels = 11);
    // Shows `text` in `colourHex`; a null colour, or the one shown, keeps the line's style.
    void set(const QString &text, const char *colourHex);
    // Shows why a listing failed, in the danger colour. It is the listing's, not an outcome of
    // the user's: the next listing replaces it.
    void setListingFailure(const QString &text);
    // The line shows an action's outcome, not the count line.
    bool isOutcome() const { return m_outcome; }
    QLabel *label() const { return m_label; }
    // What `restore` puts back: the outcome shown now, or nothing.
    struct Kept {
        QString text;
        const char *colour = nullptr;
    };
    Kept keep() const;
    void restore(const Kept &kept);

private:
    QLabel *m_label = nullptr;
    const char *m_colour = nullptr;
    int m_pixels = 11;
    bool m_outcome = false;
};

// The dot card: a caption and a dot in the kind's colour above a large count.
namespace pageframe {
// A card (named `cardName`) with `title` at `titlePixels` and a dot in `dotColour` above a large
// value; returns the value label. The card goes into `layout` with a stretch of 1.
QLabel *dotCard(QWidget *parent, QHBoxLayout *layout, const char *cardName, const QString &title, int titlePixels,
                const char *dotColour);
} // namespace pageframe

// The switch card (the tweaks and toolbox pages): one setting or action a card, its title and
// description on the left and its switch or button on the right.
class ToggleSwitch;
namespace pageframe {
struct SwitchCard {
    QFrame *frame;
    QHBoxLayout *row; // the card's row: a switch or a button goes at its end
    QLabel *title;
    QLabel *description;
};
// A card named `objectName`, owned by `parent`, appended to `list`; title and description are
// plain text (a tweak table's rows are shown as written).
SwitchCard switchCard(QWidget *parent, QVBoxLayout *list, const QString &objectName, const QString &title,
                      const QString &description);
// The switch at the end of a card's row, named for a screen reader; off until the page has read
// its state (on the first show).
ToggleSwitch *cardSwitch(QHBoxLayout *row, const QString &objectName, const QString &accessibleName);
// The sheet of a button on such a card or below the cards.
QString cardButtonSheet();
} // namespace pageframe

// The scan controls and the summary strip of the pages that scan on request.
namespace pageframe {

struct RunSheets {
    QString startButton;  // starts a scan: white on the accent colour
    QString cancelButton; // stops it: the danger colour's outline
    QString quietButton;  // an action beside the results, in the secondary colour
};
// Built once per look, as sheets() is.
const RunSheets &runSheets();

// A strip in the surface colour (a QFrame named `objectName`, its labels transparent) holding
// a row of labels, `spacing` pixels apart (-1: the style's spacing); `layout` receives the row.
QFrame *summaryStrip(QWidget *parent, const char *objectName, int spacing, QHBoxLayout **layout);
// A label of such a strip: plain text in the secondary colour, 12 pixels high.
QLabel *stripLabel(const QString &text, QWidget *strip, const char *objectName);

} // namespace pageframe

// The outlined button of the pages that act beside a list or an editor (ports, network tools).
namespace pageframe {
// An outlined button's sheet with `padding` (a style sheet's "6px 14px"); muted when disabled.
QString outlinedButtonSheet(const char *padding);
} // namespace pageframe

} // namespace kelvoranth
