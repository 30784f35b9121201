// kr-standin root|reset|seed|calls|program|elevated
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include "command.h"
#include "kr_standin.h"

namespace {

int rootCommand(const QStringList &, QTextStream &out, QTextStream &)
{
    out << krstandin::root() << '\n';
    return 0;
}
KR_STANDIN_COMMAND("root", "root                      print the state root", rootCommand);

int resetCommand(const QStringList &arguments, QTextStream &out, QTextStream &)
{
    const QString rootPath = krstandin::root();
    QDir(rootPath).removeRecursively();
    krstandin::reset();
    if (!arguments.contains(QStringLiteral("--empty")))
        krstandin::root(); // re-creates and seeds
    out << "reset " << rootPath << '\n';
    return 0;
}
KR_STANDIN_COMMAND("reset", "reset [--empty]           remove all state (and seed the sample machine again)",
                   resetCommand);

int callsCommand(const QStringList &arguments, QTextStream &out, QTextStream &)
{
    if (arguments.value(0) == QLatin1String("--clear")) {
        krstandin::clearCalls();
        return 0;
    }
    for (QJsonObject call : krstandin::calls(arguments.value(0))) {
        call.remove(QStringLiteral("env"));
        out << QJsonDocument(call).toJson(QJsonDocument::Compact) << '\n';
    }
    return 0;
}
KR_STANDIN_COMMAND("calls", "calls [name] [--clear]    list recorded calls (stand-in programs, broadcasts …)",
                   callsCommand);

int programCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // program install <C:\path\x.exe> | program answer <name> [exit] [stdout] [stderr] [delayMs] [mode]
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("install") && arguments.size() == 2) {
        const QString path = krstandin::installProgram(arguments.at(1));
        if (path.isEmpty()) {
            err << "install failed\n";
            return 1;
        }
        out << path << '\n';
        return 0;
    }
    if (verb == QLatin1String("answer") && arguments.size() >= 2) {
        krstandin::ProgramAnswer answer;
        answer.exitCode = arguments.value(2).toInt();
        answer.standardOutput = arguments.value(3).toUtf8();
        answer.standardError = arguments.value(4).toUtf8();
        answer.delayMs = arguments.value(5).toInt();
        answer.mode = arguments.value(6);
        krstandin::setProgramAnswer(arguments.at(1), answer);
        return 0;
    }
    err << "usage: program install <windows path> | program answer <name> [exit] [stdout] [stderr] [delayMs] [mode]\n";
    return 2;
}
KR_STANDIN_COMMAND("program", "program install|answer …  place a stand-in program or set how it answers",
                   programCommand);

} // namespace
