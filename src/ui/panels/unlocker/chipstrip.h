#pragma once
// The row of target chips on the file unlocker page. A drop can bring dozens of targets:
// squeezed into the page's width they would shrink to empty pills, so the row keeps each
// chip at its own size and scrolls sideways instead, as tall as the chips (plus the scroll
// bar while there is one).
#include <QScrollArea>

namespace kelvoranth {

class ChipStrip : public QScrollArea
{
    Q_OBJECT

public:
    // `chips` is the widget that holds the chips in a horizontal layout; the strip owns it.
    explicit ChipStrip(QWidget *chips, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The strip's width changed (the page's, or the strip's first layout after it was hidden):
    // the chips' names are fitted to it again.
    void widthChanged();

protected:
    // Chips added or removed change the height the strip needs.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A plain wheel turns the row sideways: it has nothing to scroll up or down.
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace kelvoranth
