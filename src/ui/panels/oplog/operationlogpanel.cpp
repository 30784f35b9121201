#include "ui/panels/oplog/operationlogpanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "appcore/operationlogservice.h"
#include "base/untrustedtext.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/oplog/oplogtexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

QString buttonSheet(const char *text, const char *border, const char *hover)
{
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: "
                          "8px; padding: 5px 14px; font-size: 13px; }QPushButton:hover { background: %3; color: %1; "
                          "border-color: %1; }QPushButton:disabled { color: %4; border-color: %5; }")
        .arg(QLatin1String(text), QLatin1String(border), QLatin1String(hover), QLatin1String(theme::textDisabled()),
             QLatin1String(theme::borderLight()));
}

} // namespace

OperationLogPanel::OperationLogPanel(QWidget *parent) : QWidget(parent)
{
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

void OperationLogPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(new PanelHeader(
        tr("操作记录"), tr("KelvoRanth 对系统所做的每次变更都会留痕于此 · 最多保留 1000 条 · 仅本地存储、不上传"),
        this));

    QHBoxLayout *row = nullptr;
    QWidget *toolbar = pageframe::row(this, 8, &row);
    countLabel = pageframe::plainLabel(QString(), toolbar, "oplog-count");
    countLabel->setStyleSheet(pageframe::statusSheet(theme::textSecondary(), 12));
    row->addWidget(countLabel, 1);
    undoButton = pageframe::pointingButton(tr("撤销选中操作"), toolbar, "oplog-undo");
    undoButton->setEnabled(false);
    undoButton->setStyleSheet(buttonSheet(theme::accent(), theme::accent(), theme::accentLight()));
    row->addWidget(undoButton);
    clearButton = pageframe::pointingButton(tr("清空记录"), toolbar, "oplog-clear");
    clearButton->setStyleSheet(buttonSheet(theme::danger(), theme::dangerBorder(), theme::dangerLight()));
    markDestructive(clearButton);
    row->addWidget(clearButton);
    root->addWidget(toolbar);

    // Shown while the journal's file cannot be written: the records of this run would otherwise
    // vanish at exit without a word.
    writeErrorLabel = pageframe::plainLabel(QString(), this, "oplog-write-error");
    writeErrorLabel->setWordWrap(true);
    writeErrorLabel->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 8px 12px; font-size: 12px;")
            .arg(pageframe::colour(theme::danger()), pageframe::colour(theme::dangerLight()),
                 pageframe::colour(theme::dangerBorder())));
    writeErrorLabel->hide();
    root->addWidget(writeErrorLabel);

    model = new OperationLogModel(this);
    model->setUndoCheck([](const OperationRecord &record) {
        return Singleton<OperationLogService>::instance().isUndoAuthentic(record);
    });
    // Newest first as journalled, not sorted; the details column takes the width the others
    // leave.
    table = pageframe::dataTable(this, model,
                                 {"oplog-table", tr("操作记录"), -1, Qt::AscendingOrder, {}, Qt::ElideRight, false});
    // The journal keeps the style's own row height.
    table->verticalHeader()->resetDefaultSectionSize();
    QHeaderView *header = table->horizontalHeader();
    // The columns but the details are as wide as their contents, measured by the page once when
    // its records are reset, its table appears or its font changes: the header's own sizing to
    // contents measured them again on every show, style change and layout of the table, four
    // times over when a full journal came in.
    for (int column : {0, 1, 2, 4})
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    // Sized to the newest records and those in view: measuring all 1000 rows of a full journal
    // held the window for a tenth of a second whenever it was loaded or reset.
    header->setResizeContentsPrecision(100);
    columnFit.setSingleShot(true);
    columnFit.setInterval(0);
    connect(&columnFit, &QTimer::timeout, this, &OperationLogPanel::fitColumns);
    // As the header sized them: when the records are reset (the page shows, the journal is read
    // or cleared), not for each record that comes in while the page is shown.
    connect(model, &QAbstractItemModel::modelReset, this, &OperationLogPanel::columnsChanged);
    // A record that comes in, or one marked undone ("成功 · 已撤销"), may need more room than its
    // column has: the column widens for it, measured on that row alone.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { widenColumnsFor(first, last); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { widenColumnsFor(from.row(), to.row()); });
    table->installEventFilter(this);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableView::customContextMenuRequested, this, &OperationLogPanel::showTableContextMenu);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OperationLogPanel::updateUndoButton);
    root->addWidget(table, 1);

    emptyLabel =
        new QLabel(tr("暂无操作记录\n\n当你在「系统优化」等页面做出系统变更后, 会在这里留下可回看的痕迹。"), this);
    emptyLabel->setObjectName(QStringLiteral("oplog-empty"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    emptyLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; padding: 20px;").arg(pageframe::colour(theme::textMuted())));
    root->addWidget(emptyLabel, 1);

    // The highlighted record is the one undone (a screen reader selects without moving the
    // current index).
    connect(undoButton, &QPushButton::clicked, this, [this] { undoRow(selectedRow(table)); });
    connect(clearButton, &QPushButton::clicked, this, &OperationLogPanel::askToClear);
    applyToolTipFix(this);
    refreshEmptyState();
}

void OperationLogPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    OperationLogService &journal = Singleton<OperationLogService>::instance();
    model->setRecords(journal.records());
    if (!connected) {
        connected = true;
        connect(&journal, &OperationLogService::recorded, this, [this](const OperationRecord &record) {
            ++journalChanges;
            model->prependRecord(record);
            refreshEmptyState();
        });
        connect(&journal, &OperationLogService::undoneMarked, this, [this](const OperationRecord &record) {
            model->markUndone(record);
            updateUndoButton();
        });
        connect(&journal, &OperationLogService::cleared, this, [this] {
            ++journalChanges;
            model->clear();
            refreshEmptyState();
        });
        // The file is read off the GUI thread: its records arrive once it has been read.
        connect(&journal, &OperationLogService::loaded, this, [this] {
            const QList<OperationRecord> records = Singleton<OperationLogService>::instance().records();
            // An empty or unreadable file adds nothing to what the page shows.
            if (records.size() != model->rowCount())
                ++journalChanges;
            model->setRecords(records);
            refreshEmptyState();
            fitColumns();
        });
        connect(&journal, &OperationLogService::writeErrorChanged, this, &OperationLogPanel::showWriteError);
    }
    showWriteError(journal.writeError());
    refreshEmptyState();
    // Before the page paints.
    fitColumns();
}

bool OperationLogPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table) {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
            columnsChanged();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OperationLogPanel::columnsChanged()
{
    columnsStale = true;
    if (isVisible())
        columnFit.start();
}

void OperationLogPanel::fitColumns()
{
    // A hidden page is measured when it shows.
    if (!columnsStale || !isVisible())
        return;
    // Measured in the table's own font: its first polish, which sets that font, is no change
    // to measure again for.
    table->ensurePolished();
    columnsStale = false;
    columnFit.stop();
    QHeaderView *header = table->horizontalHeader();
    // The table's measure, public through its base.
    const QAbstractItemView *view = table;
    for (int column : {0, 1, 2, 4}) {
        const int width = qMax(view->sizeHintForColumn(column), header->sectionSizeHint(column));
        header->resizeSection(column, qBound(header->minimumSectionSize(), width, header->maximumSectionSize()));
    }
}

void OperationLogPanel::widenColumnsFor(int first, int last)
{
    // A hidden page, or one whose columns are to be measured anyway, measures them when it shows.
    if (columnsStale || !isVisible())
        return;
    QHeaderView *header = table->horizontalHeader();
    const QAbstractItemView *view = table;
    for (int column : {0, 1, 2, 4}) {
        int width = header->sectionSize(column);
        for (int row = first; row <= last; ++row)
            width =
                qMax(width, view->sizeHintForIndex(model->index(row, column)).width() + (table->showGrid() ? 1 : 0));
        width = qMin(width, header->maximumSectionSize());
        if (width > header->sectionSize(column))
            header->resizeSection(column, width);
    }
}

void OperationLogPanel::askToClear()
{
    QPointer<OperationLogPanel> self(this);
    // The records named are the ones cleared: records that came while the question was open
    // are asked about again, with the new numbers.
    for (;;) {
        const int count = model->rowCount();
        if (count == 0)
            return;
        int undoable = 0;
        for (int row = 0; row < count; ++row)
            undoable += model->offersUndo(row) ? 1 : 0;
        const int changesAsked = journalChanges;
        QMessageBox box(QMessageBox::Warning, tr("清空操作记录"), oplogtexts::clearQuestion(count, undoable),
                        QMessageBox::Yes | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("oplog-clear-question"));
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Yes)->setText(tr("清空"));
        box.button(QMessageBox::Cancel)->setText(tr("取消"));
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        const int answer = box.exec();
        if (!self || answer != QMessageBox::Yes)
            return;
        if (journalChanges == changesAsked)
            break;
    }
    Singleton<OperationLogService>::instance().clear();
}

void OperationLogPanel::showWriteError(const QString &error)
{
    writeErrorLabel->setVisible(!error.isEmpty());
    const QString text =
        error.isEmpty()
            ? QString()
            : tr("⚠ 操作记录无法保存到磁盘, 本次运行的新记录只保留到程序退出。原因: %1").arg(untrustedText(error));
    writeErrorLabel->setText(text);
    writeErrorLabel->setAccessibleName(text);
}

void OperationLogPanel::refreshEmptyState()
{
    const int count = model ? model->rowCount() : 0;
    // The label leaves first, so the table is laid out, measured and painted once at its full
    // height.
    emptyLabel->setVisible(count == 0);
    // Measured before the table shows.
    if (count > 0 && table->isHidden()) {
        columnsStale = true;
        fitColumns();
    }
    table->setVisible(count > 0);
    clearButton->setEnabled(count > 0);
    // Records read again or cleared reset the table, and the selection goes without a signal of
    // its own: the undo button follows it here.
    updateUndoButton();
    countLabel->setText(count < 1 ? tr("尚无记录") : tr("共 %1 条操作记录 · 最新在最上").arg(count));
}

void OperationLogPanel::updateUndoButton()
{
    const int row = selectedRow(table);
    // Off once the chosen record is undone: the focus stays on the record, in the table, not
    // on to 清空记录 beside the button.
    setEnabledKeepingPlace(undoButton, row >= 0 && model->offersUndo(row), table);
}

void OperationLogPanel::showTableContextMenu(const QPoint &position)
{
    const QModelIndex index = table->indexAt(position);
    if (!index.isValid() || !model->offersUndo(index.row()))
        return;
    // Records journalled while the menu is open are inserted above this one: the menu keeps
    // the record, not its row number. A cleared or reloaded journal leaves it invalid.
    const QPersistentModelIndex record(index);
    QMenu menu(this);
    QAction *undo = menu.addAction(tr("撤销此操作"));
    connect(undo, &QAction::triggered, this, [this, record] {
        if (record.isValid())
            undoRow(record.row());
    });
    menu.exec(table->viewport()->mapToGlobal(position));
}

} // namespace kelvoranth

#include "moc_operationlogpanel.cpp"
