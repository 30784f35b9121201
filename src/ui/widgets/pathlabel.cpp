#include "ui/widgets/pathlabel.h"

#include "ui/widgets/pathtext.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace kelvoranth {

PathLabel::PathLabel(QWidget *parent, bool wrap) : ElidingLabel(QString(), parent, Qt::ElideMiddle)
{
    setWordWrap(wrap);
}

void PathLabel::setWholeText(const QString &text)
{
    m_whole = text;
    setAccessibleName(text);
    m_brokenWidth = -1;
    rebreak();
}

QSize PathLabel::minimumSizeHint() const
{
    if (!wordWrap())
        return ElidingLabel::minimumSizeHint();
    const QSize wish = QLabel::minimumSizeHint();
    const int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("xxxxxxxx")) + margins;
    return QSize(qMin(wish.width(), few), wish.height());
}

void PathLabel::changeEvent(QEvent *event)
{
    ElidingLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_brokenWidth = -1;
        rebreak();
    }
}

void PathLabel::resizeEvent(QResizeEvent *event)
{
    ElidingLabel::resizeEvent(event);
    rebreak();
}

void PathLabel::rebreak()
{
    if (!wordWrap()) {
        if (text() != m_whole)
            setText(m_whole);
        return;
    }
    // The width QLabel lays its lines out in: inside the frame and the margin, and without the
    // half "x" it indents by beside a frame.
    const QFontMetrics metrics(font());
    int indentation = indent();
    if (indentation < 0 && frameWidth() > 0)
        indentation = metrics.horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    const int width = contentsRect().width() - 2 * margin() - qMax(0, indentation);
    if (width == m_brokenWidth && !text().isEmpty())
        return;
    m_brokenWidth = width;
    const QString shown =
        pathtext::breakable(m_whole, width, [&metrics](const QString &run) { return metrics.horizontalAdvance(run); });
    if (shown != text())
        setText(shown);
}

QString PathLabel::wholeSelection() const
{
    if (!hasSelectedText())
        return QString();
    const QString shown = text();
    const qsizetype from = selectionStart();
    const qsizetype to = from + selectedText().size();
    // The marks are the only characters the shown text has beyond the whole one.
    qsizetype whole = 0;
    qsizetype wholeFrom = -1;
    qsizetype wholeTo = m_whole.size();
    for (qsizetype i = 0; i <= shown.size(); ++i) {
        if (i == from)
            wholeFrom = whole;
        if (i == to) {
            wholeTo = whole;
            break;
        }
        if (i < shown.size() && whole < m_whole.size() && shown.at(i) == m_whole.at(whole))
            ++whole;
    }
    return wholeFrom < 0 ? QString() : m_whole.mid(wholeFrom, wholeTo - wholeFrom);
}

void PathLabel::copySelection(QClipboard::Mode mode) const
{
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(wholeSelection(), mode);
}

void PathLabel::offerSelection() const
{
    if (QGuiApplication::clipboard()->supportsSelection())
        copySelection(QClipboard::Selection);
}

bool PathLabel::event(QEvent *event)
{
    // Ctrl+C is the label's own while it holds a selection, as it is a text field's: a shortcut
    // of the window with the same keys does not take it.
    if (event->type() == QEvent::ShortcutOverride && hasSelectedText() &&
        (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        return true;
    }
    return ElidingLabel::event(event);
}

void PathLabel::keyPressEvent(QKeyEvent *event)
{
    const bool selectable = textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The toolkit's own copy would take the marks along and make a no-break space a space.
    if (selectable && event->matches(QKeySequence::Copy) && hasSelectedText()) {
        copySelection(QClipboard::Clipboard);
        event->accept();
        return;
    }
    // The keys that open a context menu. (Where the platform turns them into a context menu
    // event itself, that event comes first and its menu takes the key.)
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (selectable && ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                       (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier))) {
        event->accept();
        showMenu(mapToGlobal(contentsRect().center()));
        return;
    }
    const qsizetype from = selectionStart();
    const qsizetype length = selectedText().size();
    ElidingLabel::keyPressEvent(event);
    if (hasSelectedText() && (selectionStart() != from || selectedText().size() != length))
        offerSelection();
}

void PathLabel::mousePressEvent(QMouseEvent *event)
{
    // A press in the selection would let the toolkit drag the shown text away, marks and all:
    // a press begins a new selection instead.
    if (event->button() == Qt::LeftButton && hasSelectedText())
        setSelection(0, 0);
    ElidingLabel::mousePressEvent(event);
}

void PathLabel::mouseReleaseEvent(QMouseEvent *event)
{
    ElidingLabel::mouseReleaseEvent(event);
    // The toolkit has just offered the selection made with the mouse, marks and all.
    if (event->button() == Qt::LeftButton && (textInteractionFlags() & Qt::TextSelectableByMouse) && hasSelectedText())
        offerSelection();
}

void PathLabel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))) {
        ElidingLabel::contextMenuEvent(event);
        return;
    }
    event->accept();
    showMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(contentsRect().center()));
}

void PathLabel::showMenu(const QPoint &globalPos)
{
    // The words of a text field's menu in the program's language.
    const auto tr = [](const char *text) { return QCoreApplication::translate("PathLabel", text); };
    // On the heap: a page that goes while the menu is open takes the menu with it.
    QPointer<PathLabel> self(this);
    QPointer<QMenu> menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("path-label-menu"));
    menu->setAccessibleName(tr("路径"));
    QAction *copy = menu->addAction(tr("复制(&C)"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutVisibleInContextMenu(true);
    copy->setEnabled(hasSelectedText());
    QAction *all = menu->addAction(tr("全选"));
    all->setEnabled(!text().isEmpty());
    QAction *chosen = menu->exec(globalPos);
    if (!self)
        return;
    const bool copyChosen = chosen && chosen == copy;
    const bool allChosen = chosen && chosen == all;
    delete menu;
    if (copyChosen) {
        copySelection(QClipboard::Clipboard);
    } else if (allChosen) {
        setSelection(0, int(text().size()));
        offerSelection();
    }
}

} // namespace kelvoranth
