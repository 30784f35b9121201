// kelvoranth-vorazeza: the drop host. Started unelevated by the desktop program, it keeps an
// almost transparent window over the program's drop zone, so that files dragged from the
// desktop shell reach the elevated program, and ends by itself once the program is gone.
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "base/dropchannel.h"
#include "platform/dllsearch.h"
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
    // It runs with the user's own rights, so a library planted for it gains nothing; but it takes
    // its libraries from its own folder as the other programs do, whatever folder it is started in.
    const bool dllSearchRestricted = platform::restrictDllSearch();
    // The key is taken out of the environment at once: nothing this program starts (a file
    // dialog's helpers) inherits it.
    const QByteArray key = qgetenv(drop::kKeyVariable);
    qunsetenv(drop::kKeyVariable);
    // Before anything compiles a pattern: worker threads must be able to end (see there).
    platform::disableRegexJit();

    QApplication app(argc, argv);
    if (!dllSearchRestricted)
        qWarning("[DllSearch] library search not restricted: libraries named without a folder may come from the "
                 "current folder or PATH");
    OverlayWindow::Options options;
    options.channelAddress = platform::localChannelAddress(QString::fromLatin1(drop::kChannelName));
    options.trustedServers = {desktopProgram()};
    options.key = key;
    OverlayWindow window(options);
    window.start();
    return app.exec();
}
