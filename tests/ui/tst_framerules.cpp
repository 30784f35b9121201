// The rules of the frameless main window's frame, for any platform: which edges a press
// resizes from, the smallest size a screen's work area holds, where a maximised window lies on
// its monitor, and where the point of a hit-test message lies in the window.
#include <QTest>

#include "ui/widgets/windowchrome.h"

using kelvoranth::platform::WindowChrome;

// Checks frame arithmetic as pure functions of sizes, points and ratios, so no window or monitor
// is needed. Qt Test pairs each test slot with the slot of the same name ending in _data, calls
// the test once per row, and QFETCH reads that row's columns by name. The functions under test are
// static and the rows share no state, so their order does not matter. Only the last test chains
// two functions: windowPosition turns a screen pixel into a window position, which resizeEdges
// then judges. The metatype declaration lets Qt::Edges serve as a column type.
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
        // The streamed type must match the column type, so a single edge is wrapped in Qt::Edges.
        // Two edges joined with | already have that type.
        QTest::newRow("left") << QPoint(0, 300) << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("left, last pixel") << QPoint(5, 300) << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("right") << QPoint(999, 300) << Qt::Edges(Qt::RightEdge);
        // A width of 1000 has pixels 0 to 999, so the right border of 6 starts at 1000 - 6 = 994.
        QTest::newRow("right, first pixel") << QPoint(994, 300) << Qt::Edges(Qt::RightEdge);
        QTest::newRow("top") << QPoint(500, 0) << Qt::Edges(Qt::TopEdge);
        QTest::newRow("bottom") << QPoint(500, 599) << Qt::Edges(Qt::BottomEdge);
        QTest::newRow("top left") << QPoint(0, 0) << (Qt::TopEdge | Qt::LeftEdge);
        // The corner is twice the border long: at y = 2 the point is in the top border, and x = 11
        // is still below 12, so the left edge joins in. At x = 12 only the top edge is left.
        QTest::newRow("top left along the top") << QPoint(11, 2) << (Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("past the corner along the top") << QPoint(12, 2) << Qt::Edges(Qt::TopEdge);
        // The same reach seen from the other end: 600 - 12 = 588 is the first y at which the right
        // border also counts as the bottom corner.
        QTest::newRow("bottom right along the side") << QPoint(997, 588) << (Qt::BottomEdge | Qt::RightEdge);
        QTest::newRow("top right") << QPoint(999, 0) << (Qt::TopEdge | Qt::RightEdge);
        QTest::newRow("bottom left") << QPoint(0, 599) << (Qt::BottomEdge | Qt::LeftEdge);
        // Points beyond the window give no edge, though -1 would pass a bare "less than 6" test.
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
        // Width and height are limited separately: 1366 leaves the wanted 1120 alone, while 728
        // replaces 760.
        QTest::newRow("1366x768 at 100 %") << QSize(1366, 728) << QSize(1120, 728);
        QTest::newRow("1920x1080 at 150 %") << QSize(1280, 686) << QSize(1120, 686);
        QTest::newRow("1280x800 at 125 %") << QSize(1024, 608) << QSize(1024, 608);
        // A default QSize is -1 x -1, which is invalid. It must leave the wanted size as it is and
        // not be taken as a limit.
        QTest::newRow("no screen known") << QSize() << QSize(1120, 760);
    }
    void fittedMinimumSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, minimum);
        QCOMPARE(WindowChrome::fittedMinimumSize(QSize(1120, 760), available), minimum);
    }

    // The window opens at 1320 x 800 where the work area holds it, else as large as the work
    // area, in its middle.
    void openingGeometry_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("geometry");
        // Centred by halving the spare room: (1920 - 1320) / 2 = 300 and (1040 - 800) / 2 = 120.
        QTest::newRow("1920x1080, taskbar at the bottom") << QRect(0, 0, 1920, 1040) << QRect(300, 120, 1320, 800);
        QTest::newRow("1366x768, taskbar at the bottom") << QRect(0, 0, 1366, 728) << QRect(23, 0, 1320, 728);
        QTest::newRow("1366x768, taskbar at the top") << QRect(0, 40, 1366, 728) << QRect(23, 40, 1320, 728);
        QTest::newRow("1280x720") << QRect(0, 0, 1280, 680) << QRect(0, 0, 1280, 680);
        QTest::newRow("1120x760, no taskbar") << QRect(0, 0, 1120, 760) << QRect(0, 0, 1120, 760);
        QTest::newRow("exactly the size") << QRect(0, 0, 1320, 800) << QRect(0, 0, 1320, 800);
        // The work area's origin is added to the centring offset, and may be negative. Here the
        // width is cut to 1280, so x stays at -1280, and y is (984 - 800) / 2 = 92.
        QTest::newRow("left of the primary monitor") << QRect(-1280, 0, 1280, 984) << QRect(-1280, 92, 1280, 800);
        QTest::newRow("above the primary monitor") << QRect(200, -1080, 1920, 1040) << QRect(500, -960, 1320, 800);
        QTest::newRow("no work area known") << QRect() << QRect(0, 0, 1320, 800);
    }
    void openingGeometry()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, geometry);
        const QRect opening = WindowChrome::openingGeometry(QSize(1320, 800), available);
        // The containment check that follows holds for any row added later, but only with a valid
        // work area, since an empty rectangle contains nothing.
        QCOMPARE(opening, geometry);
        if (available.isValid())
            QVERIFY(available.contains(opening));
    }

    // The result is relative to the monitor's own corner, not to the desktop: the work area moved
    // by minus the monitor's origin.
    void maximizedArea_data()
    {
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<QRect>("area");
        QTest::newRow("taskbar at the bottom")
            << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1040) << QRect(0, 0, 1920, 1040);
        // 1982 - 1920 = 62 and -200 - (-200) = 0. A monitor away from the desktop's origin is what
        // tells relative from absolute coordinates.
        QTest::newRow("taskbar on the left of a second monitor")
            << QRect(1920, -200, 1280, 1024) << QRect(1982, -200, 1218, 1024) << QRect(62, 0, 1218, 1024);
        QTest::newRow("taskbar at the top")
            << QRect(0, 0, 1366, 768) << QRect(0, 40, 1366, 728) << QRect(0, 40, 1366, 728);
        // With an empty work area the whole monitor is used.
        QTest::newRow("no work area") << QRect(0, 0, 1366, 768) << QRect() << QRect(0, 0, 1366, 768);
    }
    void maximizedArea()
    {
        QFETCH(QRect, monitor);
        QFETCH(QRect, work);
        QFETCH(QRect, area);
        QCOMPARE(WindowChrome::maximizedArea(monitor, work), area);
    }

    // lParam of WM_NCHITTEST: x in the low word, y in the high word, both signed.
    void pointFromLParam_data()
    {
        QTest::addColumn<qint64>("lParam");
        QTest::addColumn<QPoint>("point");
        QTest::newRow("origin") << qint64(0) << QPoint(0, 0);
        QTest::newRow("primary monitor") << qint64((600 << 16) | 800) << QPoint(800, 600);
        // 0xFFCE is 65486 unsigned, and read as a signed 16-bit word it is 65486 - 65536 = -50.
        QTest::newRow("monitor on the left") << qint64((300 << 16) | 0xFFCE) << QPoint(-50, 300);
        // The u suffix keeps the shift unsigned, as 0xFC18 shifted by 16 does not fit a signed
        // 32-bit int. The high word reads as 64536 - 65536 = -1000.
        QTest::newRow("monitor above") << qint64((0xFC18u << 16) | 100) << QPoint(100, -1000);
        QTest::newRow("both negative") << qint64(0xFFFFFFFFu) << QPoint(-1, -1);
        QTest::newRow("largest positive") << qint64((0x7FFF << 16) | 0x7FFF) << QPoint(32767, 32767);
        // On 64-bit Windows LPARAM is 64 bits wide; a sign-extended value keeps its words.
        QTest::newRow("sign-extended") << qint64(-1) << QPoint(-1, -1);
        QTest::newRow("upper half ignored") << qint64(0x12345678LL << 32 | (20 << 16) | 10) << QPoint(10, 20);
    }
    void pointFromLParam()
    {
        QFETCH(qint64, lParam);
        QFETCH(QPoint, point);
        // Where qintptr has 32 bits the cast drops the upper half, which leaves the expected
        // points unchanged because only the low 32 bits count.
        QCOMPARE(WindowChrome::pointFromLParam(static_cast<qintptr>(lParam)), point);
    }

    // A screen pixel in the window's own units, then judged by resizeEdges: the window's
    // rectangle and the point are in device pixels, its size in device-independent units.
    void hitTestAtScaledWindow_data()
    {
        QTest::addColumn<QPoint>("screenPixel");
        QTest::addColumn<QPoint>("windowOrigin");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<Qt::Edges>("edges");
        // 1000 x 600 units at 100 %, 150 % and 200 %.
        QTest::newRow("100 %, inside") << QPoint(600, 400) << QPoint(100, 100) << 1.0 << QPoint(500, 300)
                                       << Qt::Edges();
        QTest::newRow("100 %, left border")
            << QPoint(103, 400) << QPoint(100, 100) << 1.0 << QPoint(3, 300) << Qt::Edges(Qt::LeftEdge);
        // (108 - 100) / 1.5 is 5.33, which gives 5, the last border unit. One pixel further, 9 /
        // 1.5 is exactly 6 and lies inside.
        QTest::newRow("150 %, last pixel of the left border")
            << QPoint(108, 400) << QPoint(100, 100) << 1.5 << QPoint(5, 200) << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("150 %, first pixel past the left border")
            << QPoint(109, 400) << QPoint(100, 100) << 1.5 << QPoint(6, 200) << Qt::Edges();
        QTest::newRow("150 %, bottom right corner") << QPoint(100 + 1499, 100 + 899) << QPoint(100, 100) << 1.5
                                                    << QPoint(999, 599) << (Qt::BottomEdge | Qt::RightEdge);
        // 1995 / 2 = 997.5 must become 997, so positions are rounded down, not to the nearest
        // unit.
        QTest::newRow("200 %, right border")
            << QPoint(2000 + 1995, 500) << QPoint(2000, 0) << 2.0 << QPoint(997, 250) << Qt::Edges(Qt::RightEdge);
        QTest::newRow("monitor on the left, top edge")
            << QPoint(-1500, -1079) << QPoint(-1920, -1080) << 1.25 << QPoint(336, 0) << Qt::Edges(Qt::TopEdge);
        // -1 / 1.5 is -0.67 and must round down to -1. Cutting towards zero would give 0, and a
        // pixel outside the window would count as its left edge.
        QTest::newRow("left of the window")
            << QPoint(99, 400) << QPoint(100, 100) << 1.5 << QPoint(-1, 200) << Qt::Edges();
        // A ratio of 0 cannot be divided by and is treated as 1, so the offset (50, 0) comes
        // through unchanged.
        QTest::newRow("no ratio known") << QPoint(150, 100) << QPoint(100, 100) << 0.0 << QPoint(50, 0)
                                        << Qt::Edges(Qt::TopEdge);
    }
    void hitTestAtScaledWindow()
    {
        QFETCH(QPoint, screenPixel);
        QFETCH(QPoint, windowOrigin);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, position);
        QFETCH(Qt::Edges, edges);
        const QPoint got = WindowChrome::windowPosition(screenPixel, windowOrigin, ratio);
        // QCOMPARE leaves the slot on a mismatch, so the edges are judged only for a position
        // already found right.
        QCOMPARE(got, position);
        QCOMPARE(WindowChrome::resizeEdges(QSize(1000, 600), got, 6), edges);
    }
};

// Supplies main() and runs the slots. The moc output is included by hand after the class because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(TestFrameRules)
#include "tst_framerules.moc"
