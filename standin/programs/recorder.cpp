// The stand-in program: records its call in the stand-in state and answers as configured.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <map>

#include "behaviour.h"

namespace krstandin {

namespace {
std::map<QString, ProgramBehaviour> &behaviours()
{
    static std::map<QString, ProgramBehaviour> table;
    return table;
}
} // namespace

ProgramRegistrar::ProgramRegistrar(const char *name, ProgramBehaviour behaviour)
{
    behaviours()[QString::fromLatin1(name).toLower()] = behaviour;
}

ProgramBehaviour findBehaviour(const QString &name)
{
    const auto it = behaviours().find(name.toLower());
    return it == behaviours().end() ? nullptr : it->second;
}

} // namespace krstandin

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    krstandin::ProgramContext context;
    context.name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLower();
    context.arguments = app.arguments().mid(1);
    context.answer = krstandin::programAnswer(context.name);

    QJsonObject environment;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        environment.insert(key, env.value(key));
    krstandin::recordCall(QStringLiteral("program"),
                          {{QStringLiteral("program"), context.name},
                           {QStringLiteral("args"), QJsonArray::fromStringList(context.arguments)},
                           {QStringLiteral("path"), QString::fromLocal8Bit(argv[0])},
                           {QStringLiteral("cwd"), QDir::currentPath()},
                           {QStringLiteral("env"), environment}});

    if (context.answer.delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(context.answer.delayMs));
    if (auto behaviour = krstandin::findBehaviour(context.name))
        return behaviour(context);
    fwrite(context.answer.standardOutput.constData(), 1, static_cast<size_t>(context.answer.standardOutput.size()),
           stdout);
    fwrite(context.answer.standardError.constData(), 1, static_cast<size_t>(context.answer.standardError.size()),
           stderr);
    fflush(stdout);
    fflush(stderr);
    return context.answer.exitCode;
}
