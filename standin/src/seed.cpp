// The sample machine: registry files and a small C: drive, compiled in from standin/seed.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "kr_standin.h"

namespace krstandin {

namespace {
QString seedUser()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("User") : user;
}
} // namespace

void seedSampleMachine()
{
    if (!qEnvironmentVariableIsEmpty("KELVORANTH_STANDIN_NOSEED"))
        return;
    const QString marker = root() + QStringLiteral("/seeded");
    if (QFileInfo::exists(marker))
        return;
    QDirIterator regs(QStringLiteral(":/standin-seed/registry"), {QStringLiteral("*.reg")}, QDir::Files);
    QStringList regFiles;
    while (regs.hasNext())
        regFiles.append(regs.next());
    regFiles.sort();
    {
        // Each hive is written once for the whole seed, not once for each of its keys.
        RegistryWriteBatch batch;
        for (const QString &path : regFiles) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QString error;
                if (!importReg(QString::fromUtf8(file.readAll()), &error))
                    qWarning("[Standin] seed %s: %s", qPrintable(path), qPrintable(error));
            }
        }
    }
    // Tests of the seed's atomicity stretch it here, between the registry and the drive.
    if (const int delay = qEnvironmentVariableIntValue("KELVORANTH_STANDIN_SEED_DELAY_MS"); delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));
    const QString driveRoot = QStringLiteral(":/standin-seed/drive_c");
    QDirIterator files(driveRoot, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // "_user_" in the sample tree stands for the user's own profile folder.
        QString relative = source.mid(driveRoot.size());
        relative.replace(QStringLiteral("/Users/_user_/"), QStringLiteral("/Users/%1/").arg(seedUser()));
        const QString target = driveC() + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFileInfo::exists(target) && QFile::copy(source, target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    QFile programs(QStringLiteral(":/standin-seed/programs.txt"));
    if (programs.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : programs.readAll().split('\n')) {
            const QString path = QString::fromUtf8(line).trimmed();
            if (!path.isEmpty() && !path.startsWith(QLatin1Char('#')))
                installProgram(path);
        }
    }
    QFile done(marker);
    if (done.open(QIODevice::WriteOnly))
        done.write("KelvoRanth stand-in sample machine\n");
}

} // namespace krstandin
