#pragma once
// The navigation column on the left of the main window: logo, search box, six collapsible
// groups of page items, and the settings button. Which groups are open is remembered in
// "sidebar/expandedGroups".
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kelvoranth {

class SidebarGroupButton;

class Sidebar : public QWidget
{
    Q_OBJECT

public:
    explicit Sidebar(QWidget *parent = nullptr);
    ~Sidebar() override;

    // Highlights the item of that page id (none when no item carries it), opens its group
    // while it holds the active page and scrolls the item into view.
    void setActive(const QString &panelId);
    QString activePanelId() const { return m_activePanelId; }
    void setBadgeText(const QString &panelId, const QString &text);
    void setBadgeAlertState(const QString &panelId, const QString &text, bool alert);
    // The page ids whose item shows a count that its page keeps (not a fixed label).
    QStringList countBadgeIds() const;
    // Restyles everything with the colours of the mode now in force.
    void applyTheme();

signals:
    void panelRequested(const QString &panelId);
    // A page's badge shows `text` now (empty: hidden).
    void badgeChanged(const QString &panelId, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Group {
        QString id;
        QString iconPath;
        QWidget *container = nullptr;
        // The title, the number of items and the arrow, one button.
        SidebarGroupButton *headerButton = nullptr;
        QWidget *body = nullptr;
        QVBoxLayout *bodyLayout = nullptr;
        QList<QWidget *> itemWidgets;
        QStringList itemTitles;
    };

    void setupUi();
    Group *addGroup(const QString &id, const QString &title, const QString &iconPath);
    QToolButton *addMenuItem(Group *group, const QString &panelId, const QString &title, const QString &iconPath,
                             const QString &badgeText, const QString &badgeRole);
    void toggleGroup(Group *group);
    void setGroupExpanded(Group *group, bool expanded);
    void applyExpandState();
    Group *groupOf(const QString &panelId, QWidget **item = nullptr) const;
    void followActive();
    void loadExpandState();
    void saveExpandState() const;
    void restyleGroups();
    void restyleHead();
    void applyBaseStyle();
    void filterMenu(const QString &text);
    // An item checked by a click, the keyboard or a screen reader's toggle action.
    void onItemToggled(QAbstractButton *button, bool checked);

    QVBoxLayout *m_menuLayout = nullptr;
    QLabel *m_brand = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QAction *m_searchIcon = nullptr;
    std::vector<std::unique_ptr<Group>> m_groups;
    QSet<QString> m_expandedGroupIds;
    // The group open only because it holds the active page (not remembered).
    QString m_followedGroupId;
    QScrollArea *m_scroll = nullptr;
    // Holds the settings item below the scrolled groups.
    QWidget *m_settingsHolder = nullptr;
    // The items and the settings button; the current page's is the one checked. Not an
    // exclusive button group: that would leave Tab only the checked item and make the arrow
    // keys switch pages.
    QList<QAbstractButton *> m_items;
    QString m_activePanelId;
};

} // namespace kelvoranth
