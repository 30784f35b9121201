#pragma once
// The environment-variable page: the persistent variables of the user or of the machine as
// the registry keeps them, added, edited and deleted through EnvironmentService, each change
// journalled with the state it replaced so that the journal can undo it.
#include <QWidget>

#include "platform/environment.h"
#include "ui/widgets/pageframe.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;

namespace kelvoranth {

class ChangeFollower;
class EnvVarModel;

class EnvironmentEditorPanel : public QWidget
{
    Q_OBJECT

public:
    explicit EnvironmentEditorPanel(QWidget *parent = nullptr);

    void setScope(platform::EnvScope scope);
    platform::EnvScope currentScope() const { return scope; }
    void refresh();
    EnvVarModel *variableModel() const { return model; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSelectionChanged();
    void onAdd();
    void onEdit();
    void onDelete();

private:
    struct Prompt {
        QString name;
        QString value;
        bool expandable = false;
    };
    void setupUi();
    // The add and edit dialog; true when the user confirmed a name that can be written.
    bool promptVar(const QString &title, Prompt *prompt, bool nameReadOnly);
    void applySet(const QString &name, const QString &value, bool expandable, const platform::EnvVar *previous);
    void recordOp(const QString &action, const QString &name, bool ok, const QString &detail,
                  const platform::EnvVar *previous);
    void setStatus(const QString &text, bool error);
    // The selected row's variable as the table shows it; false without one.
    bool currentVariable(platform::EnvVar *variable) const;

    platform::EnvScope scope = platform::User;
    EnvVarModel *model = nullptr;
    QToolButton *userButton = nullptr;
    QToolButton *systemButton = nullptr;
    QButtonGroup *scopeGroup = nullptr;
    QTableView *table = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *deleteButton = nullptr;
    StatusLine status;
    // Reloads the table after a variable was changed elsewhere in the program (an undo on the
    // journal page).
    ChangeFollower *changes = nullptr;
};

} // namespace kelvoranth
