// An icon engine for SVG files that makes no icons: Qt goes on to its own.
#include <QIconEnginePlugin>

#include "probemarker.h"

KR_QT_PROBE_MARKER("iconengines")

class ProbeIconEnginePlugin : public QIconEnginePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QIconEngineFactoryInterface_iid FILE "iconengines.json")

public:
    QIconEngine *create(const QString &) override { return nullptr; }
};

#include "iconengines.moc"
