#pragma once
// A row of buttons that goes on in a second line when the page is too narrow for all of them
// (the window at its narrowest, a larger system font), instead of squeezing each button below
// the width of its text. Lines are aligned to the right, as a page's action row is; the order
// reads left to right, top to bottom, so the keyboard's tab order stays the reading order.
#include <QLayout>
#include <QList>

namespace kelvoranth {

class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect` (only measures when `apply` is false); returns the height.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
};

} // namespace kelvoranth
