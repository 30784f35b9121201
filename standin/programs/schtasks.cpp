// Stand-in schtasks.exe: /Create /XML stores the definition in the task folder under the
// task's name (so it shows among the logon tasks, as on Windows), /Query and /Delete act on
// it. Modes: "refuse", "refuse-create", "refuse-delete" (the answer's standard error, else
// "access denied"), "silent-refuse" (fails without a word), "hang" (never returns in time).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include "behaviour.h"

namespace {

void say(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    fflush(stream);
}

QString valueAfter(const QStringList &arguments, const QString &option)
{
    for (int i = 0; i + 1 < arguments.size(); ++i)
        if (arguments.at(i).compare(option, Qt::CaseInsensitive) == 0)
            return arguments.at(i + 1);
    return QString();
}

bool hasOption(const QStringList &arguments, const QString &option)
{
    for (const QString &argument : arguments)
        if (argument.compare(option, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString taskFile(const QString &name)
{
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return krstandin::driveC() + QStringLiteral("/Windows/System32/Tasks/") + relative;
}

int schtasks(krstandin::ProgramContext &context)
{
    const QStringList &args = context.arguments;
    const QString mode = context.answer.mode;
    if (mode == QLatin1String("hang")) {
        QThread::sleep(600);
        return 0;
    }
    const bool creating = hasOption(args, QStringLiteral("/Create"));
    const bool deleting = hasOption(args, QStringLiteral("/Delete"));
    if (mode == QLatin1String("silent-refuse"))
        return 1;
    if (mode == QLatin1String("refuse") || (mode == QLatin1String("refuse-create") && creating) ||
        (mode == QLatin1String("refuse-delete") && deleting)) {
        const QByteArray text = context.answer.standardError;
        say(stderr, text.isEmpty() ? QStringLiteral("ERROR: Access is denied.") : QString::fromLocal8Bit(text));
        return 1;
    }
    const QString name = valueAfter(args, QStringLiteral("/TN"));
    if (name.isEmpty() || name.contains(QLatin1String(".."))) {
        say(stderr, QStringLiteral("ERROR: Invalid syntax."));
        return 1;
    }
    const QString file = taskFile(name);
    if (creating) {
        const QString xmlPath = valueAfter(args, QStringLiteral("/XML"));
        QFile source(xmlPath);
        if (xmlPath.isEmpty() || !source.open(QIODevice::ReadOnly)) {
            say(stderr, QStringLiteral("ERROR: The system cannot find the file specified."));
            return 1;
        }
        const QByteArray definition = source.readAll();
        if (!definition.startsWith("\xff\xfe")) {
            say(stderr, QStringLiteral("ERROR: The task XML is malformed."));
            return 1;
        }
        if (QFileInfo::exists(file) && !hasOption(args, QStringLiteral("/F"))) {
            say(stderr, QStringLiteral("ERROR: Cannot create a file when that file already exists."));
            return 1;
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile target(file);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            say(stderr, QStringLiteral("ERROR: Access is denied."));
            return 1;
        }
        target.write(definition);
        say(stdout, QStringLiteral("SUCCESS: The scheduled task \"%1\" has successfully been created.").arg(name));
        return 0;
    }
    if (!QFileInfo::exists(file)) {
        say(stderr, QStringLiteral("ERROR: The system cannot find the file specified."));
        return 1;
    }
    if (hasOption(args, QStringLiteral("/Query"))) {
        say(stdout,
            QStringLiteral("\nFolder: \\\nTaskName                                 Next Run Time          Status\n"
                           "======================================== ====================== ===============\n"
                           "%1 N/A                    Ready")
                .arg(name, -40));
        return 0;
    }
    if (deleting) {
        QFile::remove(file);
        say(stdout, QStringLiteral("SUCCESS: The scheduled task \"%1\" was successfully deleted.").arg(name));
        return 0;
    }
    say(stderr, QStringLiteral("ERROR: Invalid syntax."));
    return 1;
}
KR_STANDIN_PROGRAM("schtasks.exe", schtasks);

} // namespace
