#pragma once
// The small rolling line chart of the live monitor pages: a card with a title, the newest
// value with its unit, and the last 60 samples over a fading fill, scaled to a round number.
#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>
#include <QWidget>

#include <deque>

namespace kelvoranth {

class ChartWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString unit READ unit WRITE setUnit NOTIFY unitChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue NOTIFY maxValueChanged)

public:
    explicit ChartWidget(QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString unit() const { return m_unit; }
    QColor color() const { return m_color; }
    double maxValue() const { return m_maxValue; }
    bool drawBackground() const { return m_drawBackground; }
    const std::deque<double> &samples() const { return m_samples; }

    void setTitle(const QString &title);
    void setUnit(const QString &unit);
    void setColor(const QColor &color);
    void setMaxValue(double value);
    void setDrawBackground(bool draw);
    void pushValue(double value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The top of the axis for the largest sample: 1, 2 or 5 times a power of ten, not below
    // 1.3 times that sample (1 when that is 1 or less); a ceiling above 0 wins when smaller.
    static double scaleFor(double largestSample, double ceiling);
    // The newest value as the header shows it: one decimal below 100, none from 100 up.
    static QString valueText(double value);

signals:
    void titleChanged();
    void unitChanged();
    void colorChanged();
    void maxValueChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_unit;
    QColor m_color{0x36, 0xA2, 0xEB};
    double m_maxValue = 100;
    int m_maxSamples = 60;
    bool m_drawBackground = true;
    std::deque<double> m_samples;
    QFont m_labelFont;
    QFont m_valueFont;
    QFont m_smallFont;
    QPen m_linePen;
};

} // namespace kelvoranth
