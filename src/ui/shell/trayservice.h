#pragma once
// The program's notification-area icon: tooltip, context menu, balloon messages and the
// one-time notice that the window went to the tray.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include "base/singleton.h"

class QAction;
class QMenu;

namespace kelvoranth {

class TrayService : public QObject, public Singleton<TrayService>
{
    Q_OBJECT

public:
    TrayService();
    ~TrayService() override;

    void setShowAction(QAction *action);
    void setQuitAction(QAction *action);
    void setQuickOpenMenu(QMenu *menu);
    void setSettingsAction(QAction *action);
    // A disabled first line of the menu; hidden while empty.
    void setStatusText(const QString &text);
    QString statusText() const;

    // Creates and shows the icon once; needs the show and quit actions first.
    void show();
    void hide();
    bool isShown() const { return m_shown; }

    // A balloon, only while the icon is shown; nothing is queued for later.
    void notify(const QString &title, const QString &text,
                QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int milliseconds = 5000);
    // The "minimised to the tray" balloon, once per run.
    void notifyMinimized();

    void rebuildContextMenu();

    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *contextMenu() const { return m_menu; }
    // Balloons shown in this run and the last of them (a test seam: balloons cannot be
    // looked at on a test display).
    struct Balloon {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        int milliseconds = 0;
    };
    int balloonCount() const { return m_balloons; }
    const Balloon &lastBalloon() const { return m_lastBalloon; }

signals:
    void messageClicked();

private:
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_menu = nullptr;
    QPointer<QAction> m_showAction;
    QPointer<QAction> m_quitAction;
    QAction *m_statusAction = nullptr;
    QPointer<QMenu> m_quickOpenMenu;
    QPointer<QAction> m_settingsAction;
    bool m_shown = false;
    bool m_minimizedNoticeGiven = false;
    int m_balloons = 0;
    Balloon m_lastBalloon;
};

} // namespace kelvoranth
