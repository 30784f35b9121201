#include "ui/panels/toolbox/toolboxpanel.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "services/numlockguardservice.h"
#include "services/systemtoolsservice.h"
#include "ui/panels/toolbox/restorepointjob.h"
#include "ui/panels/toolbox/toolboxtasks.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

SystemToolsService &tools()
{
    return Singleton<SystemToolsService>::instance();
}

NumLockGuardService &numLockGuard()
{
    return Singleton<NumLockGuardService>::instance();
}

const QString kEmptyBinTask = QStringLiteral("empty-recycle-bin");
const QString kRestartShellTask = QStringLiteral("restart-explorer");

} // namespace

ToolboxPanel::ToolboxPanel(QWidget *parent) : QWidget(parent)
{
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

void ToolboxPanel::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 18);
    layout->setSpacing(12);
    layout->addWidget(new PanelHeader(
        tr("系统工具箱"), tr("常用便捷动作 · 防睡眠 / 清空回收站 / 重启资源管理器 / 解除文件阻止标记"), this));

    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);

    QHBoxLayout *row = addCard(QStringLiteral("toolbox-card-keep-awake"), tr("防睡眠(咖啡因)"),
                               tr("阻止屏幕关闭与系统休眠 · 下载/演示/长任务时用"));
    m_keepAwake = pageframe::cardSwitch(row, QStringLiteral("toolbox-keep-awake"), tr("防睡眠(咖啡因)"));

    row = addCard(QStringLiteral("toolbox-card-numlock"), tr("NumLock 锁定守护"),
                  tr("休眠唤醒后自动重新点亮 NumLock · 补「快速启动」覆盖初始值的缺口"));
    m_numLock = pageframe::cardSwitch(row, QStringLiteral("toolbox-numlock"), tr("NumLock 锁定守护"));

    row = addCard(QStringLiteral("toolbox-card-recycle-bin"), tr("清空回收站"),
                  tr("永久删除回收站全部内容 · 释放磁盘空间"));
    m_emptyBinBusy = addBusyLabel(row, QStringLiteral("toolbox-empty-recycle-bin-busy"), tr("正在清空, 请稍候…"));
    m_emptyBin = addButton(row, QStringLiteral("toolbox-empty-recycle-bin"), tr("清空"));
    markDestructive(m_emptyBin);
    m_emptyBin->setAccessibleName(tr("清空回收站"));
    connect(m_emptyBin, &QPushButton::clicked, this, &ToolboxPanel::onEmptyRecycleBin);

    row = addCard(QStringLiteral("toolbox-card-explorer"), tr("重启资源管理器"),
                  tr("结束并重启 explorer.exe · 任务栏/桌面卡死或改设置后用"));
    m_restartShellBusy = addBusyLabel(row, QStringLiteral("toolbox-restart-explorer-busy"), tr("正在重启, 请稍候…"));
    m_restartShell = addButton(row, QStringLiteral("toolbox-restart-explorer"), tr("重启"));
    markDestructive(m_restartShell);
    m_restartShell->setAccessibleName(tr("重启资源管理器"));
    connect(m_restartShell, &QPushButton::clicked, this, &ToolboxPanel::onRestartExplorer);

    row = addCard(QStringLiteral("toolbox-card-download-mark"), tr("解除文件阻止标记"),
                  tr("删除下载文件的 MOTW(Zone.Identifier) · 去掉「已阻止」/SmartScreen 拦截"));
    QPushButton *button = addButton(row, QStringLiteral("toolbox-remove-mark"), tr("选择文件…"));
    button->setAccessibleName(tr("解除文件阻止标记"));
    connect(button, &QPushButton::clicked, this, &ToolboxPanel::onRemoveMark);

    row = addCard(QStringLiteral("toolbox-card-restore-point"), tr("创建系统还原点"),
                  tr("改注册表/停服务/删启动项前先建一个 · 出问题可从「系统属性→系统保护」一键回滚 · "
                     "需系统保护已开启"));
    m_restorePoint = addButton(row, QStringLiteral("toolbox-restore-point"), tr("创建还原点"));
    connect(m_restorePoint, &QPushButton::clicked, this, &ToolboxPanel::onRestorePoint);

    layout->addLayout(m_rows, 0);
    layout->addStretch(1);

    if (!tools().isWindows()) {
        auto *notice = new QLabel(tr("系统工具箱仅在 Windows 平台可用。"), this);
        notice->setObjectName(QStringLiteral("toolbox-unavailable"));
        notice->setStyleSheet(pageframe::statusSheet(theme::textMuted(), 12));
        layout->addWidget(notice);
    }

    layout->addWidget(m_status.create(this, "toolbox-status", tr("就绪"), 12));

    // The restore point belongs to the program, not to this page: a page built while one is
    // being created (after a theme change) shows it running and hears its end.
    RestorePointJob &job = Singleton<RestorePointJob>::instance();
    connect(&job, &RestorePointJob::finished, this, &ToolboxPanel::onRestorePointFinished);
    if (job.running()) {
        m_restorePoint->setEnabled(false);
        showProgress(tr("正在创建系统还原点(可能需要数十秒)…"));
    }
    // So do the other long actions.
    connect(&ToolboxTasks::instance(), &ToolboxTasks::finished, this, &ToolboxPanel::onTaskFinished);
    for (const QString &task : {kEmptyBinTask, kRestartShellTask}) {
        if (ToolboxTasks::instance().running(task))
            showBusy(task, true);
    }

    applyToolTipFix(this);
}

QHBoxLayout *ToolboxPanel::addCard(const QString &objectName, const QString &title, const QString &description)
{
    return pageframe::switchCard(this, m_rows, objectName, title, description).row;
}

QPushButton *ToolboxPanel::addButton(QHBoxLayout *row, const QString &objectName, const QString &text)
{
    auto *button = new QPushButton(text, row->parentWidget());
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(120);
    button->setStyleSheet(pageframe::cardButtonSheet());
    row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

QLabel *ToolboxPanel::addBusyLabel(QHBoxLayout *row, const QString &objectName, const QString &text)
{
    // Beside the button, where the user acted: on a wide window the status line is far away.
    QLabel *label = pageframe::plainLabel(text, row->parentWidget(), objectName.toLatin1().constData());
    label->setStyleSheet(pageframe::statusSheet(theme::textSecondary(), 12));
    label->hide();
    row->addWidget(label, 0, Qt::AlignVCenter);
    return label;
}

void ToolboxPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        loadStates();
    }
}

void ToolboxPanel::loadStates()
{
    m_keepAwake->setChecked(tools().keepAwake());
    m_numLock->setChecked(numLockGuard().isEnabled());
    m_keepAwake->setEnabled(true);
    m_numLock->setEnabled(true);
    connect(m_keepAwake, &ToggleSwitch::toggled, this, &ToolboxPanel::onKeepAwake);
    connect(m_numLock, &ToggleSwitch::toggled, this, &ToolboxPanel::onNumLockGuard);
}

void ToolboxPanel::report(const ToolResult &result)
{
    m_status.set(result.message, result.ok ? theme::success() : theme::danger());
}

void ToolboxPanel::showProgress(const QString &text)
{
    m_status.set(text, theme::textSecondary());
}

void ToolboxPanel::onKeepAwake(bool on)
{
    const ToolResult result = tools().setKeepAwake(on);
    report(result);
    if (!result.ok) {
        const QSignalBlocker blocker(m_keepAwake);
        m_keepAwake->setChecked(!on);
    }
}

void ToolboxPanel::onNumLockGuard(bool on)
{
    numLockGuard().setEnabled(on);
    const bool guarding = numLockGuard().isEnabled();
    report({true, guarding ? tr("已开启 NumLock 锁定守护") : tr("已关闭 NumLock 锁定守护")});
    if (m_numLock->isChecked() != guarding) {
        const QSignalBlocker blocker(m_numLock);
        m_numLock->setChecked(guarding);
    }
}

void ToolboxPanel::onEmptyRecycleBin()
{
    const QPointer<ToolboxPanel> page(this);
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("确认清空回收站"), tr("将永久删除回收站中的所有项目,无法恢复。确定继续?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (!page || answer != QMessageBox::Yes)
        return;
    runTask(kEmptyBinTask);
}

void ToolboxPanel::onRestartExplorer()
{
    runTask(kRestartShellTask);
}

void ToolboxPanel::runTask(const QString &task)
{
    const bool started = task == kEmptyBinTask
                             ? ToolboxTasks::instance().start(task, [] { return tools().emptyRecycleBin(); })
                             : ToolboxTasks::instance().start(task, [] { return tools().restartExplorer(); });
    if (started)
        showBusy(task, true);
}

void ToolboxPanel::showBusy(const QString &task, bool busy)
{
    // The button is off and says it works until the task has answered; the status line says
    // what is being done, never "就绪" meanwhile.
    const bool bin = task == kEmptyBinTask;
    QPushButton *button = bin ? m_emptyBin : m_restartShell;
    QLabel *busyText = bin ? m_emptyBinBusy : m_restartShellBusy;
    // While the button is off the focus waits on its busy text, not on the next card's button
    // (the one after 清空 restarts Explorer); it comes back when the task has answered, unless
    // the user has moved it since.
    if (busy) {
        busyText->setVisible(true);
        setEnabledKeepingPlace(button, false, busyText);
    } else {
        button->setEnabled(true);
        returnFocus(busyText, button);
        busyText->setVisible(false);
    }
    if (bin)
        button->setText(busy ? tr("清空中…") : tr("清空"));
    else
        button->setText(busy ? tr("重启中…") : tr("重启"));
    if (busy)
        showProgress(bin ? tr("正在清空回收站(项目很多时可能需要数十秒)…") : tr("正在重启资源管理器…"));
}

void ToolboxPanel::onTaskFinished(const QString &task, const ToolResult &result)
{
    showBusy(task, false);
    report(result);
}

void ToolboxPanel::onRemoveMark()
{
    const QPointer<ToolboxPanel> page(this);
    const QString path = QFileDialog::getOpenFileName(this, tr("选择要解除阻止的文件"));
    if (!page || path.isEmpty())
        return;
    report(tools().removeMarkOfTheWeb(path));
}

void ToolboxPanel::onRestorePoint()
{
    if (!Singleton<RestorePointJob>::instance().start())
        return;
    m_restorePoint->setEnabled(false);
    showProgress(tr("正在创建系统还原点(可能需要数十秒)…"));
}

void ToolboxPanel::onRestorePointFinished(const ToolResult &result)
{
    report(result);
    m_restorePoint->setEnabled(true);
}

} // namespace kelvoranth

#include "moc_toolboxpanel.cpp"
