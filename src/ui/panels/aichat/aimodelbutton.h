#pragma once
// The AI page's model switch: the model's name and the menu's arrow. When the top bar is short
// of room (the smallest window with a long model name) the name gives way, elided at its end,
// and the whole name heads the tip; whenever there is room the button shows it whole.
#include <QString>
#include <QToolButton>

namespace kelvoranth {

class AiModelButton : public QToolButton
{
    Q_OBJECT

public:
    explicit AiModelButton(QWidget *parent = nullptr);

    // The model's name as shown (aichat::shownText) and the tip that goes with it (plain text).
    void setModel(const QString &shownName, const QString &toolTip);

    // Asks for the whole name; gives way down to a few of its characters.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int textWidth(const QString &text) const;
    // What the frame, the padding and the toolkit's own margin take beside the text.
    int chromeWidth() const;
    void fitText();

    QString m_name;
    QString m_toolTip;
};

} // namespace kelvoranth
