/*
 * Shows a widget in a sideways scrolling area whose height follows its content. A changed scroll
 * range or a layout request from the chips calls updateGeometry(), which makes the parent layout
 * ask the size hints again. Width changes go the other way, out through a signal.
 */
#include "ui/panels/unlocker/chipstrip.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace kelvoranth {

ChipStrip::ChipStrip(QWidget *chips, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("unlocker-chip-strip"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a fixed vertical policy the layout uses the hint's height as it is, so the hint alone
    // decides how tall the row gets.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QScrollArea#unlocker-chip-strip { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    chips->setAutoFillBackground(false);
    setWidget(chips);
    chips->installEventFilter(this);
    // The scroll bar comes and goes with the page's width and the chips: the height follows.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
}

QSize ChipStrip::sizeHint() const
{
    const QScrollBar *bar = horizontalScrollBar();
    // The range tells whether there is anything to scroll; isVisible() would also be false while
    // the page is hidden.
    const int barHeight = bar->maximum() > bar->minimum() ? bar->sizeHint().height() : 0;
    const int chipsHeight = widget() ? widget()->sizeHint().height() : 0;
    return {QScrollArea::sizeHint().width(), chipsHeight + barHeight};
}

QSize ChipStrip::minimumSizeHint() const
{
    // A width of 0 lets the page become narrower than the chips.
    return {0, sizeHint().height()};
}

bool ChipStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void ChipStrip::wheelEvent(QWheelEvent *event)
{
    // A turn of (0, 120) goes to the horizontal bar; a sideways or evenly diagonal one takes the
    // normal path.
    if (qAbs(event->angleDelta().y()) > qAbs(event->angleDelta().x())) {
        QCoreApplication::sendEvent(horizontalScrollBar(), event);
        return;
    }
    QScrollArea::wheelEvent(event);
}

void ChipStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Height is left out, since it changes whenever the scroll bar comes or goes.
    if (event->size().width() != event->oldSize().width())
        emit widthChanged();
}

} // namespace kelvoranth

#include "moc_chipstrip.cpp"
