#pragma once
// A one-line label that never cuts its text off blindly: when its width is short of the text,
// it shows the text elided with "…" and its tool tip shows the whole text (before any tip of
// its own). Given a smallest font size, it first draws the text smaller, down to that size,
// and elides only below it (a figure on a card stays whole as long as it can).
//
// text() stays the whole text: a screen reader reads it all, and a test compares it. A label
// the page lets wrap (setWordWrap) is an ordinary label: it shows its text on several lines.
#include <QLabel>

namespace kelvoranth {

class ElidingLabel : public QLabel
{
public:
    explicit ElidingLabel(const QString &text = QString(), QWidget *parent = nullptr,
                          Qt::TextElideMode mode = Qt::ElideRight);

    // Draws the text smaller, down to `pixels` high, before eliding it; 0 (the default)
    // keeps the font.
    void setSmallestFontPixels(int pixels);

    // The text as it is drawn at the present width, and whether that lost part of it.
    QString shownText() const;
    bool isElided() const;
    // The font the text is drawn in at the present width.
    QFont shownFont() const;
    // The tip a pointer resting on the label gets: the whole text when it is elided, followed
    // by the label's own tip.
    QString shownToolTip() const;

    // The layout may make it as narrow as "…" and a character or two; its wish stays the
    // whole text.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Fit {
        QFont font;
        QString text;
    };
    Fit fit() const;
    QRect textRect() const;

    Qt::TextElideMode m_mode;
    int m_smallestPixels = 0;
};

} // namespace kelvoranth
