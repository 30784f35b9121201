#include "ui/widgets/elidinglabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include "ui/widgets/plaintext.h"

namespace kelvoranth {

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent, Qt::TextElideMode mode)
    : QLabel(text, parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidingLabel::setSmallestFontPixels(int pixels)
{
    m_smallestPixels = pixels;
    update();
}

QRect ElidingLabel::textRect() const
{
    QRect rect = contentsRect();
    const int margin = this->margin();
    return rect.adjusted(margin, margin, -margin, -margin);
}

ElidingLabel::Fit ElidingLabel::fit() const
{
    // One line: a line break would otherwise draw a second line the height has no room for.
    QString whole = text();
    whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int width = textRect().width();
    QFont font = this->font();
    if (QFontMetrics(font).horizontalAdvance(whole) <= width)
        return {font, whole};
    const int pixels = font.pixelSize();
    if (m_smallestPixels > 0 && pixels > m_smallestPixels) {
        for (int size = pixels - 1; size >= m_smallestPixels; --size) {
            font.setPixelSize(size);
            if (QFontMetrics(font).horizontalAdvance(whole) <= width)
                return {font, whole};
        }
    }
    return {font, QFontMetrics(font).elidedText(whole, m_mode, width)};
}

QString ElidingLabel::shownText() const
{
    return wordWrap() ? text() : fit().text;
}

bool ElidingLabel::isElided() const
{
    if (wordWrap())
        return false;
    QString whole = text();
    whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return shownText() != whole;
}

QFont ElidingLabel::shownFont() const
{
    return wordWrap() ? font() : fit().font;
}

QString ElidingLabel::shownToolTip() const
{
    if (!isElided())
        return toolTip();
    const QString own = toolTip();
    if (own.isEmpty())
        return plainToolTip(text());
    if (own == text() || own == plainToolTip(text()))
        return own;
    // The label's own tip may already be markup (plainToolTip of outside text): both go in
    // as paragraphs then.
    if (Qt::mightBeRichText(own))
        return QStringLiteral("<p style='white-space:pre-wrap'>") + text().toHtmlEscaped() + QStringLiteral("</p>") +
               own;
    return plainToolTip(text() + QLatin1Char('\n') + own);
}

QSize ElidingLabel::minimumSizeHint() const
{
    if (wordWrap())
        return QLabel::minimumSizeHint();
    const QSize wish = QLabel::minimumSizeHint();
    const QFontMetrics metrics(font());
    const QString shortest = text().left(2) + QChar(0x2026);
    const int margins = contentsMargins().left() + contentsMargins().right() + 2 * margin();
    return QSize(qMin(wish.width(), metrics.horizontalAdvance(shortest) + margins), wish.height());
}

bool ElidingLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && isElided()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), shownToolTip(), this, rect());
        return true;
    }
    return QLabel::event(event);
}

void ElidingLabel::paintEvent(QPaintEvent *event)
{
    // A label the page lets wrap shows its whole text on as many lines as it takes.
    if (wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const Fit shown = fit();
    painter.setFont(shown.font);
    style()->drawItemText(&painter, textRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown.text, foregroundRole());
}

} // namespace kelvoranth
