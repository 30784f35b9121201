// Answers and installation of the stand-in programs.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include "kr_standin.h"

namespace krstandin {

namespace {
QString answerFile(const QString &name)
{
    // The name is lower-cased because program names differ in case on Windows but not on every
    // host file system: "Net.EXE" and "net.exe" both lead to programs/net.exe.json under root().
    return root() + QStringLiteral("/programs/") + name.toLower() + QStringLiteral(".json");
}

// The environment variable wins without a check that its file exists, then a recorder beside the
// running application, then the path compiled in.
QString recorderBinary()
{
    const QString fromEnv = qEnvironmentVariable("KELVORANTH_STANDIN_RECORDER");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // applicationDirPath() needs a QCoreApplication instance, so a caller without one goes
    // straight to the compiled path.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/kr-standin-recorder");
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QStringLiteral(KR_STANDIN_RECORDER_PATH);
}
} // namespace

void setProgramAnswer(const QString &name, const ProgramAnswer &answer)
{
    // QSaveFile replaces the answer only on commit(), so a program reading it meanwhile gets the
    // old or the new one whole. A file that cannot be opened leaves the earlier answer in place,
    // unreported.
    QSaveFile file(answerFile(name));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The outputs are raw bytes, which a JSON string cannot hold unchanged, hence the Base64;
    // programAnswer decodes the same keys.
    const QJsonObject object{{QStringLiteral("exitCode"), answer.exitCode},
                             {QStringLiteral("stdout"), QString::fromLatin1(answer.standardOutput.toBase64())},
                             {QStringLiteral("stderr"), QString::fromLatin1(answer.standardError.toBase64())},
                             {QStringLiteral("delayMs"), answer.delayMs},
                             {QStringLiteral("mode"), answer.mode}};
    file.write(QJsonDocument(object).toJson());
    file.commit();
}

ProgramAnswer programAnswer(const QString &name)
{
    ProgramAnswer answer;
    QFile file(answerFile(name));
    // With no answer file the caller gets a default-constructed ProgramAnswer. Once a file opens,
    // a missing key reads as 0 or as empty.
    if (!file.open(QIODevice::ReadOnly))
        return answer;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    answer.exitCode = object.value(QStringLiteral("exitCode")).toInt();
    answer.standardOutput = QByteArray::fromBase64(object.value(QStringLiteral("stdout")).toString().toLatin1());
    answer.standardError = QByteArray::fromBase64(object.value(QStringLiteral("stderr")).toString().toLatin1());
    answer.delayMs = object.value(QStringLiteral("delayMs")).toInt();
    answer.mode = object.value(QStringLiteral("mode")).toString();
    return answer;
}

QString installProgram(const QString &windowsPath)
{
    const QString target = hostPath(windowsPath);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy refuses to overwrite, so an earlier installation has to go first. An empty
    // return means the copy failed.
    QFile::remove(target);
    // A copy of the recorder, a program of the simulated machine in its own right: started by
    // its own path, argv[0] names it, which selects its behaviour. A link would let whatever
    // writes over the program's path on the simulated machine write over the build's recorder.
    if (!QFile::copy(recorderBinary(), target))
        return QString();
    return target;
}

namespace {

// Shared by the writer and the reader below, which looks for exactly these bytes.
const char kRequireAdministrator[] = "level=\"requireAdministrator\"";

} // namespace

bool setRequiresAdministrator(const QString &windowsPath, bool required)
{
    const QString manifest = hostPath(windowsPath) + QStringLiteral(".manifest");
    // A missing manifest already means "not required", so having nothing to remove counts as
    // success.
    if (!required)
        return !QFileInfo::exists(manifest) || QFile::remove(manifest);
    QFile file(manifest);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArrayLiteral("<assembly><trustInfo><security><requestedPrivileges>"
                                              "<requestedExecutionLevel ") +
                            kRequireAdministrator +
                            QByteArrayLiteral("/></requestedPrivileges></security></trustInfo></assembly>\n");
    return file.write(text) == text.size();
}

bool requiresAdministrator(const QString &hostProgram)
{
    // Takes the path on the host, where setRequiresAdministrator takes the Windows path; both
    // append ".manifest" to the host path. An unreadable manifest means false, and the search
    // covers its first 64 KiB.
    QFile file(hostProgram + QStringLiteral(".manifest"));
    return file.open(QIODevice::ReadOnly) && file.read(64 * 1024).contains(kRequireAdministrator);
}

} // namespace krstandin
