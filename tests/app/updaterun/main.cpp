// kr-updaterun <base url> [<signer>]: the updater as the desktop program runs it, in a process
// of its own with a real event loop. Trusts the test authority, checks, downloads, (with a
// signer: records in the stand-in that the saved installer carries that signer's trusted
// signature,) installs, and when app.exec() has returned prints how long after the installer's
// start that was:
//   started-to-end-ms=<n> quit-requested=<0|1> phase=<n>
// Exit code 0 when the loop ended after an install, 3 when anything failed on the way.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include "appcore/updateservice.h"
#include "base/appidentity.h"
#include "standin.h"
#include "tlstestserver.h"

using namespace kelvoranth;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    if ((argc != 2 && argc != 3) || !krtest::TlsTestServer::trustTestAuthority())
        return 2;
    const QString signer = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    UpdateService service(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer sinceInstall;
    bool quitRequested = false;
    QObject::connect(&service, &UpdateService::updateAvailable, &service, [&] { service.downloadUpdate(); });
    QObject::connect(&service, &UpdateService::phaseChanged, &app, [&](UpdateService::Phase phase, int) {
        if (phase == UpdateService::Ready && !sinceInstall.isValid())
            QTimer::singleShot(0, &service, [&] {
                if (!signer.isEmpty())
                    krtest::standin::setSignature(service.downloadedPath(), 0, signer);
                sinceInstall.start();
                service.installAndRestart();
            });
    });
    QObject::connect(&service, &UpdateService::quitRequested, &app, [&] { quitRequested = true; });
    auto fail = [&](const QString &reason) {
        std::fprintf(stdout, "failed: %s\n", qPrintable(reason));
        std::fflush(stdout);
        QCoreApplication::exit(3);
    };
    QObject::connect(&service, &UpdateService::checkFailed, &app, fail);
    QObject::connect(&service, &UpdateService::noUpdate, &app, fail);
    QObject::connect(&service, &UpdateService::downloadFailed, &app, fail);
    QObject::connect(&service, &UpdateService::installFailed, &app, fail);
    service.checkManually();
    const int code = app.exec();
    std::printf("started-to-end-ms=%lld quit-requested=%d phase=%d\n",
                static_cast<long long>(sinceInstall.isValid() ? sinceInstall.elapsed() : -1), quitRequested ? 1 : 0,
                int(service.phase()));
    return code;
}
