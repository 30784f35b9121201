// Peak memory of the updater's installer download.
//
//   bench_updatedownload [--mb N]
//
// A local HTTPS server in this process (the test authority of tests/support/tls, trusted by
// this program alone) serves N generated megabytes (default 200) as the installer; the updater
// announces 9.9.9 from it and downloads it into the protected folder it makes for every download,
// under this run's own folders (on Linux the stand-in's data folder for all users). The server
// streams with small socket buffers, so what grows is the updater's side. Printed: peak
// resident memory before and after the download and the difference, the time, the rate, and
// whether the saved file has the right size.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "appcore/updateservice.h"
#include "base/appidentity.h"
#include "tlstestserver.h"

using namespace kelvoranth;

namespace {

// Peak resident set size in KiB (VmHWM).
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 1;
    // The download and the settings go to this run's own folders.
    qputenv("TMPDIR", QFile::encodeName(sandbox.filePath(QStringLiteral("tmp"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.filePath(QStringLiteral("config"))));
    qputenv("KELVORANTH_STANDIN_ROOT", QFile::encodeName(sandbox.filePath(QStringLiteral("standin"))));
    qputenv("KELVORANTH_STANDIN_NOSEED", "1");
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    QDir().mkpath(sandbox.filePath(QStringLiteral("tmp")));

    qint64 megabytes = 200;
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--mb"));
    if (at >= 0 && at + 1 < arguments.size())
        megabytes = arguments.at(at + 1).toLongLong();
    const qint64 bytes = megabytes * 1024 * 1024;

    krtest::TlsTestServer server;
    if (!krtest::TlsTestServer::trustTestAuthority() || !server.listen()) {
        std::fprintf(stderr, "bench_updatedownload: no TLS server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    server.setAnswer(
        QStringLiteral("/kelvoranth/update.json"),
        {200,
         QStringLiteral(R"({"version":"9.9.9","download_url":"%1/setup.exe"})").arg(server.baseUrl()).toUtf8(),
         -1,
         -1,
         false,
         {}});
    server.setAnswer(QStringLiteral("/setup.exe"), {200, {}, bytes, -1, false, {}});

    UpdateService service(server.baseUrl());
    QObject::connect(&service, &UpdateService::updateAvailable, &service, [&] { service.downloadUpdate(); });
    QElapsedTimer timer;
    qint64 before = -1;
    QObject::connect(&service, &UpdateService::phaseChanged, &app, [&](UpdateService::Phase phase, int progress) {
        if (phase == UpdateService::Downloading && progress == 0) {
            before = peakResidentKiB();
            timer.start();
        } else if (phase == UpdateService::Ready || phase == UpdateService::Available || phase == UpdateService::Idle) {
            if (phase != UpdateService::Available || timer.isValid())
                app.quit();
        }
    });
    QObject::connect(&service, &UpdateService::downloadFailed, &app, [](const QString &reason) {
        std::fprintf(stderr, "bench_updatedownload: download failed: %s\n", qPrintable(reason));
    });
    service.checkManually();
    app.exec();

    const qint64 elapsedMs = timer.isValid() ? timer.elapsed() : -1;
    const qint64 after = peakResidentKiB();
    const qint64 saved = QFileInfo(service.downloadedPath()).size();
    std::printf("installer download of %lld MiB over local https\n", static_cast<long long>(megabytes));
    std::printf("  peak resident before: %8.1f MiB\n", before / 1024.0);
    std::printf("  peak resident after:  %8.1f MiB\n", after / 1024.0);
    std::printf("  growth of the peak:   %8.1f MiB\n", (after - before) / 1024.0);
    std::printf("  time: %lld ms (%.1f MiB/s)\n", static_cast<long long>(elapsedMs),
                elapsedMs > 0 ? megabytes * 1000.0 / elapsedMs : 0.0);
    std::printf("  saved file: %lld bytes (%s)\n", static_cast<long long>(saved),
                saved == bytes ? "complete" : "WRONG");
    if (!service.downloadedPath().isEmpty()) {
        QFile::remove(service.downloadedPath());
        QDir().rmdir(QFileInfo(service.downloadedPath()).absolutePath());
    }
    return saved == bytes ? 0 : 1;
}
