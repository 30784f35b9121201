#include "ui/widgets/scrollfocus.h"

#include <QApplication>
#include <QScrollArea>

namespace kelvoranth {

void keepFocusedChildInView(QScrollArea *area)
{
    area->setFocusPolicy(Qt::NoFocus);
    QObject *context = area;
    QObject::connect(qApp, &QApplication::focusChanged, area, [context](QWidget *, QWidget *now) {
        // While the area is destroyed its children give up the focus; by then it is no scroll
        // area any more.
        auto *area = qobject_cast<QScrollArea *>(context);
        QWidget *content = area ? area->widget() : nullptr;
        if (now && content && content->isAncestorOf(now) && QGuiApplication::mouseButtons() == Qt::NoButton)
            area->ensureWidgetVisible(now);
    });
}

} // namespace kelvoranth
