/*
 * Builds the page's widgets and feeds one table from two background jobs. The listing job gathers
 * endpoints and process paths; applyListing then fills in paths and cached signatures, hands the
 * rows to the model and starts the signature job for owners not checked yet, which ends by handing
 * the same rows over again. Cards, banner and status line are recomputed from the filtered proxy
 * after a successful listing, a signature batch, a filter change or a selection change.
 * connections and pidPathCache are the page's own copies from the last listing that succeeded.
 * Traffic samples follow a separate path, connected on show and cut on hide.
 */
#include "ui/panels/network/netmonitorpanel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "base/untrustedtext.h"
#include "inventory/netmonitorservice.h"
#include "inventory/processservice.h"
#include "inventory/signatureservice.h"
#include "services/monitorservice.h"
#include "ui/panels/network/netfilterproxy.h"
#include "ui/panels/network/netmonitormodel.h"
#include "ui/panels/network/netmonitortexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chartwidget.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;
using pageframe::pointingButton;

// The default work of a refresh. It talks to the services only and returns its findings in one
// value, so it reads no widget or page field while it runs away from the page's thread.
NetListing listEndpoints()
{
    NetListing listing;
    NetMonitorService &endpoints = Singleton<NetMonitorService>::instance();
    listing.connections = endpoints.listAll();
    // An empty list can be a genuine result, so the error text is what marks a failure:
    // applyListing reports one only when the list is empty and this text is not. It is read right
    // after listAll, while it still belongs to that call.
    if (listing.connections.isEmpty())
        listing.error = endpoints.lastError();
    // A process listing that fails leaves the paths empty: the rows stay "关注" unverified.
    const QList<ProcessSnapshot> processes = Singleton<ProcessService>::instance().listAllProcesses();
    listing.pidPaths.reserve(processes.size());
    for (const ProcessSnapshot &process : processes)
        listing.pidPaths.insert(process.pid, process.exePath);
    return listing;
}

// The owners' files, one after the other; a cancel (the page going away) is honoured between
// files, so the page waits at most for the file in progress. Paths left unchecked stay
// NotChecked and come back with a later refresh.
void verifyPaths(const JobCancel &cancel, const QStringList &paths)
{
    SignatureService &service = Singleton<SignatureService>::instance();
    for (const QString &path : paths) {
        if (cancel.isCancelled())
            return;
        // The verdict is not handed back from here: once the job is done the page reads it through
        // the service's cached(). The signer's name is asked for only after a definite verdict,
        // Trusted or Untrusted; any other status skips that lookup.
        const SignatureStatus state = service.verify(path);
        if (state == SignatureStatus::Trusted || state == SignatureStatus::Untrusted)
            service.signerName(path);
    }
}

} // namespace

// The listing job gets its work and its handover here but does not run yet, which matters because
// applyListing writes to widgets that setupUi has still to create. The first request comes from
// showEvent.
NetMonitorPanel::NetMonitorPanel(QWidget *parent)
    : QWidget(parent), listing(this, &listEndpoints, [this](const NetListing &found) { applyListing(found); })
{
    qRegisterMetaType<NetListing>();
    setObjectName(QStringLiteral("network-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
    // Has to follow setupUi, which creates refreshButton; before that the pointer is null.
    listing.setButton(refreshButton, tr("刷新中…"), tr("刷新"));
}

NetMonitorPanel::~NetMonitorPanel()
{
    if (sampleConnection)
        disconnect(sampleConnection);
    // Neither job reads the page: the signature check, given its own list of paths, stops at
    // the next path (its page job asks it to), and the listing ends on its own, its result
    // going with the handover.
}

void NetMonitorPanel::setLister(std::function<NetListing()> replacement)
{
    // An empty function puts the default back, so setLister({}) makes later refreshes use
    // listEndpoints again instead of leaving the job with nothing to call.
    listing.setWork(replacement ? std::move(replacement) : std::function<NetListing()>(&listEndpoints));
}

void NetMonitorPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    MonitorService &monitor = Singleton<MonitorService>::instance();
    // A page can be shown more than once without a hide in between that reset the handle. The
    // check keeps a single connection, so one sample does not push two points into each chart.
    if (!sampleConnection)
        sampleConnection =
            connect(&monitor, &MonitorService::sampled, this, &NetMonitorPanel::onSampled, Qt::UniqueConnection);
    monitor.start(0);
    // Shows the monitor's latest sample at once, so the rate labels need not wait for the next
    // sampled signal.
    onSampled(monitor.lastSample());
    // Every page is built at start-up: the first listing waits until this one is first shown.
    listing.requestFirst();
}

void NetMonitorPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only a page that is connected lets go of the monitor: a hide event that arrives before any
    // show, or a second one in a row, finds an empty handle and does not call stop. The handle is
    // cleared so that the next showEvent connects again.
    if (sampleConnection) {
        disconnect(sampleConnection);
        sampleConnection = {};
        Singleton<MonitorService>::instance().stop();
    }
}

void NetMonitorPanel::onSampled(const SystemMetrics &metrics)
{
    // The charts take the plain KB/s numbers, matching the unit set on them, while the labels take
    // the text made by rateDisplay. Receive goes to the download side and send to the upload side.
    downChart->pushValue(metrics.netRecvKBps);
    upChart->pushValue(metrics.netSendKBps);
    downRateLabel->setText(tr("下载 %1").arg(SystemMetrics::rateDisplay(metrics.netRecvKBps)));
    upRateLabel->setText(tr("上传 %1").arg(SystemMetrics::rateDisplay(metrics.netSendKBps)));
}

// ---- layout ---------------------------------------------------------------------------------

void NetMonitorPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("网络监视"), tr("TCP 连接 · 本地/远端 · 进程关联 · 右键 AI 解释 / 强制结束进程"), this));
    root->addWidget(buildToolbar());
    root->addWidget(buildCards());
    root->addWidget(buildTrafficPanel());

    // The chain is built from the bottom up: setupTable passes proxy to the table, and
    // updateSummary and updateStatusLine read both model and proxy. Nothing built above may
    // trigger those two before this point, as the pointers are still null there.
    model = new NetMonitorModel(this);
    proxy = new NetFilterProxy(this);
    proxy->setSourceModel(model);
    setupTable();
    root->addWidget(table, 1);
    root->addWidget(buildAlertBanner());
    root->addWidget(buildBottomBar());
    applyToolTipFix(this);
}

QWidget *NetMonitorPanel::buildToolbar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *toolbar = pageframe::row(this, 8, &layout);

    searchEdit = pageframe::searchField(toolbar, "network-search", tr("搜索 IP / 端口 / 进程名 / 状态..."));
    connect(searchEdit, &QLineEdit::textChanged, this, &NetMonitorPanel::onSearchTextChanged);
    layout->addWidget(searchEdit, 1);

    protocolCombo = new QComboBox(toolbar);
    protocolCombo->setObjectName(QStringLiteral("network-protocol"));
    protocolCombo->setAccessibleName(tr("协议"));
    // The item data, not the position in the list, is what onProtocolFilterChanged copies into the
    // proxy: -1 for all protocols, 0 for TCP, 1 for UDP. Items can be reordered as long as each
    // keeps its number.
    protocolCombo->addItem(tr("所有协议"), -1);
    protocolCombo->addItem(QStringLiteral("TCP"), 0);
    protocolCombo->addItem(QStringLiteral("UDP"), 1);
    protocolCombo->setStyleSheet(pageframe::sheets().comboBox);
    // Connected after the items are in. Adding the first item to an empty combo box changes its
    // current index from -1 to 0 and emits this signal, and the slot would then use proxy before
    // setupUi has created it.
    connect(protocolCombo, &QComboBox::currentIndexChanged, this, &NetMonitorPanel::onProtocolFilterChanged);
    layout->addWidget(protocolCombo);

    refreshButton = pointingButton(tr("刷新"), toolbar, "network-refresh");
    refreshButton->setStyleSheet(pageframe::sheets().refreshButton);
    connect(refreshButton, &QPushButton::clicked, this, &NetMonitorPanel::onRefresh);
    layout->addWidget(refreshButton);
    return toolbar;
}

QWidget *NetMonitorPanel::buildCards()
{
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(this, 10, &layout);
    // A card per kind; its count is named for a screen reader by the card's caption.
    const auto card = [&](const QString &title, const char *colour) {
        QLabel *value = pageframe::dotCard(this, layout, "summaryCard", title, 12, colour);
        value->setAccessibleName(title);
        return value;
    };
    // These four labels are kept because updateSummary rewrites them; the object names give each
    // one a fixed handle for lookup.
    totalLabel = card(tr("活跃连接"), theme::accent());
    establishedLabel = card(tr("已建立 TCP"), theme::success());
    udpLabel = card(tr("UDP 端点"), theme::textMuted());
    suspiciousLabel = card(tr("可疑外联"), theme::danger());
    totalLabel->setObjectName(QStringLiteral("network-total"));
    establishedLabel->setObjectName(QStringLiteral("network-established"));
    udpLabel->setObjectName(QStringLiteral("network-udp"));
    suspiciousLabel->setObjectName(QStringLiteral("network-suspicious"));
    return row;
}

QWidget *NetMonitorPanel::buildTrafficPanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("network-traffic"));
    // The leading dot in .QFrame matches QFrame itself but not its subclasses. QLabel derives from
    // QFrame, so a plain QFrame selector would draw the border and rounded corners around every
    // label in the panel as well. The second rule lets the panel's background show through its
    // children.
    panel->setStyleSheet(QStringLiteral(".QFrame { background: palette(base); border: 1px solid %1; border-radius: "
                                        "10px; }QFrame#network-traffic QWidget { background: transparent; }")
                             .arg(c(theme::borderLight())));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);

    auto *legend = new QHBoxLayout;
    legend->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(tr("总流量 · 60s"), panel);
    caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textPrimary())));
    legend->addWidget(caption);
    legend->addStretch(1);
    const QString rateSheet =
        QStringLiteral("color: %1; font-size: 11px; font-family: Consolas, monospace;").arg(c(theme::textSecondary()));
    const auto square = [panel](const char *colour) {
        auto *label = new QLabel(QStringLiteral("■"), panel);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c(colour)));
        return label;
    };
    legend->addWidget(square(theme::success()));
    // Placeholder text, replaced by the first onSampled call, which showEvent makes itself.
    downRateLabel = new QLabel(tr("下载速率采样中"), panel);
    downRateLabel->setObjectName(QStringLiteral("network-down-rate"));
    downRateLabel->setStyleSheet(rateSheet);
    legend->addWidget(downRateLabel);
    legend->addSpacing(8);
    legend->addWidget(square(theme::warning()));
    upRateLabel = new QLabel(tr("上传速率采样中"), panel);
    upRateLabel->setObjectName(QStringLiteral("network-up-rate"));
    upRateLabel->setStyleSheet(rateSheet);
    legend->addWidget(upRateLabel);
    layout->addLayout(legend);

    QHBoxLayout *chartLayout = nullptr;
    QWidget *charts = pageframe::row(panel, 10, &chartLayout);
    // Both charts come from one recipe, so they differ only in title, object name and line colour
    // and keep the same unit and height limits (86 to 96 pixels) side by side.
    const auto chart = [charts](const QString &title, const char *name, const QColor &colour) {
        auto *created = new ChartWidget(charts);
        created->setObjectName(QLatin1String(name));
        created->setAccessibleName(title);
        created->setTitle(title);
        created->setUnit(QStringLiteral("KB/s"));
        // The traffic lines keep their colours in both looks.
        created->setColor(colour);
        created->setMaxValue(-1);
        created->setDrawBackground(false);
        created->setMinimumHeight(86);
        // Spare height goes to the table, which shows more rows at the window's default size.
        created->setMaximumHeight(96);
        return created;
    };
    downChart = chart(tr("下载趋势"), "network-down-chart", QColor(0x16, 0xA3, 0x4A));
    upChart = chart(tr("上传趋势"), "network-up-chart", QColor(0xEA, 0x58, 0x0C));
    chartLayout->addWidget(downChart, 1);
    chartLayout->addWidget(upChart, 1);
    layout->addWidget(charts);
    return panel;
}

void NetMonitorPanel::setupTable()
{
    // The rows start sorted by State, ascending. The five widths run from Protocol to Pid in the
    // order of the Column enum; Process, at index 5, gets none, which is why Risk, at index 6, is
    // set by its own call below.
    table = pageframe::dataTable(this, proxy,
                                 {"network-table",
                                  tr("网络连接"),
                                  NetMonitorModel::State,
                                  Qt::AscendingOrder,
                                  {76, 200, 200, 100, 70},
                                  Qt::ElideRight});
    table->setColumnWidth(NetMonitorModel::Risk, 90);
    // A view gets a new selection model whenever a model is set on it, so this connection is made
    // only after dataTable has returned the table with its proxy. Setting another model later
    // would mean connecting again.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &NetMonitorPanel::onSelectionChanged);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &NetMonitorPanel::onContextMenuRequested);
}

QWidget *NetMonitorPanel::buildAlertBanner()
{
    alertFrame = new QFrame(this);
    alertFrame->setObjectName(QStringLiteral("netAlert"));
    auto *layout = new QHBoxLayout(alertFrame);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    alertIcon = new QLabel(alertFrame);
    alertIcon->setObjectName(QStringLiteral("network-alert-icon"));
    alertIcon->setFixedSize(22, 22);
    alertIcon->setAlignment(Qt::AlignCenter);
    layout->addWidget(alertIcon, 0, Qt::AlignTop);

    auto *texts = new QWidget(alertFrame);
    auto *textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    // Both texts stand until updateSummary first runs and puts the banner computed from the rows
    // in their place. Plain text format keeps Qt from guessing that a text is markup and rendering
    // it.
    alertTitle = new QLabel(tr("风险监控 · 连接采样中"), texts);
    alertTitle->setObjectName(QStringLiteral("network-alert-title"));
    alertTitle->setTextFormat(Qt::PlainText);
    alertTitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(c(theme::textPrimary())));
    alertDetail = new QLabel(tr("刷新连接列表后,这里会根据远端端口、未知进程和连接状态给出初步提示。网络采样仍在进行,"
                                "可按 IP / 端口 / 进程名筛选后继续观察。"),
                             texts);
    alertDetail->setObjectName(QStringLiteral("network-alert-detail"));
    alertDetail->setTextFormat(Qt::PlainText);
    alertDetail->setWordWrap(true);
    alertDetail->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c(theme::textSecondary())));
    textLayout->addWidget(alertTitle);
    textLayout->addWidget(alertDetail);
    layout->addWidget(texts, 1);
    // Styles alertFrame and paints alertIcon, so both must exist by now. It starts the banner in
    // its calm look before any rows are known.
    applyAlertState(false);
    return alertFrame;
}

QWidget *NetMonitorPanel::buildBottomBar()
{
    QHBoxLayout *layout = nullptr;
    QWidget *bar = pageframe::row(this, 10, &layout);
    layout->addWidget(status.create(bar, "network-status", tr("正在枚举网络端点…")), 1);

    openLocationButton = pointingButton(tr("打开进程位置"), bar, "network-open-location");
    openLocationButton->setToolTip(tr("按 PID 定位该连接所属进程的可执行文件目录"));
    copyButton = pointingButton(tr("复制连接信息"), bar, "network-copy");
    snapshotButton = pointingButton(tr("复制网络快照"), bar, "network-snapshot");
    snapshotButton->setToolTip(tr("复制当前速率、连接统计和可见连接列表"));
    // These start disabled because there are no rows yet. Later the first two follow the selection
    // through onSelectionChanged, while the snapshot button follows the number of visible rows in
    // updateStatusLine and needs no selection.
    for (QPushButton *button : {openLocationButton, copyButton, snapshotButton}) {
        button->setEnabled(false);
        button->setStyleSheet(pageframe::sheets().outlineButton);
        layout->addWidget(button);
    }
    connect(openLocationButton, &QPushButton::clicked, this, &NetMonitorPanel::onOpenProcessLocationClicked);
    connect(copyButton, &QPushButton::clicked, this, &NetMonitorPanel::onCopyClicked);
    connect(snapshotButton, &QPushButton::clicked, this, &NetMonitorPanel::onCopySnapshotClicked);

    // The context menu's kill for the selected row, where the keyboard and a screen reader
    // reach it: the same question, naming the process.
    killButton = pointingButton(tr("结束所属进程"), bar, "network-kill");
    markDestructive(killButton);
    killButton->setEnabled(false);
    killButton->setToolTip(tr("强制结束选中连接所属的进程"));
    killButton->setStyleSheet(pageframe::sheets().dangerButton);
    connect(killButton, &QPushButton::clicked, this, &NetMonitorPanel::onKillProcessRequested);
    layout->addWidget(killButton);

    explainButton = pageframe::explainButton(tr("AI 解释选中连接"), bar, "network-explain");
    explainButton->setEnabled(false);
    connect(explainButton, &QPushButton::clicked, this, &NetMonitorPanel::onExplainClicked);
    layout->addWidget(explainButton);
    return bar;
}

// ---- data side ------------------------------------------------------------------------------

bool NetMonitorPanel::isRefreshing() const
{
    return listing.isRunning();
}

bool NetMonitorPanel::isVerifying() const
{
    return verify.isBusy();
}

void NetMonitorPanel::onRefresh()
{
    listing.request();
}

void NetMonitorPanel::applyListing(const NetListing &found)
{
    // A failed listing leaves the table, the path cache and the cards as they were, so the last
    // good rows stay on screen under the error line. An empty list without an error is a valid
    // result and clears the table through the other branch.
    if (found.connections.isEmpty() && !found.error.isEmpty()) {
        status.setListingFailure(tr("枚举失败: %1").arg(found.error));
    } else {
        // The cache is replaced before enrichConnections, which looks up the missing paths in it.
        // The model is filled only after that, because it judges each row's risk once at the
        // handover and needs path and signature in place by then.
        pidPathCache = found.pidPaths;
        connections = found.connections;
        enrichConnections();
        // An action's outcome (the owner just ended) stays over the listing that follows it.
        const StatusLine::Kept outcome = status.keep();
        model->setConnections(connections);
        disableSelectionButtons();
        updateSummary();
        updateStatusLine();
        // updateStatusLine has just written the row counts, so the kept outcome is put back after
        // it; the other way round it would be overwritten.
        status.restore(outcome);
        launchSignatureVerify();
    }
    // Emitted after a failure too, so a listener waiting for the end of a refresh is not left
    // waiting.
    emit refreshed();
}

void NetMonitorPanel::enrichConnections()
{
    SignatureService &signatures = Singleton<SignatureService>::instance();
    // Works on the page's own list, by reference; the model sees the changes only with the next
    // setConnections. A path the listing already supplied is kept, and a PID missing from the
    // cache yields an empty path. The signature is read again on each pass, which is how a second
    // call picks up the verdicts of a finished batch.
    for (NetConnection &connection : connections) {
        if (connection.processPath.isEmpty())
            connection.processPath = pidPathCache.value(connection.pid);
        connection.signature = signatures.cached(connection.processPath);
    }
}

void NetMonitorPanel::launchSignatureVerify()
{
    // One batch at a time. Owners that first appear in a listing applied during a batch are not
    // added to it; as they are still NotChecked, the launch after a later listing can collect
    // them.
    if (verify.isBusy())
        return;
    SignatureService &signatures = Singleton<SignatureService>::instance();
    const QStringList paths = netpage::pathsToVerify(connections, [&signatures](const QString &path) {
        return signatures.cached(path) == SignatureStatus::NotChecked;
    });
    if (paths.isEmpty())
        return;
    // The job captures its own copy of the paths and nothing of the page; only the finishing
    // callback uses the page.
    verify.start([paths](const JobCancel &cancel) { verifyPaths(cancel, paths); },
                 [this] { onSignatureVerifyFinished(); });
}

void NetMonitorPanel::onSignatureVerifyFinished()
{
    Singleton<SignatureService>::instance().flushPersistent();
    // Takes the new verdicts from the service into the existing rows without listing the endpoints
    // again. The rows must be handed over once more because the model keeps the risk labels it
    // judged earlier and would go on showing those.
    enrichConnections();
    const StatusLine::Kept outcome = status.keep();
    model->setConnections(connections);
    disableSelectionButtons();
    updateSummary();
    updateStatusLine();
    status.restore(outcome);
    emit verified();
}

void NetMonitorPanel::disableSelectionButtons()
{
    // Runs after each handover of rows. When a model is reset, Qt drops the selection without
    // emitting selectionChanged, so onSelectionChanged cannot be relied on to turn these off. The
    // default record has PID 0, which also returns the kill button to its neutral tip.
    copyButton->setEnabled(false);
    openLocationButton->setEnabled(false);
    explainButton->setEnabled(false);
    updateKillButton(NetConnection());
}

void NetMonitorPanel::updateKillButton(const NetConnection &selected)
{
    // Enabled for a row with an owner this program may end; the tip names it, or says why not.
    const QString refusal =
        netpage::killRefusal(selected.pid, static_cast<quint32>(QCoreApplication::applicationPid()));
    killButton->setEnabled(selected.pid != 0 && refusal.isEmpty());
    // PID 0 is tested before the refusal, so with no owner selected the general tip is shown
    // whatever killRefusal says. For a refused PID the tip carries the reason, and otherwise it
    // names the process and its PID.
    if (selected.pid == 0)
        killButton->setToolTip(tr("强制结束选中连接所属的进程"));
    else if (!refusal.isEmpty())
        killButton->setToolTip(plainToolTip(refusal));
    else
        killButton->setToolTip(
            plainToolTip(tr("强制结束进程「%1」(PID %2)")
                             .arg(untrustedText(netpage::ownerName(selected)), QString::number(selected.pid))));
}

void NetMonitorPanel::updateSummary()
{
    netpage::Summary summary;
    // Counts what the table shows, not what was listed: with 200 endpoints and a search that
    // leaves 3, the loop runs 3 times and the cards add up those 3. Proxy rows are sorted and
    // filtered, so each is mapped to its source row before the model is asked for the record and
    // its risk.
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const int source = proxy->mapToSource(proxy->index(row, 0)).row();
        netpage::countRow(&summary, model->at(source), model->riskAt(source));
    }
    totalLabel->setText(QString::number(summary.active));
    establishedLabel->setText(QString::number(summary.established));
    udpLabel->setText(QString::number(summary.udp));
    suspiciousLabel->setText(QString::number(summary.suspicious));
    const netpage::Banner shown = netpage::banner(summary);
    applyAlertState(shown.alert);
    alertTitle->setText(shown.title);
    alertDetail->setText(shown.detail);
}

void NetMonitorPanel::applyAlertState(bool alert)
{
    alertFrame->setStyleSheet(QStringLiteral("QFrame#netAlert { background: palette(base); border: 1px solid %1; "
                                             "border-radius: 10px; }QFrame#netAlert QWidget { background: "
                                             "transparent; }")
                                  .arg(c(theme::borderLight())));
    // The state is also kept as a property on the frame, where it can be read back. Frame and
    // border look the same in both states; only the icon's background and colour change.
    alertFrame->setProperty("alert", alert);
    alertIcon->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                 .arg(c(alert ? theme::dangerLight() : theme::accentLight())));
    alertIcon->setPixmap(utils::IconHelper::pixmap(QStringLiteral("app/sparkles.svg"),
                                                   theme::fromHex(alert ? theme::danger() : theme::success()), 14));
}

void NetMonitorPanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
}

void NetMonitorPanel::updateStatusLine()
{
    const int visible = proxy->rowCount();
    const NetConnection selected = currentSelection();
    // With nothing selected this passes the default record on, and the count of visible rows goes
    // in beside the model's full count, so a filtered table can be told from a short one.
    setStatus(netpage::statusText(visible, model->rowCount(), selected, netConnectionRiskLabel(selected)),
              theme::textSecondary());
    snapshotButton->setEnabled(visible > 0);
}

void NetMonitorPanel::onSearchTextChanged(const QString &text)
{
    // The text is matched literally: the dots in a search for 10.0.0 stand for dots and not for
    // any character, as they would in a regular expression. Setting it refilters the proxy at
    // once, so the two updates below already count the new rows.
    proxy->setFilterFixedString(text);
    updateSummary();
    updateStatusLine();
}

void NetMonitorPanel::onProtocolFilterChanged(int)
{
    proxy->protocolFilter = protocolCombo->currentData(Qt::UserRole).toInt();
    // protocolFilter is a plain field, so the proxy does not notice the assignment. Without this
    // call the table would keep its old rows, and the cards and status line would be counted from
    // them.
    proxy->invalidate();
    updateSummary();
    updateStatusLine();
}

void NetMonitorPanel::onSelectionChanged()
{
    const NetConnection selected = currentSelection();
    // A row with PID 0 but a local address can still be copied, while opening the folder,
    // explaining and ending need an owner. Explaining is also off for a listening socket. A
    // deselection gives the default record, which switches all of them off.
    copyButton->setEnabled(selected.pid != 0 || !selected.localAddress.isEmpty());
    openLocationButton->setEnabled(selected.pid != 0);
    explainButton->setEnabled(selected.pid != 0 && selected.state != TcpState::Listen);
    updateKillButton(selected);
    updateSummary();
    updateStatusLine();
}

NetConnection NetMonitorPanel::currentSelection() const
{
    if (!table || !table->selectionModel())
        return {};
    // The table shows the proxy, so the selected row is a proxy row: row 0 on screen may be row 57
    // of the model. The record is returned by value and stays valid after the model's rows are
    // replaced.
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return {};
    const QModelIndex source = proxy->mapToSource(rows.first());
    if (!source.isValid())
        return {};
    return model->at(source.row());
}

QString NetMonitorPanel::processPathForPid(quint32 pid) const
{
    if (pid == 0)
        return QString();
    // The cache holds the processes of the last applied listing. A PID found there is answered
    // from it, even with an empty path; only an unknown PID, such as a process started since,
    // costs a full process listing, made on the caller's thread.
    const auto cached = pidPathCache.constFind(pid);
    if (cached != pidPathCache.constEnd())
        return cached.value();
    const QList<ProcessSnapshot> processes = Singleton<ProcessService>::instance().listAllProcesses();
    for (const ProcessSnapshot &process : processes) {
        if (process.pid == pid)
            return process.exePath;
    }
    return QString();
}

} // namespace kelvoranth

#include "moc_netmonitorpanel.cpp"
