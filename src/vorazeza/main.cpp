// kelvoranth-vorazeza: the drop host. Started unelevated by the desktop program, it keeps an
// almost transparent window over the program's drop zone, so that files dragged from the
// desktop shell reach the elevated program, and ends by itself once the program is gone.
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "base/dropchannel.h"
#include "platform/localchannel.h"
#include "platform/processsetup.h"
#include "vorazeza/overlaywindow.h"

using namespace kelvoranth;

namespace {

// The desktop program beside this one, with this program's own file suffix.
QString desktopProgram()
{
    QString name = QStringLiteral("kelvo-ranth");
    const QString suffix = QFileInfo(QCoreApplication::applicationFilePath()).suffix();
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

} // namespace

int main(int argc, char *argv[])
{
    // The key is taken out of the environment at once: nothing this program starts (a file
    // dialog's helpers) inherits it.
    const QByteArray key = qgetenv(drop::kKeyVariable);
    qunsetenv(drop::kKeyVariable);
    // Before anything compiles a pattern: worker threads must be able to end (see there).
    platform::disableRegexJit();

    QApplication app(argc, argv);
    OverlayWindow::Options options;
    options.channelAddress = platform::localChannelAddress(QString::fromLatin1(drop::kChannelName));
    options.trustedServers = {desktopProgram()};
    options.key = key;
    OverlayWindow window(options);
    window.start();
    return app.exec();
}
