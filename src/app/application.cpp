#include "app/application.h"

#include <QDebug>

#include "base/appfolders.h"

namespace kelvoranth {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{}

Application::~Application() = default;

QString Application::dataPath()
{
    return appDataPath();
}

QString Application::logPath()
{
    return appLogPath();
}

QString Application::initialize()
{
    QString problem;
    if (!makeAppDataFolder(dataPath(), &problem) || !makeAppDataFolder(logPath(), &problem)) {
        qWarning().noquote() << QStringLiteral("[Application]") << problem;
        return problem;
    }
    return QString();
}

} // namespace kelvoranth

#include "moc_application.cpp"
