// Another process's command line from /proc/<pid>/cmdline, written back as one Windows
// command line (the form every caller shows and copies).
#include <QFile>
#include <QStringList>

#include "platform/processcommandline.h"

namespace kelvoranth::platform {

namespace {

// Quotes one argument so that the usual Windows command-line parsing gives it back:
// backslashes are literal except before a quote, where they are doubled.
QString quoteArgument(const QString &argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t')) &&
        !argument.contains(QLatin1Char('"')))
        return argument;
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            quoted += c;
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
            quoted += c;
        }
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

} // namespace

QString processCommandLine(quint32 pid)
{
    if (pid == 0)
        return QString();
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = file.readAll();
    if (data.endsWith('\0'))
        data.chop(1);
    if (data.isEmpty()) // kernel threads and zombies have none
        return QString();
    QStringList arguments;
    for (const QByteArray &argument : data.split('\0'))
        arguments << quoteArgument(QFile::decodeName(argument));
    return arguments.join(QLatin1Char(' '));
}

} // namespace kelvoranth::platform
