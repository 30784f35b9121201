#pragma once
// The painted on/off switch; its state is the button's checked state.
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
};

} // namespace kelvoranth
