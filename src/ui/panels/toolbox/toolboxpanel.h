#pragma once
// The tool box: keep awake, the Num Lock guard, emptying the recycle bin, the Explorer
// restart, removing a file's download mark and a journalled restore point, each on a card,
// with the outcome of the last action in one status line.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "services/toolresult.h"
#include "ui/widgets/pageframe.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvoranth {

class ToggleSwitch;

class ToolboxPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ToolboxPanel(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    // A card with its title and description; the caller puts the control into the returned row.
    QHBoxLayout *addCard(const QString &objectName, const QString &title, const QString &description);
    QPushButton *addButton(QHBoxLayout *row, const QString &objectName, const QString &text);
    // The busy text beside a card's button, hidden until its task runs.
    QLabel *addBusyLabel(QHBoxLayout *row, const QString &objectName, const QString &text);
    // Reads both switches' states and only then listens to them, so opening the page sets nothing.
    void loadStates();

    void onKeepAwake(bool on);
    void onNumLockGuard(bool on);
    void onEmptyRecycleBin();
    void onRestartExplorer();
    void onRemoveMark();
    void onRestorePoint();
    void onRestorePointFinished(const ToolResult &result);

    void report(const ToolResult &result);
    void showProgress(const QString &text);
    // Runs a tool that may take seconds on the pool as a task of the program; its button stays
    // off and the status line says it works until it has answered.
    void runTask(const QString &task);
    void showBusy(const QString &task, bool busy);
    void onTaskFinished(const QString &task, const ToolResult &result);

    QVBoxLayout *m_rows = nullptr;
    ToggleSwitch *m_keepAwake = nullptr;
    ToggleSwitch *m_numLock = nullptr;
    QPushButton *m_restorePoint = nullptr;
    QPushButton *m_emptyBin = nullptr;
    QPushButton *m_restartShell = nullptr;
    QLabel *m_emptyBinBusy = nullptr;
    QLabel *m_restartShellBusy = nullptr;
    // Where the focus went when a busy button was turned off.
    StatusLine m_status;
    bool m_loaded = false;
};

} // namespace kelvoranth
