#pragma once
// The painted on/off switch; its state is the button's checked state. A switch that is off
// limits (its setting cannot apply here) is drawn faded, with the ordinary pointer.
#include <QAbstractButton>

namespace kelvoranth {

class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};

} // namespace kelvoranth
