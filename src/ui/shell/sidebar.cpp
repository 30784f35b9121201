#include "ui/shell/sidebar.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/shell/badgelabel.h"
#include "ui/shell/sidebaritems.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/oneofaset.h"
#include "ui/widgets/scrollfocus.h"

namespace kelvoranth {

namespace {

const char kExpandedGroupsKey[] = "sidebar/expandedGroups";
// Room kept above and below an item scrolled into view.
constexpr int kScrollMargin = 8;
// How far the items are set in from the groups' headers.
constexpr int kItemIndent = 8;

QString colour(const char *text)
{
    return QLatin1String(text);
}

QPair<QColor, QColor> badgeColorsForRole(const QString &role)
{
    // The tag's text is small: the deeper blue (light look) or the brighter one (dark) keeps it
    // well above 4.5:1 on its tint, where the accent itself stays just above it.
    if (role == QLatin1String("badge-ai") || role == QLatin1String("badge-mcp"))
        return {theme::fromHex(theme::accentLight()), theme::fromHex(theme::accentHover())};
    if (role == QLatin1String("badge-count"))
        return {theme::fromHex(theme::borderLight()), theme::fromHex(theme::slate600())};
    return {theme::fromHex(theme::warning()), theme::fromHex(theme::textOnFill())};
}

QString rule(const char *selector, const QString &declarations)
{
    return QLatin1String(selector) + QLatin1String(" { ") + declarations + QLatin1String(" }");
}

// The groups' column: a slim scroll bar with no track of its own, its handle on the sidebar's
// surface where it has to be found (3:1 at least). The handle's margin is named: the
// application's light sheet gives handles 2 px all round, which would leave none of a 4 px bar.
QString scrollSheet()
{
    return QStringLiteral("QScrollArea { background: transparent; border: none; }"
                          "QScrollBar:vertical { background: transparent; width: 6px; margin: 2px 1px; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 28px; "
                          "margin: 0; }"
                          "QScrollBar::handle:vertical:hover { background: %2; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(colour(theme::scrollHandle()), colour(theme::scrollHandleHover()));
}

// The row that gives an item its box (see SidebarItemRow): one kind for every item.
SidebarItemRow *itemRow(QToolButton *button, QWidget *parent)
{
    auto *row = new SidebarItemRow(button, parent);
    row->setObjectName(QStringLiteral("menu-row"));
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return row;
}

struct MenuItem {
    const char *group;
    const char *panelId;
    const char *title;
    const char *icon;
    const char *badgeText;
    const char *badgeRole;
};

// clang-format off
const MenuItem kMenu[] = {
    {"diag", "monitor", "实时监控", "nav/activity.svg", "", ""},
    {"diag", "ai-chat", "AI 诊断", "nav/bot.svg", "AI", "badge-ai"},
    {"diag", "mcp", "MCP 接入", "nav/mcp.svg", "AI", "badge-mcp"},
    {"diag", "alerts", "异常告警", "nav/alert.svg", "", "badge"},
    {"file", "unlocker", "文件解锁", "nav/unlock.svg", "", ""},
    {"file", "file-cleanup", "文件查找", "nav/file-search.svg", "", ""},
    {"file", "junk-clean", "垃圾清理", "nav/sweep.svg", "", ""},
    {"sysproc", "uninstaller", "软件管理", "nav/uninstall.svg", "", "badge-count"},
    {"sysproc", "processes", "进程管理", "nav/processes.svg", "", ""},
    {"sysproc", "services", "服务管理", "nav/server.svg", "", ""},
    {"sysproc", "startup", "启动项管理", "nav/startup.svg", "", "badge-count"},
    {"security", "virus-scan", "病毒扫描", "nav/shield-check.svg", "", ""},
    {"security", "oplog", "操作记录", "nav/history.svg", "", ""},
    {"network", "network", "网络监视", "nav/network.svg", "", ""},
    {"network", "ports", "端口占用", "nav/plug.svg", "", ""},
    {"network", "nettools", "网络工具", "nav/globe.svg", "", ""},
    {"tools", "tweaks", "系统优化", "nav/palette.svg", "", ""},
    {"tools", "toolbox", "工具箱", "nav/wrench.svg", "", ""},
    {"tools", "clipboard", "剪贴板历史", "nav/clipboard.svg", "", ""},
    {"tools", "env-editor", "环境变量", "nav/env.svg", "", ""},
};

const struct { const char *id; const char *title; const char *icon; } kGroups[] = {
    {"diag", "诊断 · AI", "nav/activity.svg"},
    {"file", "文件", "nav/folder.svg"},
    {"sysproc", "软件 · 进程", "nav/layout-grid.svg"},
    {"security", "安全", "nav/shield-check.svg"},
    {"network", "网络", "nav/globe.svg"},
    {"tools", "实用工具", "nav/wrench.svg"},
};
// clang-format on

} // namespace

Sidebar::Sidebar(QWidget *parent) : QWidget(parent)
{
    installSidebarAccessibility();
    setFixedWidth(200);
    setObjectName(QStringLiteral("sidebar"));
    setAttribute(Qt::WA_StyledBackground);
    applyBaseStyle();
    setupUi();
}

Sidebar::~Sidebar() = default;

void Sidebar::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *logoRow = new QWidget(this);
    logoRow->setObjectName(QStringLiteral("sidebar-logo"));
    logoRow->setAttribute(Qt::WA_StyledBackground);
    logoRow->setFixedHeight(40);
    auto *logoLayout = new QHBoxLayout(logoRow);
    logoLayout->setContentsMargins(16, 0, 16, 0);
    logoLayout->setSpacing(9);
    auto *logo = new QLabel(logoRow);
    logo->setFixedSize(26, 26);
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(utils::IconHelper::pixmap(QStringLiteral("app/logo.svg"), QColor(), 26));
    logoLayout->addWidget(logo);
    m_brand = new QLabel(logoRow);
    m_brand->setObjectName(QStringLiteral("sidebar-brand"));
    m_brand->setTextFormat(Qt::RichText);
    m_brand->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; background: transparent;"));
    logoLayout->addWidget(m_brand);
    logoLayout->addStretch();
    root->addWidget(logoRow);

    auto *searchRow = new QWidget(this);
    searchRow->setObjectName(QStringLiteral("sidebar-logo"));
    searchRow->setAttribute(Qt::WA_StyledBackground);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 2, 10, 6);
    m_searchEdit = new QLineEdit(searchRow);
    m_searchEdit->setObjectName(QStringLiteral("sidebar-search"));
    m_searchEdit->setPlaceholderText(QStringLiteral("搜索功能…"));
    m_searchEdit->setClearButtonEnabled(true);
    m_searchIcon = m_searchEdit->addAction(QIcon(), QLineEdit::LeadingPosition);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &Sidebar::filterMenu);
    searchLayout->addWidget(m_searchEdit);
    root->addWidget(searchRow);

    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    // The items are the stops; the column scrolls to the one the keyboard reaches.
    keepFocusedChildInView(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(scrollSheet());
    auto *content = new QWidget(scroll);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    m_menuLayout = new QVBoxLayout(content);
    m_menuLayout->setContentsMargins(0, 4, 0, 4);
    m_menuLayout->setSpacing(0);

    for (const auto &entry : kGroups) {
        Group *group = addGroup(QLatin1String(entry.id), QString::fromUtf8(entry.title), QLatin1String(entry.icon));
        for (const MenuItem &item : kMenu) {
            if (qstrcmp(item.group, entry.id) == 0)
                addMenuItem(group, QLatin1String(item.panelId), QString::fromUtf8(item.title), QLatin1String(item.icon),
                            QLatin1String(item.badgeText), QLatin1String(item.badgeRole));
        }
        group->headerButton->setCount(QString::number(group->itemWidgets.size()),
                                      QColor()); // coloured by restyleGroups()
    }
    m_menuLayout->addStretch();
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    loadExpandState();
    restyleGroups();
    applyExpandState();
    restyleHead();

    root->addSpacing(6);
    auto *separator = new QWidget(this);
    separator->setObjectName(QStringLiteral("sidebar-sep"));
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setFixedHeight(1);
    root->addWidget(separator);
    root->addSpacing(3);

    // One page is open at a time: a screen reader hears each entry as one of a set.
    auto *settings = new OneOfASetToolButton(this);
    settings->setProperty("role", QStringLiteral("item"));
    settings->setProperty("panelId", QStringLiteral("settings"));
    settings->setProperty("iconPath", QStringLiteral("app/settings.svg"));
    settings->setText(QStringLiteral("  设置"));
    settings->setIcon(
        utils::IconHelper::icon(QStringLiteral("app/settings.svg"), theme::fromHex(theme::slate600()), 16));
    settings->setIconSize(QSize(16, 16));
    settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // As wide as the sidebar lets it be, whatever its text asks for: see addMenuItem.
    settings->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    settings->setMinimumHeight(28);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setAccessibleName(QStringLiteral("设置"));
    settings->setCheckable(true);
    m_items.append(settings);
    connect(settings, &QToolButton::toggled, this,
            [this, settings](bool checked) { onItemToggled(settings, checked); });
    // Set in by as much as the groups' items, so its box lines up with theirs.
    m_settingsHolder = new QWidget(this);
    auto *holderLayout = new QHBoxLayout(m_settingsHolder);
    holderLayout->setContentsMargins(kItemIndent, 0, 0, 0);
    holderLayout->addWidget(itemRow(settings, m_settingsHolder));
    root->addWidget(m_settingsHolder);
    // A scroll bar beside the groups narrows their items: this one follows.
    m_scroll->viewport()->installEventFilter(this);

    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(8);
    root->addWidget(bottom);

    setActive(QStringLiteral("unlocker"));
}

Sidebar::Group *Sidebar::addGroup(const QString &id, const QString &title, const QString &iconPath)
{
    auto owned = std::make_unique<Group>();
    Group *group = owned.get();
    group->id = id;
    group->iconPath = iconPath;

    group->container = new QWidget;
    group->container->setObjectName(QStringLiteral("menu-group"));
    auto *containerLayout = new QVBoxLayout(group->container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    m_menuLayout->addWidget(group->container);

    auto *header = new QWidget(group->container);
    header->setObjectName(QStringLiteral("group-header"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 0, 8, 0);
    headerLayout->setSpacing(4);
    group->headerButton = new SidebarGroupButton(title, header);
    group->headerButton->setProperty("role", QStringLiteral("group-header"));
    group->headerButton->setIconSize(QSize(16, 16));
    group->headerButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    group->headerButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    group->headerButton->setMinimumHeight(30);
    group->headerButton->setCursor(Qt::PointingHandCursor);
    headerLayout->addWidget(group->headerButton, 1);
    containerLayout->addWidget(header);

    group->body = new QWidget(group->container);
    group->bodyLayout = new QVBoxLayout(group->body);
    group->bodyLayout->setContentsMargins(kItemIndent, 0, 0, 2);
    group->bodyLayout->setSpacing(0);
    containerLayout->addWidget(group->body);

    connect(group->headerButton, &QToolButton::clicked, this, [this, group] { toggleGroup(group); });
    m_groups.push_back(std::move(owned));
    return group;
}

QToolButton *Sidebar::addMenuItem(Group *group, const QString &panelId, const QString &title, const QString &iconPath,
                                  const QString &badgeText, const QString &badgeRole)
{
    auto *button = new OneOfASetToolButton;
    button->setProperty("role", QStringLiteral("item"));
    button->setProperty("panelId", panelId);
    button->setProperty("iconPath", iconPath);
    button->setText(QStringLiteral("  ") + title);
    button->setIcon(utils::IconHelper::icon(iconPath, theme::fromHex(theme::slate600()), 16));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The width the sidebar has, never the width its text asks for (a tool button's least width
    // is its whole text): a wider text, in a font with wider glyphs, would widen the groups past
    // the sidebar's edge, where the scroll area cuts them off, and leave the items below the
    // groups narrower than theirs.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setMinimumHeight(28);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(title);
    button->setProperty("title", title);
    button->setCheckable(true);
    m_items.append(button);
    connect(button, &QToolButton::toggled, this, [this, button](bool checked) { onItemToggled(button, checked); });

    SidebarItemRow *itemWidget = itemRow(button, group->body);
    if (!badgeText.isEmpty() || !badgeRole.isEmpty()) {
        const auto colours = badgeColorsForRole(badgeRole);
        auto *badge = new BadgeLabel(badgeText, colours.first, colours.second);
        badge->setProperty("badgeRole", badgeRole);
        badge->setProperty("panelId", panelId);
        badge->setVisible(!badgeText.isEmpty());
        itemWidget->setBadge(badge);
    }
    group->bodyLayout->addWidget(itemWidget);
    group->itemWidgets.append(itemWidget);
    group->itemTitles.append(title);
    return button;
}

void Sidebar::setActive(const QString &panelId)
{
    m_activePanelId = panelId;
    followActive();
    const QString tint = colour(theme::accentTint());
    const QString text = colour(theme::primary());
    // On the button, which fills the item's box.
    const QString activeButton =
        QStringLiteral("QToolButton {   background-color: %1;   color: %2;   border: none;   border-radius: 8px;   "
                       "margin: 0;   padding-top: 4px; padding-right: 10px; padding-bottom: 4px; padding-left: 10px;   "
                       "text-align: left; } "
                       "QToolButton:focus { border: 2px solid %3; outline: none; padding: 2px 8px; }")
            .arg(tint, text, colour(theme::accent()));

    // The page is shown already: checking its item asks for nothing. A page without an item
    // of its own (a part of a page reached from elsewhere) leaves none checked.
    for (QAbstractButton *button : std::as_const(m_items)) {
        const QSignalBlocker quiet(button);
        button->setChecked(button->property("panelId").toString() == panelId);
    }
    for (QToolButton *button : findChildren<QToolButton *>()) {
        if (button->property("role").toString() != QLatin1String("item"))
            continue;
        const bool active = button->property("panelId").toString() == panelId;
        const QString iconPath = button->property("iconPath").toString();
        if (!iconPath.isEmpty())
            button->setIcon(
                utils::IconHelper::icon(iconPath, theme::fromHex(active ? theme::accent() : theme::slate600()), 16));
        button->setStyleSheet(active ? activeButton : QString());
    }
}

void Sidebar::loadExpandState()
{
    QSettings settings;
    const QStringList ids = settings.contains(QLatin1String(kExpandedGroupsKey))
                                ? settings.value(QLatin1String(kExpandedGroupsKey)).toStringList()
                                : QStringList{QStringLiteral("diag"), QStringLiteral("file")};
    m_expandedGroupIds = QSet<QString>(ids.begin(), ids.end());
}

void Sidebar::saveExpandState() const
{
    QSettings settings;
    settings.setValue(QLatin1String(kExpandedGroupsKey),
                      QStringList(m_expandedGroupIds.begin(), m_expandedGroupIds.end()));
}

void Sidebar::applyExpandState()
{
    for (const auto &group : m_groups)
        setGroupExpanded(group.get(), m_expandedGroupIds.contains(group->id) || group->id == m_followedGroupId);
}

Sidebar::Group *Sidebar::groupOf(const QString &panelId, QWidget **item) const
{
    for (const auto &group : m_groups)
        for (QWidget *widget : std::as_const(group->itemWidgets)) {
            auto *button = qobject_cast<QToolButton *>(widget);
            if (!button)
                button = widget->findChild<QToolButton *>();
            if (button && button->property("panelId").toString() == panelId) {
                if (item)
                    *item = widget;
                return group.get();
            }
        }
    return nullptr;
}

// A page opened from elsewhere (command bar, --panel, an explain route, the tray) must not
// leave its highlight inside a folded group. The group opens for as long as it holds the
// active page, without becoming part of the remembered expansion.
void Sidebar::followActive()
{
    QWidget *item = nullptr;
    Group *group = groupOf(m_activePanelId, &item);
    m_followedGroupId = group && !m_expandedGroupIds.contains(group->id) ? group->id : QString();
    if (!m_searchEdit || m_searchEdit->text().trimmed().isEmpty())
        applyExpandState();
    if (!item || !m_scroll)
        return;
    // The item has its place once the layout has run; before the first show that is later.
    const QPointer<QWidget> target(item);
    QTimer::singleShot(0, this, [this, target] {
        if (!target || !target->isVisibleTo(this))
            return;
        // A group opened just now has its rows placed only once its layout has run.
        QWidget *content = m_scroll->widget();
        if (!content)
            return;
        if (QLayout *layout = content->layout())
            layout->activate();
        // Vertically only: a row wider than the column (a wide font) must not shift the
        // whole column sideways.
        const int top = target->mapTo(content, QPoint(0, 0)).y() - kScrollMargin;
        const int bottom = top + target->height() + 2 * kScrollMargin;
        QScrollBar *bar = m_scroll->verticalScrollBar();
        const int visible = m_scroll->viewport()->height();
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + visible)
            bar->setValue(bottom - visible);
    });
}

void Sidebar::setGroupExpanded(Group *group, bool expanded)
{
    group->body->setVisible(expanded);
    group->headerButton->setExpanded(expanded,
                                     utils::IconHelper::icon(expanded ? QStringLiteral("nav/chevron-down.svg")
                                                                      : QStringLiteral("nav/chevron-right.svg"),
                                                             theme::fromHex(theme::textSecondary()), 16));
}

void Sidebar::toggleGroup(Group *group)
{
    const bool followed = group->id == m_followedGroupId;
    if (followed)
        m_followedGroupId.clear();
    if (m_expandedGroupIds.remove(group->id) || (followed && group->body->isVisibleTo(this))) {
        setGroupExpanded(group, false);
    } else {
        m_expandedGroupIds.insert(group->id);
        setGroupExpanded(group, true);
    }
    saveExpandState();
}

void Sidebar::restyleGroups()
{
    for (const auto &group : m_groups) {
        group->headerButton->setIcon(utils::IconHelper::icon(group->iconPath, theme::fromHex(theme::accent()), 16));
        // 11 pixels high: in the items' grey, which keeps the thin strokes readable.
        group->headerButton->setCount(group->headerButton->count(), theme::fromHex(theme::slate600()));
    }
}

// The brand and the search field carry colours outside the sheet: rich text, an icon and
// the field's palette. Set here at the start and again on a change of look, or the brand keeps
// the old look's colours (1.2:1 on the new surface).
void Sidebar::restyleHead()
{
    m_brand->setText(QStringLiteral("<span style='color:%1;'>Kelvo</span><span style='color:%2;'>Ranth</span>")
                         .arg(colour(theme::slate900()), colour(theme::accent())));
    m_searchIcon->setIcon(
        utils::IconHelper::icon(QStringLiteral("nav/file-search.svg"), theme::fromHex(theme::textSecondary()), 14));
    theme::setFieldColours(m_searchEdit, theme::primary());
}

void Sidebar::applyBaseStyle()
{
    const QString surface = colour(theme::bgSurface());
    const QString border = colour(theme::borderLight());
    const QString itemText = colour(theme::slate600());
    const QString hover = colour(theme::bgHover());
    const QString primary = colour(theme::primary());
    // On the dark surface the light search text needs a dark field: the hover shade.
    const QString searchBackground = theme::isDarkMode() ? colour(theme::bgHover()) : colour(theme::white());
    const QString heading = colour(theme::slate900());
    const QString focusRing = colour(theme::accent());
    setStyleSheet(
        rule("QWidget#sidebar", QStringLiteral("background: %1; border-right: 1px solid %2;").arg(surface, border)) +
        rule("QToolButton[role=\"item\"]",
             QStringLiteral("background: transparent; border: none; color: %1;   margin: 0;   padding-top: 4px; "
                            "padding-bottom: 4px; "
                            "padding-left: 10px; padding-right: 10px;   text-align: left; font-size: 14px; "
                            "border-radius: 8px;")
                 .arg(itemText)) +
        rule("QToolButton[role=\"item\"]:hover", QStringLiteral("background: %1;").arg(hover)) +
        // The keyboard focus: a frame in the accent colour, the padding giving back its width.
        rule("QToolButton[role=\"item\"]:focus",
             QStringLiteral("border: 2px solid %1; padding: 2px 8px;").arg(focusRing)) +
        rule("QToolButton[role=\"group-header\"]",
             // The right padding leaves room for the count and the arrow the button paints there.
             QStringLiteral("background: transparent; border: none; color: %1;   padding: 6px %2px 6px 2px; "
                            "text-align: left; font-size: 13px; font-weight: 700;")
                 .arg(heading)
                 .arg(SidebarGroupButton::kTrailingRoom)) +
        rule("QWidget#group-header", QStringLiteral("margin-top: 1px; margin-bottom: 1px; margin-left: 8px;   "
                                                    "margin-right: 8px; border-radius: 8px;")) +
        rule("QWidget#group-header:hover", QStringLiteral("background: %1;").arg(hover)) +
        rule("QWidget#group-header QToolButton", QStringLiteral("margin: 0; background: transparent;")) +
        rule("QWidget#group-header QToolButton:hover", QStringLiteral("background: transparent;")) +
        rule("QToolButton[role=\"group-header\"]:focus",
             QStringLiteral("border: 2px solid %1; border-radius: 8px; padding: 4px %2px 4px 0px;")
                 .arg(focusRing)
                 .arg(SidebarGroupButton::kTrailingRoom - 2)) +
        rule("QWidget#sidebar-sep",
             QStringLiteral("background: %1; margin-left: 8px; margin-right: 8px;").arg(border)) +
        rule("QWidget#sidebar-logo", QStringLiteral("background: %1;").arg(surface)) +
        rule("QLineEdit#sidebar-search",
             QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px;   padding: 5px 9px; "
                            "font-size: 13px; selection-background-color: %3;")
                 .arg(searchBackground, border, primary)) +
        rule("QLineEdit#sidebar-search:focus", QStringLiteral("border: 1px solid %1;").arg(primary)));
    if (m_scroll)
        m_scroll->setStyleSheet(scrollSheet());
}

void Sidebar::applyTheme()
{
    applyBaseStyle();
    restyleHead();
    restyleGroups();
    applyExpandState();
    setActive(m_activePanelId);
    for (BadgeLabel *badge : findChildren<BadgeLabel *>()) {
        const auto colours = badgeColorsForRole(badge->property("badgeRole").toString());
        badge->setColors(colours.first, colours.second);
    }
}

bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_settingsHolder) {
        // The groups' items end where the viewport does; so does the settings item.
        const int beside = qMax(0, m_scroll->width() - m_scroll->viewport()->width());
        m_settingsHolder->layout()->setContentsMargins(kItemIndent, 0, beside, 0);
    }
    return QWidget::eventFilter(watched, event);
}

void Sidebar::onItemToggled(QAbstractButton *button, bool checked)
{
    const QString panelId = button->property("panelId").toString();
    if (!checked) {
        // The current page's item stays checked: a second press is no way off the page.
        const QSignalBlocker quiet(button);
        button->setChecked(panelId == m_activePanelId);
        return;
    }
    setActive(panelId);
    emit panelRequested(panelId);
}

QStringList Sidebar::countBadgeIds() const
{
    QStringList ids;
    for (const BadgeLabel *badge : findChildren<BadgeLabel *>()) {
        const QString role = badge->property("badgeRole").toString();
        if (role == QLatin1String("badge") || role == QLatin1String("badge-count"))
            ids.append(badge->property("panelId").toString());
    }
    return ids;
}

void Sidebar::setBadgeText(const QString &panelId, const QString &text)
{
    for (BadgeLabel *badge : findChildren<BadgeLabel *>()) {
        if (badge->property("panelId").toString() != panelId)
            continue;
        badge->setText(text);
        badge->setVisible(!text.isEmpty());
        // A screen reader reaches the item, not the badge: a count is read with the page's
        // name. The fixed "AI" tag adds nothing to it.
        const QString role = badge->property("badgeRole").toString();
        auto *button = badge->parentWidget() ? badge->parentWidget()->findChild<QToolButton *>() : nullptr;
        if (button && (role == QLatin1String("badge") || role == QLatin1String("badge-count"))) {
            const QString title = button->property("title").toString();
            button->setAccessibleName(text.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, text));
        }
        if (badge->parentWidget())
            badge->parentWidget()->updateGeometry();
        emit badgeChanged(panelId, text);
        return;
    }
}

void Sidebar::setBadgeAlertState(const QString &panelId, const QString &text, bool alert)
{
    for (BadgeLabel *badge : findChildren<BadgeLabel *>()) {
        if (badge->property("panelId").toString() != panelId)
            continue;
        const QString role = alert ? QStringLiteral("badge") : QStringLiteral("badge-count");
        badge->setProperty("badgeRole", role);
        const auto colours = badgeColorsForRole(role);
        badge->setColors(colours.first, colours.second);
        setBadgeText(panelId, text);
        return;
    }
}

void Sidebar::filterMenu(const QString &text)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty()) {
        for (const auto &group : m_groups) {
            group->container->show();
            for (QWidget *item : std::as_const(group->itemWidgets))
                item->show();
        }
        applyExpandState();
        return;
    }
    for (const auto &group : m_groups) {
        bool any = false;
        for (int i = 0; i < group->itemWidgets.size(); ++i) {
            const bool match = group->itemTitles.at(i).contains(needle, Qt::CaseInsensitive);
            group->itemWidgets.at(i)->setVisible(match);
            any = any || match;
        }
        group->container->setVisible(any);
        if (any)
            setGroupExpanded(group.get(), true);
    }
}

} // namespace kelvoranth

#include "moc_sidebar.cpp"
