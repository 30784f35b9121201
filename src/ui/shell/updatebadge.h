#pragma once
// The small pill in the main window's floating row through which the user sees and drives the
// updater: phase icon and text in the phase colour, an animation while something is under way,
// a tool tip that explains the state or the last failure, and a left click that checks, downloads
// (again) or asks before installing. It starts the download by itself when an update is
// announced, and asks its owner to lay the row out again after every change. It is a button for
// the keyboard and for screen readers too: a Tab stop with a focus frame, Space or Enter acts as
// the click does, and a screen reader's press action does the same.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "appcore/updateservice.h"

class QPropertyAnimation;

namespace kelvoranth {

class UpdateBadge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal spinAngle READ spinAngle WRITE setSpinAngle)
    Q_PROPERTY(qreal glow READ glow WRITE setGlow)
    Q_PROPERTY(qreal bounce READ bounce WRITE setBounce)

public:
    // On the program's updater.
    explicit UpdateBadge(QWidget *parent = nullptr);
    // On another updater (tests, screenshots).
    explicit UpdateBadge(UpdateService &service, QWidget *parent = nullptr);

    qreal spinAngle() const { return m_spinAngle; }
    void setSpinAngle(qreal angle);
    qreal glow() const { return m_glow; }
    void setGlow(qreal glow);
    qreal bounce() const { return m_bounce; }
    void setBounce(qreal bounce);

    UpdateService::Phase phase() const { return m_phase; }
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The install question, built as shown (tests look at it; a click on Ready runs it).
    static constexpr const char *kQuestionObjectName = "update-install-question";

    // What a click does in the phase shown: check, download, ask before installing, or nothing
    // while something is under way. Keys and a screen reader's press come here too.
    void activate();

signals:
    void wantReposition();

public slots:
    void refreshTheme();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString currentText() const;
    QColor currentColor() const;
    QString currentIconPath() const;
    QString currentToolTip() const;
    QString currentAccessibleName() const;
    void rebuildIcon();
    void applyState();
    void onPhaseChanged(UpdateService::Phase phase, int progress);
    void askToInstall();
    void setPlainToolTip(const QString &text);

    UpdateService &m_service;
    UpdateService::Phase m_phase = UpdateService::Idle;
    int m_progress = -1;
    QString m_text;
    QPixmap m_icon;
    bool m_hovered = false;
    bool m_spinning = false;
    bool m_bouncing = false;
    qreal m_spinAngle = 0;
    qreal m_glow = 0;
    qreal m_bounce = 0;
    QPropertyAnimation *m_spinAnimation = nullptr;
    QPropertyAnimation *m_glowAnimation = nullptr;
    QPropertyAnimation *m_bounceAnimation = nullptr;
};

} // namespace kelvoranth
