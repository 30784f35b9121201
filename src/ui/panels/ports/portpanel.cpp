#include "ui/panels/ports/portpanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "inventory/fileunlockservice.h"
#include "inventory/netmonitorservice.h"
#include "inventory/processinfo.h"
#include "platform/processidentity.h"
#include "ui/panels/ports/porttexts.h"
#include "ui/theme/focusringstyle.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/rowhoverfilter.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tabkeys.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

constexpr int kPidRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kStartRole = Qt::UserRole + 2;
constexpr int kNameRole = Qt::UserRole + 3;

const auto c = pageframe::colour;

PortListing listEndpoints()
{
    PortListing listing;
    listing.connections = Singleton<NetMonitorService>::instance().listAll();
    // Who each owner is now, so that a kill later ends only that process.
    for (const NetConnection &connection : listing.connections) {
        if (connection.pid == 0 || listing.owners.contains(connection.pid))
            continue;
        platform::ProcessIdentity identity;
        platform::readProcessIdentity(connection.pid, &identity);
        listing.owners.insert(connection.pid, {identity.imagePath, identity.startTime});
    }
    return listing;
}

using pageframe::pointingButton;

} // namespace

PortPanel::PortPanel(QWidget *parent)
    : QWidget(parent), listing(this, &listEndpoints, [this](const PortListing &found) { applyListing(found); })
{
    qRegisterMetaType<PortListing>();
    setObjectName(QStringLiteral("ports-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

// A listing still running ends on its own: it reads nothing of the page, and its result goes
// with the handover.
PortPanel::~PortPanel() = default;

void PortPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("端口占用"), tr("输入端口号查占用进程 · 一键结束 · 复用网络监视 + 解锁服务"), this));

    auto *query = new QHBoxLayout;
    query->setContentsMargins(0, 0, 0, 0);
    query->setSpacing(8);
    auto *portLabel = new QLabel(tr("端口"), this);
    portLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c(theme::textPrimary())));
    query->addWidget(portLabel);
    portEdit = new QLineEdit(this);
    portEdit->setObjectName(QStringLiteral("ports-port"));
    portEdit->setAccessibleName(tr("端口"));
    portLabel->setBuddy(portEdit);
    portEdit->setFixedWidth(120);
    portEdit->setPlaceholderText(tr("如 3000"));
    portEdit->setValidator(new QIntValidator(1, 65535, portEdit));
    theme::setFieldColours(portEdit, theme::textPrimary());
    portEdit->setStyleSheet(QStringLiteral("QLineEdit { background: palette(base); border: 1px solid %1; "
                                           "border-radius: 8px; padding: 5px 8px; font-size: 13px; }QLineEdit:focus "
                                           "{ border-color: %2; }")
                                .arg(c(theme::slate300()), c(theme::accent())));
    connect(portEdit, &QLineEdit::returnPressed, this, &PortPanel::queryByPort);
    query->addWidget(portEdit);
    queryButton = pointingButton(tr("查询"), this, "ports-query");
    queryButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %5; border: none; "
                                              "border-radius: 8px; padding: 6px 16px; font-size: 13px; font-weight: "
                                              "400; }QPushButton:hover { background: %2; }QPushButton:disabled { "
                                              "background: %3; color: %4; }")
                                   .arg(c(theme::accent()), c(theme::accentHover()), c(theme::slate200()),
                                        c(theme::textDisabled()), c(theme::textOnFill())));
    connect(queryButton, &QPushButton::clicked, this, &PortPanel::queryByPort);
    query->addWidget(queryButton);
    listenOnlyBox = new QCheckBox(tr("仅监听(LISTEN)"), this);
    listenOnlyBox->setObjectName(QStringLiteral("ports-listen-only"));
    listenOnlyBox->setCursor(Qt::PointingHandCursor);
    listenOnlyBox->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; font-size: 12px; }").arg(c(theme::textSecondary())));
    query->addWidget(listenOnlyBox);
    query->addStretch(1);
    listAllButton = pointingButton(tr("列出全部监听端口"), this, "ports-list-all");
    listAllButton->setStyleSheet(pageframe::outlinedButtonSheet("6px 14px"));
    connect(listAllButton, &QPushButton::clicked, this, &PortPanel::listAllListening);
    query->addWidget(listAllButton);
    root->addLayout(query);

    table = new QTableWidget(0, 6, this);
    table->setObjectName(QStringLiteral("ports-table"));
    table->setAccessibleName(tr("端口占用"));
    table->setHorizontalHeaderLabels(
        {tr("协议"), tr("本地端点"), tr("远端"), tr("状态"), QStringLiteral("PID"), tr("进程名")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    keepCurrentOnSelection(table);
    tabLeavesTable(table);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    table->setColumnWidth(0, 110);
    table->setColumnWidth(2, 220);
    table->setColumnWidth(3, 110);
    table->setColumnWidth(4, 90);
    table->setStyleSheet(
        QStringLiteral(
            "QTableWidget { background: %1; border: 1px solid %2; gridline-color: %2; "
            "border-radius: 8px; color: %3; }QHeaderView::section { background: %4; "
            "color: %5; border: none; border-bottom: 1px solid %2; padding: 6px 8px; "
            "font-size: 12px; }QTableWidget::item { padding: 4px 8px; border: none; color: %3; }"
            "QTableWidget::item:hover { background: %7; }QTableWidget::item:selected { background: %6; color: %3; }")
            .arg(c(theme::bgSurface()), c(theme::borderLight()), c(theme::textPrimary()), c(theme::bgHover()),
                 c(theme::textSecondary()), c(theme::accentLight()), c(theme::bgHover())));
    // Every cell painted through the style sheet, so all rows keep the item padding, not only
    // the selected one; the whole row lights up under the pointer.
    tablestyle::installRowHover(table);
    // With rows, the current one shows the focus; an empty table (nothing listed yet, a port
    // nobody uses) shows it round the whole table.
    FocusRingStyle::ringWhileNothingCurrent(table);
    root->addWidget(table, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(status.create(this, "ports-status", tr("输入端口号后点查询,或列出全部监听端口"), 12), 1);
    killButton = pointingButton(tr("结束选中进程"), this, "ports-kill");
    killButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %5; border: none; "
                       "border-radius: 8px; padding: 6px 16px; font-size: 13px; font-weight: "
                       "400; }QPushButton:hover { background: %2; color: %1; }QPushButton:disabled { "
                       "background: %3; color: %4; }")
            .arg(c(theme::danger()), c(theme::dangerLight()), c(theme::slate200()), c(theme::textDisabled()),
                 c(theme::textOnFill())));
    markDestructive(killButton);
    connect(killButton, &QPushButton::clicked, this, &PortPanel::killSelected);
    // Enabled once a row is chosen: with nothing to end it would only say so afterwards.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PortPanel::updateKillButton);
    bottom->addWidget(killButton);
    root->addLayout(bottom);
    updateKillButton();
    applyToolTipFix(this);
}

void PortPanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
}

bool PortPanel::isQuerying() const
{
    return listing.isRunning();
}

void PortPanel::setBusy(bool busy)
{
    querying = busy;
    for (QPushButton *button : {queryButton, listAllButton})
        button->setEnabled(!busy);
    updateKillButton();
}

void PortPanel::updateKillButton()
{
    const int row = selectedRow(table);
    const QTableWidgetItem *first = row >= 0 ? table->item(row, 0) : nullptr;
    // A connection no process owns any more (TIME_WAIT, PID 0) has nothing to end.
    const quint32 pid = first ? first->data(kPidRole).toUInt() : 1;
    killButton->setEnabled(!querying && first && pid != 0);
    killButton->setToolTip(portpage::killButtonTip(pid));
}

void PortPanel::queryByPort()
{
    if (listing.isRunning())
        return;
    const quint16 port = portpage::parsePort(portEdit->text());
    if (port == 0) {
        killMessage.clear();
        setStatus(portpage::invalidPort(), theme::textSecondary());
        emit queried();
        return;
    }
    startQuery(Query::Port, port, listenOnlyBox->isChecked());
}

void PortPanel::listAllListening()
{
    if (listing.isRunning())
        return;
    startQuery(Query::Listeners, 0, false);
}

void PortPanel::startQuery(Query kind, quint16 port, bool listenOnly)
{
    runningKind = kind;
    runningPort = port;
    runningListenOnly = listenOnly;
    setBusy(true);
    listing.request();
}

void PortPanel::applyListing(const PortListing &found)
{
    setBusy(false);
    QString summary;
    if (runningKind == Query::Port) {
        const QList<NetConnection> rows = portpage::endpointsOnPort(found.connections, runningPort, runningListenOnly);
        showRows(rows, found.owners);
        summary = portpage::portSummary(runningPort, static_cast<int>(rows.size()));
    } else {
        const QList<NetConnection> rows = portpage::listeners(found.connections);
        showRows(rows, found.owners);
        summary = portpage::listenerSummary(static_cast<int>(rows.size()));
    }
    if (!killMessage.isEmpty()) {
        setStatus(killMessage + QStringLiteral(" · ") + summary, theme::success());
        killMessage.clear();
    } else {
        setStatus(summary, theme::textSecondary());
    }
    emit queried();
}

void PortPanel::showRows(const QList<NetConnection> &rows, const QHash<quint32, OwnerIdentity> &owners)
{
    // A new answer: a row chosen in the last one may hold another process now, and a row
    // beside it neither.
    forgetChoice(table);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        const NetConnection &connection = rows.at(row);
        const QStringList texts = portpage::cells(connection);
        for (int column = 0; column < texts.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(texts.at(column)));
        QTableWidgetItem *first = table->item(row, 0);
        first->setData(kPidRole, connection.pid);
        first->setData(kNameRole, connection.processName);
        const OwnerIdentity identity = owners.value(connection.pid);
        first->setData(kImageRole, identity.imagePath);
        first->setData(kStartRole, identity.startTime);
    }
    updateKillButton();
}

void PortPanel::killSelected()
{
    // The highlighted row: a screen reader selects without moving the current cell.
    const int row = selectedRow(table);
    QTableWidgetItem *first = row >= 0 ? table->item(row, 0) : nullptr;
    if (!first) {
        setStatus(tr("请先在表格中选中一行"), theme::textSecondary());
        return;
    }
    const quint32 pid = first->data(kPidRole).toUInt();
    const QString name = first->data(kNameRole).toString();
    const QString refusal = portpage::killRefusal(pid, static_cast<quint32>(QCoreApplication::applicationPid()));
    if (!refusal.isEmpty()) {
        setStatus(refusal, theme::danger());
        return;
    }
    // The process the row showed: its image and start time when it was listed, or, for a row
    // whose owner could not be asked then, as it is when the question is put.
    ProcessInfo shown;
    shown.pid = pid;
    shown.appName = name;
    shown.imagePath = first->data(kImageRole).toString();
    shown.startTime = first->data(kStartRole).toULongLong();
    if (shown.imagePath.isEmpty() && shown.startTime == 0) {
        platform::ProcessIdentity now;
        platform::readProcessIdentity(pid, &now);
        shown.imagePath = now.imagePath;
        shown.startTime = now.startTime;
    }

    QPointer<PortPanel> self(this);
    QMessageBox question(QMessageBox::Question, tr("确认结束进程"),
                         portpage::killQuestion(name.isEmpty() ? tr("(未知)") : name, pid),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("ports-kill-question"));
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    const int answer = question.exec();
    if (!self || answer != QMessageBox::Yes)
        return;

    const OpResult result = Singleton<FileUnlockService>::instance().killShownProcess(shown);
    if (result.ok) {
        killMessage = result.message;
    } else {
        killMessage.clear();
        QMessageBox box(QMessageBox::Warning, tr("结束进程失败"), result.message, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ports-kill-failed"));
        box.setTextFormat(Qt::PlainText);
        const QString hint = portpage::killFailureHint(result.message);
        if (!hint.isEmpty())
            box.setInformativeText(hint);
        box.exec();
        if (!self)
            return;
    }
    requery();
}

void PortPanel::requery()
{
    bool number = false;
    portEdit->text().trimmed().toInt(&number, 10);
    if (number)
        queryByPort();
    else
        listAllListening();
}

} // namespace kelvoranth

#include "moc_portpanel.cpp"
