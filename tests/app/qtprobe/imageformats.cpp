// An image format plugin for SVG and PNG files that can do nothing with them: Qt goes on to its
// own handlers.
#include <QImageIOPlugin>

#include "probemarker.h"

KR_QT_PROBE_MARKER("imageformats")

class ProbeImageFormatPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "imageformats.json")

public:
    Capabilities capabilities(QIODevice *, const QByteArray &) const override { return {}; }
    QImageIOHandler *create(QIODevice *, const QByteArray &) const override { return nullptr; }
};

#include "imageformats.moc"
