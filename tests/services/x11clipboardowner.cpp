// Another X client that owns the clipboard, as a password manager or an editor would:
// puts its arguments on the CLIPBOARD selection through Qt's own X11 plugin and keeps
// serving it until its standard input ends. Arguments: the text, then any number of
// "format=value" pairs added as further targets. Prints "ready" once it owns the selection.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    auto *data = new QMimeData;
    data->setText(arguments.first());
    for (const QString &pair : arguments.mid(1))
        data->setData(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1).toUtf8());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
            app.quit();
    });
    return app.exec();
}
