#pragma once
// The desktop program's application object, and the one place that names the per-user data
// folder and its log folder.
#include <QApplication>
#include <QString>

namespace kelvoranth {

class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);
    ~Application() override;

    // Qt's writable application-data folder for the organisation and application names set
    // at start (the same in every mode and in the sidecar). Creates nothing.
    static QString dataPath();
    // dataPath() + "/logs". Creates nothing.
    static QString logPath();

    // Creates both folders with their missing parents. A folder that cannot be made is not
    // reported: whoever writes into it later meets that failure and handles it.
    void initialize();
};

} // namespace kelvoranth
