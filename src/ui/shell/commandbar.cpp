#include "ui/shell/commandbar.h"

#include <QAction>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "ui/shell/actionmanager.h"
#include "ui/theme/theme.h"
#include "ui/widgets/accessiblenames.h"

namespace kelvoranth {

namespace {

const QString kHistoryKey = QStringLiteral("commandbar/mru");

QString colour(const char *text)
{
    return QLatin1String(text);
}

} // namespace

CommandBar::CommandBar(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("命令面板"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setModal(true);
    resize(560, 360);
    setupUi();
    loadHistory();
}

CommandBar::~CommandBar() = default;

void CommandBar::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setObjectName(QStringLiteral("commandbar-search"));
    m_searchEdit->setPlaceholderText(QStringLiteral("搜索面板、工具或操作..."));
    m_searchEdit->setClearButtonEnabled(true);
    connect(m_searchEdit, &QLineEdit::textChanged, this, &CommandBar::onTextChanged);
    layout->addWidget(m_searchEdit, 0);

    m_resultList = new QListWidget(this);
    m_resultList->setObjectName(QStringLiteral("commandbar-results"));
    // The focus stays in the search line; the list follows the arrow keys from there.
    m_resultList->setFocusPolicy(Qt::NoFocus);
    m_resultList->setUniformItemSizes(true);
    connect(m_resultList, &QListWidget::itemActivated, this, &CommandBar::onItemActivated);
    layout->addWidget(m_resultList, 1);

    m_emptyLabel = new QLabel(this);
    m_emptyLabel->setObjectName(QStringLiteral("commandbar-empty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setTextFormat(Qt::RichText);
    m_emptyLabel->hide();
    layout->addWidget(m_emptyLabel, 1);

    applyStyle();
    // The search line by its placeholder, its clear button "清除".
    nameControls(this);
}

void CommandBar::applyStyle()
{
    m_styledDark = theme::isDarkMode();
    setStyleSheet(QStringLiteral("QDialog { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(colour(theme::bgWindow()), colour(theme::borderLight())));
    theme::setFieldColours(m_searchEdit, theme::textPrimary());
    m_searchEdit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none;   border-bottom: "
                                               "1px solid %1;   padding: 14px 18px; font-size: 14px; }"
                                               "QLineEdit:focus { border-bottom: 1px solid %2; }")
                                    .arg(colour(theme::borderLight()), colour(theme::accent())));
    m_resultList->setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none;   font-size: "
                                               "13px; color: %1; outline: none; }"
                                               "QListWidget::item { padding: 8px 18px; border: none; }"
                                               "QListWidget::item:hover { background: %2; }"
                                               "QListWidget::item:selected { background: %3; color: %4; }")
                                    .arg(colour(theme::textPrimary()), colour(theme::bgHover()),
                                         colour(theme::accentLight()), colour(theme::accent())));
    m_emptyLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 13px; padding: 36px 24px; }")
                                    .arg(colour(theme::textSecondary())));
}

void CommandBar::setCommands(QList<Command> commands)
{
    m_commands = std::move(commands);
}

void CommandBar::addCommand(Command command)
{
    m_commands.append(std::move(command));
}

void CommandBar::addActionsFrom(ActionManager *manager, const QStringList &excluded)
{
    if (!manager)
        return;
    const QList<QAction *> actions = manager->allActions();
    for (QAction *action : actions) {
        const QString id = action->property("kelvoActionId").toString();
        if (id.isEmpty() || excluded.contains(id))
            continue;
        Command command;
        command.id = id;
        command.title = action->text().remove(QLatin1Char('&'));
        command.category = action->property("kelvoCategory").toString();
        command.hint = action->shortcut().isEmpty() ? QString() : action->shortcut().toString(QKeySequence::NativeText);
        command.action = [guarded = QPointer<QAction>(action)] {
            if (guarded)
                guarded->activate(QAction::Trigger);
        };
        m_commands.append(std::move(command));
    }
}

int CommandBar::fuzzyScore(const Command &command, const QString &query)
{
    if (query.isEmpty())
        return 1;
    const QString needle = query.toLower();
    const qsizetype inTitle = command.title.toLower().indexOf(needle);
    if (inTitle >= 0)
        return 110 - int(std::min<qsizetype>(inTitle, 9));
    const qsizetype inCategory = command.category.toLower().indexOf(needle);
    if (inCategory >= 0)
        return 55 - int(std::min<qsizetype>(inCategory, 5));
    return 0;
}

QList<int> CommandBar::rank(const QList<Command> &commands, const QStringList &history, const QString &query)
{
    struct Scored {
        int score;
        int mruRank;
        int index;
    };
    QHash<QString, int> historyRank;
    historyRank.reserve(history.size());
    for (int i = int(history.size()) - 1; i >= 0; --i)
        historyRank.insert(history.at(i), i); // the first occurrence wins
    const bool hasContent = !query.trimmed().isEmpty();
    QList<Scored> kept;
    kept.reserve(commands.size());
    for (int i = 0; i < int(commands.size()); ++i) {
        const int score = fuzzyScore(commands.at(i), query);
        if (score <= 0)
            continue;
        kept.append({score, historyRank.value(commands.at(i).id, INT_MAX), i});
    }
    if (hasContent) {
        std::sort(kept.begin(), kept.end(), [](const Scored &a, const Scored &b) {
            if (a.score != b.score)
                return a.score > b.score;
            if (a.mruRank != b.mruRank)
                return a.mruRank < b.mruRank;
            return a.index < b.index;
        });
    } else {
        std::sort(kept.begin(), kept.end(), [](const Scored &a, const Scored &b) {
            if (a.mruRank != b.mruRank)
                return a.mruRank < b.mruRank;
            return a.index < b.index;
        });
    }
    QList<int> order;
    order.reserve(kept.size());
    for (const Scored &scored : std::as_const(kept))
        order.append(scored.index);
    return order;
}

void CommandBar::refreshList(const QString &query)
{
    m_visibleCommands.clear();
    m_resultList->setUpdatesEnabled(false);
    m_resultList->clear();
    const QList<int> order = rank(m_commands, m_history, query);
    m_visibleCommands.reserve(order.size());
    for (const int index : order) {
        const Command &command = m_commands.at(index);
        QString text = command.category.isEmpty()
                           ? command.title
                           : QStringLiteral("%1  \u203A  %2").arg(command.category, command.title);
        if (!command.hint.isEmpty())
            text += QStringLiteral("    [%1]").arg(command.hint);
        auto *item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, int(m_visibleCommands.size()));
        m_visibleCommands.append(command);
        m_resultList->addItem(item);
    }
    m_resultList->setUpdatesEnabled(true);

    if (!m_visibleCommands.isEmpty()) {
        m_emptyLabel->hide();
        m_resultList->show();
        m_resultList->setCurrentRow(0);
        return;
    }
    m_resultList->hide();
    m_emptyLabel->show();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        m_emptyLabel->setText(
            QStringLiteral("<b>输入关键词执行命令</b><br>面板导航、全局操作和快捷入口会在这里匹配显示。"));
    else
        m_emptyLabel->setText(
            QStringLiteral("<b>没有匹配命令: %1</b><br>试试输入功能名、面板名、操作关键词或快捷键提示。")
                .arg(trimmed.toHtmlEscaped()));
}

void CommandBar::recordUse(const QString &id)
{
    if (id.isEmpty())
        return;
    m_history.removeAll(id);
    m_history.prepend(id);
    while (m_history.size() > kHistoryLimit)
        m_history.removeLast();
    QSettings().setValue(kHistoryKey, m_history);
}

void CommandBar::loadHistory()
{
    m_history = QSettings().value(kHistoryKey).toStringList();
}

void CommandBar::onTextChanged(const QString &text)
{
    refreshList(text);
}

void CommandBar::onItemActivated(QListWidgetItem *item)
{
    if (!item || m_activated)
        return;
    const int row = item->data(Qt::UserRole).toInt();
    if (row < 0 || row >= m_visibleCommands.size())
        return;
    m_activated = true;
    const std::function<void()> action = m_visibleCommands.at(row).action;
    recordUse(m_visibleCommands.at(row).id);
    accept();
    if (action)
        action();
}

void CommandBar::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        QCoreApplication::sendEvent(m_resultList, event);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onItemActivated(m_resultList->currentItem());
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CommandBar::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_activated = false;
    // Built once per run: a theme changed since is taken on at the next opening.
    if (theme::isDarkMode() != m_styledDark)
        applyStyle();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = width() > 0 && height() > 0 ? this->size() : sizeHint();
        move(area.center().x() - size.width() / 2, area.top() + (area.height() - size.height()) / 3);
    }
    m_searchEdit->clear();
    refreshList(QString());
    m_searchEdit->setFocus();
    raise();
    activateWindow();
}

} // namespace kelvoranth

#include "moc_commandbar.cpp"
