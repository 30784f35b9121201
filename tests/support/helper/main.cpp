// kr-testhelper: one child-process program for the tests, its first argument picks the role.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>

#include "platform/processsetup.h"
#include "role.h"

namespace krtest {
namespace {
std::map<QString, Role> &roles()
{
    static std::map<QString, Role> table;
    return table;
}
} // namespace
RoleRegistrar::RoleRegistrar(const char *name, Role role)
{
    roles()[QString::fromLatin1(name)] = role;
}
} // namespace krtest

int main(int argc, char *argv[])
{
    // As the programs it plays start.
    kelvoranth::platform::disableRegexJit();
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // A copy started under the drop host's name, as the broker starts it, plays that host.
    if (arguments.isEmpty() &&
        QFileInfo(app.applicationFilePath()).fileName().startsWith(QLatin1String("kelvoranth-vorazeza")))
        arguments = {QStringLiteral("drop-peer")};
    // A copy started under the MCP sidecar's name, as the self-test starts it, plays the role
    // (with its arguments, one a line) written in the file of the same name plus ".role".
    if (arguments.isEmpty() &&
        QFileInfo(app.applicationFilePath()).fileName().startsWith(QLatin1String("kelvoranth-mcp"))) {
        QFile roleFile(app.applicationFilePath() + QStringLiteral(".role"));
        if (roleFile.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(roleFile.readAll()).split(QLatin1Char('\n')))
                if (!line.trimmed().isEmpty())
                    arguments.append(line.trimmed());
    }
    const auto it = krtest::roles().find(arguments.value(0));
    if (it == krtest::roles().end()) {
        std::fprintf(stderr, "kr-testhelper: unknown role '%s'\n", qPrintable(arguments.value(0)));
        return 127;
    }
    return it->second(arguments.mid(1));
}
