#include "ui/panels/alerts/alertpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "services/alertservice.h"
#include "ui/panels/alerts/alertcardlist.h"
#include "ui/panels/alerts/alertfilterproxy.h"
#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/scrollfocus.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;

QString outlinedSheet()
{
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: "
                          "8px; padding: 5px 14px; font-size: 12px; }QPushButton:hover { border-color: %3; color: %3; "
                          "}QPushButton:disabled { background: %4; color: %5; border-color: %2; }")
        .arg(c(theme::textSecondary()), c(theme::borderLight()), c(theme::accent()), c(theme::bgHover()),
             c(theme::textDisabled()));
}

} // namespace

AlertPanel::AlertPanel(QWidget *parent, AlertService *alerts)
    : QWidget(parent), service(alerts ? *alerts : Singleton<AlertService>::instance())
{
    registerAlertEventType();
    setObjectName(QStringLiteral("alerts-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

AlertPanel::~AlertPanel() = default;

// ---- layout ---------------------------------------------------------------------------------

void AlertPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(new PanelHeader(
        tr("异常告警"), tr("USN Journal (NTFS C:) + 注册表 Run / Uninstall / Services 变更监控 · 上限 2000 条"), this));
    root->addWidget(buildFilterBar());

    model = new AlertModel(this);
    proxy = new AlertFilterProxy(this);
    proxy->setSourceModel(model);
    connect(model, &AlertModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
    connect(model, &AlertModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); });
    connect(model, &AlertModel::modelReset, this, &AlertPanel::onModelReset);

    root->addWidget(buildOverview());
    // What the watchers that failed do not watch, and why; shown until they run again.
    failureLabel = pageframe::plainLabel(QString(), this, "alerts-watch-failure");
    failureLabel->setWordWrap(true);
    failureLabel->setStyleSheet(pageframe::statusSheet(theme::danger(), 12));
    failureLabel->hide();
    root->addWidget(failureLabel);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("alerts-scroll"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }QScrollBar:vertical "
                       "{ background: transparent; width: 8px; }QScrollBar::handle:vertical { "
                       "background: %1; border-radius: 8px; }QScrollBar::add-line:vertical, "
                       "QScrollBar::sub-line:vertical { height: 0; }")
            .arg(c(theme::slate300())));
    // The cards' buttons are the stops; the list scrolls to them.
    keepFocusedChildInView(scrollArea);
    cardContainer = new AlertCardList;
    cardContainer->setObjectName(QStringLiteral("alerts-cards"));
    // One sheet for what the cards do not paint themselves: the detail line and the buttons.
    cardContainer->setStyleSheet(
        QStringLiteral("QWidget#alerts-cards { background: transparent; }"
                       "QFrame#alertCard, QFrame#alertCard QWidget { background: transparent; }"
                       "QLabel#alertDetail { color: %1; font-size: 12px; font-family: Consolas,'Cascadia "
                       "Code',monospace; }"
                       "QPushButton#alertCardButton, QPushButton#alertIgnoreButton { background: %2; color: %1; "
                       "border: 1px solid %3; border-radius: 8px; padding: 5px 12px; font-size: 12px; }"
                       "QPushButton#alertIgnoreButton { color: %4; }"
                       "QPushButton#alertCardButton:hover, QPushButton#alertIgnoreButton:hover { border-color: "
                       "%5; color: %5; }")
            .arg(c(theme::textSecondary()), c(theme::bgSurface()), c(theme::borderLight()), c(theme::textMuted()),
                 c(theme::accent())));
    capLabel = new QLabel(cardContainer);
    capLabel->setObjectName(QStringLiteral("alerts-cap"));
    capLabel->setAlignment(Qt::AlignCenter);
    capLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 4px;").arg(c(theme::textMuted())));
    capLabel->hide();
    buildEmptyCard();
    scrollArea->setWidget(cardContainer);
    root->addWidget(scrollArea, 1);

    root->addWidget(buildBottomBar());

    rebuildTimer = new QTimer(this);
    rebuildTimer->setSingleShot(true);
    rebuildTimer->setInterval(180);
    connect(rebuildTimer, &QTimer::timeout, this, &AlertPanel::onRebuildTimeout);
    applyToolTipFix(this);
}

QWidget *AlertPanel::buildFilterBar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *bar = pageframe::row(this, 8, &layout);
    typeCombo = new QComboBox(bar);
    typeCombo->setObjectName(QStringLiteral("alerts-type"));
    typeCombo->setAccessibleName(tr("类型筛选"));
    typeCombo->addItem(tr("全部类型"), -1);
    for (int severity = 0; severity <= 2; ++severity)
        typeCombo->addItem(alertpage::severityLabel(severity), severity);
    sourceCombo = new QComboBox(bar);
    sourceCombo->setObjectName(QStringLiteral("alerts-source"));
    sourceCombo->setAccessibleName(tr("来源筛选"));
    sourceCombo->addItem(tr("全部来源"), -1);
    for (int source = 0; source <= 3; ++source)
        sourceCombo->addItem(alertpage::sourceLabel(source), source);
    suspiciousBox = new QCheckBox(tr("仅看可疑"), bar);
    suspiciousBox->setObjectName(QStringLiteral("alerts-suspicious"));
    suspiciousBox->setChecked(true);
    suspiciousBox->setCursor(Qt::PointingHandCursor);
    suspiciousBox->setToolTip(tr("只显示警告/严重(可疑 .exe/.dll/.sys 变更),隐藏海量正常文件读写"));
    pauseButton = pageframe::pointingButton(tr("暂停"), bar, "alerts-pause");
    pauseButton->setStyleSheet(QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid "
                                              "%2; border-radius: 8px; padding: 5px 14px; font-size: 13px; "
                                              "}QPushButton:hover { border-color: %3; color: %3; }")
                                   .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent())));
    clearButton = pageframe::pointingButton(tr("清空告警"), bar, "alerts-clear");
    markDestructive(clearButton);
    clearButton->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 5px 14px; font-size: 13px; }QPushButton:hover { background: %3; color: %1; "
                       "border-color: %1; }QPushButton:disabled { background: %4; color: %5; border-color: %6; }")
            .arg(c(theme::danger()), c(theme::dangerBorder()), c(theme::dangerLight()), c(theme::bgHover()),
                 c(theme::textDisabled()), c(theme::borderLight())));
    // Nothing listed yet: there is nothing to clear.
    clearButton->setEnabled(false);
    layout->addWidget(typeCombo);
    layout->addWidget(sourceCombo);
    layout->addWidget(suspiciousBox);
    layout->addStretch(1);
    layout->addWidget(pauseButton);
    layout->addWidget(clearButton);
    connect(typeCombo, &QComboBox::currentIndexChanged, this, &AlertPanel::onTypeFilterChanged);
    connect(sourceCombo, &QComboBox::currentIndexChanged, this, &AlertPanel::onSourceFilterChanged);
    connect(suspiciousBox, &QCheckBox::toggled, this, &AlertPanel::onSuspiciousToggled);
    connect(pauseButton, &QPushButton::clicked, this, &AlertPanel::onPauseClicked);
    connect(clearButton, &QPushButton::clicked, this, &AlertPanel::onClearClicked);
    return bar;
}

QWidget *AlertPanel::buildOverview()
{
    QHBoxLayout *row = nullptr;
    QWidget *overview = pageframe::row(this, 10, &row);
    criticalValue = pageframe::dotCard(this, row, "metricCard", tr("高危"), 13, theme::danger());
    warningValue = pageframe::dotCard(this, row, "metricCard", tr("中危"), 13, theme::warning());
    infoValue = pageframe::dotCard(this, row, "metricCard", tr("提示"), 13, theme::accent());
    stateValue = pageframe::dotCard(this, row, "metricCard", tr("监控状态"), 13, theme::textSecondary());
    criticalValue->setObjectName(QStringLiteral("alerts-critical"));
    warningValue->setObjectName(QStringLiteral("alerts-warning"));
    infoValue->setObjectName(QStringLiteral("alerts-info"));
    stateValue->setObjectName(QStringLiteral("alerts-state"));
    stateValue->setText(alertpage::watchStateValue(false, 0, alertpage::WatchHealth::Running));
    return overview;
}

QWidget *AlertPanel::buildBottomBar()
{
    // The status and clue lines take the whole width above the buttons: beside them they
    // would be squeezed into a narrow column of short lines.
    auto *bar = new QWidget(this);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QHBoxLayout *lines = nullptr;
    QWidget *lineRow = pageframe::row(bar, 10, &lines);
    QLabel *statusLabel = status.create(lineRow, "alerts-status", tr("告警监控已开启 · 事件采集中"));
    statusLabel->setMinimumWidth(60);
    // Action messages name the alert; wrapped rather than cut off.
    statusLabel->setWordWrap(true);
    clueLabel = pageframe::plainLabel(QString(), lineRow, "alerts-clue");
    clueLabel->setWordWrap(true);
    clueLabel->setMinimumWidth(60);
    lines->addWidget(statusLabel, 1);
    lines->addWidget(clueLabel, 2);
    column->addWidget(lineRow);
    QHBoxLayout *layout = nullptr;
    QWidget *buttonRow = pageframe::row(bar, 10, &layout);
    layout->addStretch(1);
    snapshotButton = pageframe::pointingButton(tr("复制告警快照"), buttonRow, "alerts-snapshot");
    snapshotButton->setToolTip(tr("复制当前筛选条件、告警统计和可见告警列表"));
    restoreButton = pageframe::pointingButton(tr("恢复忽略"), buttonRow, "alerts-restore");
    restoreButton->setToolTip(tr("恢复最近一次被忽略的告警事件"));
    copyClueButton = pageframe::pointingButton(tr("复制告警线索"), buttonRow, "alerts-copy-clue");
    copyClueButton->setToolTip(tr("复制选中告警的来源、级别、标题、详情和时间"));
    for (QPushButton *button : {snapshotButton, restoreButton, copyClueButton}) {
        button->setStyleSheet(outlinedSheet());
        button->setEnabled(false);
        layout->addWidget(button);
    }
    explainButton = pageframe::explainButton(tr("AI 解释该事件"), buttonRow, "alerts-explain");
    explainButton->setEnabled(false);
    layout->addWidget(explainButton);
    column->addWidget(buttonRow);
    connect(snapshotButton, &QPushButton::clicked, this, &AlertPanel::onCopySnapshotClicked);
    connect(restoreButton, &QPushButton::clicked, this, &AlertPanel::onRestoreIgnoredClicked);
    connect(copyClueButton, &QPushButton::clicked, this, &AlertPanel::onCopyClueClicked);
    connect(explainButton, &QPushButton::clicked, this, &AlertPanel::onExplainClicked);
    updateClueLine();
    return bar;
}

// ---- collection -----------------------------------------------------------------------------

void AlertPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (connections.isEmpty())
        connections << connect(&service, &AlertService::alertReceived, this, &AlertPanel::onAlertReceived)
                    << connect(&service, &AlertService::workerFailed, this, &AlertPanel::onWorkerFailed);
    service.start();
    model->prefill(service.recent(500));
    // The service's ring already holds what arrived during a pause: replaying the buffer on
    // resume would show those alerts twice.
    pauseBuffer.clear();
    selected = -1;
    onSelectionChanged();
    rebuildCards(false);
    updateWatchHealth();
    scheduleSpareCards();
}

void AlertPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    for (const QMetaObject::Connection &connection : connections)
        disconnect(connection);
    connections.clear();
    rebuildTimer->stop();
    service.stop();
}

void AlertPanel::onRowsInserted(int first, int last)
{
    const int count = last - first + 1;
    rowIds.insert(first, count, 0);
    for (int row = first; row <= last; ++row)
        rowIds[row] = nextId++;
    // Rows only ever arrive at the end; numbers still rise with the rows if one came earlier.
    for (int row = last + 1; row < rowIds.size(); ++row)
        rowIds[row] = nextId++;
    if (selected >= first)
        selected += count;
}

void AlertPanel::onRowsRemoved(int first, int last)
{
    rowIds.erase(rowIds.begin() + first, rowIds.begin() + last + 1);
    if (selected > last) {
        selected -= last - first + 1;
    } else if (selected >= first) {
        selected = -1;
        selectionLost();
    }
}

void AlertPanel::onModelReset()
{
    rowIds.clear();
    rowIds.reserve(model->rowCount());
    for (int row = 0; row < model->rowCount(); ++row)
        rowIds.append(nextId++);
    if (selected >= 0) {
        selected = -1;
        selectionLost();
    }
}

void AlertPanel::selectionLost()
{
    updateClueLine();
    copyClueButton->setEnabled(false);
    explainButton->setEnabled(false);
}

int AlertPanel::rowOfId(quint64 id) const
{
    const auto found = std::lower_bound(rowIds.cbegin(), rowIds.cend(), id);
    return found != rowIds.cend() && *found == id ? static_cast<int>(found - rowIds.cbegin()) : -1;
}

void AlertPanel::onAlertReceived(const AlertEvent &event)
{
    if (paused) {
        pauseBuffer.append(event);
        if (pauseBuffer.size() > 500)
            pauseBuffer.erase(pauseBuffer.begin(), pauseBuffer.begin() + (pauseBuffer.size() - 500));
        updateOverview();
        updateStatusLineKeepingOutcome();
        return;
    }
    model->appendEvent(event);
    updateOverview();
    updateStatusLineKeepingOutcome();
    scheduleRebuild();
}

void AlertPanel::updateStatusLineKeepingOutcome()
{
    // Alerts arrive on their own: an outcome of the user's (an alert ignored, with how to undo
    // it) stays until their next action, so a screen reader can still read it.
    const StatusLine::Kept outcome = status.keep();
    updateStatusLine();
    status.restore(outcome);
}

void AlertPanel::scheduleRebuild()
{
    if (!rebuildTimer->isActive())
        rebuildTimer->start();
}

void AlertPanel::onRebuildTimeout()
{
    QScrollBar *bar = scrollArea->verticalScrollBar();
    const int distance = bar->maximum() - bar->value();
    rebuildCards(true);
    updateOverview();
    updateStatusLineKeepingOutcome();
    if (distance <= 39) {
        // The scroll range follows a list that shrank once its layout request is handled.
        QCoreApplication::sendPostedEvents(scrollArea->viewport(), QEvent::LayoutRequest);
        bar->setValue(bar->maximum());
    }
}

void AlertPanel::onWorkerFailed(const QString &)
{
    // The service keeps every failure of this start; the page says all of them.
    updateWatchHealth();
}

alertpage::WatchHealth AlertPanel::watchHealth() const
{
    return alertpage::watchHealth(static_cast<int>(service.failures().size()), service.watcherCount());
}

void AlertPanel::updateWatchHealth()
{
    const QStringList failures = service.failures();
    const QString text = alertpage::watchFailureText(failures);
    if (failureLabel->text() != text)
        failureLabel->setText(text);
    failureLabel->setVisible(!failures.isEmpty());
    // The reasons carry registry paths and the system's own error texts: plain text.
    const QString reasons = failures.join(QLatin1Char('\n'));
    stateValue->setToolTip(failures.isEmpty() ? QString() : plainToolTip(reasons));
    stateValue->setAccessibleDescription(reasons);
    if (!emptyCard->isHidden())
        showEmptyCardFor(model->rowCount() == 0);
    updateOverview();
    // The failure has its own line; an outcome of the user's stays on the status line.
    updateStatusLineKeepingOutcome();
}

void AlertPanel::onPauseClicked()
{
    paused = !paused;
    if (paused) {
        pauseButton->setText(tr("继续"));
        updateOverview();
        updateStatusLine();
        return;
    }
    pauseButton->setText(tr("暂停"));
    const int n = static_cast<int>(pauseBuffer.size());
    if (n == 0) {
        updateOverview();
        updateStatusLine();
        return;
    }
    for (const AlertEvent &event : std::as_const(pauseBuffer))
        model->appendEvent(event);
    pauseBuffer.clear();
    rebuildCards(true);
    updateOverview();
    updateStatusLine();
    setMessage(tr("已回放暂停期间收到的 %1 条告警").arg(n));
}

void AlertPanel::onClearClicked()
{
    model->clear();
    pauseBuffer.clear();
    ignoredRestorable = false;
    selected = -1;
    updateClueLine();
    copyClueButton->setEnabled(false);
    explainButton->setEnabled(false);
    restoreButton->setEnabled(false);
    rebuildCards(false);
    updateOverview();
    updateStatusLine();
}

void AlertPanel::applyFilters()
{
    proxy->severityFilter = typeCombo->currentData(Qt::UserRole).toInt();
    proxy->sourceFilter = sourceCombo->currentData(Qt::UserRole).toInt();
    proxy->suspiciousOnly = suspiciousBox->isChecked();
    proxy->invalidate();
    rebuildCards(false);
    updateOverview();
    updateStatusLine();
}

void AlertPanel::onTypeFilterChanged(int)
{
    applyFilters();
}

void AlertPanel::onSourceFilterChanged(int)
{
    applyFilters();
}

void AlertPanel::onSuspiciousToggled(bool)
{
    applyFilters();
}

void AlertPanel::updateOverview()
{
    criticalValue->setText(QString::number(model->count(-1, 2)));
    warningValue->setText(QString::number(model->count(-1, 1)));
    infoValue->setText(QString::number(model->count(-1, 0)));
    const alertpage::WatchHealth health = watchHealth();
    stateValue->setText(alertpage::watchStateValue(paused, static_cast<int>(pauseBuffer.size()), health));
    const char *colour = health == alertpage::WatchHealth::Running ? theme::textPrimary() : theme::danger();
    if (stateColour != colour) {
        stateColour = colour;
        stateValue->setStyleSheet(
            QStringLiteral("color: %1; font-size: 24px; font-weight: 400; font-family: Consolas, monospace;")
                .arg(c(colour)));
    }
}

void AlertPanel::updateStatusLine()
{
    const int visible = proxy->rowCount();
    const int total = model->rowCount();
    // Counted from the model's tallies rather than by walking the visible rows at every alert.
    int unhandled = 0;
    for (const int severity : {1, 2}) {
        if (proxy->sourceFilter < 0)
            unhandled += proxy->accepts(severity, 0) ? model->count(-1, severity) : 0;
        else
            unhandled +=
                proxy->accepts(severity, proxy->sourceFilter) ? model->count(proxy->sourceFilter, severity) : 0;
    }
    setStatus(
        alertpage::statusLine(visible, total, unhandled, paused, static_cast<int>(pauseBuffer.size()), watchHealth()),
        theme::textSecondary());
    snapshotButton->setEnabled(visible > 0);
    // "清空告警" clears the list and what the pause holds back, also what the filters hide; with
    // neither there is nothing to clear, and the button says so by being off.
    clearButton->setEnabled(total > 0 || !pauseBuffer.isEmpty());
}

void AlertPanel::setMessage(const QString &text)
{
    setStatus(text, theme::accent());
}

void AlertPanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
}

} // namespace kelvoranth
