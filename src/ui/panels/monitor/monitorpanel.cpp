/*
 * Shows live system figures as four cards, four charts and a table of the busiest processes.
 * Showing the page subscribes it to the monitor service and hiding it unsubscribes; a pause does
 * the same by hand and outlasts hiding. A sample enters through onSampled, which updates the
 * cards, charts and commit line and then requests a process listing in the background, whose
 * result comes back through applyTopListing. The paused flag, the last shown sample and its time
 * are shared by the sampling and the copy action, so that a snapshot taken during a pause matches
 * what is on the screen.
 */
#include "ui/panels/monitor/monitorpanel.h"

#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "inventory/processservice.h"
#include "services/monitorservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chartwidget.h"
#include "ui/widgets/elidinglabel.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

// The height of a row of the busiest processes.
constexpr int kTopRowHeight = 26;

const auto c = pageframe::colour;

QLabel *styledLabel(const QString &text, const QString &sheet, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(sheet);
    return label;
}

// Runs away from the interface thread, so it must not touch the page or its widgets; the result is
// handed to applyTopListing instead.
monitorpage::TopList listTopProcesses()
{
    ProcessService &processes = Singleton<ProcessService>::instance();
    const QList<ProcessSnapshot> list = processes.listAllProcesses();
    // The service's error is asked for only when the listing came back empty. With rows present an
    // empty string is passed, so an error left from an earlier call cannot appear beside good
    // data.
    return monitorpage::topProcesses(list, list.isEmpty() ? processes.lastError() : QString());
}

} // namespace

// Without a monitor the page uses the shared service. A monitor passed in is held by reference and
// not owned, so it must outlive the page. Construction does not start sampling; that waits for
// showEvent.
MonitorPanel::MonitorPanel(QWidget *parent, MonitorService *monitor)
    : QWidget(parent), service(monitor ? *monitor : Singleton<MonitorService>::instance()),
      topListing(this, &listTopProcesses, [this](const monitorpage::TopList &list) { applyTopListing(list); })
{
    setObjectName(QStringLiteral("monitor-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

// A process listing still running ends on its own: it reads nothing of the page, and its result
// goes with the handover.
MonitorPanel::~MonitorPanel() = default;

// Builds the page from top to bottom. It runs once, from the constructor, and sets the widget
// pointers that the sampling methods use without checking them for null.
void MonitorPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("实时监控"), tr("CPU / 内存 / 磁盘 / 网络 · PDH 1 秒采样 · 滚动 60 秒窗口"), this));

    QHBoxLayout *cardLayout = nullptr;
    QWidget *cards = pageframe::row(this, 10, &cardLayout);
    cardLayout->addWidget(buildCard(QStringLiteral("CPU"), tr("总占用 · 1s 采样"), &cpuValue), 1);
    cardLayout->addWidget(buildCard(tr("内存"), tr("物理内存使用"), &memoryValue), 1);
    cardLayout->addWidget(buildCard(tr("磁盘 IO"), tr("读写合计"), &diskValue), 1);
    cardLayout->addWidget(buildCard(tr("网络"), tr("下行 / 上行"), &networkValue), 1);
    // The four pointers are filled in by buildCard, so the names can be given only after the cards
    // exist.
    cpuValue->setObjectName(QStringLiteral("monitor-cpu"));
    memoryValue->setObjectName(QStringLiteral("monitor-memory"));
    diskValue->setObjectName(QStringLiteral("monitor-disk"));
    networkValue->setObjectName(QStringLiteral("monitor-network"));
    root->addWidget(cards, 0);

    // Charts are created as children of the page and moved into their cards further down. The
    // three percentage charts share the limit of 100; the network chart plots a rate in KB/s, for
    // which that limit would make no sense.
    const auto chart = [this](const QString &title, const QString &unit, const QColor &colour, double max,
                              const char *name) {
        auto *created = new ChartWidget(this);
        created->setObjectName(QLatin1String(name));
        created->setTitle(title);
        created->setUnit(unit);
        created->setColor(colour);
        created->setMaxValue(max);
        return created;
    };
    cpuChart = chart(tr("CPU 占用"), QStringLiteral("%"), theme::fromHex(theme::accent()), 100, "monitor-cpu-chart");
    memoryChart = chart(tr("内存占用"), QStringLiteral("%"), QColor(75, 192, 192), 100, "monitor-memory-chart");
    diskChart = chart(tr("磁盘忙率"), QStringLiteral("%"), QColor(255, 159, 64), 100, "monitor-disk-chart");
    networkChart =
        chart(tr("网络收发 (合计)"), QStringLiteral("KB/s"), QColor(159, 110, 240), -1, "monitor-network-chart");

    auto *chartCard = new QFrame(this);
    chartCard->setObjectName(QStringLiteral("chart-card"));
    chartCard->setStyleSheet(QStringLiteral("QFrame#chart-card { background: %1; border: 1px solid %2; border-radius: "
                                            "8px; }QFrame#chart-card QLabel { background: transparent; }")
                                 .arg(c(theme::bgSurface()), c(theme::borderLight())));
    auto *chartLayout = new QVBoxLayout(chartCard);
    chartLayout->setContentsMargins(14, 12, 14, 12);
    chartLayout->setSpacing(8);
    auto *chartHeader = new QHBoxLayout;
    chartHeader->setContentsMargins(0, 0, 0, 0);
    chartHeader->addWidget(styledLabel(
        tr("CPU 60s 趋势"),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textPrimary())), chartCard));
    chartHeader->addStretch(1);
    chartHeader->addWidget(styledLabel(tr("PDH · 滚动 60 秒"),
                                       QStringLiteral("color: %1; font-size: 12px;").arg(c(theme::textSecondary())),
                                       chartCard));
    pauseButton = pageframe::pointingButton(tr("暂停"), chartCard, "monitor-pause");
    pauseButton->setStyleSheet(QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid "
                                              "%2; border-radius: 8px; padding: 4px 12px; font-size: 12px; "
                                              "}QPushButton:hover { border-color: %3; color: %3; }")
                                   .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent())));
    chartHeader->addWidget(pauseButton);
    chartLayout->addLayout(chartHeader);
    cpuChart->setParent(chartCard);
    // Low enough that the whole page fits the smallest window (1120 × 760) in the larger
    // system fonts of Windows too; a taller window gives the chart the room it takes.
    cpuChart->setMinimumHeight(110);
    // The card around the chart already paints the background and the border.
    cpuChart->setDrawBackground(false);
    chartLayout->addWidget(cpuChart, 1);
    root->addWidget(chartCard, 2);

    QHBoxLayout *lowerLayout = nullptr;
    QWidget *lower = pageframe::row(this, 10, &lowerLayout);
    auto *grid = new QWidget(lower);
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(10);
    // The lambda made these charts children of the page; they have to belong to the grid whose
    // layout places them.
    for (ChartWidget *small : {memoryChart, diskChart, networkChart})
        small->setParent(grid);
    gridLayout->addWidget(memoryChart, 0, 0);
    gridLayout->addWidget(diskChart, 0, 1);
    // The network chart takes the whole second row, spanning both columns, under the memory and
    // disk charts.
    gridLayout->addWidget(networkChart, 1, 0, 1, 2);
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);
    lowerLayout->addWidget(grid, 1);
    lowerLayout->addWidget(buildTopCard(), 1);
    // This row and the CPU chart card both have a stretch of 2, so they take the spare height in
    // equal weights, while the cards at the top, with 0, keep their own height.
    root->addWidget(lower, 2);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addStretch(1);
    snapshotButton = pageframe::pointingButton(tr("复制监控快照"), this, "monitor-snapshot");
    snapshotButton->setToolTip(tr("采样就绪后复制当前指标、采样状态和 Top 进程"));
    snapshotButton->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; padding: 5px 14px; "
                       "border-radius: 8px; font-size: 12px; }QPushButton:hover { border-color: %3; color: %3; "
                       "}QPushButton:disabled { color: %4; border-color: %5; }")
            .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent()), c(theme::textDisabled()),
                 c(theme::borderLight())));
    memoryButton = pageframe::explainButton(tr("AI 诊断内存"), this, "monitor-explain-memory");
    memoryButton->setToolTip(tr("采样就绪后将当前内存和提交内存状态发送给 AI 诊断"));
    // The diagnosis stands beside the snapshot button in its larger, regular-weight type.
    memoryButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 5px "
                                               "14px; border-radius: 8px; font-size: 13px; }QPushButton:hover { "
                                               "background: %3; color: %6; }QPushButton:disabled { background: "
                                               "%4; color: %5; }")
                                    .arg(c(theme::accentLight()), c(theme::accent()), c(theme::accent()),
                                         c(theme::bgHover()), c(theme::textDisabled()), c(theme::textOnFill())));
    // Both buttons need a sample to work on, so they stay disabled until onSampled has run once.
    snapshotButton->setEnabled(false);
    memoryButton->setEnabled(false);
    actions->addWidget(snapshotButton);
    actions->addWidget(memoryButton);
    root->addLayout(actions);

    commitLabel = pageframe::plainLabel(QString(), this, "monitor-commit");
    commitLabel->setToolTip(
        tr("提交内存(Commit Charge)是操作系统的「承诺计数器」——所有进程已申请、OS 保证供得出的虚拟内存总和(上限 = "
           "物理内存 + 页面文件)。\n\n它不是物理占用, 无法像缓存那样「清理」: 只随进程释放/退出下降, "
           "重启重置。第三方「内存清理」只是把数据挪到更慢的页面文件, 数字假降很快爬回, "
           "反而拖慢系统。\n\n真正要警惕的是它逼近上限——此时新内存分配会失败, 程序可能静默崩溃。"));
    root->addWidget(commitLabel);
    // The status line must be created here, in the constructor: showEvent and onSampled write to
    // it without checking that it exists.
    root->addWidget(
        status.create(this, "monitor-status", tr("采样启动中 · 正在建立 CPU / 内存 / 磁盘 / 网络基线"), 12));

    connect(pauseButton, &QPushButton::clicked, this, &MonitorPanel::onTogglePaused);
    connect(snapshotButton, &QPushButton::clicked, this, &MonitorPanel::onCopySnapshotClicked);
    connect(memoryButton, &QPushButton::clicked, this, &MonitorPanel::onExplainMemoryClicked);
    applyToolTipFix(this);
}

// Returns the finished card and stores its figure label in *value, which must not be null. The
// label is a child of the card, so the page's pointer to it does not own it.
QWidget *MonitorPanel::buildCard(const QString &title, const QString &subtitle, QLabel **value)
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("kpi-card"));
    card->setStyleSheet(QStringLiteral("QFrame#kpi-card { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(c(theme::bgHover()), c(theme::borderLight())));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(styledLabel(
        title, QStringLiteral("color: %1; font-size: 13px; background: transparent;").arg(c(theme::textSecondary())),
        card));
    row->addStretch(1);
    row->addWidget(styledLabel(
        QStringLiteral("●"),
        QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(c(theme::accent())), card));
    layout->addLayout(row);
    // The four cards share the row evenly; a figure wider than its card (both network rates at
    // the narrowest window) is drawn smaller before anything of it is elided.
    auto *figure = new ElidingLabel(QStringLiteral("0"), card);
    figure->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 400; font-family: Consolas, "
                                         "monospace; background: transparent;")
                              .arg(c(theme::textPrimary())));
    figure->setSmallestFontPixels(13);
    // Ignored keeps the width of the text out of the layout. Otherwise a figure growing from "0"
    // to a long rate would widen its own card at the cost of the other three.
    figure->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    *value = figure;
    layout->addWidget(*value);
    layout->addWidget(styledLabel(
        subtitle, QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(c(theme::textSecondary())),
        card));
    return card;
}

// Builds the process table and the hint below it. The two belong together: fitTopRows hides the
// rows that do not fit and rewrites the hint to match.
QWidget *MonitorPanel::buildTopCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("top-card"));
    card->setStyleSheet(QStringLiteral("QFrame#top-card { background: %1; border: 1px solid %2; border-radius: 8px; "
                                       "}QFrame#top-card QLabel { background: transparent; }")
                            .arg(c(theme::bgSurface()), c(theme::borderLight())));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QWidget(card);
    // The page's own background would cover the card's rounded border.
    header->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 9, 14, 9);
    headerLayout->addWidget(styledLabel(
        tr("资源占用 Top 进程"),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textSecondary())), header));
    headerLayout->addStretch(1);
    headerLayout->addWidget(styledLabel(QStringLiteral("CPU"),
                                        QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px "
                                                       "8px; font-size: 12px;")
                                            .arg(c(theme::accentLight()), c(theme::accent())),
                                        header));
    layout->addWidget(header);

    // The table starts without rows, and fitTopRows returns early for an empty table, so the
    // initial hint stays until a listing arrives.
    topTable = new QTableWidget(0, 4, card);
    topTable->setObjectName(QStringLiteral("monitor-top"));
    topTable->setAccessibleName(tr("资源占用 Top 进程"));
    topTable->setHorizontalHeaderLabels({tr("进程"), QStringLiteral("PID"), QStringLiteral("CPU"), tr("内存")});
    topTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table is for reading only: without selection or focus, the Tab key passes it by and no
    // row can look chosen.
    topTable->setSelectionMode(QAbstractItemView::NoSelection);
    topTable->setFocusPolicy(Qt::NoFocus);
    topTable->setAlternatingRowColors(false);
    topTable->setShowGrid(false);
    topTable->verticalHeader()->hide();
    // fitTopRows divides the visible height by the same constant, so the real row height must stay
    // equal to it, or the number of whole rows would be wrong.
    topTable->verticalHeader()->setDefaultSectionSize(kTopRowHeight);
    topTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column must not stretch: the process name in column 0 takes the spare width, and
    // the PID, CPU and memory columns are as wide as their contents.
    topTable->horizontalHeader()->setStretchLastSection(false);
    topTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        topTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    topTable->setStyleSheet(
        QStringLiteral("QTableWidget { background: %1; border: none; color: %2; font-size: 12px; "
                       "}QHeaderView::section { background: %1; color: %3; border: none; "
                       "border-top: 1px solid %4; border-bottom: 1px solid %4; padding: 6px 8px; "
                       "font-size: 12px; font-weight: 400; }QTableWidget::item { border: none; "
                       "padding: 6px 8px; }")
            .arg(c(theme::bgSurface()), c(theme::textPrimary()), c(theme::textMuted()), c(theme::borderLight())));
    // Its heading and two rows at least: at the window's narrowest the page has no more room
    // for it, and a taller minimum would push the hint below over the table's last rows.
    topTable->setMinimumHeight(2 * kTopRowHeight + 36);
    // Only whole rows are shown, and the hint counts those: a short window shows fewer.
    topTable->viewport()->installEventFilter(this);
    layout->addWidget(topTable, 1);

    topHint = new QLabel(monitorpage::initialHint(), card);
    topHint->setObjectName(QStringLiteral("monitor-top-hint"));
    // The format is fixed instead of being left to Qt's detection, so every hint is read as markup
    // and outside text in it has to be escaped beforehand.
    topHint->setTextFormat(Qt::RichText);
    topHint->setWordWrap(true);
    topHint->setStyleSheet(QStringLiteral("border-top: 1px solid %1; color: %2; font-size: 12px; padding: 8px 14px;")
                               .arg(c(theme::borderLight()), c(theme::textSecondary())));
    layout->addWidget(topHint);
    return card;
}

// ---- sampling -------------------------------------------------------------------------------

void MonitorPanel::onSampled(const SystemMetrics &m)
{
    // This has to be read before the next line sets the time, since an invalid time is what marks
    // the first sample.
    const bool firstSample = !lastSampleTime.isValid();
    lastSampleTime = QDateTime::currentDateTime();
    // Kept for onCopySnapshotClicked: during a pause the report uses this copy, because the
    // service may have moved on.
    shownSample = m;
    snapshotButton->setEnabled(true);
    memoryButton->setEnabled(true);
    cpuChart->pushValue(m.cpuPercent);
    memoryChart->pushValue(m.memoryPercent);
    diskChart->pushValue(m.diskBusyPercent);
    // The chart draws one line for both directions: 300 KB/s received and 50 KB/s sent are plotted
    // as 350.
    networkChart->pushValue(m.netRecvKBps + m.netSendKBps);
    cpuValue->setText(monitorpage::cpuCard(m));
    memoryValue->setText(monitorpage::memoryCard(m));
    diskValue->setText(monitorpage::diskCard(m));
    networkValue->setText(monitorpage::networkCard(m));
    // An outcome of the user's (a copied snapshot) stays until their next action, so a screen
    // reader can still read it; the figures are on the cards meanwhile. What was said before the
    // first sample ("采样启动中 …") is over with it.
    if (firstSample || !status.isOutcome())
        status.set(monitorpage::statusLine(m), theme::textSecondary());
    // The colour comes with the text and can change from one sample to the next, so the style
    // sheet is set again each time.
    const monitorpage::CommitLine commit = monitorpage::commitLine(m);
    commitLabel->setText(commit.text);
    commitLabel->setStyleSheet(pageframe::statusSheet(commit.colour, 12));
    // This only starts a listing. The table is filled when the result arrives, so its rows can be
    // a little older or newer than the figures on the cards.
    refreshTopProcesses();
}

// With samples one second apart and a listing that takes 2.5 seconds, a listing started at 0 makes
// the samples at 1 and 2 skip theirs, and the sample at 3 starts the next. Slow listings therefore
// do not pile up.
void MonitorPanel::refreshTopProcesses()
{
    // Listing every process takes longer than a frame on a busy machine: it runs on the pool,
    // and a sample that comes while one runs skips its own (the next sample lists anew).
    if (!topListing.isRunning())
        topListing.request();
}

void MonitorPanel::applyTopListing(const monitorpage::TopList &list)
{
    // A listing that ends after a pause would replace the rows a paused snapshot reports.
    if (paused)
        return;
    // Shrinking the count deletes the surplus rows with their items. For the rows that stay,
    // setItem below deletes the old item of a cell and takes ownership of the new one.
    topTable->setRowCount(static_cast<int>(list.rows.size()));
    // Indexed by column, in the order of the table's headings: name, PID, CPU, memory. The cells
    // array below must keep the same order and length.
    const QColor colours[] = {theme::fromHex(theme::textPrimary()), theme::fromHex(theme::textMuted()),
                              theme::fromHex(theme::warning()), theme::fromHex(theme::textSecondary())};
    for (int row = 0; row < list.rows.size(); ++row) {
        const monitorpage::TopRow &top = list.rows.at(row);
        const QString cells[] = {top.name, top.pid, top.cpu, top.memory};
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setForeground(colours[column]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            topTable->setItem(row, column, item);
        }
    }
    // This hint lasts only when the list is empty, for instance to report an error. With rows
    // present, fitTopRows replaces it with one that counts the visible rows.
    topHint->setText(list.hint);
    // Must be stored before fitTopRows runs, which builds the hint from it, and kept afterwards
    // because a resize builds the hint again without a new listing.
    topCpuOrder = list.cpuOrder;
    fitTopRows();
    // Emitted last, when the rows, their visibility and the hint agree. A listing dropped because
    // of a pause does not emit it.
    emit topProcessesShown();
}

// Shows as many whole rows as the viewport holds and makes the hint count them. It is called after
// a new listing and whenever the viewport changes its size.
void MonitorPanel::fitTopRows()
{
    const int rows = topTable->rowCount();
    if (rows == 0)
        return;
    // The integer division drops a partly visible row: a viewport of 140 pixels with rows of 26
    // gives 5, so of 8 rows the first 5 are shown and 3 are hidden. The lower bound of 1 keeps one
    // row visible even when the height is less than a row.
    const int fit = qMax(1, topTable->viewport()->height() / kTopRowHeight);
    // The loop sets the state of every row, not just of those to hide, so rows hidden in a short
    // window come back when it grows.
    for (int row = 0; row < rows; ++row)
        topTable->setRowHidden(row, row >= fit);
    // With fewer rows than room the row count wins: 3 rows where 5 would fit are announced as 3.
    topHint->setText(monitorpage::topHint(topCpuOrder, qMin(rows, fit)));
}

// Watches the table's viewport, whose height decides how many rows fit; the page's own resize
// event would not give that height. The event is passed on, so the viewport still handles it.
bool MonitorPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == topTable->viewport() && event->type() == QEvent::Resize)
        fitTopRows();
    return QWidget::eventFilter(watched, event);
}

void MonitorPanel::subscribe()
{
    // UniqueConnection keeps a repeated subscription from delivering each sample twice. It works
    // because the slot is a member function; Qt cannot compare lambdas this way.
    connection = connect(&service, &MonitorService::sampled, this, &MonitorPanel::onSampled, Qt::UniqueConnection);
    service.start(0);
    // Shows the service's last sample at once instead of waiting for the next signal. It takes the
    // full path of a sample, so the charts gain a point and a process listing is requested too.
    onSampled(service.lastSample());
}

void MonitorPanel::unsubscribe()
{
    // Disconnecting by signal and slot does not rely on the stored handle, which is invalid if
    // UniqueConnection found the link already there.
    disconnect(&service, &MonitorService::sampled, this, &MonitorPanel::onSampled);
    connection = {};
    service.stop();
}

// Qt also sends show and hide events when the window is restored or minimised, so sampling stops
// and resumes then as well.
void MonitorPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A pause chosen by the user survives hiding: the page repeats the notice and stays
    // unsubscribed until the button is pressed again.
    if (paused) {
        status.set(tr("采样已暂停 · 图表保持最后一次数据"), theme::warning());
        return;
    }
    subscribe();
}

void MonitorPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    unsubscribe();
}

void MonitorPanel::onTogglePaused()
{
    // The flag changes before anything else. On pausing, a listing that is still running is then
    // dropped when it ends; on resuming, the listing requested through subscribe() is accepted.
    paused = !paused;
    if (paused) {
        unsubscribe();
        pauseButton->setText(tr("继续"));
        status.set(tr("采样已暂停 · 图表保持最后一次数据"), theme::warning());
        return;
    }
    pauseButton->setText(tr("暂停"));
    // The pause is over: the next sample's line replaces this one.
    status.set(tr("采样已继续 · 等待下一次样本"), theme::textSecondary());
    subscribe();
}

// ---- actions --------------------------------------------------------------------------------

void MonitorPanel::onExplainMemoryClicked()
{
    // The time becomes valid when onSampled first runs, so an invalid one means there are no
    // figures to send yet.
    if (!lastSampleTime.isValid()) {
        status.set(tr("采样启动中 · 收到首个系统样本后可进行 AI 诊断"), theme::warning());
        return;
    }
    emit explainMemoryRequested(service.lastSample());
}

void MonitorPanel::onCopySnapshotClicked()
{
    if (!lastSampleTime.isValid()) {
        status.set(tr("采样启动中 · 收到首个系统样本后可复制监控快照"), theme::warning());
        return;
    }
    // The rows are read back from the table, so the report holds what was last listed. Rows hidden
    // by fitTopRows for lack of height are included.
    QList<QStringList> rows;
    for (int row = 0; row < topTable->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column) {
            const QTableWidgetItem *item = topTable->item(row, column);
            // A cell without an item becomes "-", which keeps four cells in every row and the
            // columns of the report aligned.
            cells << (item ? item->text() : QStringLiteral("-"));
        }
        rows << cells;
    }
    // Paused, the figures are those of the moment the table shows, not the service's newer ones.
    const SystemMetrics &m = paused ? shownSample : service.lastSample();
    // The report gets both the time of the last sample and the current time. During a pause the
    // first stands still: a copy made five minutes into it passes two times that lie five minutes
    // apart.
    QGuiApplication::clipboard()->setText(
        monitorpage::snapshotReport(m, lastSampleTime, QDateTime::currentDateTime(), paused, rows));
    status.set(paused ? tr("已复制暂停前最后一次监控快照") : tr("已复制当前监控快照"), theme::success());
}

} // namespace kelvoranth
