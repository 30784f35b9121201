#pragma once
// Sub-commands of kr-standin register here, one source file per area.
#include <QStringList>
#include <QTextStream>

namespace krstandin {

struct Command {
    const char *name;
    const char *usage;
    int (*run)(const QStringList &arguments, QTextStream &out, QTextStream &err);
};

struct CommandRegistrar {
    explicit CommandRegistrar(const Command &command);
};

} // namespace krstandin

#define KR_STANDIN_COMMAND(name, usage, fn)                                                                            \
    static ::krstandin::CommandRegistrar kr_command_registrar_##fn(::krstandin::Command{name, usage, fn})
