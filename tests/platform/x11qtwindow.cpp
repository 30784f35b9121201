// A Qt main window with a message box it owns, shown on the X display through Qt's own
// X11 platform plugin, that answers from inside its process what the window functions
// say: one line per line read ("foreground 1" and "cursor 0", …). Ends when its input ends.
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>

#include <unistd.h>

#include "platform/deelevation.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("main"));
    window.setGeometry(300, 60, 260, 180);
    window.show();
    QMessageBox box(QMessageBox::Information, QStringLiteral("box"), QStringLiteral("owned by the main window"),
                    QMessageBox::Ok, &window);
    box.setWindowModality(Qt::NonModal);
    box.show();
    std::printf("%llu %llu\n", static_cast<unsigned long long>(window.winId()),
                static_cast<unsigned long long>(box.winId()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        if (::read(STDIN_FILENO, line, sizeof(line)) <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        std::printf("foreground %d cursor %d\n", platform::mainWindowIsForeground(window.winId()) ? 1 : 0,
                    platform::cursorOverOwnOrPid(0) ? 1 : 0);
        std::fflush(stdout);
    });
    return app.exec();
}
