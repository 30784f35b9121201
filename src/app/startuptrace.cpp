#include "app/startuptrace.h"

#include <QDateTime>
#include <QEvent>
#include <QWidget>

#include <cstdio>

namespace kelvoranth::startuptrace {

namespace {

bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("KELVORANTH_STARTUP_TRACE");
    return on;
}

class PaintWatch : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            mark("painted");
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void mark(const char *phase)
{
    if (!enabled())
        return;
    std::fprintf(stderr, "[Startup] %lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), phase);
    std::fflush(stderr);
}

void markFirstPaint(QWidget *window)
{
    if (enabled())
        window->installEventFilter(new PaintWatch(window));
}

} // namespace kelvoranth::startuptrace
