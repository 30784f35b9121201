// Stand-in netsh.exe: records its call and answers as configured, except that the mode
// "refuse-interface:<name>" fails (exit code 1, "The filename, directory name, or volume
// label syntax is incorrect.") every command that names that interface ("name=<name>"), so
// a test can make one adapter of several refuse.
#include <cstdio>

#include "behaviour.h"

namespace {

int netsh(krstandin::ProgramContext &context)
{
    const QString prefix = QStringLiteral("refuse-interface:");
    if (context.answer.mode.startsWith(prefix)) {
        const QString refused = QStringLiteral("name=") + context.answer.mode.mid(prefix.size());
        if (context.arguments.contains(refused)) {
            fputs("The filename, directory name, or volume label syntax is incorrect.\n", stdout);
            return 1;
        }
    }
    fwrite(context.answer.standardOutput.constData(), 1, static_cast<size_t>(context.answer.standardOutput.size()),
           stdout);
    return context.answer.exitCode;
}
KR_STANDIN_PROGRAM("netsh.exe", netsh);

} // namespace
