#include "ui/panels/clipboard/clipboardhistorypanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "services/clipboardservice.h"
#include "ui/panels/clipboard/clipboardfilterproxy.h"
#include "ui/panels/clipboard/clipboardhistorymodel.h"
#include "ui/panels/clipboard/clipboardtexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;

using pageframe::pointingButton;

} // namespace

ClipboardHistoryPanel::ClipboardHistoryPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clipboard-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

void ClipboardHistoryPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("剪贴板历史"), tr("后台记录复制的文本  ·  点击回填到剪贴板  ·  最多保留 200 条"), this));

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("clipboard-search"));
    searchEdit->setPlaceholderText(tr("搜索历史内容…"));
    searchEdit->setAccessibleName(searchEdit->placeholderText());
    searchEdit->setClearButtonEnabled(true);
    theme::setFieldColours(searchEdit, theme::textPrimary());
    searchEdit->setStyleSheet(QStringLiteral("QLineEdit { background: palette(base); border: 1px solid %1; "
                                             "border-radius: 8px;  padding: 6px 12px; font-size: 12px; "
                                             "}QLineEdit:focus { border-color: %2; }")
                                  .arg(c(theme::slate300()), c(theme::accent())));
    root->addWidget(searchEdit);

    model = new ClipboardHistoryModel(this);
    proxy = new ClipboardFilterProxy(this);
    proxy->setSourceModel(model);
    // Newest first, as the history keeps it: not sortable.
    table = pageframe::dataTable(
        this, proxy, {"clipboard-table", tr("剪贴板历史"), -1, Qt::AscendingOrder, {}, Qt::ElideRight, false});
    table->horizontalHeader()->setSectionResizeMode(ClipboardHistoryModel::Time, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(ClipboardHistoryModel::Content, QHeaderView::Stretch);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ClipboardHistoryPanel::onSelectionChanged);
    connect(table, &QTableView::doubleClicked, this, &ClipboardHistoryPanel::onCopyBack);
    root->addWidget(table, 1);

    auto *bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(8);
    bottomRow->addWidget(status.create(this, "clipboard-status", QString(), 12), 1);
    setStatus(tr("就绪"), false);
    copyButton = pointingButton(tr("回填剪贴板"), this, "clipboard-copy");
    clearButton = pointingButton(tr("清空"), this, "clipboard-clear");
    deleteButton = pointingButton(tr("删除"), this, "clipboard-delete");
    markDestructive(clearButton);
    markDestructive(deleteButton);
    copyButton->setStyleSheet(pageframe::sheets().listButton);
    clearButton->setStyleSheet(pageframe::sheets().listButton);
    deleteButton->setStyleSheet(pageframe::sheets().listRemove);
    copyButton->setEnabled(false);
    clearButton->setEnabled(false);
    deleteButton->setEnabled(false);
    for (QPushButton *button : {copyButton, clearButton, deleteButton})
        bottomRow->addWidget(button);
    root->addLayout(bottomRow);

    connect(searchEdit, &QLineEdit::textChanged, this, &ClipboardHistoryPanel::applyFilter);
    connect(copyButton, &QPushButton::clicked, this, &ClipboardHistoryPanel::onCopyBack);
    connect(clearButton, &QPushButton::clicked, this, &ClipboardHistoryPanel::onClear);
    connect(deleteButton, &QPushButton::clicked, this, &ClipboardHistoryPanel::onDelete);
    applyToolTipFix(this);
}

void ClipboardHistoryPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shownOnce)
        return;
    shownOnce = true;
    // The service loads its file when first used: that waits for the page's first show.
    // From then on the table follows every change, shown or hidden.
    connect(&ClipboardService::instance(), &ClipboardService::itemsChanged, this, &ClipboardHistoryPanel::refresh);
    refresh();
}

void ClipboardHistoryPanel::refresh()
{
    const QList<ClipboardItem> items = ClipboardService::instance().all();
    model->setItems(items);
    applyFilter();
    onSelectionChanged();
    // Nothing to clear, nothing to offer: an empty history leaves "清空" disabled.
    clearButton->setEnabled(!items.isEmpty());
    setStatus(clipboardpage::countText(static_cast<int>(items.size())), false);
}

void ClipboardHistoryPanel::applyFilter()
{
    const int chosen = selectedEntry();
    proxy->setSearch(searchEdit->text());
    // A search that hides the selected entry takes the selection and the actions away with
    // it: they never act on a row the user cannot see. (The view would move the selection to
    // a neighbouring row the user never chose.)
    if (chosen >= 0 && !proxy->mapFromSource(model->index(chosen, 0)).isValid())
        table->selectionModel()->clear();
    onSelectionChanged();
}

int ClipboardHistoryPanel::selectedEntry() const
{
    const QModelIndexList rows = table->selectionModel()->selectedRows(ClipboardHistoryModel::Content);
    if (rows.size() != 1)
        return -1;
    return proxy->mapToSource(rows.first()).row();
}

void ClipboardHistoryPanel::onSelectionChanged()
{
    const bool usable = selectedEntry() >= 0;
    // Without an entry the focus stays with the list, never on "清空" beside the buttons.
    setEnabledKeepingPlace(copyButton, usable, table);
    setEnabledKeepingPlace(deleteButton, usable, table);
}

void ClipboardHistoryPanel::setStatus(const QString &text, bool error)
{
    status.set(QStringLiteral("● ") + text, error ? theme::danger() : theme::textSecondary());
}

void ClipboardHistoryPanel::onCopyBack()
{
    const int entry = selectedEntry();
    if (entry < 0)
        return;
    // The service moves the entry to the top and rebuilds this table before it returns; the
    // outcome is written after that, and stays until the next action.
    const QString text = model->at(entry).text;
    ClipboardService::instance().copyToClipboard(text);
    // The entry stays chosen where it went (the rebuilt table had lost the selection, and the
    // focus had gone to the list), so the button pressed keeps the focus.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex shown = proxy->mapFromSource(model->index(row, ClipboardHistoryModel::Content));
        if (model->at(row).text != text || !shown.isValid())
            continue;
        table->selectionModel()->setCurrentIndex(shown,
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->scrollTo(shown);
        break;
    }
    returnFocus(table, copyButton);
    setStatus(tr("已回填到剪贴板, 可 Ctrl+V 粘贴"), false);
}

void ClipboardHistoryPanel::onDelete()
{
    const int entry = selectedEntry();
    if (entry < 0)
        return;
    // The service rebuilds this table through itemsChanged before it returns.
    ClipboardService::instance().removeAt(entry);
    setStatus(tr("已删除 1 条"), false);
}

void ClipboardHistoryPanel::onClear()
{
    if (model->rowCount() == 0)
        return;
    QPointer<ClipboardHistoryPanel> self(this);
    const auto answer = QMessageBox::warning(this, tr("清空剪贴板历史"), tr("确定清空全部剪贴板历史? 该操作不可撤销。"),
                                             QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (!self || answer != QMessageBox::Yes)
        return;
    ClipboardService::instance().clear();
    setStatus(tr("已清空"), false);
}

} // namespace kelvoranth
