#pragma once
// A private X display for the tests that need a window manager, a notification area or real
// input: a virtual frame-buffer server, openbox and (when asked) a tray host, started before
// the test's application object and stopped with the fixture. Linux only; elsewhere start()
// reports the display as unavailable.
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace krtest {

// How long a window on the private display may take to be shown or activated: the window
// manager of a loaded machine takes its time, beyond Qt Test's default of five seconds.
constexpr int kXWindowWaitMs = 60000;

class XDisplay
{
public:
    struct Options {
        bool windowManager = true;
        bool trayHost = false;
        QSize screen{1280, 800};
    };

    explicit XDisplay(const Options &options);
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // Starts the server and the programs asked for, waiting until each is ready. Needs no
    // application object.
    bool start();
    // Why start() failed (a missing program names the package), empty after a success.
    QString unavailable() const { return m_unavailable; }
    // ":<n>" once started.
    QByteArray display() const { return m_display; }
    // Points this process (DISPLAY, and the xcb platform) at the display; call before the
    // application object exists.
    void useForThisProcess() const;
    // Runs an X tool (xdotool, xprop …) against the display; its standard output, trimmed,
    // or "<failed>".
    QString tool(const QString &program, const QStringList &arguments) const;
    // A window's client area on the screen, as the X server has it (xdotool's geometry counts
    // the window manager's frame in twice); empty when it cannot be asked.
    QRect windowGeometry(qulonglong window) const;

    // The fixture the running test's main() started, or null.
    static XDisplay *current();

private:
    bool startServer();
    bool startWindowManager();
    bool startTrayHost();
    pid_t spawn(const QStringList &command);

    Options m_options;
    QString m_unavailable;
    QByteArray m_display;
    pid_t m_server = -1;
    pid_t m_manager = -1;
    pid_t m_tray = -1;
};

} // namespace krtest

// A test main() that starts a private display first: the test runs on it when it came up;
// otherwise on the offscreen platform, where each test that needs it skips with
// XDisplay::current()->unavailable().
#define KR_TEST_MAIN_ON_X_DISPLAY(TestObject, ...)                                                                     \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        krtest::XDisplay::Options options{__VA_ARGS__};                                                                \
        krtest::XDisplay display(options);                                                                             \
        if (display.start())                                                                                           \
            display.useForThisProcess();                                                                               \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
