// The frameless window's chrome on a real X display with a window manager: dragging a page
// header moves the window, a double click maximises and restores it, and the first use is
// logged once. Real pointer input comes from xdotool.
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "appcore/settingsservice.h"
#include "ui/shell/mainwindow.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/windowchrome.h"
#include "xdisplay.h"

using namespace kelvoranth;

namespace {

QStringList g_messages;
QtMessageHandler g_testHandler = nullptr;

// Keeps every message, and hands it on to the test library (which checks expected ones).
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages.append(message);
    if (g_testHandler)
        g_testHandler(type, context, message);
}

// Counts the events of one type the application receives while it lives.
class MoveCounter : public QObject
{
public:
    int count = 0;
    explicit MoveCounter(QEvent::Type type) : m_type(type) { qApp->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

int firstUseLines()
{
    int count = 0;
    for (const QString &message : std::as_const(g_messages))
        if (message.startsWith(QLatin1String("[WindowChrome] first ")))
            ++count;
    return count;
}

} // namespace

class TestWindowChrome : public QObject
{
    Q_OBJECT

    krtest::XDisplay *display() const { return krtest::XDisplay::current(); }

    QString xdotool(const QStringList &arguments) { return display()->tool(QStringLiteral("xdotool"), arguments); }

    // Presses on a point of the header (window coordinates) and drags by (dx, dy) in steps,
    // waiting at each for the window manager to have moved the window with the pointer.
    void dragHeader(QWidget &window, const QPoint &from, int dx, int dy)
    {
        const QPoint start = window.mapToGlobal(from);
        const QPoint origin = window.pos();
        xdotool({QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y())});
        QTRY_COMPARE(QCursor::pos(), start);
        MoveCounter presses(QEvent::MouseButtonPress);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        QTRY_VERIFY(presses.count > 0);
        for (int step = 1; step <= 4; ++step) {
            const QPoint to = start + QPoint(dx * step / 4, dy * step / 4);
            xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
            QTRY_COMPARE(QCursor::pos(), to);
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QTRY_COMPARE(window.pos(), origin + QPoint(dx, dy));
    }

private slots:
    void initTestCase()
    {
        if (!display() || !display()->unavailable().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no X display: ") + (display() ? display()->unavailable() : QString())));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        g_testHandler = qInstallMessageHandler(collect);
    }

    void nullWidgetsAreIgnored()
    {
        platform::WindowChrome::toggleMaximize(nullptr);
        platform::WindowChrome::bringToFront(nullptr);
        QVERIFY(!platform::WindowChrome::beginDrag(nullptr));
        QCOMPARE(firstUseLines(), 0);
        QCOMPARE(platform::WindowChrome::platformName(), QStringLiteral("xcb"));
        QVERIFY(!platform::WindowChrome::isWayland());
    }

    void dragBeforeShowIsRefused()
    {
        QWidget window;
        QTest::ignoreMessage(QtWarningMsg, "[WindowChrome] beginDrag: windowHandle is null,可能窗口未 show");
        QVERIFY(!platform::WindowChrome::beginDrag(&window));
        QCOMPARE(firstUseLines(), 0);
    }

    void headerMovesAndMaximisesTheWindow()
    {
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new PanelHeader(QStringLiteral("文件解锁"), QStringLiteral("拖动这里移动窗口"), &window));
        layout->addStretch();
        window.setGeometry(100, 100, 500, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, krtest::kXWindowWaitMs));
        QTRY_VERIFY(window.isActiveWindow());

        dragHeader(window, QPoint(250, 30), 120, 80);
        QCOMPARE(firstUseLines(), 1);

        // A right-button press does not move it.
        const QPoint placed = window.pos();
        const QPoint grip = window.mapToGlobal(QPoint(250, 30));
        xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y())});
        xdotool({QStringLiteral("mousedown"), QStringLiteral("3")});
        xdotool({QStringLiteral("mousemove"), QString::number(grip.x() + 60), QString::number(grip.y() + 60)});
        QTRY_COMPARE(QCursor::pos(), grip + QPoint(60, 60));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("3")});
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(window.pos(), placed);

        const QPoint click = window.mapToGlobal(QPoint(250, 30));
        xdotool({QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y())});
        QTRY_COMPARE(QCursor::pos(), click);
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                 QStringLiteral("80"), QStringLiteral("1")});
        QTRY_VERIFY(window.isMaximized());
        QTRY_COMPARE(window.size(), window.screen()->availableGeometry().size());

        // Restoring by a second real double click is not asserted: openbox takes the first
        // press on a maximised undecorated window for itself. The toggle is the same call.
        QTest::mouseDClick(window.findChild<PanelHeader *>(), Qt::LeftButton, {}, QPoint(250, 30));
        QTRY_VERIFY(!window.isMaximized());
        QTRY_COMPARE(window.size(), QSize(500, 300));
        QCOMPARE(firstUseLines(), 1);
    }

    void bringToFrontShowsAHiddenOrMinimisedWindow()
    {
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window.setGeometry(200, 150, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, krtest::kXWindowWaitMs));
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        platform::WindowChrome::bringToFront(&window);
        QTRY_VERIFY(!window.isMinimized());
        QTRY_VERIFY(window.isActiveWindow());

        const QRect last = window.geometry();
        window.hide();
        platform::WindowChrome::bringToFront(&window);
        QTRY_VERIFY(window.isVisible());
        QTRY_COMPARE(window.geometry(), last);
        QCOMPARE(firstUseLines(), 1);
    }

    // The main window resizes from each edge and corner of its frameless border, whatever
    // widget lies there, through the window manager's own resize.
    void mainWindowResizesFromItsBorder_data()
    {
        QTest::addColumn<QPoint>("grip"); // -1, 0, 1 per axis: left/top edge, middle, right/bottom edge
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<QRect>("change"); // added to x, y, width, height
        QTest::newRow("left") << QPoint(-1, 0) << QPoint(-30, 0) << QRect(-30, 0, 30, 0);
        QTest::newRow("right") << QPoint(1, 0) << QPoint(30, 0) << QRect(0, 0, 30, 0);
        QTest::newRow("top") << QPoint(0, -1) << QPoint(0, -12) << QRect(0, -12, 0, 12);
        QTest::newRow("bottom") << QPoint(0, 1) << QPoint(0, 12) << QRect(0, 0, 0, 12);
        QTest::newRow("top left") << QPoint(-1, -1) << QPoint(-30, -12) << QRect(-30, -12, 30, 12);
        QTest::newRow("top right") << QPoint(1, -1) << QPoint(30, -12) << QRect(0, -12, 30, 12);
        QTest::newRow("bottom left") << QPoint(-1, 1) << QPoint(-30, 12) << QRect(-30, 0, 30, 12);
        QTest::newRow("bottom right") << QPoint(1, 1) << QPoint(30, 12) << QRect(0, 0, 30, 12);
    }

    void mainWindowResizesFromItsBorder()
    {
        QFETCH(QPoint, grip);
        QFETCH(QPoint, drag);
        QFETCH(QRect, change);
        MainWindow window;
        window.setGeometry(60, 20, 1140, 765);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, krtest::kXWindowWaitMs));
        QTRY_VERIFY(window.isActiveWindow());
        const QRect before = window.geometry();
        const auto along = [](int side, int length) { return side < 0 ? 2 : side > 0 ? length - 3 : length / 2; };
        const QPoint start =
            window.mapToGlobal(QPoint(along(grip.x(), window.width()), along(grip.y(), window.height())));
        xdotool({QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y())});
        QTRY_COMPARE(QCursor::pos(), start);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 4; ++step) {
            const QPoint to = start + drag * step / 4;
            xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
            QTRY_COMPARE(QCursor::pos(), to);
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        const QRect expected(before.x() + change.x(), before.y() + change.y(), before.width() + change.width(),
                             before.height() + change.height());
        QTRY_COMPARE(window.geometry(), expected);
    }
};

KR_TEST_MAIN_ON_X_DISPLAY(TestWindowChrome, true, false)
#include "tst_windowchrome.moc"
