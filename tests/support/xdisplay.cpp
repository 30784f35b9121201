#include "xdisplay.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtGlobal>

#if defined(Q_OS_LINUX) && __has_include(<xcb/xcb.h>)
#define KR_XDISPLAY_SUPPORTED 1
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace krtest {

namespace {

XDisplay *g_current = nullptr;

} // namespace

XDisplay::XDisplay(const Options &options) : m_options(options)
{
    g_current = this;
}

XDisplay *XDisplay::current()
{
    return g_current;
}

#ifdef KR_XDISPLAY_SUPPORTED

namespace {

// True once `check` holds on a connection to the display, polling for up to timeoutMs.
template <typename Check> bool waitOnDisplay(const QByteArray &display, int timeoutMs, Check check)
{
    xcb_connection_t *x = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    bool ok = false;
    while (!(ok = check(x)) && !waited.hasExpired(timeoutMs))
        QThread::msleep(20);
    xcb_disconnect(x);
    return ok;
}

xcb_atom_t internAtom(xcb_connection_t *x, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

} // namespace

XDisplay::~XDisplay()
{
    for (pid_t *pid : {&m_tray, &m_manager, &m_server}) {
        if (*pid > 0) {
            ::kill(*pid, SIGTERM);
            ::waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
    }
    if (g_current == this)
        g_current = nullptr;
}

pid_t XDisplay::spawn(const QStringList &command)
{
    QList<QByteArray> arguments;
    for (const QString &argument : command)
        arguments.append(argument.toLocal8Bit());
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: ends with the test even when the test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    if (!m_display.isEmpty()) {
        ::dup2(null, 1);
        ::setenv("DISPLAY", m_display.constData(), 1);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

bool XDisplay::startServer()
{
    int fds[2];
    if (::pipe(fds) != 0) {
        m_unavailable = QStringLiteral("pipe failed");
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const QByteArray fd = QByteArray::number(fds[1]);
        const QByteArray screen =
            QByteArray::number(m_options.screen.width()) + 'x' + QByteArray::number(m_options.screen.height()) + "x24";
        // -noreset: the server would reset, refusing connections meanwhile, whenever its last
        // client leaves (the readiness checks below are such clients).
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                 screen.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    m_server = pid;
    // The server writes its display number once it accepts connections.
    QByteArray number;
    QElapsedTimer waited;
    waited.start();
    while (!number.endsWith('\n') && !waited.hasExpired(60000)) {
        pollfd poll{fds[0], POLLIN, 0};
        if (::poll(&poll, 1, 200) > 0) {
            char buffer[16];
            const ssize_t got = ::read(fds[0], buffer, sizeof(buffer));
            if (got <= 0)
                break;
            number.append(buffer, int(got));
        }
    }
    ::close(fds[0]);
    number = number.trimmed();
    if (number.isEmpty()) {
        m_unavailable = QStringLiteral("Xvfb did not start");
        return false;
    }
    m_display = ':' + number;
    return true;
}

bool XDisplay::startWindowManager()
{
    m_manager = spawn({QStringLiteral("openbox"), QStringLiteral("--sm-disable")});
    // Ready once it has announced itself on the root window.
    const bool ready = waitOnDisplay(m_display, 60000, [](xcb_connection_t *x) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            x, xcb_get_property(x, 0, root, internAtom(x, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool found = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return found;
    });
    if (!ready) {
        m_unavailable = QStringLiteral("openbox did not come up");
        return false;
    }
    // A window mapped while it is still starting can be lost (never managed, so never shown):
    // it counts as ready once it manages a throw-away window. The probe asks never to be
    // focused, so it is never named the active window.
    const bool manages = waitOnDisplay(m_display, 60000, [](xcb_connection_t *x) {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t probe = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const uint32_t hints[9] = {1, 0}; // the input field is set, and says: no focus
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        xcb_map_window(x, probe);
        xcb_flush(x);
        const xcb_atom_t wmState = internAtom(x, "WM_STATE");
        bool managed = false;
        QElapsedTimer waited;
        waited.start();
        while (!managed && !waited.hasExpired(2000)) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                x, xcb_get_property(x, 0, probe, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
            managed = reply && reply->type != XCB_NONE;
            std::free(reply);
            if (!managed)
                QThread::msleep(20);
        }
        xcb_destroy_window(x, probe);
        xcb_flush(x);
        return managed;
    });
    if (!manages)
        m_unavailable = QStringLiteral("openbox manages no window");
    return manages;
}

bool XDisplay::startTrayHost()
{
    m_tray = spawn({QStringLiteral("trayer"), QStringLiteral("--edge"), QStringLiteral("bottom"),
                    QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                    QStringLiteral("--SetDockType"), QStringLiteral("true")});
    // Ready once it owns the notification area's selection.
    const bool ready = waitOnDisplay(m_display, 60000, [](xcb_connection_t *x) {
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, internAtom(x, "_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    });
    if (!ready)
        m_unavailable = QStringLiteral("the tray host (trayer) did not come up");
    return ready;
}

bool XDisplay::start()
{
    QStringList needed{QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("xprop")};
    if (m_options.windowManager)
        needed << QStringLiteral("openbox");
    if (m_options.trayHost)
        needed << QStringLiteral("trayer");
    for (const QString &program : needed) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            m_unavailable = QStringLiteral("%1 is not installed (scripts/setup.sh installs it)").arg(program);
            return false;
        }
    }
    if (!startServer())
        return false;
    if (m_options.windowManager && !startWindowManager())
        return false;
    if (m_options.trayHost && !startTrayHost())
        return false;
    return true;
}

void XDisplay::useForThisProcess() const
{
    qputenv("DISPLAY", m_display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No desktop bus: the tray icon takes the X notification area, as the tests expect.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

QString XDisplay::tool(const QString &program, const QStringList &arguments) const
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

#else

XDisplay::~XDisplay()
{
    if (g_current == this)
        g_current = nullptr;
}

bool XDisplay::start()
{
    m_unavailable = QStringLiteral("no X display on this system");
    return false;
}

void XDisplay::useForThisProcess() const
{}

QString XDisplay::tool(const QString &, const QStringList &) const
{
    return QStringLiteral("<failed>");
}

#endif

QRect XDisplay::windowGeometry(qulonglong window) const
{
    QRect rect;
    const QString info = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    for (const QString &raw : info.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const int value = line.section(QLatin1Char(':'), 1).trimmed().toInt();
        if (line.startsWith(QLatin1String("Absolute upper-left X:")))
            rect.moveLeft(value);
        else if (line.startsWith(QLatin1String("Absolute upper-left Y:")))
            rect.moveTop(value);
        else if (line.startsWith(QLatin1String("Width:")))
            rect.setWidth(value);
        else if (line.startsWith(QLatin1String("Height:")))
            rect.setHeight(value);
    }
    return rect;
}

} // namespace krtest
