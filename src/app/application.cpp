#include "app/application.h"

#include <QDir>
#include <QStandardPaths>

namespace kelvoranth {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{}

Application::~Application() = default;

QString Application::dataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Application::logPath()
{
    return dataPath() + QStringLiteral("/logs");
}

void Application::initialize()
{
    QDir().mkpath(dataPath());
    QDir().mkpath(logPath());
}

} // namespace kelvoranth
