#include "app/application.h"

#include <QDir>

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

void Application::initialize()
{
    QDir().mkpath(dataPath());
    QDir().mkpath(logPath());
}

} // namespace kelvoranth

#include "moc_application.cpp"
