#pragma once
// The desktop program's application object. It creates the per-user data and log folders that
// base/appfolders.h names.
#include <QApplication>
#include <QString>

namespace kelvoranth {

class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);
    ~Application() override;

    // appDataPath() and appLogPath(), for the desktop program's own code. Create nothing.
    static QString dataPath();
    static QString logPath();

    // Creates both folders with their missing parents. A folder that cannot be made is not
    // reported: whoever writes into it later meets that failure and handles it.
    void initialize();
};

} // namespace kelvoranth
