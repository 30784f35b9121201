#include "ui/shell/badgelabel.h"

#include <QLayout>
#include <QPainter>

namespace kelvoranth {

BadgeLabel::BadgeLabel(const QString &text, const QColor &background, const QColor &foreground, QWidget *parent)
    : QWidget(parent), m_text(text), m_background(background), m_foreground(foreground)
{
    // Clicks reach the item row behind the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(16);
    updateGeometry();
}

QFont BadgeLabel::badgeFont() const
{
    QFont small = font();
    small.setPointSize(8);
    // Strokes this thin in a regular weight come out lighter than their colour.
    small.setWeight(QFont::Bold);
    return small;
}

void BadgeLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    if (parentWidget() && parentWidget()->layout())
        parentWidget()->layout()->invalidate();
    update();
}

void BadgeLabel::setColors(const QColor &background, const QColor &foreground)
{
    if (background == m_background && foreground == m_foreground)
        return;
    m_background = background;
    m_foreground = foreground;
    update();
}

QSize BadgeLabel::sizeHint() const
{
    return QSize(QFontMetrics(badgeFont()).horizontalAdvance(m_text) + 12, 16);
}

QSize BadgeLabel::minimumSizeHint() const
{
    return sizeHint();
}

void BadgeLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF pill(0.5, 0.5, width() - 1, height() - 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(badgeFont());
    painter.setPen(m_foreground);
    painter.drawText(pill, Qt::AlignCenter, m_text);
}

} // namespace kelvoranth

#include "moc_badgelabel.cpp"
