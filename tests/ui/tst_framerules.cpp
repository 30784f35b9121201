// The rules of the frameless main window's frame, for any platform: which edges a press
// resizes from, the smallest size a screen's work area holds, and where a maximised window
// lies on its monitor.
#include <QTest>

#include "ui/widgets/windowchrome.h"

using kelvoranth::platform::WindowChrome;

Q_DECLARE_METATYPE(Qt::Edges)

class TestFrameRules : public QObject
{
    Q_OBJECT

private slots:
    // A window of 1000 x 600 and a border of 6: corners reach 12 along each edge.
    void resizeEdges_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<Qt::Edges>("edges");
        QTest::newRow("inside") << QPoint(500, 300) << Qt::Edges();
        QTest::newRow("just inside the left border") << QPoint(6, 300) << Qt::Edges();
        QTest::newRow("left") << QPoint(0, 300) << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("left, last pixel") << QPoint(5, 300) << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("right") << QPoint(999, 300) << Qt::Edges(Qt::RightEdge);
        QTest::newRow("right, first pixel") << QPoint(994, 300) << Qt::Edges(Qt::RightEdge);
        QTest::newRow("top") << QPoint(500, 0) << Qt::Edges(Qt::TopEdge);
        QTest::newRow("bottom") << QPoint(500, 599) << Qt::Edges(Qt::BottomEdge);
        QTest::newRow("top left") << QPoint(0, 0) << (Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("top left along the top") << QPoint(11, 2) << (Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("past the corner along the top") << QPoint(12, 2) << Qt::Edges(Qt::TopEdge);
        QTest::newRow("bottom right along the side") << QPoint(997, 588) << (Qt::BottomEdge | Qt::RightEdge);
        QTest::newRow("top right") << QPoint(999, 0) << (Qt::TopEdge | Qt::RightEdge);
        QTest::newRow("bottom left") << QPoint(0, 599) << (Qt::BottomEdge | Qt::LeftEdge);
        QTest::newRow("outside") << QPoint(-1, 300) << Qt::Edges();
        QTest::newRow("outside below") << QPoint(500, 600) << Qt::Edges();
    }
    void resizeEdges()
    {
        QFETCH(QPoint, position);
        QFETCH(Qt::Edges, edges);
        QCOMPARE(WindowChrome::resizeEdges(QSize(1000, 600), position, 6), edges);
    }

    // The window wants 1120 x 760 at least.
    void fittedMinimumSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("1920x1080 at 100 %") << QSize(1920, 1040) << QSize(1120, 760);
        QTest::newRow("1366x768 at 100 %") << QSize(1366, 728) << QSize(1120, 728);
        QTest::newRow("1920x1080 at 150 %") << QSize(1280, 686) << QSize(1120, 686);
        QTest::newRow("1280x800 at 125 %") << QSize(1024, 608) << QSize(1024, 608);
        QTest::newRow("no screen known") << QSize() << QSize(1120, 760);
    }
    void fittedMinimumSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, minimum);
        QCOMPARE(WindowChrome::fittedMinimumSize(QSize(1120, 760), available), minimum);
    }

    void maximizedArea_data()
    {
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<QRect>("area");
        QTest::newRow("taskbar at the bottom")
            << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1040) << QRect(0, 0, 1920, 1040);
        QTest::newRow("taskbar on the left of a second monitor")
            << QRect(1920, -200, 1280, 1024) << QRect(1982, -200, 1218, 1024) << QRect(62, 0, 1218, 1024);
        QTest::newRow("taskbar at the top")
            << QRect(0, 0, 1366, 768) << QRect(0, 40, 1366, 728) << QRect(0, 40, 1366, 728);
        QTest::newRow("no work area") << QRect(0, 0, 1366, 768) << QRect() << QRect(0, 0, 1366, 768);
    }
    void maximizedArea()
    {
        QFETCH(QRect, monitor);
        QFETCH(QRect, work);
        QFETCH(QRect, area);
        QCOMPARE(WindowChrome::maximizedArea(monitor, work), area);
    }
};

QTEST_MAIN(TestFrameRules)
#include "tst_framerules.moc"
