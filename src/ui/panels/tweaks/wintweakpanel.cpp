#include "ui/panels/tweaks/wintweakpanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/unelevatedroute.h"
#include "services/wintweakservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/changefollower.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/scrollfocus.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

WinTweakService &tweaks()
{
    return Singleton<WinTweakService>::instance();
}

} // namespace

WinTweakPanel::WinTweakPanel(QWidget *parent) : QWidget(parent)
{
    setStyleSheet(pageframe::sheets().page);
    m_changes = new ChangeFollower(this, {MachineChanges::Area::Tweaks}, [this] { readStates(); });
    setupUi();
}

void WinTweakPanel::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 18);
    layout->setSpacing(12);
    layout->addWidget(new PanelHeader(
        tr("系统优化"), tr("一键切换常用 Windows 开关 · 多数仅写 HKCU · 部分需重启资源管理器生效"), this));

    if (!tweaks().isWindows()) {
        auto *notice = new QLabel(tr("系统优化仅在 Windows 平台可用。"), this);
        notice->setObjectName(QStringLiteral("tweaks-unavailable"));
        notice->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px; padding: 24px;").arg(QLatin1String(theme::textSecondary())));
        layout->addWidget(notice);
        layout->addStretch(1);
        return;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tweaks-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // The cards' switches are the stops; the list scrolls to them.
    keepFocusedChildInView(scroll);
    auto *container = new QWidget(scroll);
    container->setStyleSheet(QStringLiteral("background: transparent;"));
    m_cardList = new QVBoxLayout(container);
    m_cardList->setContentsMargins(0, 0, 0, 0);
    m_cardList->setSpacing(8);

    // A heading at each change of category in table order: the table keeps a category's rows
    // together, and regrouping here would hide a table that did not.
    QString previousCategory;
    const QList<TweakItem> &items = tweaks().items();
    for (const TweakItem &item : items) {
        if (item.category != previousCategory) {
            auto *heading = new QLabel(item.category, container);
            heading->setObjectName(QStringLiteral("tweaks-heading"));
            heading->setTextFormat(Qt::PlainText);
            heading->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 400; letter-spacing: 1px;"
                                                  " padding: 12px 2px 2px 2px;")
                                       .arg(QLatin1String(theme::textMuted())));
            m_cardList->addWidget(heading);
        }
        previousCategory = item.category;

        const pageframe::SwitchCard card = pageframe::switchCard(
            container, m_cardList, QStringLiteral("tweak-card-") + item.id, item.title, item.description);
        card.title->setObjectName(QStringLiteral("tweak-title"));
        ToggleSwitch *toggle = pageframe::cardSwitch(card.row, QStringLiteral("tweak-switch-") + item.id, item.title);
        toggle->setAccessibleDescription(item.description);
        m_cards.append({item.id, item.needsExplorerRestart, toggle});
    }
    m_cardList->addStretch(1);
    scroll->setWidget(container);
    layout->addWidget(scroll, 1);

    // A line of its own above the hint and the button: a failure or a note has the page's
    // width, and a long one wraps rather than widening the page.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("tweaks-status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setStyleSheet(pageframe::statusSheet(theme::danger()));
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status, 0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QLabel(tr("提示:文件资源管理器 / 任务栏 / 右键菜单类开关需重启资源管理器后生效"), this);
    hint->setObjectName(QStringLiteral("tweaks-hint"));
    hint->setStyleSheet(pageframe::statusSheet(theme::textMuted()));
    bar->addWidget(hint, 1);
    m_restartButton = pageframe::pointingButton(tr("重启资源管理器"), this, "tweaks-restart");
    markDestructive(m_restartButton);
    m_restartButton->setStyleSheet(pageframe::cardButtonSheet());
    // Wide enough for the marker from the start, so the button does not grow when it appears.
    m_restartButton->setText(tr("重启资源管理器 ●"));
    m_restartButton->ensurePolished();
    m_restartButton->setMinimumWidth(m_restartButton->sizeHint().width());
    m_restartButton->setText(tr("重启资源管理器"));
    connect(m_restartButton, &QPushButton::clicked, this, &WinTweakPanel::onRestart);
    bar->addWidget(m_restartButton);
    layout->addLayout(bar, 0);

    applyToolTipFix(this);
}

void WinTweakPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        loadStates();
    }
}

void WinTweakPanel::loadStates()
{
    readStates();
    for (const Card &card : std::as_const(m_cards)) {
        card.toggle->setEnabled(true);
        connect(card.toggle, &ToggleSwitch::toggled, this, [this, card](bool on) { onToggled(card, on); });
    }
}

void WinTweakPanel::readStates()
{
    m_changes->caughtUp();
    for (const Card &card : std::as_const(m_cards)) {
        const QSignalBlocker blocker(card.toggle);
        card.toggle->setChecked(tweaks().isEnabled(card.id));
    }
}

void WinTweakPanel::onToggled(const Card &card, bool on)
{
    // The switch showed the state read when the page was last shown; any program of the user
    // can change the setting since. Already as asked: the switch now shows it, and nothing is
    // written or journalled.
    if (tweaks().isEnabled(card.id) == on) {
        const TweakItem *item = tweaks().find(card.id);
        const QString title = item ? item->title : card.id;
        showStatus(
            (on ? tr("「%1」当前已是开启状态,本次未做修改") : tr("「%1」当前已是关闭状态,本次未做修改")).arg(title),
            theme::warning());
        m_noteShown = true;
        return;
    }
    if (!tweaks().setEnabled(card.id, on)) {
        // Back to where it was without asking the service a second time.
        const QSignalBlocker blocker(card.toggle);
        card.toggle->setChecked(!on);
        return;
    }
    if (m_noteShown) {
        m_noteShown = false;
        m_status->hide();
    }
    if (card.needsRestart)
        markRestartNeeded();
}

void WinTweakPanel::markRestartNeeded()
{
    if (m_restartPending)
        return;
    m_restartPending = true;
    if (m_restartButton)
        m_restartButton->setText(tr("重启资源管理器 ●"));
}

void WinTweakPanel::onRestart()
{
    // The restart waits a few seconds for the shell to come back: the page stays responsive
    // and the button stays off until it is back, so a second restart cannot overlap.
    using Restart = WinTweakService::ShellRestart;
    // The toolbox may be restarting the shell too: the service lets one restart run and gives
    // its outcome to both.
    if (!m_restart.start([] { return tweaks().restartShell(); },
                         [this](Restart outcome) {
                             const bool started = outcome == Restart::Restarted;
                             m_restartButton->setEnabled(true);
                             if (started) {
                                 m_restartPending = false;
                                 m_restartButton->setText(tr("重启资源管理器"));
                             }
                             // A shell that did not come back has not picked up the changes: the
                             // marker stays.
                             showRestartFailure(!started, outcome == Restart::TokenRefused);
                         }))
        return;
    m_restartButton->setEnabled(false);
}

void WinTweakPanel::showRestartFailure(bool failed, bool tokenRefused)
{
    m_noteShown = false;
    if (!failed) {
        m_status->hide();
        return;
    }
    showStatus(tokenRefused ? platform::desktopTokenRefusedText() + tr("资源管理器未重启") : tr("重启资源管理器失败"),
               theme::danger());
}

void WinTweakPanel::showStatus(const QString &text, const char *colour)
{
    m_status->setStyleSheet(pageframe::statusSheet(colour));
    m_status->setText(text);
    m_status->show();
}

} // namespace kelvoranth

#include "moc_wintweakpanel.cpp"
