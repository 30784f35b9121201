#pragma once
// A push button that swaps to a second icon while the mouse is over it. Whoever builds it
// fills both icons and shows the normal one with setIcon.
#include <QIcon>
#include <QPushButton>

namespace kelvoranth {

class HoverIconButton : public QPushButton
{
    Q_OBJECT

public:
    explicit HoverIconButton(QWidget *parent = nullptr);

    QIcon normalIcon;
    QIcon hoverIcon;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

} // namespace kelvoranth
