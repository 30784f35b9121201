#pragma once
// Stand-in programs with behaviour of their own (schtasks, PowerShell …) register here;
// every other name only records its call and answers as configured.
#include <QStringList>

#include "kr_standin.h"

namespace krstandin {

struct ProgramContext {
    QString name; // lower-case file name, for example "schtasks.exe"
    QStringList arguments;
    ProgramAnswer answer;
};

// Returns the exit code; writes its own output.
using ProgramBehaviour = int (*)(ProgramContext &context);

struct ProgramRegistrar {
    ProgramRegistrar(const char *name, ProgramBehaviour behaviour);
};

ProgramBehaviour findBehaviour(const QString &name);

} // namespace krstandin

#define KR_STANDIN_PROGRAM(name, fn) static ::krstandin::ProgramRegistrar kr_program_registrar_##fn(name, fn)
