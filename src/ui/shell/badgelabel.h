#pragma once
// The pill-shaped label at the right end of a sidebar item: the fixed "AI" tag or a count.
#include <QColor>
#include <QString>
#include <QWidget>

namespace kelvoranth {

class BadgeLabel : public QWidget
{
    Q_OBJECT

public:
    BadgeLabel(const QString &text, const QColor &background, const QColor &foreground, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor background() const { return m_background; }
    QColor foreground() const { return m_foreground; }
    void setText(const QString &text);
    void setColors(const QColor &background, const QColor &foreground);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont badgeFont() const;

    QString m_text;
    QColor m_background;
    QColor m_foreground;
};

} // namespace kelvoranth
