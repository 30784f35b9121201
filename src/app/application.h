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

    // Creates both folders with their missing parents, one step at a time and never through a
    // link planted on the way (makeAppDataFolder). Returns why the program cannot keep its files
    // there (no data folder is known, a step is a link, a folder cannot be made), empty when it
    // can; whoever writes into the folders later refuses on its own, and nothing there changes.
    QString initialize();
};

} // namespace kelvoranth
