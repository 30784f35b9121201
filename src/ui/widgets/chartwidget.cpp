#include "ui/widgets/chartwidget.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "ui/theme/theme.h"

namespace kelvoranth {

ChartWidget::ChartWidget(QWidget *parent)
    : QWidget(parent), m_labelFont(QStringLiteral("Microsoft YaHei UI"), 9, 500),
      m_valueFont(QStringLiteral("Consolas"), 13, 400), m_smallFont(QStringLiteral("Consolas"), 8),
      m_linePen(m_color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumHeight(80);
}

void ChartWidget::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    // The chart paints its title: a screen reader reads it as the chart's name.
    setAccessibleName(title);
    emit titleChanged();
    update();
}

void ChartWidget::setUnit(const QString &unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    emit unitChanged();
    update();
}

void ChartWidget::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_linePen.setColor(color);
    emit colorChanged();
    update();
}

void ChartWidget::setMaxValue(double value)
{
    if (qFuzzyCompare(value, m_maxValue))
        return;
    m_maxValue = value;
    emit maxValueChanged();
    update();
}

void ChartWidget::setDrawBackground(bool draw)
{
    if (draw == m_drawBackground)
        return;
    m_drawBackground = draw;
    update();
}

void ChartWidget::pushValue(double value)
{
    m_samples.push_back(value);
    while (int(m_samples.size()) > m_maxSamples)
        m_samples.pop_front();
    update();
}

QSize ChartWidget::sizeHint() const
{
    return QSize(280, 120);
}

QSize ChartWidget::minimumSizeHint() const
{
    return QSize(180, 80);
}

double ChartWidget::scaleFor(double largestSample, double ceiling)
{
    const double m = 1.3 * std::max(largestSample, 0.0);
    double nice = 1;
    if (m > 1) {
        const double d = std::pow(10.0, std::floor(std::log10(m)));
        const double r = m / d;
        nice = r <= 1 ? d : r <= 2 ? 2 * d : r <= 5 ? 5 * d : 10 * d;
    }
    return ceiling > 0 && ceiling < nice ? ceiling : nice;
}

QString ChartWidget::valueText(double value)
{
    return QString::number(value, 'f', value < 100 ? 1 : 0);
}

void ChartWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    if (m_drawBackground) {
        painter.setPen(QPen(theme::fromHex(theme::borderLight()), 1));
        painter.setBrush(theme::fromHex(theme::bgSurface()));
        painter.drawRoundedRect(QRectF(0, 0, w - 1, h - 1), 8, 8);
        painter.setBrush(Qt::NoBrush);
    }

    painter.setFont(m_labelFont);
    painter.setPen(theme::fromHex(theme::textSecondary()));
    painter.drawText(QRect(8, 4, w - 12, 22), Qt::AlignLeft | Qt::AlignVCenter, m_title);

    const QString value = valueText(m_samples.empty() ? 0.0 : m_samples.back());
    const int t = QFontMetrics(m_valueFont).horizontalAdvance(value);
    const int u = QFontMetrics(m_smallFont).horizontalAdvance(m_unit);
    painter.setFont(m_valueFont);
    painter.setPen(m_color);
    painter.drawText(QPoint((w - 12) - t - u - 2, 20), value);
    painter.setFont(m_smallFont);
    painter.setPen(theme::fromHex(theme::textSecondary()));
    painter.drawText(QPoint((w - 12) - u, 20), m_unit);

    const double plotWidth = w - 22;
    const double plotHeight = h - 46;
    if (plotWidth <= 4 || plotHeight <= 4)
        return;
    const double left = 10;
    const double baseline = h - 18;

    const int n = int(m_samples.size());
    if (n >= 2) {
        const double largest = *std::max_element(m_samples.begin(), m_samples.end());
        const double scale = scaleFor(largest, m_maxValue);
        QPainterPath line;
        QPainterPath fill;
        QPointF last;
        for (int i = 0; i < n; ++i) {
            const double v = std::clamp(m_samples[size_t(i)], 0.0, scale);
            const QPointF point(left + (m_maxSamples - n + i) * plotWidth / (m_maxSamples - 1),
                                baseline - (v / scale) * plotHeight);
            if (i == 0) {
                line.moveTo(point);
                fill.moveTo(point.x(), baseline);
                fill.lineTo(point);
            } else {
                line.lineTo(point);
                fill.lineTo(point);
            }
            last = point;
        }
        fill.lineTo(left + plotWidth, baseline);
        fill.closeSubpath();

        QLinearGradient gradient(0, 28, 0, baseline);
        QColor top = m_color;
        top.setAlphaF(0.45f);
        QColor bottom = m_color;
        bottom.setAlphaF(0.03f);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillPath(fill, gradient);

        painter.setPen(m_linePen);
        painter.drawPath(line);

        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(m_color);
        painter.drawEllipse(last, 3.0, 3.0);
        painter.setBrush(Qt::NoBrush);
    }

    painter.setFont(m_smallFont);
    painter.setPen(theme::fromHex(theme::textMuted()));
    painter.drawText(QPointF(left, h - 4), QStringLiteral("60 s"));
    const QString now = QStringLiteral("now");
    painter.drawText(QPointF((w - 12) - QFontMetrics(m_smallFont).horizontalAdvance(now), h - 4), now);
}

} // namespace kelvoranth

#include "moc_chartwidget.cpp"
