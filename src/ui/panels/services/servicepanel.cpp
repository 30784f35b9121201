#include "ui/panels/services/servicepanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "base/metatypes.h"
#include "base/untrustedtext.h"
#include "inventory/servicemanagerservice.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/theme/focusringstyle.h"
#include "ui/theme/theme.h"
#include "ui/widgets/changefollower.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/pathlabel.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/rowhoverfilter.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;

ServiceListing listServices()
{
    ServiceManagerService &service = Singleton<ServiceManagerService>::instance();
    ServiceListing listing;
    listing.services = service.listAll();
    if (listing.services.isEmpty())
        listing.error = service.lastError();
    return listing;
}

bool isPending(ServiceState state)
{
    return state == ServiceState::StartPending || state == ServiceState::StopPending ||
           state == ServiceState::ContinuePending || state == ServiceState::PausePending;
}

} // namespace

ServicePanel::ServicePanel(QWidget *parent)
    : QWidget(parent), listing(this, &listServices, [this](const ServiceListing &found) {
          applyListing(found);
          emit refreshed();
      })
{
    registerRecordType<ServiceListing>();
    setObjectName(QStringLiteral("services-page"));
    setStyleSheet(pageframe::sheets().page);
    changes = new ChangeFollower(this, {MachineChanges::Area::Services}, [this] { onRefresh(); });
    setupUi();
    listing.setButton(refreshButton, tr("枚举中…"), tr("刷新"));
}

// A listing still running ends on its own: it reads nothing of the page, and its result goes
// with the handover.
ServicePanel::~ServicePanel() = default;

void ServicePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first listing waits until the page is first shown: every page is built at start-up.
    listing.requestFirst(50);
}

// ---- layout ---------------------------------------------------------------------------------

void ServicePanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("服务管理"), tr("Windows 服务 (SCM API) · 启动/停止/启用/禁用 · 写操作需管理员"), this));
    root->addWidget(buildCards());

    QHBoxLayout *toolbarLayout = nullptr;
    QWidget *toolbar = pageframe::row(this, 8, &toolbarLayout);
    searchEdit = pageframe::searchField(toolbar, "service-search", tr("搜索服务名 / 显示名 / PID..."));
    connect(searchEdit, &QLineEdit::textChanged, this, &ServicePanel::onSearchTextChanged);
    toolbarLayout->addWidget(searchEdit, 1);
    refreshButton = pageframe::pointingButton(tr("刷新"), toolbar, "service-refresh");
    refreshButton->setStyleSheet(pageframe::sheets().refreshButton);
    connect(refreshButton, &QPushButton::clicked, this, &ServicePanel::onRefresh);
    toolbarLayout->addWidget(refreshButton);
    root->addWidget(toolbar);

    model = new ServiceModel(this);
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy->setFilterKeyColumn(-1);
    proxy->setSortRole(ServiceModel::SortRole);

    table = pageframe::dataTable(this, proxy,
                                 {"service-table",
                                  tr("服务"),
                                  ServiceModel::DisplayName,
                                  Qt::AscendingOrder,
                                  {180, 260, 80, 100, 90},
                                  Qt::ElideMiddle,
                                  false,
                                  28,
                                  ServiceModel::DisplayName,
                                  160});
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ServicePanel::onSelectionChanged);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("service-splitter"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(table);
    splitter->addWidget(buildDetailPanel());
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({640, 280});
    root->addWidget(splitter, 1);
    root->addWidget(buildActionBar());
    updateDetail(ServiceItem());
    applyToolTipFix(this);
}

QWidget *ServicePanel::buildCards()
{
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(this, 10, &layout);
    const auto card = [&](const QString &title, const QString &hint, const char *colour, const char *name) {
        return pageframe::summaryCard(this, layout, title, hint, colour, name);
    };
    visibleValue = card(tr("可见服务"), tr("随搜索筛选变化"), theme::textPrimary(), "service-card-visible");
    runningValue = card(tr("运行中"), tr("可停止或查看 PID"), theme::success(), "service-card-running");
    stoppedValue = card(tr("已停止"), tr("可启动的候选项"), theme::textSecondary(), "service-card-stopped");
    disabledValue = card(tr("已禁用"), tr("不会自动启动"), theme::warning(), "service-card-disabled");
    changingValue = card(tr("变更中"), tr("启动/停止过渡态"), theme::accent(), "service-card-changing");
    return row;
}

QWidget *ServicePanel::buildDetailPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("svc-detail"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QStringLiteral("QWidget#svc-detail { background: %1; border: 1px solid %2; border-radius: "
                                        "8px; }QWidget#svc-detail QLabel { background: transparent; }")
                             .arg(c(theme::bgSurface()), c(theme::borderLight())));
    panel->setMinimumWidth(240);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    emptyLabel = new QLabel(panel);
    emptyLabel->setObjectName(QStringLiteral("service-detail-empty"));
    emptyLabel->setTextFormat(Qt::RichText);
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    emptyLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; line-height: 150%;").arg(c(theme::textMuted())));
    emptyLabel->setText(tr("<b>选择服务查看风险详情</b><br><span style='font-size:11px;'>左侧选择服务即可查看运行状态、"
                           "启动类型、PID、二进制路径、依赖关系和风险判断线索。<br>可继续复制服务详情、打开文件位置,"
                           "或请求 AI 解释服务来源与风险。</span>"));
    layout->addWidget(emptyLabel, 0);

    detailContent = new QWidget(panel);
    detailContent->setObjectName(QStringLiteral("service-detail-content"));
    detailContent->hide();
    // The page's own background would otherwise show through as a band behind the texts.
    detailContent->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *content = new QVBoxLayout(detailContent);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);
    const auto place = [content](QLabel *created, const char *name, const char *sheet, const char *colour, bool wrap) {
        created->setObjectName(QLatin1String(name));
        created->setTextFormat(Qt::PlainText);
        created->setWordWrap(wrap);
        // Never squeezed below its text's height by the tree beneath it.
        created->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        created->setStyleSheet(QString::fromLatin1(sheet).arg(c(colour)));
        content->addWidget(created);
        return created;
    };
    const auto label = [this, &place](const char *name, const char *sheet, const char *colour, bool wrap) {
        return place(new QLabel(detailContent), name, sheet, colour, wrap);
    };
    detailTitle =
        label("service-detail-title", "color: %1; font-size: 14px; font-weight: 400;", theme::textPrimary(), true);
    detailKey = label("service-detail-key", "color: %1; font-size: 11px;", theme::textSecondary(), false);
    detailKey->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Broken between its parts where the pane is narrower than the line (at 1120 pixels the PID
    // would otherwise be cut off); wrapped within a part only if one alone is wider still.
    detailState = label("service-detail-state", "color: %1; font-size: 12px;", theme::textSecondary(), true);
    detailState->installEventFilter(this);
    detailDescription =
        label("service-detail-description", "color: %1; font-size: 12px;", theme::textSecondary(), true);
    detailPath = new PathLabel(detailContent);
    place(detailPath, "service-detail-path", "color: %1; font-size: 11px;", theme::textSecondary(), true);

    auto *buttons = new QWidget(detailContent);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 2, 0, 2);
    buttonRow->setSpacing(6);
    const QString sheet =
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 4px 10px; font-size: 11px; }QPushButton:hover { border-color: %3; color: %3; "
                       "}QPushButton:disabled { color: %4; border-color: %5; }")
            .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent()), c(theme::textDisabled()),
                 c(theme::borderLight()));
    openLocationButton = new QPushButton(tr("打开服务位置"), buttons);
    openLocationButton->setObjectName(QStringLiteral("service-open-location"));
    openLocationButton->setToolTip(tr("打开该服务二进制文件所在目录"));
    copyDetailsButton = new QPushButton(tr("复制服务详情"), buttons);
    copyDetailsButton->setObjectName(QStringLiteral("service-copy-details"));
    copyDetailsButton->setToolTip(tr("复制服务状态、启动类型、PID、路径和依赖关系"));
    for (QPushButton *button : {openLocationButton, copyDetailsButton}) {
        button->setEnabled(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(sheet);
        buttonRow->addWidget(button);
    }
    buttonRow->addStretch(1);
    connect(openLocationButton, &QPushButton::clicked, this, &ServicePanel::onOpenLocationClicked);
    connect(copyDetailsButton, &QPushButton::clicked, this, &ServicePanel::onCopyDetailsClicked);
    content->addWidget(buttons);

    auto *treeTitle = new QLabel(tr("依赖关系 (双击跳转)"), detailContent);
    treeTitle->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 400; padding-top: 4px;")
                                 .arg(c(theme::textSecondary())));
    content->addWidget(treeTitle);
    dependencyTree = new QTreeWidget(detailContent);
    dependencyTree->setObjectName(QStringLiteral("service-dependencies"));
    dependencyTree->setAccessibleName(tr("依赖关系 (双击跳转)"));
    dependencyTree->setHeaderHidden(true);
    dependencyTree->setRootIsDecorated(true);
    dependencyTree->setIndentation(14);
    dependencyTree->setStyleSheet(
        QStringLiteral("QTreeWidget { background: palette(base); border: 1px solid %1; border-radius: 8px; outline: "
                       "none; padding: 2px; font-size: 12px; color: %2; }QTreeWidget::item { padding: 3px 4px; "
                       "}QTreeWidget::item:hover { background: %3; }QTreeWidget::item:selected { background: %4; "
                       "color: %5; }")
            .arg(c(theme::borderLight()), c(theme::textPrimary()), c(theme::bgHover()), c(theme::accentLight()),
                 c(theme::primary())));
    // One ring at a time: round the current item (where the arrow keys are), round the box only
    // while there is none. Both at once drew two rings touching at the first item.
    FocusRingStyle::ringCurrentItem(dependencyTree);
    connect(dependencyTree, &QTreeWidget::itemDoubleClicked, this, &ServicePanel::onDependencyActivated);
    content->addWidget(dependencyTree, 1);
    layout->addWidget(detailContent, 1);
    return panel;
}

QWidget *ServicePanel::buildActionBar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *bar = pageframe::row(this, 8, &layout);
    QLabel *statusLabel = status.create(bar, "service-status", tr("正在枚举 Windows 服务…"));
    statusLabel->setMinimumWidth(120);
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(statusLabel, 1);

    const QString sheet =
        QStringLiteral("%6 { background: palette(base); color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 5px 12px; font-size: 12px; }%6:hover { border-color: %3; color: %3; }%6:disabled { "
                       "color: %4; border-color: %5; }")
            .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent()), c(theme::textDisabled()),
                 c(theme::borderLight()));
    const auto button = [&](const QString &text, const char *name, void (ServicePanel::*slot)()) {
        auto *created = new QPushButton(text, bar);
        created->setObjectName(QLatin1String(name));
        created->setCursor(Qt::PointingHandCursor);
        created->setEnabled(false);
        created->setStyleSheet(QString(sheet).replace(QStringLiteral("%6"), QStringLiteral("QPushButton")));
        connect(created, &QPushButton::clicked, this, slot);
        layout->addWidget(created);
        return created;
    };
    startButton = button(tr("启动"), "service-start", &ServicePanel::onStartClicked);
    stopButton = button(tr("停止"), "service-stop", &ServicePanel::onStopClicked);
    markDestructive(stopButton);

    startTypeButton = new QToolButton(bar);
    startTypeButton->setObjectName(QStringLiteral("service-start-type"));
    startTypeButton->setText(tr("启动类型"));
    startTypeButton->setAccessibleName(tr("启动类型"));
    startTypeButton->setIcon(
        utils::IconHelper::icon(QStringLiteral("nav/chevron-down.svg"), theme::fromHex(theme::slate600()), 12));
    startTypeButton->setIconSize(QSize(12, 12));
    startTypeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    startTypeButton->setPopupMode(QToolButton::InstantPopup);
    startTypeButton->setCursor(Qt::PointingHandCursor);
    startTypeButton->setEnabled(false);
    startTypeButton->setStyleSheet(QString(sheet).replace(QStringLiteral("%6"), QStringLiteral("QToolButton")) +
                                   QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(startTypeButton);
    const QList<QPair<QString, ServiceStartType>> types{{tr("自动"), ServiceStartType::Auto},
                                                        {tr("自动 (延迟)"), ServiceStartType::AutoDelayed},
                                                        {tr("手动"), ServiceStartType::Manual},
                                                        {tr("禁用"), ServiceStartType::Disabled}};
    for (const auto &[text, type] : types)
        connect(menu->addAction(text), &QAction::triggered, this, [this, type = type] { onSetStartType(type); });
    startTypeButton->setMenu(menu);
    layout->addWidget(startTypeButton);

    snapshotButton = button(tr("复制服务快照"), "service-copy-snapshot", &ServicePanel::onCopySnapshotClicked);
    snapshotButton->setToolTip(tr("复制当前搜索结果、运行状态统计和可见服务列表"));

    explainButton = pageframe::explainButton(tr("AI 解释服务风险"), bar, "service-explain");
    explainButton->setEnabled(false);
    connect(explainButton, &QPushButton::clicked, this, &ServicePanel::onExplainClicked);
    layout->addWidget(explainButton);
    return bar;
}

// ---- listing, filter, summaries -------------------------------------------------------------

bool ServicePanel::isRefreshing() const
{
    return listing.isRunning();
}

void ServicePanel::onRefresh()
{
    changes->caughtUp();
    listing.request();
}

void ServicePanel::applyListing(const ServiceListing &found)
{
    if (found.services.isEmpty() && !found.error.isEmpty()) {
        setStatus(tr("枚举失败: %1").arg(untrustedText(found.error)), theme::danger());
        return;
    }
    dependencyCache.clear();
    // An outcome stays until the user's next action, so a screen reader can still read it, and
    // the selection stays on its service: the listing that follows a start or a stop is the
    // page's own.
    const StatusLine::Kept outcome = status.keep();
    const QString selected = currentSelection().name;
    model->setItems(found.services);
    reselect(selected);
    updateSummaryCards();
    updateStatusLine();
    updateButtonStates();
    updateDetail(currentSelection());
    status.restore(outcome);
    followAwaited();
}

void ServicePanel::reselect(const QString &name)
{
    if (name.isEmpty())
        return;
    const int row = model->rowOf(name);
    if (row < 0)
        return;
    const QModelIndex shown = proxy->mapFromSource(model->index(row, ServiceModel::DisplayName));
    if (shown.isValid())
        table->selectionModel()->setCurrentIndex(shown,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ServicePanel::followAwaited()
{
    if (!awaited)
        return;
    // The service control manager waits 30 seconds for a service to answer. Each look lists
    // every service: twice a second while most services settle, then less and less often.
    constexpr int kWaitMs = 30000;
    const int row = model->rowOf(awaited->name);
    const ServiceItem *item = row >= 0 ? &model->at(row) : nullptr;
    ++awaited->looks;
    const servicepage::Settled said =
        servicepage::settled(awaited->change, awaited->name, item != nullptr,
                             item ? item->state : ServiceState::Unknown, awaited->waitedMs >= kWaitMs);
    if (said.text.isEmpty()) {
        const int nextMs = awaited->looks <= 4 ? 500 : std::min(4000, 500 << std::min(awaited->looks - 4, 3));
        awaited->waitedMs += nextMs;
        QTimer::singleShot(nextMs, this, &ServicePanel::onRefresh);
        return;
    }
    awaited.reset();
    setStatus(said.text, said.reached ? theme::success() : theme::warning());
}

ServiceItem ServicePanel::currentSelection() const
{
    if (!table || !table->selectionModel())
        return {};
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return {};
    const QModelIndex source = proxy->mapToSource(rows.first());
    return source.isValid() ? model->at(source.row()) : ServiceItem();
}

void ServicePanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
}

void ServicePanel::onSearchTextChanged(const QString &text)
{
    // A search that hides the selected service deselects it; the view would otherwise move
    // the selection to a neighbouring row, and the actions would reach another service.
    QModelIndex selected;
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (!rows.isEmpty())
        selected = proxy->mapToSource(rows.first());
    proxy->setFilterFixedString(text);
    if (selected.isValid() && !proxy->mapFromSource(selected).isValid())
        table->selectionModel()->clear();
    updateSummaryCards();
    updateStatusLine();
}

void ServicePanel::onSelectionChanged()
{
    updateStatusLine();
    updateButtonStates();
    updateDetail(currentSelection());
}

void ServicePanel::updateSummaryCards()
{
    int running = 0, stopped = 0, disabled = 0, changing = 0;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (!source.isValid())
            continue;
        const ServiceItem &item = model->at(source.row());
        if (item.state == ServiceState::Running)
            ++running;
        else if (item.state == ServiceState::Stopped)
            ++stopped;
        else if (isPending(item.state))
            ++changing;
        if (item.startType == ServiceStartType::Disabled)
            ++disabled;
    }
    visibleValue->setText(QString::number(proxy->rowCount()));
    visibleValue->setToolTip(tr("当前筛选可见 %1 个服务, 全部 %2 个").arg(proxy->rowCount()).arg(model->rowCount()));
    runningValue->setText(QString::number(running));
    stoppedValue->setText(QString::number(stopped));
    disabledValue->setText(QString::number(disabled));
    changingValue->setText(QString::number(changing));
}

const QPair<QStringList, QStringList> &ServicePanel::dependencyLists(const QString &name)
{
    const QString key = name.toCaseFolded();
    auto found = dependencyCache.find(key);
    if (found == dependencyCache.end()) {
        ServiceManagerService &service = Singleton<ServiceManagerService>::instance();
        found = dependencyCache.insert(key, {service.queryDependencies(name), service.enumDependents(name)});
    }
    return found.value();
}

void ServicePanel::updateStatusLine()
{
    const ServiceItem selected = currentSelection();
    QStringList dependencies;
    QStringList dependents;
    if (!selected.name.isEmpty()) {
        const auto &lists = dependencyLists(selected.name);
        dependencies = lists.first;
        dependents = lists.second;
    }
    setStatus(servicepage::statusText(proxy->rowCount(), model->rowCount(), model->runningCount(), selected,
                                      static_cast<int>(dependencies.size()), static_cast<int>(dependents.size())),
              theme::textSecondary());
    status.label()->setToolTip(
        selected.name.isEmpty() ? QString() : plainToolTip(servicepage::statusToolTip(dependencies, dependents)));
}

void ServicePanel::updateButtonStates()
{
    const ServiceItem selected = currentSelection();
    const bool has = !selected.name.isEmpty();
    explainButton->setEnabled(has);
    snapshotButton->setEnabled(proxy->rowCount() > 0);
    if (!has) {
        // The service's buttons turn off with its row: the focus stays with the table.
        for (QWidget *button : {static_cast<QWidget *>(startButton), static_cast<QWidget *>(stopButton),
                                static_cast<QWidget *>(startTypeButton), static_cast<QWidget *>(openLocationButton),
                                static_cast<QWidget *>(copyDetailsButton)})
            setEnabledKeepingPlace(button, false, table);
        return;
    }
    const bool canStart = selected.state == ServiceState::Stopped && selected.startType != ServiceStartType::Disabled;
    setEnabledKeepingPlace(startButton, canStart, table);
    startButton->setToolTip(canStart ? QString() : tr("仅在服务已停止且未被禁用时可启动"));
    const bool canStop = selected.state == ServiceState::Running;
    setEnabledKeepingPlace(stopButton, canStop, table);
    stopButton->setToolTip(canStop ? QString() : tr("仅在服务运行时可停止"));
    const bool driver = selected.startType == ServiceStartType::Boot || selected.startType == ServiceStartType::System;
    setEnabledKeepingPlace(startTypeButton, !driver, table);
    startTypeButton->setToolTip(
        driver ? tr("引导/系统驱动的启动类型不允许从此处修改")
               : tr("当前启动类型: %1 — 点击选择新类型").arg(serviceStartTypeLabel(selected.startType)));
    openLocationButton->setEnabled(!serviceBinaryFilePath(selected).isEmpty());
    copyDetailsButton->setEnabled(true);
}

// ---- detail panel ---------------------------------------------------------------------------

void ServicePanel::showStateLine()
{
    detailState->ensurePolished();
    const QFontMetrics metrics = detailState->fontMetrics();
    detailState->setText(
        servicepage::brokenBetweenParts(stateLine, detailState->contentsRect().width(),
                                        [&metrics](const QString &line) { return metrics.horizontalAdvance(line); }));
}

bool ServicePanel::eventFilter(QObject *watched, QEvent *event)
{
    // The pane's width changes with the window and the splitter: the line is broken anew.
    if (watched == detailState && event->type() == QEvent::Resize && !stateLine.isEmpty())
        showStateLine();
    return QWidget::eventFilter(watched, event);
}

QString ServicePanel::serviceBinaryFilePath(const ServiceItem &item) const
{
    return servicepage::binaryFilePath(item.binaryPath);
}

void ServicePanel::updateDetail(const ServiceItem &item)
{
    const bool has = !item.name.isEmpty();
    emptyLabel->setVisible(!has);
    detailContent->setVisible(has);
    if (!has)
        return;
    detailTitle->setText(visibleMarks(item.displayName.isEmpty() ? item.name : item.displayName));
    detailKey->setText(tr("键名: %1").arg(visibleMarks(item.name)));
    stateLine =
        tr("状态: %1   ·   启动: %2   ·   PID: %3")
            .arg(serviceStateLabel(item.state), serviceStartTypeLabel(item.startType), servicepage::pidText(item.pid));
    // A screen reader reads the line as one, wherever it is broken.
    detailState->setAccessibleName(stateLine);
    showStateLine();
    detailDescription->setVisible(!item.description.isEmpty());
    detailDescription->setText(visibleMarks(item.description));
    detailPath->setVisible(!item.binaryPath.isEmpty());
    detailPath->setWholeText(tr("路径: %1").arg(visibleMarks(item.binaryPath)));
    detailPath->setToolTip(plainToolTip(untrustedText(item.binaryPath)));
    openLocationButton->setEnabled(!serviceBinaryFilePath(item).isEmpty());
    copyDetailsButton->setEnabled(true);

    const auto &lists = dependencyLists(item.name);
    dependencyTree->clear();
    const auto group = [this](const QString &title, const QStringList &names) {
        auto *top = new QTreeWidgetItem(dependencyTree);
        top->setText(0, QStringLiteral("%1 (%2)").arg(title).arg(names.size()));
        top->setFirstColumnSpanned(true);
        top->setFlags(Qt::ItemIsEnabled);
        for (const QString &name : names) {
            auto *child = new QTreeWidgetItem(top);
            child->setText(0, visibleMarks(name));
            child->setData(0, Qt::UserRole, name);
        }
        if (names.isEmpty()) {
            auto *none = new QTreeWidgetItem(top);
            none->setText(0, tr("(无)"));
            none->setFlags(Qt::ItemIsEnabled);
        }
        top->setExpanded(true);
    };
    group(tr("此服务依赖"), lists.first);
    group(tr("依赖此服务"), lists.second);
}

void ServicePanel::onDependencyActivated(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    const QString name = item->data(0, Qt::UserRole).toString();
    if (!name.isEmpty())
        navigateToService(name);
}

void ServicePanel::navigateToService(const QString &name)
{
    const int row = model->rowOf(name);
    if (row >= 0) {
        const QModelIndex source = model->index(row, ServiceModel::DisplayName);
        QModelIndex shown = proxy->mapFromSource(source);
        if (!shown.isValid()) {
            searchEdit->clear();
            shown = proxy->mapFromSource(source);
            if (!shown.isValid())
                return;
        }
        table->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->scrollTo(shown, QAbstractItemView::PositionAtCenter);
        table->setFocus(Qt::OtherFocusReason);
        return;
    }
    setStatus(tr("未找到依赖服务「%1」(可能未注册或已删除)").arg(untrustedText(name)), theme::warning());
}

void ServicePanel::onExplainClicked()
{
    const ServiceItem selected = currentSelection();
    if (!selected.name.isEmpty())
        emit explainServiceRequested(selected);
}

} // namespace kelvoranth

#include "moc_servicepanel.cpp"
