#include "ui/panels/envedit/environmenteditorpanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "appcore/operationlogservice.h"
#include "base/untrustedtext.h"
#include "inventory/environmentservice.h"
#include "ui/panels/envedit/envedittexts.h"
#include "ui/panels/envedit/envvarmodel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/changefollower.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/oneofaset.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/tabkeys.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;

using pageframe::pointingButton;

} // namespace

EnvironmentEditorPanel::EnvironmentEditorPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("env-editor-page"));
    setStyleSheet(pageframe::sheets().page);
    changes = new ChangeFollower(this, {MachineChanges::Area::Environment}, [this] { refresh(); });
    setupUi();
}

void EnvironmentEditorPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("环境变量"), tr("查看和编辑用户 / 系统环境变量  ·  改动即刻生效于新启动的进程"), this));

    auto *scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(8);
    const QString scopeSheet =
        QStringLiteral("QToolButton {  background: palette(base); border: 1px solid %1; "
                       "border-radius: 8px;  padding: 6px 16px; font-size: 12px; color: %2; "
                       "}QToolButton:hover { border-color: %3; }QToolButton:checked {  "
                       "background: %4; border-color: %3; color: %3; font-weight: 500; }"
                       // The keyboard focus: a thicker frame, the padding giving back the pixel.
                       "QToolButton:focus { border: 2px solid %3; outline: none; padding: 5px 15px; }")
            .arg(c(theme::slate300()), c(theme::textSecondary()), c(theme::accent()), c(theme::accentLight()));
    // One scope at a time: a screen reader hears each as one of a set.
    userButton = new OneOfASetToolButton(this);
    userButton->setObjectName(QStringLiteral("env-scope-user"));
    userButton->setText(tr("用户变量"));
    userButton->setToolTip(tr("当前用户的环境变量 (HKCU\\Environment)"));
    userButton->setChecked(true);
    systemButton = new OneOfASetToolButton(this);
    systemButton->setObjectName(QStringLiteral("env-scope-system"));
    systemButton->setText(tr("系统变量"));
    systemButton->setToolTip(tr("所有用户共享的系统环境变量 (需管理员, 改 PATH 请谨慎)"));
    for (QToolButton *button : {userButton, systemButton}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(scopeSheet);
        button->setAccessibleName(button->text());
        scopeRow->addWidget(button);
    }
    scopeRow->addStretch(1);
    root->addLayout(scopeRow);
    // One exclusive group: the scope follows the checked button, whether a click, the keyboard
    // or a screen reader's toggle action checked it.
    scopeGroup = new QButtonGroup(this);
    scopeGroup->addButton(userButton, platform::User);
    scopeGroup->addButton(systemButton, platform::System);
    tabEntersOnChecked(scopeGroup);

    model = new EnvVarModel(this);
    // In the order the variables are stored: not sortable.
    table = pageframe::dataTable(this, model,
                                 {"env-table", tr("环境变量"), -1, Qt::AscendingOrder, {}, Qt::ElideRight, false});
    table->horizontalHeader()->setSectionResizeMode(EnvVarModel::Name, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(EnvVarModel::Value, QHeaderView::Stretch);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &EnvironmentEditorPanel::onSelectionChanged);
    connect(table, &QTableView::doubleClicked, this, &EnvironmentEditorPanel::onEdit);
    root->addWidget(table, 1);

    auto *bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(8);
    bottomRow->addWidget(status.create(this, "env-status", QString(), 12), 1);
    setStatus(tr("就绪"), false);
    refreshButton = pointingButton(tr("刷新"), this, "env-refresh");
    addButton = pointingButton(tr("新增"), this, "env-add");
    editButton = pointingButton(tr("编辑"), this, "env-edit");
    deleteButton = pointingButton(tr("删除"), this, "env-delete");
    markDestructive(deleteButton);
    for (QPushButton *button : {refreshButton, addButton, editButton})
        button->setStyleSheet(pageframe::sheets().listButton);
    deleteButton->setStyleSheet(pageframe::sheets().listRemove);
    editButton->setEnabled(false);
    deleteButton->setEnabled(false);
    for (QPushButton *button : {refreshButton, addButton, editButton, deleteButton})
        bottomRow->addWidget(button);
    root->addLayout(bottomRow);

    connect(scopeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            setScope(static_cast<platform::EnvScope>(id));
    });
    connect(refreshButton, &QPushButton::clicked, this, &EnvironmentEditorPanel::refresh);
    connect(addButton, &QPushButton::clicked, this, &EnvironmentEditorPanel::onAdd);
    connect(editButton, &QPushButton::clicked, this, &EnvironmentEditorPanel::onEdit);
    connect(deleteButton, &QPushButton::clicked, this, &EnvironmentEditorPanel::onDelete);
    applyToolTipFix(this);
}

void EnvironmentEditorPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show loads the page; an empty scope is looked at again on every show, and a
    // changed one (ChangeFollower) before it is painted.
    if (model->rowCount() == 0)
        refresh();
}

void EnvironmentEditorPanel::setScope(platform::EnvScope newScope)
{
    scope = newScope;
    if (QAbstractButton *button = scopeGroup->button(scope)) {
        const QSignalBlocker blocker(scopeGroup);
        button->setChecked(true);
    }
    refresh();
}

void EnvironmentEditorPanel::refresh()
{
    changes->caughtUp();
    const QList<platform::EnvVar> variables = EnvironmentService::instance().list(scope);
    model->setVariables(variables);
    onSelectionChanged();
    setStatus(envpage::listedText(scope, static_cast<int>(variables.size())), false);
}

void EnvironmentEditorPanel::onSelectionChanged()
{
    const bool selected = table->selectionModel()->hasSelection();
    // A variable gone with a relist turns its buttons off: the focus goes back to the list.
    setEnabledKeepingPlace(editButton, selected, table);
    setEnabledKeepingPlace(deleteButton, selected, table);
}

void EnvironmentEditorPanel::setStatus(const QString &text, bool error)
{
    status.set(QStringLiteral("● ") + text, error ? theme::danger() : theme::textSecondary());
}

bool EnvironmentEditorPanel::currentVariable(platform::EnvVar *variable) const
{
    // The highlighted row: a screen reader selects without moving the current index.
    const int row = selectedRow(table);
    if (row < 0 || row >= model->rowCount())
        return false;
    *variable = model->at(row);
    return true;
}

bool EnvironmentEditorPanel::promptVar(const QString &title, Prompt *prompt, bool nameReadOnly)
{
    QPointer<EnvironmentEditorPanel> self(this);
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("env-dialog"));
    dialog.setWindowTitle(title);
    dialog.setMinimumWidth(480);
    auto *layout = new QVBoxLayout(&dialog);
    auto *nameLabel = new QLabel(tr("变量名"), &dialog);
    layout->addWidget(nameLabel);
    auto *nameEdit = new QLineEdit(prompt->name, &dialog);
    nameEdit->setObjectName(QStringLiteral("env-dialog-name"));
    nameEdit->setAccessibleName(nameLabel->text());
    if (nameReadOnly) {
        nameEdit->setReadOnly(true);
        nameEdit->setStyleSheet(QStringLiteral("color: %1;").arg(c(theme::textSecondary())));
    }
    layout->addWidget(nameEdit);
    auto *valueLabel = new QLabel(tr("值 (PATH 等多值以分号 ; 分隔)"), &dialog);
    layout->addWidget(valueLabel);
    auto *valueEdit = new QPlainTextEdit(&dialog);
    valueEdit->setObjectName(QStringLiteral("env-dialog-value"));
    valueEdit->setAccessibleName(valueLabel->text());
    valueEdit->setPlainText(prompt->value);
    valueEdit->setMinimumHeight(120);
    // A value holds no tab a user types: Tab goes on to the check box.
    tabLeavesField(valueEdit);
    layout->addWidget(valueEdit);
    auto *expandBox = new QCheckBox(tr("值含 %变量% 需要展开 (REG_EXPAND_SZ)"), &dialog);
    expandBox->setObjectName(QStringLiteral("env-dialog-expand"));
    expandBox->setChecked(prompt->expandable);
    layout->addWidget(expandBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted || !self)
        return false;
    const QString name = nameEdit->text().trimmed();
    const QString problem = envpage::nameProblem(name);
    if (!problem.isEmpty()) {
        plainMessageBox(this, QMessageBox::Warning, title, problem);
        return false;
    }
    prompt->name = name;
    prompt->value = valueEdit->toPlainText();
    prompt->expandable = expandBox->isChecked();
    return true;
}

void EnvironmentEditorPanel::onAdd()
{
    Prompt prompt;
    if (!promptVar(tr("新增环境变量"), &prompt, false))
        return;
    const bool expandable = envpage::storedExpandable(prompt.value, prompt.expandable);
    const QList<platform::EnvVar> variables = EnvironmentService::instance().list(scope);
    const platform::EnvVar *previous = EnvironmentService::findIn(variables, prompt.name);
    applySet(prompt.name, prompt.value, expandable, previous);
}

void EnvironmentEditorPanel::onEdit()
{
    platform::EnvVar shown;
    if (!currentVariable(&shown))
        return;
    const QList<platform::EnvVar> variables = EnvironmentService::instance().list(scope);
    const platform::EnvVar *found = EnvironmentService::findIn(variables, shown.name);
    if (!found) {
        // Removed outside the page since the last reload.
        refresh();
        status.set(QStringLiteral("● ") + envpage::goneText(scope, shown.name), theme::warning());
        return;
    }
    const platform::EnvVar before = *found;
    Prompt prompt{before.name, before.value, before.expandable};
    if (!promptVar(tr("编辑环境变量"), &prompt, true))
        return;
    applySet(shown.name, prompt.value, envpage::storedExpandable(prompt.value, prompt.expandable), &before);
}

void EnvironmentEditorPanel::applySet(const QString &name, const QString &value, bool expandable,
                                      const platform::EnvVar *previous)
{
    const OpResult result = EnvironmentService::instance().setVar(scope, name, value, expandable);
    recordOp(previous ? tr("修改") : tr("新增"), name, result.ok, envpage::setDetail(previous, value), previous);
    refresh();
    setStatus(visibleMarks(result.message), !result.ok);
}

void EnvironmentEditorPanel::onDelete()
{
    platform::EnvVar shown;
    if (!currentVariable(&shown))
        return;
    QPointer<EnvironmentEditorPanel> self(this);
    // Built by hand for its plain text: the name comes from the registry.
    QMessageBox question(QMessageBox::Warning, tr("删除环境变量"), envpage::deleteQuestion(scope, shown.name),
                         QMessageBox::Yes | QMessageBox::Cancel, this);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::Cancel);
    const int answer = question.exec();
    if (!self || answer != QMessageBox::Yes)
        return;
    const QList<platform::EnvVar> variables = EnvironmentService::instance().list(scope);
    const platform::EnvVar *found = EnvironmentService::findIn(variables, shown.name);
    if (!found) {
        // Removed outside the page since the last reload (or while the question was open): a
        // delete would change nothing, and its record would undo to "did not exist", deleting
        // whatever is set by that name later.
        refresh();
        status.set(QStringLiteral("● ") + envpage::goneText(scope, shown.name), theme::warning());
        return;
    }
    const OpResult result = EnvironmentService::instance().removeVar(scope, shown.name);
    recordOp(tr("删除"), shown.name, result.ok, result.message, found);
    refresh();
    setStatus(visibleMarks(result.message), !result.ok);
}

void EnvironmentEditorPanel::recordOp(const QString &action, const QString &name, bool ok, const QString &detail,
                                      const platform::EnvVar *previous)
{
    Singleton<OperationLogService>::instance().record(
        envpage::journalRecord(scope, action, name, ok, detail, previous));
}

} // namespace kelvoranth
