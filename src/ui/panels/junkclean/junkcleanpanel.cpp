/*
 * Runs a page that scans for junk categories, lists them with ticks and offers the actions that
 * fit the moment. Starting a scan empties the model and puts the page in its scanning state; the
 * scanner's finished or cancelled signal takes it out again, and only a finished scan fills the
 * model. Button states are worked out afresh in updateActionButtons() from the scanning flag, a
 * running move, the review flag, the ticks and the selected row, so code that changes one of these
 * has to see that it runs.
 */
#include "ui/panels/junkclean/junkcleanpanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "inventory/junkscanner.h"
#include "ui/panels/junkclean/junkmodel.h"
#include "ui/panels/junkclean/junktexts.h"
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

// Serves twice, in pixels: as the first width of the Files column and as its lower limit after a
// scan.
constexpr int kFilesColumnWidth = 64;

const auto c = pageframe::colour;

using pageframe::pointingButton;

// Differs from the function of the same name in filecleanup in one colour: disabled text uses
// textDisabled here, not textMuted.
QString secondaryButtonSheet()
{
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: "
                          "8px; padding: 5px 14px; font-size: 12px; }QPushButton:hover { border-color: %3; color: "
                          "%3; }QPushButton:disabled { background: %4; color: %5; border-color: %2; }")
        .arg(c(theme::textSecondary()), c(theme::borderLight()), c(theme::accent()), c(theme::bgHover()),
             c(theme::textDisabled()));
}

} // namespace

JunkCleanPanel::JunkCleanPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("junk-clean-page"));
    // Cascades to all child widgets; where a child has a sheet of its own, that one wins for the
    // properties it sets.
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

JunkCleanPanel::~JunkCleanPanel()
{
    // Done in the destructor body, while the members and child widgets still exist; the base class
    // deletes the children only afterwards.
    teardownWorker();
}

void JunkCleanPanel::teardownWorker()
{
    scan.teardown();
}

// ---- layout ---------------------------------------------------------------------------------

void JunkCleanPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("垃圾清理"), tr("扫描临时/缓存/更新残留 · 规则给安全建议 · 选中后可问 AI 详解"), this));
    root->addWidget(buildToolbar());
    root->addWidget(buildSummaryBar());
    // Must exist before setupTable(), which hands it to the table and connects to its signals.
    model = new JunkModel(this);
    setupTable();
    // The only stretch in this layout, so the table takes the spare height.
    root->addWidget(table, 1);
    root->addWidget(buildBottomBar());
    applyToolTipFix(this);
}

QWidget *JunkCleanPanel::buildToolbar()
{
    // Filled in by row() through the pointer, and used right after without a null check.
    QHBoxLayout *layout = nullptr;
    QWidget *toolbar = pageframe::row(this, 8, &layout);

    startButton = pointingButton(tr("开始扫描"), toolbar, "junk-start");
    startButton->setStyleSheet(pageframe::runSheets().startButton);
    connect(startButton, &QPushButton::clicked, this, &JunkCleanPanel::onStartScan);
    layout->addWidget(startButton);

    cancelButton = pointingButton(tr("取消"), toolbar, "junk-cancel");
    cancelButton->setStyleSheet(QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; color: "
                                               "%1; padding: 5px 14px; border-radius: 8px; font-size: 12px; "
                                               "}QPushButton:hover { background: %2; }")
                                    .arg(c(theme::danger()), c(theme::dangerLight())));
    // Start and cancel take turns: setScanningUi() shows one and hides the other, and the page
    // begins idle.
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, &JunkCleanPanel::onCancelScan);
    layout->addWidget(cancelButton);
    layout->addStretch();
    return toolbar;
}

QWidget *JunkCleanPanel::buildSummaryBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("JunkSummaryBar"));
    // QLabel is itself a QFrame, so a rule for plain QFrame would also draw a border round each
    // label. The id selector limits the border to the bar and has to match the object name above.
    bar->setStyleSheet(QStringLiteral("#JunkSummaryBar { background: %1; border: 1px solid %2; border-radius: 8px; "
                                      "}#JunkSummaryBar QLabel { background: transparent; }")
                           .arg(c(theme::bgSurface()), c(theme::borderLight())));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(18);
    const QString labelSheet = QStringLiteral("color: %1; font-size: 12px;").arg(c(theme::textSecondary()));
    summaryLabel = new QLabel(tr("点击「开始扫描」检测可清理的磁盘垃圾"), bar);
    summaryLabel->setObjectName(QStringLiteral("junk-summary"));
    // Shows the text literally; the default format would guess whether it is rich text.
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setStyleSheet(labelSheet);
    layout->addWidget(summaryLabel, 1);
    auto *legend = new QLabel(tr("绿色: 安全删 · 橙色: 谨慎删"), bar);
    legend->setObjectName(QStringLiteral("junk-legend"));
    legend->setStyleSheet(labelSheet);
    layout->addWidget(legend);
    return bar;
}

void JunkCleanPanel::setupTable()
{
    // In the order of the scan, not sortable.
    table = pageframe::dataTable(this, model,
                                 {"junk-table", tr("垃圾项目"), -1, Qt::AscendingOrder, {}, Qt::ElideRight, false, 30});
    // Takes the width the other columns leave, so the table fills the page as it is resized.
    table->horizontalHeader()->setSectionResizeMode(JunkModel::Description, QHeaderView::Stretch);
    // Together these start at 160 + 84 + 86 + 64 + 72 + 128 = 594 pixels. Files may grow after a
    // scan, at the expense of Description.
    const QList<QPair<int, int>> widths = {{JunkModel::Name, 160},  {JunkModel::Group, 84},
                                           {JunkModel::Size, 86},   {JunkModel::Files, kFilesColumnWidth},
                                           {JunkModel::Advice, 72}, {JunkModel::Review, 128}};
    for (const auto &[column, width] : widths)
        table->setColumnWidth(column, width);
    // Without this policy the view does not emit customContextMenuRequested.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &JunkCleanPanel::onContextMenu);
    // The selection model belongs to the model now set on the table. A later setModel() would
    // install another one, and this connection would have to be made again.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &JunkCleanPanel::onSelectionChanged);
    connect(model, &JunkModel::checkStateChanged, this, &JunkCleanPanel::onCheckStateChanged);
}

QWidget *JunkCleanPanel::buildBottomBar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *bar = pageframe::row(this, 10, &layout);

    layout->addWidget(status.create(bar, "junk-status", tr("准备就绪")), 1);

    const QString secondary = secondaryButtonSheet();
    selectAllButton = pointingButton(tr("全选"), bar, "junk-select-all");
    selectSafeButton = pointingButton(tr("仅选安全项"), bar, "junk-select-safe");
    selectNoneButton = pointingButton(tr("取消全选"), bar, "junk-select-none");
    // Disabled at first because there are no rows yet; updateActionButtons() enables them once a
    // scan has delivered some.
    for (QPushButton *button : {selectAllButton, selectSafeButton, selectNoneButton}) {
        button->setEnabled(false);
        button->setStyleSheet(secondary);
        layout->addWidget(button);
    }
    connect(selectAllButton, &QPushButton::clicked, this, &JunkCleanPanel::onSelectAll);
    connect(selectSafeButton, &QPushButton::clicked, this, &JunkCleanPanel::onSelectSafe);
    connect(selectNoneButton, &QPushButton::clicked, this, &JunkCleanPanel::onSelectNone);

    // Neither setScanningUi() nor updateActionButtons() touches this button, so it stays usable
    // during a scan or a move.
    recycleButton = pointingButton(tr("打开回收站"), bar, "junk-open-recycle-bin");
    recycleButton->setToolTip(tr("清理后可在回收站恢复误删的文件"));
    recycleButton->setStyleSheet(secondary);
    connect(recycleButton, &QPushButton::clicked, this, &JunkCleanPanel::onOpenRecycleBinClicked);
    layout->addWidget(recycleButton);

    cleanButton = pointingButton(tr("清理选中"), bar, "junk-clean");
    markDestructive(cleanButton);
    cleanButton->setEnabled(false);
    cleanButton->setToolTip(tr("把选中分类的内容移到 Windows 回收站, 可恢复 (FOF_ALLOWUNDO)"));
    cleanButton->setStyleSheet(pageframe::sheets().dangerButton);
    connect(cleanButton, &QPushButton::clicked, this, &JunkCleanPanel::onCleanClicked);
    layout->addWidget(cleanButton);

    aiButton = pageframe::explainButton(tr("AI 复核谨慎项"), bar, "junk-ai-review");
    aiButton->setEnabled(false);
    aiButton->setToolTip(tr("让 AI 给第二意见, 结论就地填到「AI 复核」列 (不跳转)。\n未选中行 → 复核全部「谨慎删」项; "
                            "选中行 → 只复核选中。\n想追问可右键「在 AI 对话中追问」。"));
    connect(aiButton, &QPushButton::clicked, this, &JunkCleanPanel::onAiReview);
    layout->addWidget(aiButton);
    return bar;
}

void JunkCleanPanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
}

// ---- scan -----------------------------------------------------------------------------------

void JunkCleanPanel::onStartScan()
{
    // One job at a time: a move in flight removes its categories' rows when it ends, and
    // those rows must still be the ones it was started for.
    if (scan.isBusy() || isCleaning())
        return;
    // Handed to `scan`, through which start, cancel and teardown go as well. The signals are
    // connected before scan.start(), so an early one is not missed.
    auto *scanner = scan.bind(new JunkScanner(nullptr));
    connect(scanner, &JunkScanner::progress, this, &JunkCleanPanel::onScanProgress);
    connect(scanner, &JunkScanner::finished, this, &JunkCleanPanel::onScanFinished);
    connect(scanner, &JunkScanner::cancelled, this, &JunkCleanPanel::onScanCancelled);
    // Names both ways a scan can end. Each also has a handler above that calls
    // setScanningUi(false); a further ending would need both, or the page would stay in its
    // scanning state.
    scan.quitOn(&JunkScanner::finished, &JunkScanner::cancelled);

    // Old rows go before the scan begins, so a cancelled scan leaves an empty table and not the
    // previous result.
    model->clearAll();
    summaryLabel->setText(tr("扫描中 · 正在统计各类垃圾占用"));
    setStatus(tr("扫描中…"), theme::textSecondary());
    setScanningUi(true);
    // Comes last, so that the first signal finds the page already in its scanning state.
    scan.start();
}

void JunkCleanPanel::onCancelScan()
{
    // Changes nothing on the page itself. The cancel button stays visible until the scanner
    // reports that it was cancelled or has finished.
    scan.cancel();
}

// Works in one direction for the action buttons: true disables them, but false enables none.
// Callers passing false must follow with updateActionButtons(), which reads the flag set here.
void JunkCleanPanel::setScanningUi(bool scanning)
{
    scanningUi = scanning;
    startButton->setVisible(!scanning);
    cancelButton->setVisible(scanning);
    if (scanning)
        for (QPushButton *button :
             {selectAllButton, selectSafeButton, selectNoneButton, cleanButton, static_cast<QPushButton *>(aiButton)})
            button->setEnabled(false);
}

void JunkCleanPanel::onScanProgress(const QString &categoryName, int index, int total)
{
    // The chained arg() calls fill the lowest marker left, so index 3 of 12 gives 3/12. The name
    // goes in last; a percent marker inside it is then not taken for one of ours.
    status.set(tr("扫描中… (%1/%2) 正在统计「%3」").arg(index).arg(total).arg(categoryName), nullptr);
}

void JunkCleanPanel::onScanFinished(const QList<JunkItem> &items, qint64 totalBytes)
{
    model->setItems(items);
    // Has to precede updateActionButtons() below, which would otherwise still see a scan and keep
    // the buttons disabled.
    setScanningUi(false);
    if (!items.isEmpty()) {
        summaryLabel->setText(tr("发现 %1 类垃圾 · 共可释放 %2").arg(items.size()).arg(junkpage::sizeText(totalBytes)));
        setStatus(tr("扫描完成 · 已默认勾选安全项, 确认后点「清理选中」"), theme::textSecondary());
    } else {
        summaryLabel->setText(tr("未发现可清理的垃圾 · 系统很干净 ✓"));
        setStatus(tr("扫描完成 · 无垃圾"), theme::textSecondary());
    }
    // Fitted to the counts, but never narrower than its heading.
    table->resizeColumnToContents(JunkModel::Files);
    // A fitted width of 48 is raised to 64, while one of 90 stays 90.
    table->setColumnWidth(JunkModel::Files, qMax(table->columnWidth(JunkModel::Files), kFilesColumnWidth));
    updateActionButtons();
}

void JunkCleanPanel::onScanCancelled()
{
    setScanningUi(false);
    setStatus(tr("已取消扫描"), theme::textSecondary());
    // The model was emptied at the start, so this leaves the tick, clean and review buttons
    // disabled and only brings back start, unless a move is running.
    updateActionButtons();
}

// ---- selection and buttons ------------------------------------------------------------------

JunkItem JunkCleanPanel::currentSelection() const
{
    // With no row selected the result is a default item, which callers recognise by its empty id.
    // The view's row number is used directly as the model's, which holds only while no sorting or
    // filtering proxy sits between them.
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? JunkItem() : model->at(rows.first().row());
}

// Safe to call repeatedly, since it derives everything from current state and remembers nothing.
void JunkCleanPanel::updateActionButtons()
{
    // Nothing is ticked or cleaned while a scan or a move runs.
    const bool idle = !scanningUi && !isCleaning();
    const bool hasRows = model->rowCount() > 0;
    // A scan is not tested here because the button is hidden while one runs.
    startButton->setEnabled(!isCleaning());
    for (QPushButton *button : {selectAllButton, selectSafeButton, selectNoneButton})
        button->setEnabled(idle && hasRows);

    const int checked = model->checkedCount();
    cleanButton->setEnabled(idle && checked > 0);
    // The caption follows the ticks even while the button is disabled.
    cleanButton->setText(checked == 0 ? tr("清理选中")
                                      : tr("清理选中 (%1)").arg(junkpage::sizeText(model->checkedBytes())));

    // A running move does not block the review; a scan, an empty table or a review already under
    // way does.
    aiButton->setEnabled(!scanningUi && hasRows && !aiBusy);
    // The busy caption is tested first, so changing the selection during a review does not replace
    // it.
    if (aiBusy)
        aiButton->setText(tr("AI 复核中…"));
    else if (!currentSelection().id.isEmpty())
        aiButton->setText(tr("AI 复核选中"));
    else
        aiButton->setText(tr("AI 复核谨慎项"));
}

void JunkCleanPanel::onSelectionChanged()
{
    // Of all the buttons, only the review button's caption depends on the selected row.
    updateActionButtons();
}

void JunkCleanPanel::onCheckStateChanged()
{
    // A tick changes both whether cleaning is possible and the size shown on its button.
    updateActionButtons();
}

void JunkCleanPanel::onSelectAll()
{
    // No button is refreshed here or in the two slots below; that relies on the model's
    // checkStateChanged signal reaching onCheckStateChanged().
    model->setAllChecked(true);
}

void JunkCleanPanel::onSelectSafe()
{
    model->checkSafeOnly();
}

void JunkCleanPanel::onSelectNone()
{
    model->setAllChecked(false);
}

} // namespace kelvoranth
