// The rolling chart: its scale rule, its sample window and what it draws at the edges.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "appcore/settingsservice.h"
#include "ui/widgets/chartwidget.h"

using namespace kelvoranth;

namespace {

// Pixels of the series colour (pure red here) inside a rectangle of the chart.
int seriesPixels(ChartWidget &chart, const QRect &area)
{
    // Paints the chart into a pixmap, so it never has to be shown. Image pixels equal widget
    // coordinates as long as the device pixel ratio is 1.
    const QImage image = chart.grab().toImage();
    int count = 0;
    // QRect's bottom() and right() are the last pixels inside it, hence the inclusive loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits leave room for antialiasing: pure red over white counts once it covers a
            // little more than half of the pixel, as its green then falls below 120.
            if (c.red() > 200 && c.green() < 120 && c.blue() < 120)
                ++count;
        }
    return count;
}

// The plot area of a chart of the given size: x 10 … W-12, y 28 … H-18.
QRect plotArea(const QSize &size)
{
    // Both corners belong to the rectangle. A 280 by 120 chart gives x 10 to 268 and y 28 to 102.
    return QRect(QPoint(10, 28), QPoint(size.width() - 12, size.height() - 18));
}

} // namespace

// Checks the two static helpers through data tables, then the properties and the sample window,
// and last the painting, by counting red pixels in parts of a grabbed chart.
class TestChartWidget : public QObject
{
    Q_OBJECT

private slots:
    // Set before any chart is painted, so the pixel counts do not depend on the theme the settings
    // held.
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    // The rows fit one rule: 1.3 times the largest value, rounded up to 1, 2, 5 or 10 times a
    // power of ten, then cut to the ceiling if that is above zero.
    void scale_data()
    {
        QTest::addColumn<double>("largest");
        QTest::addColumn<double>("ceiling");
        QTest::addColumn<double>("scale");
        // With nothing above zero to scale, the result is 1, whatever the ceiling.
        QTest::newRow("all zero") << 0.0 << 100.0 << 1.0;
        QTest::newRow("all negative") << -5.0 << 100.0 << 1.0;
        QTest::newRow("1.3 times at most 1") << 0.7 << 0.0 << 1.0;
        QTest::newRow("up to 30, ceiling 100") << 30.0 << 100.0 << 50.0;
        // 90 times 1.3 is 117, which rounds up to 200, and the ceiling cuts that to 100.
        QTest::newRow("up to 90, the ceiling wins") << 90.0 << 100.0 << 100.0;
        QTest::newRow("up to 900, no ceiling") << 900.0 << 0.0 << 2000.0;
        QTest::newRow("negative ceiling is none") << 900.0 << -1.0 << 2000.0;
        // The product sits on the edge of a band, where a rounding error must not push the result
        // up to 200.
        QTest::newRow("exactly a power of ten") << 100.0 / 1.3 << 0.0 << 100.0;
        QTest::newRow("just above one") << 1.0 << 0.0 << 2.0;
        QTest::newRow("five band") << 3.0 << 0.0 << 5.0;
        QTest::newRow("ten band") << 5.0 << 0.0 << 10.0;
        QTest::newRow("ceiling above the nice maximum") << 30.0 << 1000.0 << 50.0;
        QTest::newRow("small fractions") << 0.9 << 0.0 << 2.0;
    }

    void scale()
    {
        QFETCH(double, largest);
        QFETCH(double, ceiling);
        QFETCH(double, scale);
        // QCOMPARE compares doubles with a small relative tolerance, so the last bits do not
        // matter.
        QCOMPARE(ChartWidget::scaleFor(largest, ceiling), scale);
    }

    void valueText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The format follows the value before rounding: 99.96 is below 100, so it keeps its
        // decimal even though it then reads 100.0.
        QTest::newRow("below 100 rounds to one decimal") << 99.96 << "100.0";
        QTest::newRow("100") << 100.0 << "100";
        QTest::newRow("large") << 2047.6 << "2048";
        QTest::newRow("negative") << -3.5 << "-3.5";
        QTest::newRow("zero") << 0.0 << "0.0";
    }

    void valueText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ChartWidget::valueText(value), text);
    }

    void defaultsAndSignals()
    {
        ChartWidget chart;
        QCOMPARE(chart.color(), QColor(0x36, 0xA2, 0xEB));
        QCOMPARE(chart.maxValue(), 100.0);
        QCOMPARE(chart.sizeHint(), QSize(280, 120));
        QCOMPARE(chart.minimumSizeHint(), QSize(180, 80));
        QCOMPARE(chart.minimumHeight(), 80);
        QSignalSpy maxSpy(&chart, &ChartWidget::maxValueChanged);
        // Equal to the default, so no signal may come.
        chart.setMaxValue(100);
        QCOMPARE(maxSpy.count(), 0);
        chart.setMaxValue(50);
        QCOMPARE(maxSpy.count(), 1);
        QSignalSpy titleSpy(&chart, &ChartWidget::titleChanged);
        chart.setTitle(QStringLiteral("CPU"));
        chart.setTitle(QStringLiteral("CPU"));
        QCOMPARE(titleSpy.count(), 1);
        QSignalSpy colourSpy(&chart, &ChartWidget::colorChanged);
        chart.setColor(Qt::red);
        chart.setColor(Qt::red);
        QCOMPARE(colourSpy.count(), 1);
    }

    void sixtyFirstValueDropsTheOldest()
    {
        ChartWidget chart;
        for (int i = 1; i <= 61; ++i)
            chart.pushValue(i);
        // Values 1 to 61 went in, so 1 is gone and the window runs from 2 to 61.
        QCOMPARE(int(chart.samples().size()), 60);
        QCOMPARE(chart.samples().front(), 2.0);
        QCOMPARE(chart.samples().back(), 61.0);
    }

    void oneSampleDrawsNoLine()
    {
        ChartWidget chart;
        chart.resize(280, 120);
        chart.setColor(Qt::red);
        chart.pushValue(50);
        // A single sample leaves no series colour in the plot at all, not even a dot.
        QCOMPARE(seriesPixels(chart, plotArea(chart.size())), 0);
        chart.pushValue(50);
        QVERIFY(seriesPixels(chart, plotArea(chart.size())) > 10);
    }

    void newestPointSitsAtTheRightEdge()
    {
        ChartWidget chart;
        chart.resize(280, 120);
        chart.setColor(Qt::red);
        // One push more than the window holds, so the line spans the full width; the values
        // alternate and end on 40.
        for (int i = 0; i < 61; ++i)
            chart.pushValue(i % 2 ? 20 : 40);
        // The plot's right end (x = 10 + P = 268) carries the line; nothing lies beyond the dot.
        QVERIFY(seriesPixels(chart, QRect(QPoint(264, 28), QPoint(268, 102))) > 0);
        // Columns 269 to 272 are left unchecked, as the dot on the newest point may reach into
        // them.
        QCOMPARE(seriesPixels(chart, QRect(QPoint(273, 28), QPoint(279, 102))), 0);
    }

    void tooSmallDrawsNoPlot()
    {
        ChartWidget chart;
        // The default minimum height of 80 would otherwise keep resize() from going down to 30.
        chart.setMinimumHeight(0);
        chart.resize(280, 30);
        chart.setColor(Qt::red);
        chart.pushValue(50);
        chart.pushValue(80);
        // Only the header (value text above its baseline at y = 20) may carry the colour.
        QCOMPARE(seriesPixels(chart, QRect(QPoint(0, 22), QPoint(279, 29))), 0);
        // Shows that the chart did paint, so the zero above is not just an empty image.
        QVERIFY(seriesPixels(chart, QRect(QPoint(0, 0), QPoint(279, 21))) > 0);
    }
};

QTEST_MAIN(TestChartWidget)
#include "tst_chartwidget.moc"
