#include "ui/widgets/pathlabel.h"

#include "ui/widgets/pathtext.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>

namespace kelvoranth {

namespace {

constexpr char16_t kBreak = 0x200B;

// A copied text as the clipboard holds it: the text layout's paragraph and line separators are
// line breaks there, and a no-break space a space.
QString asCopied(QString text)
{
    return text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'))
        .replace(QChar::Nbsp, QLatin1Char(' '));
}

} // namespace

PathLabel::PathLabel(QWidget *parent, bool wrap) : ElidingLabel(QString(), parent, Qt::ElideMiddle)
{
    setWordWrap(wrap);
    // Whatever way the user copies a selection (the context menu, the keyboard, the X11
    // selection), the copy is checked after it.
    QClipboard *clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::dataChanged, this, [this] { cleanClipboard(); });
    connect(clipboard, &QClipboard::selectionChanged, this, [this] { cleanClipboard(); });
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

void PathLabel::cleanClipboard()
{
    if (!hasSelectedText() || !text().contains(QChar(kBreak)))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString selected = asCopied(selectedText());
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard->supportsSelection())
            continue;
        const QString held = clipboard->text(mode);
        if (held.contains(QChar(kBreak)) && asCopied(held) == selected)
            clipboard->setText(asCopied(wholeSelection()), mode);
    }
}

} // namespace kelvoranth
