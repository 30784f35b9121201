#pragma once
// The keyboard palette of the main window: a frameless modal dialog with a search line over
// a ranked list of commands (page navigation, the registered application actions, the AI
// settings). Typing filters by a small substring score; recently used commands come first
// among equals, and that order is kept in the settings store ("commandbar/mru").
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace kelvoranth {

class ActionManager;

class CommandBar : public QDialog
{
    Q_OBJECT

public:
    struct Command {
        // "nav.<page id>" for navigation, else the action id ("app.quit"); the history key.
        QString id;
        QString title;
        QString category;
        // The shortcut text shown in brackets after the title.
        QString hint;
        std::function<void()> action;
    };

    // Most recently used ids kept in the history.
    static constexpr int kHistoryLimit = 50;

    explicit CommandBar(QWidget *parent = nullptr);
    ~CommandBar() override;

    void setCommands(QList<Command> commands);
    void addCommand(Command command);
    // One command per registered action, in the manager's order, except the excluded ids.
    void addActionsFrom(ActionManager *manager, const QStringList &excluded);

    // 0: not listed. An empty query scores 1; a match in the title 101 to 110, in the
    // category 50 to 55, earlier matches scoring higher. Case is ignored; the query is used
    // as typed.
    static int fuzzyScore(const Command &command, const QString &query);
    // The positions in `commands` of the commands listed for a query, in row order.
    static QList<int> rank(const QList<Command> &commands, const QStringList &history, const QString &query);

    void refreshList(const QString &query);
    void recordUse(const QString &id);
    void loadHistory();

    const QList<Command> &commands() const { return m_commands; }
    const QList<Command> &visibleCommands() const { return m_visibleCommands; }
    const QStringList &history() const { return m_history; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onTextChanged(const QString &text);
    void onItemActivated(QListWidgetItem *item);

private:
    void setupUi();
    void applyStyle();

    QLineEdit *m_searchEdit = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QListWidget *m_resultList = nullptr;
    QList<Command> m_commands;
    QList<Command> m_visibleCommands;
    QStringList m_history;
    // The look the style sheets were filled for.
    bool m_styledDark = false;
    // One command per opening: a key press the list has already acted on may reach the
    // dialog as well.
    bool m_activated = false;
};

} // namespace kelvoranth
