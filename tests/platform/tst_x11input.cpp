// Foreground window, always on top, pointer and Num Lock against a real X display: a
// virtual frame-buffer server with a window manager, windows of this process and of a
// helper process, and the stock X tools (xdotool, xprop) as independent hands and eyes.
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include "platform/deelevation.h"
#include "platform/shellpower.h"
#include "testenv.h"

#if __has_include(<xcb/xcb.h>)
#define KR_TEST_HAVE_XCB 1
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>
#endif

using namespace kelvoranth;

#ifdef KR_TEST_HAVE_XCB

namespace {

struct WindowOptions {
    xcb_window_t transientFor = XCB_NONE;
    bool overrideRedirect = false;
    QByteArray machine;
    // Without, the window asks never to get the keyboard focus (WM_HINTS input false).
    bool focusable = true;
};

template <typename T> struct Freed {
    T *reply;
    explicit Freed(T *r) : reply(r) {}
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    ~Freed() { std::free(reply); }
    T *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// The display server, the manager and the helper window end with the test, even when it
// crashes, so no server outlives it.
void endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

QByteArray hostName()
{
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    return QByteArray(host);
}

} // namespace

#endif

class TestX11Input : public QObject
{
    Q_OBJECT

#ifdef KR_TEST_HAVE_XCB
private:
    QProcess m_server;
    QProcess m_manager;
    QProcess m_foreignProcess;
    QByteArray m_display;
    QString m_unavailable;
    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_main = XCB_NONE;
    xcb_window_t m_dialog = XCB_NONE;
    xcb_window_t m_popup = XCB_NONE;
    xcb_window_t m_remote = XCB_NONE;
    xcb_window_t m_foreign = XCB_NONE;
    quint32 m_foreignPid = 0;

    xcb_atom_t atom(const char *name)
    {
        const Freed<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    bool hasProperty(xcb_window_t window, const char *name)
    {
        const Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        return reply && reply->type != XCB_NONE;
    }

    // Our own connection's round trip: every event the server sent before it is queued.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr));
    }

    xcb_window_t createWindow(int left, int top, int width, int height, const WindowOptions &options = {})
    {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data;
        const xcb_window_t window = xcb_generate_id(m_x);
        const uint32_t values[] = {screen->white_pixel, options.overrideRedirect ? 1u : 0u,
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_create_window(m_x, XCB_COPY_FROM_PARENT, window, m_root, int16_t(left), int16_t(top), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        uint32_t hints[18] = {};
        hints[0] = 1 | 2; // user-specified position and size
        hints[1] = uint32_t(left);
        hints[2] = uint32_t(top);
        hints[3] = uint32_t(width);
        hints[4] = uint32_t(height);
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        const uint32_t pid = uint32_t(::getpid());
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        const QByteArray machine = options.machine.isEmpty() ? hostName() : options.machine;
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                            uint32_t(machine.size()), machine.constData());
        if (!options.focusable) {
            uint32_t wmHints[9] = {};
            wmHints[0] = 1; // the input field is set
            wmHints[1] = 0; // and says: no focus
            xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                                wmHints);
        }
        if (options.transientFor != XCB_NONE)
            xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                &options.transientFor);
        xcb_map_window(m_x, window);
        xcb_flush(m_x);
        return window;
    }

    // Managed windows are usable once the manager has marked them.
    bool waitManaged(xcb_window_t window, int timeoutMs = 30000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!hasProperty(window, "WM_STATE")) {
            if (waited.hasExpired(timeoutMs))
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    QString tool(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0) {
            qWarning() << program << arguments << "failed:" << process.readAllStandardError();
            return QStringLiteral("<failed>");
        }
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    static QString hex(xcb_window_t window)
    {
        return QStringLiteral("0x%1").arg(window, 0, 16);
    }

    QString activeWindowSeenByXprop()
    {
        const QString line =
            tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        return line.section(QLatin1Char('#'), 1).trimmed();
    }

    bool activate(xcb_window_t window)
    {
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
        return activeWindowSeenByXprop() == hex(window);
    }

    bool windowAbove(xcb_window_t window)
    {
        return tool(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")})
            .contains(QLatin1String("_NET_WM_STATE_ABOVE"));
    }

    // Moves the pointer to a point of a window (or of the screen) and waits until xdotool
    // sees it there.
    bool pointAt(xcb_window_t window, int x, int y)
    {
        if (window != XCB_NONE) {
            const Freed<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(
                m_x, xcb_translate_coordinates(m_x, window, m_root, int16_t(x), int16_t(y)), nullptr));
            if (!translated)
                return false;
            x = translated->dst_x;
            y = translated->dst_y;
        }
        // Without --sync: that waits for a movement, and never returns when the pointer is
        // already there.
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
        const QString expected = QStringLiteral("X=%1\nY=%2\n").arg(x).arg(y);
        QElapsedTimer waited;
        waited.start();
        while (!waited.hasExpired(5000)) {
            const QString location =
                tool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
            if (location.startsWith(expected))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    bool numLockLedOn()
    {
        const Freed<xcb_get_keyboard_control_reply_t> control(
            xcb_get_keyboard_control_reply(m_x, xcb_get_keyboard_control(m_x), nullptr));
        // The standard keyboard description lights Num Lock on the second indicator.
        return control && (control->led_mask & 2u) != 0;
    }

    // Key presses and releases delivered to our windows since the last call.
    QPair<int, int> drainKeyEvents()
    {
        sync();
        QPair<int, int> counts{0, 0};
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_x)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS)
                ++counts.first;
            else if (type == XCB_KEY_RELEASE)
                ++counts.second;
            std::free(event);
        }
        return counts;
    }

    bool startDisplay()
    {
        for (const char *program : {"Xvfb", "openbox", "xdotool", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                m_unavailable = QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(program);
                return false;
            }
        }
        // The display number is one of a range the other tests' servers, which take the
        // lowest free one, never reach: displayGoesAway ends this server, and a server started
        // meanwhile by another test must not take its number over and answer in its place.
        // The server tells its number on standard output once it accepts connections (a
        // loaded machine may take a while). -noreset: it would reset, refusing connections
        // meanwhile, each time its last client leaves.
        QByteArray number;
        QString failure;
        for (int attempt = 0; attempt < 20 && number.isEmpty(); ++attempt) {
            const int candidate = 1000 + int((::getpid() * 31 + attempt * 97) % 4000);
            endWithParent(m_server);
            m_server.start(QStringLiteral("Xvfb"),
                           {QStringLiteral(":%1").arg(candidate), QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
            QElapsedTimer started;
            started.start();
            while (!m_server.canReadLine() && m_server.state() != QProcess::NotRunning && !started.hasExpired(60000))
                m_server.waitForReadyRead(1000);
            number = m_server.readLine().trimmed();
            if (number.isEmpty()) {
                // Taken by a server of someone else: the next candidate.
                failure = QString::fromLocal8Bit(m_server.readAllStandardError());
                if (m_server.state() != QProcess::NotRunning) {
                    m_server.kill();
                    m_server.waitForFinished(10000);
                }
            }
        }
        if (number.isEmpty()) {
            m_unavailable = QStringLiteral("Xvfb did not start: ") + failure;
            return false;
        }
        m_display = ':' + number;
        m_x = xcb_connect(m_display.constData(), nullptr);
        if (xcb_connection_has_error(m_x)) {
            m_unavailable = QStringLiteral("cannot connect to the new display");
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        m_manager.setProcessEnvironment(environment);
        endWithParent(m_manager);
        m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The manager is ready once it has announced itself on the root window and then
        // manages a window: one mapped while it is still starting can be lost, so probe with
        // throw-away windows until one is taken. The probes ask never to be focused: a
        // focused probe would be named the active window, late on a loaded machine even
        // after it was gone.
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const auto announced = [this, check] {
            const Freed<xcb_get_property_reply_t> onRoot(
                xcb_get_property_reply(m_x, xcb_get_property(m_x, 0, m_root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
            return onRoot && onRoot->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(onRoot.reply) == 4;
        };
        QElapsedTimer waited;
        waited.start();
        while (!announced()) {
            if (waited.hasExpired(60000)) {
                m_unavailable = QStringLiteral("the window manager did not come up");
                return false;
            }
            QThread::msleep(20);
        }
        for (;;) {
            WindowOptions probeOptions;
            probeOptions.focusable = false;
            const xcb_window_t probe = createWindow(700, 500, 20, 20, probeOptions);
            const bool managed = waitManaged(probe, 2000);
            xcb_destroy_window(m_x, probe);
            xcb_flush(m_x);
            if (managed)
                break;
            if (waited.hasExpired(60000)) {
                m_unavailable = QStringLiteral("the window manager manages no window");
                return false;
            }
        }
        return true;
    }

    // Points the functions under test at the test display.
    bool useDisplay()
    {
        if (!m_unavailable.isEmpty())
            return false;
        qputenv("DISPLAY", m_display);
        return true;
    }
#endif

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutADisplay_data();
    void withoutADisplay();
    void noActiveWindowYet();
    void foregroundWindow();
    void alwaysOnTopToggle();
    void cursorOverWindows();
    void leftMouseButton();
    void numLock();
    void qtMainWindowAndItsMessageBox();
    void displayGoesAway();
};

#ifdef KR_TEST_HAVE_XCB

void TestX11Input::initTestCase()
{
    if (!startDisplay())
        qWarning("%s", qPrintable(m_unavailable));
}

void TestX11Input::cleanupTestCase()
{
    if (m_foreignProcess.state() != QProcess::NotRunning) {
        m_foreignProcess.closeWriteChannel();
        if (!m_foreignProcess.waitForFinished(3000))
            m_foreignProcess.kill();
    }
    if (m_x)
        xcb_disconnect(m_x);
    for (QProcess *process : {&m_manager, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(3000);
    }
}

void TestX11Input::withoutADisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("no server") << QByteArray(":4093");
    QTest::newRow("not a display name") << QByteArray("no display here");
}

// Every question gets the "no foreground window" answer, and nothing blocks.
void TestX11Input::withoutADisplay()
{
    QFETCH(QByteArray, display);
    if (display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
    QCOMPARE(platform::toggleForegroundWindowTopmost(), -1);
    QVERIFY(!platform::mainWindowIsForeground(0));
    QVERIFY(!platform::mainWindowIsForeground(0x400001));
    QVERIFY(!platform::leftMouseButtonDown());
    QVERIFY(!platform::cursorOverOwnOrPid(0));
    QVERIFY(!platform::cursorOverOwnOrPid(DWORD(::getpid())));
    QVERIFY(!platform::numLockOn());
    platform::setNumLockOn(true);
    QVERIFY(!platform::numLockOn());
}

void TestX11Input::noActiveWindowYet()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
    const QString active = activeWindowSeenByXprop();
    QVERIFY2(active.isEmpty() || active == QLatin1String("0x0"), qPrintable(active));
    QCOMPARE(platform::toggleForegroundWindowTopmost(), -1);
    QVERIFY(!platform::mainWindowIsForeground(m_root));
}

void TestX11Input::foregroundWindow()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
    m_main = createWindow(20, 20, 200, 150);
    QVERIFY(waitManaged(m_main));
    m_dialog = createWindow(60, 60, 80, 60, {m_main, false, {}});
    QVERIFY(waitManaged(m_dialog));
    m_foreignProcess.setProcessEnvironment([this] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        return environment;
    }());
    endWithParent(m_foreignProcess);
    m_foreignProcess.start(krtest::helperProgram(),
                           {QStringLiteral("x11-window"), QStringLiteral("300"), QStringLiteral("300")});
    QVERIFY(m_foreignProcess.waitForStarted(10000));
    m_foreignPid = quint32(m_foreignProcess.processId());
    QTRY_VERIFY_WITH_TIMEOUT(m_foreignProcess.canReadLine(), 10000);
    m_foreign = m_foreignProcess.readLine().trimmed().toUInt();
    QVERIFY(m_foreign != XCB_NONE);
    QVERIFY(waitManaged(m_foreign));

    QVERIFY(activate(m_main));
    QVERIFY(platform::mainWindowIsForeground(m_main));
    QVERIFY(!platform::mainWindowIsForeground(m_foreign));
    QVERIFY(!platform::mainWindowIsForeground(m_dialog));
    QVERIFY(!platform::mainWindowIsForeground(0));

    // A dialog owned by the main window counts as the main window.
    QVERIFY(activate(m_dialog));
    QVERIFY(platform::mainWindowIsForeground(m_main));
    QVERIFY(platform::mainWindowIsForeground(m_dialog));

    QVERIFY(activate(m_foreign));
    QVERIFY(!platform::mainWindowIsForeground(m_main));
    QVERIFY(platform::mainWindowIsForeground(m_foreign));
}

void TestX11Input::alwaysOnTopToggle()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
    QVERIFY(m_main != XCB_NONE);
    QVERIFY(activate(m_main));
    QVERIFY(!windowAbove(m_main));
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 1);
    QVERIFY(windowAbove(m_main));
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 0);
    QVERIFY(!windowAbove(m_main));

    // Only the window in front is changed.
    QVERIFY(activate(m_foreign));
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 1);
    QVERIFY(windowAbove(m_foreign));
    QVERIFY(!windowAbove(m_main));
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 0);
    QVERIFY(!windowAbove(m_foreign));

    // Back to back, each toggle sees what the one before it did.
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 1);
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 0);
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 1);
    QVERIFY(windowAbove(m_foreign));
    QCOMPARE(platform::toggleForegroundWindowTopmost(), 0);
    QVERIFY(!windowAbove(m_foreign));
}

void TestX11Input::cursorOverWindows()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
    QVERIFY(m_main != XCB_NONE);
    m_popup = createWindow(600, 420, 80, 60, {XCB_NONE, true, {}});
    m_remote = createWindow(560, 40, 120, 90, {XCB_NONE, false, QByteArrayLiteral("elsewhere.invalid")});
    QVERIFY(waitManaged(m_remote));
    const DWORD foreign = m_foreignPid;
    const DWORD unrelated = DWORD(::getppid());

    QVERIFY(pointAt(m_main, 15, 15));
    QVERIFY(platform::cursorOverOwnOrPid(0));
    QVERIFY(platform::cursorOverOwnOrPid(foreign));

    QVERIFY(pointAt(m_foreign, 15, 15));
    QVERIFY(!platform::cursorOverOwnOrPid(0));
    QVERIFY(platform::cursorOverOwnOrPid(foreign));
    QVERIFY(!platform::cursorOverOwnOrPid(unrelated));

    // An unmanaged popup of ours is its own top-level window.
    QVERIFY(pointAt(m_popup, 20, 20));
    QVERIFY(platform::cursorOverOwnOrPid(0));

    // A process id from another machine says nothing about ours.
    QVERIFY(pointAt(m_remote, 15, 15));
    QVERIFY(!platform::cursorOverOwnOrPid(0));
    QVERIFY(!platform::cursorOverOwnOrPid(DWORD(::getpid())));

    // The bare desktop belongs to nobody.
    QVERIFY(pointAt(XCB_NONE, 790, 300));
    QVERIFY(!platform::cursorOverOwnOrPid(0));
    QVERIFY(!platform::cursorOverOwnOrPid(foreign));
}

void TestX11Input::leftMouseButton()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
    QVERIFY(m_main != XCB_NONE);
    QVERIFY(pointAt(m_main, 15, 15));
    QVERIFY(!platform::leftMouseButtonDown());
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(platform::leftMouseButtonDown(), 5000);
    tool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(!platform::leftMouseButtonDown(), 5000);
    tool(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("3")});
    QVERIFY(!platform::leftMouseButtonDown());
    tool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("3")});
}

void TestX11Input::numLock()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
    QVERIFY(m_main != XCB_NONE);
    // Key events go to the focused window, ours, so a sent key is seen.
    QVERIFY(activate(m_main));
    drainKeyEvents();

    // Reading follows the key pressed by someone else.
    const bool initially = platform::numLockOn();
    QCOMPARE(numLockLedOn(), initially);
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});
    QTRY_COMPARE_WITH_TIMEOUT(numLockLedOn(), !initially, 5000);
    QCOMPARE(platform::numLockOn(), !initially);
    drainKeyEvents();

    for (const bool wanted : {true, false, true}) {
        const bool before = platform::numLockOn();
        platform::setNumLockOn(wanted);
        QCOMPARE(platform::numLockOn(), wanted);
        QCOMPARE(numLockLedOn(), wanted);
        const QPair<int, int> keys = drainKeyEvents();
        // One press and one release when the state had to change, none otherwise.
        QCOMPARE(keys.first, before == wanted ? 0 : 1);
        QCOMPARE(keys.second, before == wanted ? 0 : 1);
        platform::setNumLockOn(wanted);
        QCOMPARE(platform::numLockOn(), wanted);
        QCOMPARE(drainKeyEvents(), qMakePair(0, 0));
    }
}

// What the drop broker passes: a Qt main window's native handle, with a message box it owns.
void TestX11Input::qtMainWindowAndItsMessageBox()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
#ifndef KR_X11_QTWINDOW
    QSKIP("the Qt window program is not built here");
#else
    QProcess program;
    endWithParent(program);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KR_X11_QTWINDOW), {});
    QVERIFY(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 20000);
    const QList<QByteArray> ids = program.readLine().trimmed().split(' ');
    QCOMPARE(ids.size(), 2);
    const xcb_window_t window = ids.at(0).toUInt();
    const xcb_window_t box = ids.at(1).toUInt();
    QVERIFY(waitManaged(window));
    QVERIFY(waitManaged(box));
    const auto ask = [&program] {
        program.write("?\n");
        program.waitForBytesWritten(5000);
        QElapsedTimer waited;
        waited.start();
        while (!program.canReadLine() && !waited.hasExpired(10000))
            program.waitForReadyRead(100);
        return program.readLine().trimmed();
    };

    QVERIFY(activate(box));
    QVERIFY(pointAt(box, 10, 10));
    QCOMPARE(ask(), QByteArray("foreground 1 cursor 1"));
    QVERIFY(platform::cursorOverOwnOrPid(DWORD(program.processId())));
    QVERIFY(!platform::cursorOverOwnOrPid(0));
    QVERIFY(activate(window));
    QCOMPARE(ask(), QByteArray("foreground 1 cursor 1"));
    QVERIFY(activate(m_main));
    QVERIFY(pointAt(m_main, 15, 15));
    QCOMPARE(ask(), QByteArray("foreground 0 cursor 0"));

    program.closeWriteChannel();
    if (!program.waitForFinished(5000))
        program.kill();
#endif
}

// A display that ends under a live connection is treated as none, without a crash.
void TestX11Input::displayGoesAway()
{
    if (!useDisplay())
        QSKIP(qPrintable(m_unavailable));
    QVERIFY(activate(m_main));
    QVERIFY(platform::mainWindowIsForeground(m_main));
    m_foreignProcess.kill();
    m_foreignProcess.waitForFinished(3000);
    for (QProcess *process : {&m_manager, &m_server}) {
        process->terminate();
        QVERIFY(process->waitForFinished(5000));
    }
    for (int round = 0; round < 2; ++round) {
        QVERIFY(!platform::mainWindowIsForeground(m_main));
        QCOMPARE(platform::toggleForegroundWindowTopmost(), -1);
        QVERIFY(!platform::leftMouseButtonDown());
        QVERIFY(!platform::cursorOverOwnOrPid(0));
        QVERIFY(!platform::numLockOn());
        platform::setNumLockOn(true);
    }
}

#else

void TestX11Input::initTestCase()
{
    QSKIP("the X11 halves of the window functions exist only where X is the window system");
}
void TestX11Input::cleanupTestCase()
{}
void TestX11Input::withoutADisplay_data()
{}
void TestX11Input::withoutADisplay()
{}
void TestX11Input::noActiveWindowYet()
{}
void TestX11Input::foregroundWindow()
{}
void TestX11Input::alwaysOnTopToggle()
{}
void TestX11Input::cursorOverWindows()
{}
void TestX11Input::leftMouseButton()
{}
void TestX11Input::numLock()
{}
void TestX11Input::qtMainWindowAndItsMessageBox()
{}
void TestX11Input::displayGoesAway()
{}

#endif

QTEST_GUILESS_MAIN(TestX11Input)
#include "tst_x11input.moc"
