#include "ui/shell/trayservice.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "ui/widgets/iconhelper.h"

namespace kelvoranth {

TrayService::TrayService() = default;

TrayService::~TrayService()
{
    // The service is destroyed at process exit, after the application object: by then a
    // menu or a tray icon can no longer be torn down (their windows and the tray connection
    // went with the application), so the process takes them along.
    if (!QCoreApplication::instance()) {
        if (m_trayIcon)
            m_trayIcon->setParent(nullptr);
        return;
    }
    // The menu has no parent (the icon does not own it); it goes with the service.
    delete m_menu;
}

void TrayService::setShowAction(QAction *action)
{
    m_showAction = action;
    rebuildContextMenu();
}

void TrayService::setQuitAction(QAction *action)
{
    m_quitAction = action;
    rebuildContextMenu();
}

void TrayService::setQuickOpenMenu(QMenu *menu)
{
    m_quickOpenMenu = menu;
    rebuildContextMenu();
}

void TrayService::setSettingsAction(QAction *action)
{
    m_settingsAction = action;
    rebuildContextMenu();
}

QString TrayService::statusText() const
{
    return m_statusAction ? m_statusAction->text() : QString();
}

void TrayService::setStatusText(const QString &text)
{
    if (!m_statusAction) {
        m_statusAction = new QAction(this);
        m_statusAction->setEnabled(false);
        m_statusAction->setText(text);
        m_statusAction->setVisible(!text.isEmpty());
        rebuildContextMenu();
        return;
    }
    m_statusAction->setText(text);
    const bool wasVisible = m_statusAction->isVisible();
    m_statusAction->setVisible(!text.isEmpty());
    // The line and its separator come and go with the text.
    if (wasVisible != m_statusAction->isVisible())
        rebuildContextMenu();
}

void TrayService::show()
{
    if (m_shown)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qWarning().noquote() << QStringLiteral("[TrayService] 系统托盘不可用,跳过");
        return;
    }
    if (!m_showAction || !m_quitAction) {
        qWarning().noquote() << QStringLiteral("[TrayService] show() 调用前必须先 setShowAction + setQuitAction");
        return;
    }
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(utils::IconHelper::appLogoIcon());
    const QString name = QGuiApplication::applicationDisplayName();
    m_trayIcon->setToolTip(name.isEmpty() ? QStringLiteral("KelvoRanth") : name);
    rebuildContextMenu();
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick && m_showAction)
            m_showAction->trigger();
    });
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &TrayService::messageClicked);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TrayService::hide);
    m_trayIcon->setVisible(true);
    m_shown = true;
}

void TrayService::hide()
{
    if (m_trayIcon)
        m_trayIcon->setVisible(false);
}

void TrayService::notify(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int milliseconds)
{
    if (!m_trayIcon || !m_shown)
        return;
    m_trayIcon->showMessage(title, text, icon, milliseconds);
    ++m_balloons;
    m_lastBalloon = {title, text, icon, milliseconds};
}

void TrayService::notifyMinimized()
{
    if (m_minimizedNoticeGiven || !m_trayIcon || !m_shown)
        return;
    notify(tr("KelvoRanth 已最小化到托盘"),
           tr("Ctrl+Alt+U 随时唤回,或右键托盘图标 → 显示主窗口。") + QLatin1Char('\n') +
               tr("点击托盘菜单的「退出」可彻底退出。"),
           QSystemTrayIcon::Information, 4000);
    m_minimizedNoticeGiven = true;
}

void TrayService::rebuildContextMenu()
{
    if (!m_trayIcon)
        return;
    if (!m_menu) {
        m_menu = new QMenu;
        m_trayIcon->setContextMenu(m_menu);
    }
    m_menu->clear();
    if (m_statusAction && m_statusAction->isVisible()) {
        m_menu->addAction(m_statusAction);
        m_menu->addSeparator();
    }
    if (m_showAction)
        m_menu->addAction(m_showAction);
    if (m_quickOpenMenu)
        m_menu->addMenu(m_quickOpenMenu);
    if (m_settingsAction)
        m_menu->addAction(m_settingsAction);
    if (m_quitAction) {
        m_menu->addSeparator();
        m_menu->addAction(m_quitAction);
    }
}

} // namespace kelvoranth

#include "moc_trayservice.cpp"
