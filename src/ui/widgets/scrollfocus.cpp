#include "ui/widgets/scrollfocus.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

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
        if (!now || !content || !content->isAncestorOf(now) || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        // Once the content is laid out: a page shown just now places its controls later.
        QTimer::singleShot(0, area, [area, target = QPointer<QWidget>(now)] {
            QWidget *content = area->widget();
            if (!target || !target->hasFocus() || !content || !content->isAncestorOf(target))
                return;
            if (QLayout *layout = content->layout())
                layout->activate();
            area->ensureWidgetVisible(target);
        });
    });
}

} // namespace kelvoranth
