// A plain Qt program, the control of the Qt-loading test: what the desktop program does that
// makes Qt load plugins (an SVG icon and image, a shown widget under the application's style,
// a PNG saved), with Qt reading its command line and environment as in any Qt program.
//   kr-qtplainhost <svg file> <png file to write>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: kr-qtplainhost <svg file> <png file>\n", stderr);
        return 2;
    }
    const QPixmap icon = QIcon(arguments.at(1)).pixmap(16, 16);
    const QImage image(arguments.at(1));
    QWidget window;
    window.resize(64, 64);
    window.show();
    QApplication::processEvents();
    const bool saved = window.grab().toImage().save(arguments.at(2), "PNG");
    return saved ? 0 : 1;
}
