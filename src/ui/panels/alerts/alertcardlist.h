#pragma once
// The alert page's cards and the list that stacks them. A card paints its badge, title, chips,
// time, stripe and hint itself; only what a person interacts with is a widget of its own: the
// selectable detail line and the three buttons. Cards are reused for other alerts rather than
// built again, and the list places them itself, so a stream of alerts costs a few text changes
// and moves per card instead of a dozen styled widgets and a relayout of every card.
#include <QFont>
#include <QFrame>
#include <QList>
#include <QString>

#include "services/alertevent.h"

class QLabel;
class QPushButton;

namespace kelvoranth {

class AlertCard : public QFrame
{
    Q_OBJECT

public:
    explicit AlertCard(QWidget *parent = nullptr);

    // Shows `event`, which the page knows by `id`, with the selection's border when `chosen`.
    void showAlert(const AlertEvent &event, quint64 id, bool chosen);
    quint64 alertId() const { return m_id; }
    int severity() const { return m_severity; }
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    // The title as painted: the summary, or "未命名事件".
    QString title() const { return m_title; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The card's three buttons, in the order they are painted; empty for an informational
    // alert, which has none.
    QList<QPushButton *> buttons() const;

signals:
    void clueRequested(quint64 id);
    void explainRequested(quint64 id);
    void ignoreRequested(quint64 id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateFonts();
    void measure();
    int hintHeight(int width) const;
    void place();

    quint64 m_id = 0;
    int m_severity = 0;
    bool m_chosen = false;
    bool m_buttonsShown = true;
    QString m_title;
    QString m_glyph;
    QString m_severityLabel;
    QString m_sourceLabel;
    QString m_time;
    QString m_hint;

    QFont m_glyphFont;
    QFont m_titleFont;
    QFont m_chipFont;
    QFont m_timeFont;
    QFont m_hintFont;
    // Measured when the alert changes.
    int m_rowHeight = 22;
    int m_titleWidth = 0;
    int m_chipIndent = 0;
    int m_chipWidth = 0;
    int m_sourceWidth = 0;
    int m_timeWidth = 0;
    int m_detailHeight = 0;
    int m_detailWidth = 0;
    int m_minimumWidth = 0;
    int m_buttonHeight = 0;
    int m_buttonsWidth = 0;
    // The hint wraps: its height for the last width asked about.
    mutable int m_hintWidth = -1;
    mutable int m_hintHeight = 0;

    QLabel *m_detail = nullptr;
    QPushButton *m_clue = nullptr;
    QPushButton *m_explain = nullptr;
    QPushButton *m_ignore = nullptr;
};

// Stacks its rows top to bottom, 9 px apart, as wide as it is; its minimum size is what the
// rows need, so a scroll area that resizes it scrolls them. Rows are placed, not laid out: a
// card that only moves is neither measured nor laid out again. Its children come in the order
// the rows are shown, as a screen reader reads them.
class AlertCardList : public QWidget
{
    Q_OBJECT

public:
    explicit AlertCardList(QWidget *parent = nullptr);

    // The widgets to show, in order; they are shown and placed at once. Widgets that leave the
    // list are the caller's to hide.
    void setRows(const QList<QWidget *> &rows);
    const QList<QWidget *> &rows() const { return m_rows; }
public slots:
    // Places the rows again after one of them changed its size.
    void arrange();

public:
protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The rows among the children (what a screen reader walks) in the order they are shown.
    void putChildrenInShownOrder();

    QList<QWidget *> m_rows;
};

} // namespace kelvoranth
