#include "ui/panels/uninstaller/uninstallpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "inventory/uninstallservice.h"
#include "ui/panels/uninstaller/uninstallfilterproxy.h"
#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/panels/uninstaller/uninstalltexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;
// Names and paths of programs come from the registry, which any program can write: the
// labels show them as plain text.
using pageframe::plainLabel;
using pageframe::pointingButton;

UninstallListing listPrograms()
{
    UninstallService &service = Singleton<UninstallService>::instance();
    UninstallListing listing;
    listing.entries = service.listAll();
    if (listing.entries.isEmpty())
        listing.error = service.lastError();
    return listing;
}

} // namespace

UninstallPanel::UninstallPanel(QWidget *parent)
    : QWidget(parent), listing(this, &listPrograms, [this](const UninstallListing &found) { applyListing(found); })
{
    setObjectName(QStringLiteral("uninstaller-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
    listing.setButton(refreshButton, tr("枚举中…"), tr("刷新"));
}

// A listing still running ends on its own: it reads nothing of the page, and its result goes
// with the handover.
UninstallPanel::~UninstallPanel() = default;

void UninstallPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every page is built at start-up: the registry is read when the page is first shown (or
    // for the sidebar's badge, see ensureListed).
    listing.requestFirst();
}

void UninstallPanel::ensureListed()
{
    listing.ensureRequested();
}

// ---- layout ---------------------------------------------------------------------------------

void UninstallPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("软件管理"), tr("已安装软件 · 按大小排序 · 规则给建议 · 选中后可 AI 复核"), this));
    root->addWidget(buildFilterBar());
    root->addWidget(buildSummaryBar());

    model = new UninstallModel(this);
    proxy = new UninstallFilterProxy(this);
    proxy->setSourceModel(model);
    setupTable();
    root->addWidget(table, 1);
    root->addWidget(buildBottomRow());
    root->addWidget(buildAdviceFrame());
    applyToolTipFix(this);
}

QWidget *UninstallPanel::buildFilterBar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *bar = pageframe::row(this, 8, &layout);

    searchEdit = pageframe::searchField(bar, "uninstall-search", tr("搜索软件名 / 发布者..."));
    connect(searchEdit, &QLineEdit::textChanged, this, &UninstallPanel::onSearchTextChanged);
    layout->addWidget(searchEdit, 1);

    adviceBox = new QComboBox(bar);
    adviceBox->setObjectName(QStringLiteral("uninstall-advice-filter"));
    adviceBox->setAccessibleName(tr("建议筛选"));
    adviceBox->addItem(tr("全部建议"), QString());
    for (const AdviceLevel level : {AdviceLevel::Removable, AdviceLevel::Caution, AdviceLevel::NotRecommended})
        adviceBox->addItem(uninstallpage::adviceLabel(level), uninstallpage::adviceLabel(level));
    adviceBox->setStyleSheet(pageframe::sheets().comboBox);
    connect(adviceBox, &QComboBox::currentIndexChanged, this, &UninstallPanel::onAdviceFilterChanged);
    layout->addWidget(adviceBox);

    hideSystemBox = new QCheckBox(tr("隐藏系统组件"), bar);
    hideSystemBox->setObjectName(QStringLiteral("uninstall-hide-system"));
    // Ticked before it is connected: the proxy starts with the filter on.
    hideSystemBox->setChecked(true);
    hideSystemBox->setCursor(Qt::PointingHandCursor);
    hideSystemBox->setToolTip(tr("隐藏 Microsoft / Windows / 驱动 / 运行库等系统组件 (建议=不建议 的项), 减少干扰"));
    hideSystemBox->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; font-size: 12px; }").arg(c(theme::textSecondary())));
    connect(hideSystemBox, &QCheckBox::toggled, this, &UninstallPanel::onHideSystemToggled);
    layout->addWidget(hideSystemBox);

    refreshButton = pointingButton(tr("刷新"), bar, "uninstall-refresh");
    refreshButton->setStyleSheet(pageframe::sheets().refreshButton);
    connect(refreshButton, &QPushButton::clicked, this, &UninstallPanel::onRefresh);
    layout->addWidget(refreshButton);
    return bar;
}

QWidget *UninstallPanel::buildSummaryBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("UninstallSummaryBar"));
    bar->setStyleSheet(QStringLiteral("#UninstallSummaryBar { background: %1; border: 1px solid %2; border-radius: "
                                      "8px; }#UninstallSummaryBar QLabel { background: transparent; color: %3; "
                                      "font-size: 12px; }")
                           .arg(c(theme::bgSurface()), c(theme::borderLight()), c(theme::textSecondary())));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(18);
    summaryLabel = plainLabel(tr("软件枚举准备就绪 · 完成后生成 建议摘要"), bar, "uninstall-summary");
    layout->addWidget(summaryLabel, 1);
    layout->addWidget(plainLabel(tr("绿色: 可卸载 · 橙色: 谨慎 · 红色: 不建议"), bar, "uninstall-legend"));
    return bar;
}

void UninstallPanel::setupTable()
{
    table = pageframe::dataTable(this, proxy,
                                 {"uninstall-table",
                                  tr("已安装软件"),
                                  UninstallModel::Size,
                                  Qt::DescendingOrder,
                                  {230, 96, 150, 86, 72, 128},
                                  Qt::ElideMiddle,
                                  true,
                                  28,
                                  UninstallModel::Location,
                                  240});
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &UninstallPanel::onSelectionChanged);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &UninstallPanel::onContextMenu);
}

QWidget *UninstallPanel::buildBottomRow()
{
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(this, 10, &layout);

    QLabel *statusLabel = status.create(row, "uninstall-status", tr("正在读取已安装软件列表…"));
    statusLabel->setMinimumWidth(80);
    // The uninstaller's outcome is a sentence or two: beside five buttons it wraps rather
    // than losing its end.
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel, 1);

    openLocationButton = pointingButton(tr("打开安装位置"), row, "uninstall-open-location");
    copyCommandButton = pointingButton(tr("复制卸载命令"), row, "uninstall-copy-command");
    copyDetailsButton = pointingButton(tr("复制软件详情"), row, "uninstall-copy-details");
    copyDetailsButton->setToolTip(tr("复制选中软件的版本、发布者、位置、建议和卸载命令"));
    copySnapshotButton = pointingButton(tr("复制卸载快照"), row, "uninstall-copy-snapshot");
    copySnapshotButton->setToolTip(tr("复制当前筛选条件、建议统计和可见卸载项列表"));
    for (QPushButton *button : {openLocationButton, copyCommandButton, copyDetailsButton, copySnapshotButton})
        button->setStyleSheet(pageframe::sheets().outlineButton);

    uninstallButton = pointingButton(tr("执行卸载"), row, "uninstall-execute");
    markDestructive(uninstallButton);
    uninstallButton->setToolTip(tr("启动该软件的 UninstallString,需要按 uninstaller 向导完成"));
    uninstallButton->setStyleSheet(pageframe::sheets().dangerButton);

    aiReviewButton = pageframe::explainButton(tr("AI 复核谨慎项"), row, "uninstall-ai-review");
    aiReviewButton->setToolTip(tr("让 AI 给第二意见 (可卸/谨慎/勿动 + 理由), 就地填到「AI 复核」列, 不跳转。\n"
                                  "未选中 → 复核全部「谨慎」项; 选中行 → 只复核选中。\n"
                                  "想追问可右键「在 AI 对话中追问」。"));

    for (QPushButton *button : {openLocationButton, copyCommandButton, copyDetailsButton, copySnapshotButton,
                                uninstallButton, static_cast<QPushButton *>(aiReviewButton)}) {
        button->setEnabled(false);
        layout->addWidget(button);
    }
    connect(openLocationButton, &QPushButton::clicked, this, &UninstallPanel::onOpenLocationClicked);
    connect(copyCommandButton, &QPushButton::clicked, this, &UninstallPanel::onCopyCommandClicked);
    connect(copyDetailsButton, &QPushButton::clicked, this, &UninstallPanel::onCopyDetailsClicked);
    connect(copySnapshotButton, &QPushButton::clicked, this, &UninstallPanel::onCopySnapshotClicked);
    connect(uninstallButton, &QPushButton::clicked, this, &UninstallPanel::onUninstallClicked);
    connect(aiReviewButton, &QPushButton::clicked, this, &UninstallPanel::onAiReview);
    return row;
}

QWidget *UninstallPanel::buildAdviceFrame()
{
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("UninstallAiFrame"));
    frame->setStyleSheet(QStringLiteral("#UninstallAiFrame { background: transparent; border: none; }"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(2, 4, 2, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(frame);
    icon->setPixmap(utils::IconHelper::pixmap(QStringLiteral("app/sparkles.svg"), theme::fromHex(theme::accent()), 15));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *title = plainLabel(tr("卸载建议"), frame, "uninstall-advice-title");
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 400; background: transparent;")
                             .arg(c(theme::accent())));
    layout->addWidget(title, 0, Qt::AlignTop);
    adviceLabel = plainLabel(QString(), frame, "uninstall-advice");
    adviceLabel->setWordWrap(true);
    layout->addWidget(adviceLabel, 1);
    updateSelectionSummary();
    return frame;
}

// ---- data side ------------------------------------------------------------------------------

bool UninstallPanel::isRefreshing() const
{
    return listing.isRunning();
}

void UninstallPanel::onRefresh()
{
    listing.request();
}

void UninstallPanel::applyListing(const UninstallListing &found)
{
    if (found.entries.isEmpty() && !found.error.isEmpty()) {
        setStatus(tr("枚举失败: %1").arg(found.error), theme::danger());
    } else {
        model->setEntries(found.entries);
        // The reset cleared the selection: the buttons and lines follow it.
        onSelectionChanged();
    }
    updateSelectionSummary();
    emit refreshed();
}

UninstallEntry UninstallPanel::currentSelection() const
{
    if (!table || !table->selectionModel())
        return {};
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return {};
    const QModelIndex source = proxy->mapToSource(rows.first());
    if (!source.isValid())
        return {};
    return model->at(source.row());
}

void UninstallPanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
}

void UninstallPanel::onSearchTextChanged(const QString &text)
{
    proxy->setFilterFixedString(text);
    updateStatusLine();
    updateSelectionSummary();
}

void UninstallPanel::onAdviceFilterChanged(int)
{
    proxy->adviceFilter = adviceBox->currentData(Qt::UserRole).toString();
    proxy->invalidate();
    updateStatusLine();
    updateSelectionSummary();
}

void UninstallPanel::onHideSystemToggled(bool on)
{
    proxy->hideSystem = on;
    proxy->invalidate();
    updateStatusLine();
    updateSelectionSummary();
}

void UninstallPanel::onSelectionChanged()
{
    const UninstallEntry selected = currentSelection();
    const bool hasSelection = !selected.displayName.isEmpty();
    const bool hasLocation = hasSelection && !selected.installLocation.trimmed().isEmpty();
    const bool hasCommand = hasSelection && !selected.uninstallString.trimmed().isEmpty();

    aiReviewButton->setEnabled(model->rowCount() > 0 && !aiBusy);
    aiReviewButton->setText(aiBusy ? tr("AI 复核中…") : hasSelection ? tr("AI 复核选中") : tr("AI 复核谨慎项"));
    // A program gone with a relist turns its buttons off: the focus goes back to the list.
    setEnabledKeepingPlace(copyDetailsButton, hasSelection, table);
    setEnabledKeepingPlace(openLocationButton, hasLocation, table);
    openLocationButton->setToolTip(hasLocation ? tr("在文件管理器中打开安装位置") : tr("该软件未记录安装位置"));
    setEnabledKeepingPlace(copyCommandButton, hasCommand, table);
    copyCommandButton->setToolTip(hasCommand ? tr("复制注册表中的 UninstallString")
                                             : tr("该软件未提供 UninstallString,无法复制卸载命令"));
    setEnabledKeepingPlace(uninstallButton, hasCommand, table);
    uninstallButton->setToolTip(hasSelection && !hasCommand
                                    ? tr("该软件未提供 UninstallString,可能是系统应用或 MSIX/Store 应用")
                                    : tr("启动该软件的 UninstallString,需要按 uninstaller 向导完成"));
    for (QPushButton *button : {openLocationButton, copyCommandButton, uninstallButton})
        button->setAccessibleName(button->text());
    updateStatusLine();
    updateSelectionSummary();
}

void UninstallPanel::updateStatusLine()
{
    uninstallpage::VisibleCounts counts;
    counts.total = model->rowCount();
    const int visible = proxy->rowCount();
    for (int row = 0; row < visible; ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid())
            counts.add(model->at(source.row()));
    }
    summaryLabel->setText(uninstallpage::summaryLine(counts));
    setStatus(uninstallpage::statusLine(visible, counts.total, currentSelection()), theme::textSecondary());
    copySnapshotButton->setEnabled(visible > 0);
}

void UninstallPanel::updateSelectionSummary()
{
    if (!adviceLabel)
        return;
    const uninstallpage::AdviceLine line = uninstallpage::adviceLine(currentSelection());
    adviceLabel->setText(line.text);
    adviceLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(c(line.colour)));
}

} // namespace kelvoranth
