#pragma once
// The title bar at the top of every page; it is also the grip of the frameless main window.
#include <QString>
#include <QWidget>

class QLabel;

namespace kelvoranth {

class PanelHeader : public QWidget
{
    Q_OBJECT

public:
    PanelHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setSubtitle(const QString &subtitle);
    // A keyboard-key chip after the subtitle and any earlier chips.
    void appendKbd(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_subtitleRow = nullptr;
};

} // namespace kelvoranth
