#include "ui/widgets/scrollfocus.h"

#include <QApplication>
#include <QScrollArea>

namespace kelvoranth {

void keepFocusedChildInView(QScrollArea *area)
{
    area->setFocusPolicy(Qt::NoFocus);
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget *, QWidget *now) {
        QWidget *content = area->widget();
        if (now && content && content->isAncestorOf(now) && QGuiApplication::mouseButtons() == Qt::NoButton)
            area->ensureWidgetVisible(now);
    });
}

} // namespace kelvoranth
