// kr-standin: seeds and inspects the Windows stand-in's state, so checks can be run by hand.
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <map>

#include "command.h"
#include "kr_standin.h"

namespace krstandin {
namespace {
std::map<QString, Command> &commands()
{
    static std::map<QString, Command> table;
    return table;
}
} // namespace

CommandRegistrar::CommandRegistrar(const Command &command)
{
    commands()[QString::fromLatin1(command.name)] = command;
}

} // namespace krstandin

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments().mid(1);
    const auto &table = krstandin::commands();
    if (arguments.isEmpty() || arguments.first() == QLatin1String("help") ||
        arguments.first() == QLatin1String("--help")) {
        out << "kr-standin: the KelvoRanth Windows stand-in (state in " << krstandin::root() << ")\n\n";
        for (const auto &entry : table)
            out << "  kr-standin " << entry.second.usage << '\n';
        return arguments.isEmpty() ? 1 : 0;
    }
    const auto it = table.find(arguments.first());
    if (it == table.end()) {
        err << "kr-standin: unknown command '" << arguments.first() << "' (kr-standin help lists them)\n";
        return 2;
    }
    return it->second.run(arguments.mid(1), out, err);
}
