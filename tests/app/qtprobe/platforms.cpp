// A platform plugin named "krprobe". It is no plugin Qt can use (its class is not Qt's platform
// plugin class, whose header is private), so Qt, having loaded it for "krprobe;offscreen", goes
// on to the next platform named.
#include <QObject>
#include <QtPlugin>

#include "probemarker.h"

KR_QT_PROBE_MARKER("platforms")

class ProbePlatformPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "platforms.json")
};

#include "platforms.moc"
