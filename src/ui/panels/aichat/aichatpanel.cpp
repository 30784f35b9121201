/*
 * Builds the two faces of the AI page, an invitation to connect a model and the chat itself, and
 * looks after the rows of the message area. The turns, sessions and last reply sit in a shared
 * conversation that outlives the page, so the constructor builds the widgets, draws the kept turns
 * into them and connects the service signals last. The first show reads the stored sessions and
 * the active profile; a profile change then picks the view, refills the model menu and may send a
 * waiting prompt. Rows go in above a trailing stretch that the insert and clear code both count
 * on, and a flag fed by the scroll bar decides whether new content pulls the view down.
 */
#include "ui/panels/aichat/aichatpanel.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "services/monitorservice.h"
#include "ui/panels/aichat/aichattexts.h"
#include "ui/panels/aichat/aimodelbutton.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/tabkeys.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

// A side column of the chat view (the conversations, the quick diagnoses): a box in the
// surface colour, `width` pixels wide; `layout` receives its column.
QWidget *sideColumn(QWidget *page, int width, QVBoxLayout **layout)
{
    auto *side = new QWidget(page);
    side->setObjectName(QStringLiteral("ai-side"));
    side->setAttribute(Qt::WA_StyledBackground);
    side->setFixedWidth(width);
    // The sheet selects by object name, so the border and background stay on the column itself; a
    // bare QWidget rule would also box in each child widget.
    side->setStyleSheet(QStringLiteral("QWidget#ai-side { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(theme::bgSurface(), theme::borderLight()));
    *layout = new QVBoxLayout(side);
    (*layout)->setContentsMargins(12, 12, 12, 12);
    (*layout)->setSpacing(8);
    return side;
}

// The title at the top of a side column.
QLabel *sideTitle(const QString &text, QWidget *side)
{
    auto *title = new QLabel(text, side);
    title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 400; color: %1; background: transparent;")
                             .arg(theme::textPrimary()));
    return title;
}

} // namespace

AiChatPanel::AiChatPanel(QWidget *parent) : QWidget(parent)
{
    // The newest page shows the conversation; one built before it (deleted once the theme
    // change that built this one is over) leaves it alone.
    conversation.page = this;
    setStyleSheet(pageframe::sheets().page);
    // Comes before the rest because rendering, the copy buttons and the busy look all write to
    // widgets that are null until the views are built.
    setupUi();
    // The conversation open before the page was built again (a theme change), with the reply
    // it may still await.
    if (!view.isEmpty())
        renderConversation();
    // createChatView leaves both copy buttons off; a kept conversation may already have something
    // to copy, so their state is worked out again here.
    updateCopyButtons();
    // The request may have started under an earlier page, and its requestStarted signal will not
    // come again for this one. It follows renderConversation, whose clearing of the rows would
    // take the thinking row away. With replyOrphaned set the busy look is left out.
    if (Singleton<AiService>::instance().isBusy() && !replyOrphaned)
        showBusy();

    auto &profiles = Singleton<AiProfileService>::instance();
    auto &ai = Singleton<AiService>::instance();
    connect(&profiles, &AiProfileService::profileChanged, this, &AiChatPanel::onProfileChanged);
    connect(&ai, &AiService::chatReply, this, &AiChatPanel::onChatReply);
    connect(&ai, &AiService::chatFailed, this, &AiChatPanel::onChatFailed);
    connect(&ai, &AiService::requestStarted, this, &AiChatPanel::onRequestStarted);
    connect(&ai, &AiService::requestFinished, this, &AiChatPanel::onRequestFinished);
    // The result is read inside the finished handler, when the future is done, so result() does
    // not block the window.
    connect(&sessionsWatcher, &QFutureWatcher<AiChatStore::Loaded>::finished, this,
            [this] { onSessionsLoaded(sessionsWatcher.result()); });
}

// A collection still running on the pool finishes there; its result goes with the future.
AiChatPanel::~AiChatPanel() = default;

void AiChatPanel::ensureLoaded()
{
    // showEvent calls this on every show; the flag lets just the first call do the work. It is set
    // before the reading starts, so a call that comes back here meanwhile returns at once.
    if (loaded)
        return;
    loaded = true;
    loadSessions();
    // Called by hand because the signal reports later changes, not the profile already active.
    // Until this runs the stack stays on the view added first, the one without a model.
    onProfileChanged();
}

void AiChatPanel::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 18);
    layout->setSpacing(12);
    layout->addWidget(new PanelHeader(tr("AI 诊断"), tr("问 AI:电脑慢/卡/异常 — 自动诊断方案"), this), 0);

    stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("ai-stack"));
    // The indexes are kept rather than assumed, so the views can be added in another order without
    // touching onProfileChanged. The first one added is what the stack shows at the start.
    unconfiguredIndex = stack->addWidget(createUnconfiguredView());
    chatIndex = stack->addWidget(createChatView());
    layout->addWidget(stack, 1);

    applyToolTipFix(this);
}

QWidget *AiChatPanel::createUnconfiguredView()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("ai-unconfigured"));
    auto *layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(14);

    auto *icon = new QLabel(page);
    icon->setPixmap(
        utils::IconHelper::pixmap(QStringLiteral("app/sparkles.svg"), theme::fromHex(theme::slate400()), 56));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto *title = new QLabel(tr("AI 诊断官需要先连接模型"), page);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 400;").arg(theme::textPrimary()));
    layout->addWidget(title);

    auto *text =
        new QLabel(tr("连接 Anthropic Claude 或 OpenAI 兼容 API 后,即可使用进程、启动项、网络和告警上下文诊断。\n"
                      "API Key 使用 Windows DPAPI 加密,仅绑定当前用户帐号。"),
                   page);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::textSecondary()));
    layout->addWidget(text);

    auto *buttonRow = new QHBoxLayout;
    // Stretches on both sides keep the button at its own width in the middle; without them the row
    // would let it grow across the page.
    buttonRow->addStretch();
    auto *open = pageframe::pointingButton(tr("打开 AI 设置"), page, "ai-open-settings");
    open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: none; padding: 8px 24px; "
                                       "border-radius: 8px; font-size: 13px; }QPushButton:hover { background: %2; }")
                            .arg(theme::accent(), theme::primary(), theme::textOnFill()));
    // Signal to signal: the page does not open the settings itself but passes the wish on to
    // whoever listens.
    connect(open, &QPushButton::clicked, this, &AiChatPanel::openAiSettingsRequested);
    buttonRow->addWidget(open);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    return page;
}

QWidget *AiChatPanel::createChatView()
{
    // The three columns are fixed, elastic, fixed: 170 pixels of sessions, the conversation with
    // the row's one stretch factor, and 210 pixels of quick diagnoses. A page 1000 pixels wide
    // inside its margins thus leaves 620 for the middle, less that column's own 14 on each side.
    struct QuickAction {
        QString label;
        QString prompt;
    };

    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("ai-chat-view"));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const QString linkStyle =
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-size: 12px; "
                       "padding: 3px 4px; text-align: left; }QPushButton:hover { color: %2; background: %3; "
                       "border-radius: 8px; }")
            .arg(theme::textSecondary(), theme::accent(), theme::bgHover());
    const QString quickStyle =
        QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; border-radius: 8px; "
                       "padding: 9px 10px; text-align: left; color: %2; font-size: 12px; }QPushButton:hover { "
                       "border-color: %3; color: %3; background: %4; }")
            .arg(theme::borderLight(), theme::textPrimary(), theme::accent(), theme::accentLight());

    // Sessions.
    QVBoxLayout *sessionLayout = nullptr;
    QWidget *sessionSide = sideColumn(page, 170, &sessionLayout);
    auto *sessionHead = new QHBoxLayout;
    sessionHead->addWidget(sideTitle(tr("历史会话"), sessionSide));
    sessionHead->addStretch();
    auto *newSession = pageframe::pointingButton(tr("+ 新会话"), sessionSide, "ai-new-session");
    newSession->setStyleSheet(linkStyle);
    connect(newSession, &QPushButton::clicked, this, [this] { startNewSession(); });
    sessionHead->addWidget(newSession);
    sessionLayout->addLayout(sessionHead);

    // Shown when the stored sessions were too large to read: the list alone would look as if
    // they had been lost. The text in the primary colour: small text in the warning colour on
    // its tint reads at about 3:1.
    sessionsNotice = pageframe::plainLabel(QString(), sessionSide, "ai-sessions-notice");
    sessionsNotice->setWordWrap(true);
    sessionsNotice->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                                 "padding: 6px 8px; font-size: 11px;")
                                      .arg(pageframe::colour(theme::textPrimary()),
                                           pageframe::colour(theme::warningLight()),
                                           pageframe::colour(theme::warningBorder())));
    // Stays hidden, and takes no room in the column, until showSessionsNotice has something to
    // tell.
    sessionsNotice->hide();
    sessionLayout->addWidget(sessionsNotice);

    sessionList = new QListWidget(sessionSide);
    sessionList->setObjectName(QStringLiteral("ai-session-list"));
    sessionList->setAccessibleName(tr("历史会话"));
    sessionList->setSelectionMode(QAbstractItemView::SingleSelection);
    // With this policy a right click arrives as customContextMenuRequested, which is connected
    // below; under the default policy that signal would not be sent.
    sessionList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab reaches the list and the arrow keys pick a conversation; the frame shows the focus.
    sessionList->setFocusPolicy(Qt::StrongFocus);
    sessionList->setFrameShape(QFrame::NoFrame);
    sessionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The current conversation: the accent tint and a bar in the accent on its left, which
    // stays clear of the hover colour in both looks.
    sessionList->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; border: 1px solid transparent; border-radius: 6px; "
                       "outline: none; }QListWidget:focus { border-color: %3; }QListWidget::item { "
                       "border-radius: 6px; margin: 2px 0; padding: 0; }QListWidget::item:hover { background: %1; }"
                       "QListWidget::item:selected { background: %2; border-left: 3px solid %3; }")
            .arg(theme::bgHover(), theme::accentTint(), theme::accent()));
    // Needed beside the selection signal: a click on the row already selected changes no
    // selection, so itemSelectionChanged stays silent and this is what still reports it.
    connect(sessionList, &QListWidget::itemClicked, this, &AiChatPanel::onSessionActivated);
    // The selected row is the conversation shown, however it was selected: a click, the arrow
    // keys or a screen reader's selection. Queued: the switch rebuilds the list.
    connect(sessionList, &QListWidget::itemSelectionChanged, this,
            [this] { QMetaObject::invokeMethod(this, &AiChatPanel::onSessionSelectionChanged, Qt::QueuedConnection); });
    connect(sessionList, &QListWidget::customContextMenuRequested, this, &AiChatPanel::onSessionContextMenu);
    sessionLayout->addWidget(sessionList, 1);
    // A page built again may find sessions already in the shared conversation, so the list is
    // filled here, before ensureLoaded has run for this page.
    refreshSessionList();
    row->addWidget(sessionSide, 0);

    // The conversation.
    auto *column = new QWidget(page);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(14, 0, 14, 0);
    columnLayout->setSpacing(10);

    auto *topBar = new QWidget(column);
    topBar->setFixedHeight(36);
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(8);
    auto *bot = new QLabel(topBar);
    bot->setPixmap(utils::IconHelper::pixmap(QStringLiteral("nav/bot.svg"), theme::fromHex(theme::accent()), 18));
    topLayout->addWidget(bot);
    auto *botTitle = new QLabel(tr("AI 诊断官"), topBar);
    botTitle->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 400; color: %1;").arg(theme::textPrimary()));
    topLayout->addWidget(botTitle);

    // The one thing in the bar that gives way when the page is narrow: a long model name.
    modelButton = new AiModelButton(topBar);
    modelButton->setObjectName(QStringLiteral("ai-model-button"));
    // The button has no action of its own; a click anywhere on it opens the menu at once.
    modelButton->setPopupMode(QToolButton::InstantPopup);
    modelButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    modelButton->setCursor(Qt::PointingHandCursor);
    modelButton->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; color: %2; font-size: 12px; padding: 2px 6px; border-radius: "
                       "3px; }QToolButton:hover { background: %3; }QToolButton::menu-indicator { image: none; width: "
                       "0; }")
            .arg(theme::accentLight(), theme::accent(), theme::accentTint()));
    // Empty for now. rebuildModelSwitchMenu fills this same menu object and refills it on later
    // profile changes, so the button keeps one menu for its whole life.
    auto *modelMenu = new QMenu(modelButton);
    modelMenu->setObjectName(QStringLiteral("ai-model-menu"));
    modelButton->setMenu(modelMenu);
    modelButton->setAccessibleName(tr("切换模型"));
    topLayout->addWidget(modelButton);
    topLayout->addStretch();

    copyReplyButton = pageframe::pointingButton(tr("复制回复"), topBar, "ai-copy-reply");
    copyReplyButton->setToolTip(tr("复制最近一条 AI 回复"));
    copyConversationButton = pageframe::pointingButton(tr("复制对话"), topBar, "ai-copy-conversation");
    copyConversationButton->setToolTip(tr("复制当前会话中的用户问题和 AI 回复"));
    auto *settingsButton = pageframe::pointingButton(tr("AI 设置"), topBar, "ai-settings");
    for (QPushButton *button : {copyReplyButton, copyConversationButton, settingsButton}) {
        button->setStyleSheet(linkStyle);
        topLayout->addWidget(button);
    }
    // Off until updateCopyButtons has looked at the conversation, which the constructor asks for
    // once the views exist.
    copyReplyButton->setEnabled(false);
    copyConversationButton->setEnabled(false);
    connect(copyReplyButton, &QPushButton::clicked, this, &AiChatPanel::onCopyLastReplyClicked);
    connect(copyConversationButton, &QPushButton::clicked, this, &AiChatPanel::onCopyConversationClicked);
    connect(settingsButton, &QPushButton::clicked, this, &AiChatPanel::openAiSettingsRequested);
    columnLayout->addWidget(topBar, 0);

    messageArea = new QScrollArea(column);
    messageArea->setObjectName(QStringLiteral("ai-message-area"));
    // A stop of its own: the arrow and page keys scroll a long conversation from here.
    messageArea->setAccessibleName(tr("对话记录"));
    // Makes the container follow the viewport's width. With the horizontal bar switched off, a row
    // wider than the viewport would be cut off with no way to scroll to it.
    messageArea->setWidgetResizable(true);
    messageArea->setFrameShape(QFrame::NoFrame);
    messageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageArea->setStyleSheet(
        QStringLiteral("QScrollArea#ai-message-area { background: palette(base); border: 1px solid %1; "
                       "border-radius: 8px; }QScrollArea#ai-message-area:focus { border-color: %2; }")
            .arg(theme::borderLight(), theme::accent()));
    messageArea->viewport()->setStyleSheet(QStringLiteral("background: palette(base); border-radius: 8px;"));
    // Made without a parent because setWidget takes ownership of it.
    messageContainer = new QWidget;
    messageContainer->setObjectName(QStringLiteral("ai-messages"));
    messageContainer->setStyleSheet(QStringLiteral("background: transparent;"));
    messageLayout = new QVBoxLayout(messageContainer);
    messageLayout->setContentsMargins(12, 12, 14, 12);
    messageLayout->setSpacing(12);
    // This stretch must stay the last item of the layout: it pushes the rows to the top,
    // insertMessageRow inserts just before it, and clearMessages stops when it alone is left.
    messageLayout->addStretch();
    // Set after the container has its layout, as QScrollArea requires; a layout added later would
    // leave the container without a proper size.
    messageArea->setWidget(messageContainer);
    // The bubbles follow the area's width (fitBubble).
    messageArea->installEventFilter(this);
    // A fresh page starts with the hint. When a conversation was kept, renderConversation clears
    // it again with the other rows.
    renderEmptyState();
    QScrollBar *bar = messageArea->verticalScrollBar();
    // Four pixels of slack count as the end: with a maximum of 500, a value of 496 keeps the view
    // stuck to the bottom and 495 lets it go.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { stickToBottom = value >= bar->maximum() - 4; });
    // Growing content changes the range but not the value, so the flag still tells where the
    // reader was before. At 500 of 500, a row that raises the maximum to 620 leaves the flag true
    // and the bar moves to 620; a reader at 200 stays at 200.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (stickToBottom)
            bar->setValue(max);
    });
    columnLayout->addWidget(messageArea, 1);

    auto *inputWrap = new QWidget(column);
    inputWrap->setObjectName(QStringLiteral("ai-input-wrap"));
    inputWrap->setAttribute(Qt::WA_StyledBackground);
    inputWrap->setStyleSheet(
        QStringLiteral("QWidget#ai-input-wrap { background: palette(base); border: 1px solid %1; border-radius: 8px; }")
            .arg(theme::borderLight()));
    auto *inputLayout = new QVBoxLayout(inputWrap);
    inputLayout->setContentsMargins(10, 8, 10, 8);
    inputLayout->setSpacing(4);
    inputEdit = new QTextEdit(inputWrap);
    inputEdit->setObjectName(QStringLiteral("ai-input"));
    // Pasted text loses its formatting, so the field holds plain text, like the prompts put into
    // it.
    inputEdit->setAcceptRichText(false);
    inputEdit->setPlaceholderText(tr("继续追问,或描述新问题... (Enter 发送,Shift+Enter 换行)"));
    inputEdit->setFixedHeight(60);
    tabLeavesField(inputEdit);
    // The filter sees Enter before the field does; otherwise the field would add a line break
    // instead of sending.
    inputEdit->installEventFilter(this);
    theme::setFieldColours(inputEdit, theme::textPrimary());
    inputEdit->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; font-size: 13px; }"));
    inputLayout->addWidget(inputEdit);
    auto *inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(0, 0, 0, 0);
    // Transparent, or the page's own background would show as a box inside the input.
    const QString hintStyle =
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(theme::textSecondary());
    auto *contextHint = new QLabel(tr("可附加来自进程 / 启动项 / 网络 / 大文件的上下文"), inputWrap);
    contextHint->setStyleSheet(hintStyle);
    // It takes the room the row has over (its text at the left, as before a stretch) and wraps
    // when the page is narrow, so the row never asks for more than the column has.
    contextHint->setWordWrap(true);
    inputRow->addWidget(contextHint, 1);
    auto *keyHint = new QLabel(tr("Enter 发送 · Shift+Enter 换行"), inputWrap);
    keyHint->setStyleSheet(hintStyle);
    inputRow->addWidget(keyHint);
    sendButton = pageframe::pointingButton(tr("发送"), inputWrap, "ai-send");
    sendButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %4; border: none; padding: 6px 18px; border-radius: "
                       "8px; font-size: 13px; }QPushButton:hover { background: %2; }QPushButton:disabled { "
                       "background: %3; color: %5; }")
            .arg(theme::accent(), theme::primary(), theme::slate300(), theme::textOnFill(), theme::textDisabled()));
    connect(sendButton, &QPushButton::clicked, this, &AiChatPanel::onSendClicked);
    inputRow->addWidget(sendButton);
    inputLayout->addLayout(inputRow);
    columnLayout->addWidget(inputWrap, 0);
    row->addWidget(column, 1);

    // Quick diagnoses.
    QVBoxLayout *quickLayout = nullptr;
    QWidget *quickSide = sideColumn(page, 210, &quickLayout);
    quickLayout->addWidget(sideTitle(tr("快捷诊断"), quickSide));

    inspectButton = pageframe::pointingButton(tr("🔍 一键系统巡检"), quickSide, "ai-inspect");
    inspectButton->setMinimumHeight(40);
    inspectButton->setToolTip(tr("采集实时指标 + 启动项 + 服务概览, 让 AI 出一份分档结构化报告 (不做健康分/一键清理)"));
    inspectButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %4; border: none; border-radius: 8px; padding: 9px "
                       "10px; font-size: 13px; font-weight: 400; }QPushButton:hover { background: %2; }"
                       "QPushButton:disabled { background: %3; color: %5; }")
            .arg(theme::accent(), theme::primary(), theme::slate300(), theme::textOnFill(), theme::textDisabled()));
    connect(inspectButton, &QPushButton::clicked, this, [this] { runInspection(); });
    quickLayout->addWidget(inspectButton);

    // The prompts speak in general terms and carry no figures; the button's handler adds the
    // current ones when it is clicked.
    const QList<QuickAction> actions = {
        {tr("整体性能体检"), tr("请帮我做一次 Windows 整体性能体检。请说明需要我提供哪些数据,并按 "
                                "CPU、内存、磁盘、网络、启动项给出排查顺序。")},
        {tr("开机速度分析"), tr("请分析 Windows 开机慢的常见原因,并告诉我应该优先检查哪些启动项、服务和计划任务。")},
        {tr("磁盘空间分析"), tr("请指导我判断哪些大文件可以删、哪些不能删。请强调先备份和不要删除系统关键文件。")},
        {tr("安全状况检查"),
         tr("请给我一份 Windows 安全异常排查清单,重点关注未签名进程、可疑启动项、异常网络连接和系统配置变更。")},
        {tr("网络异常排查"),
         tr("请指导我判断某个进程的网络连接是否可疑,包括远端 IP、端口、进程签名、路径和上传流量。")},
    };
    int quickIndex = 0;
    for (const QuickAction &action : actions) {
        // The object names follow the position in the list, ai-quick-0 to ai-quick-4, so
        // reordering or inserting an action shifts the names after it.
        const QByteArray name = "ai-quick-" + QByteArray::number(quickIndex++);
        QPushButton *button = pageframe::pointingButton(action.label, quickSide, name.constData());
        button->setMinimumHeight(42);
        button->setStyleSheet(quickStyle);
        // Copied into the handler by value, because the list of actions is gone when this function
        // returns, long before a click.
        const QString prompt = action.prompt;
        connect(button, &QPushButton::clicked, this, [this, prompt] {
            // The snapshot is taken at the click, not when the page is built. The text replaces
            // any draft in the field and is not sent, so the user can edit it first. Both parts go
            // in with one arg call, so a percent sign and digit inside either is not taken for a
            // placeholder.
            inputEdit->setPlainText(tr("%1\n\n当前系统快照:\n%2").arg(prompt, currentSystemContext()));
            inputEdit->moveCursor(QTextCursor::End);
            inputEdit->setFocus(Qt::OtherFocusReason);
        });
        quickLayout->addWidget(button);
    }
    quickLayout->addStretch();
    auto *footnote = new QLabel(tr("AI 建议会说明原因,不会做一键清理式结论。"), quickSide);
    footnote->setWordWrap(true);
    footnote->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; line-height: 130%; background: transparent;")
                                .arg(theme::textSecondary()));
    quickLayout->addWidget(footnote);
    row->addWidget(quickSide, 0);
    return page;
}

void AiChatPanel::onProfileChanged()
{
    // A page that has been replaced but not yet deleted still receives the signal; it must return
    // here, or it could send the shared pending prompt in the newer page's place.
    if (!showsConversation())
        return;
    const std::optional<AiProfile> profile = Singleton<AiProfileService>::instance().activeProfile();
    // Losing the active profile changes the view and nothing else: the conversation and a pending
    // prompt stay in the shared state until a profile is there again.
    if (!profile) {
        stack->setCurrentIndex(unconfiguredIndex);
        return;
    }
    stack->setCurrentIndex(chatIndex);
    modelButton->setModel(aichat::shownText(profile->model), aichat::modelButtonToolTip(*profile));
    rebuildModelSwitchMenu();
    // A prompt kept while no model was set up goes out here. While a request is running it is left
    // waiting.
    if (!Singleton<AiService>::instance().isBusy())
        sendPendingPrompt();
}

void AiChatPanel::rebuildModelSwitchMenu()
{
    if (!modelButton || !modelButton->menu())
        return;
    QMenu *menu = modelButton->menu();
    // Clearing deletes the old entries, since the menu owns them, and their connections go with
    // them; repeated rebuilds therefore do not pile up handlers.
    menu->clear();
    auto &store = Singleton<AiProfileService>::instance();
    const QList<AiProfile> profiles = store.allProfiles();
    const QString activeId = store.activeProfileId();
    for (const AiProfile &profile : profiles) {
        QAction *entry = menu->addAction(aichat::modelMenuText(profile));
        entry->setCheckable(true);
        // Compared by id, so two profiles with the same text still show one mark; when no id
        // matches, no entry is marked.
        entry->setChecked(profile.id == activeId);
        // The handler keeps its own copy of the id and looks the service up when it runs, so
        // nothing in it refers to the local profile list.
        const QString id = profile.id;
        connect(entry, &QAction::triggered, this,
                [id] { Singleton<AiProfileService>::instance().setActiveProfile(id); });
    }
    // With no profiles the settings entry stands alone, without a separator above it.
    if (!profiles.isEmpty())
        menu->addSeparator();
    QAction *settings = menu->addAction(tr("AI 设置…"));
    connect(settings, &QAction::triggered, this, &AiChatPanel::openAiSettingsRequested);
}

void AiChatPanel::insertMessageRow(QWidget *row)
{
    if (!messageLayout || !row)
        return;
    // Must come before the insertion: it takes the hint out of the layout at once, so the count
    // read next is already right.
    removeEmptyState();
    // The last item is the stretch, so the row goes in at count minus one. With two rows and the
    // stretch the count is 3 and the new row lands at index 2, below the others.
    messageLayout->insertWidget(qMax(0, messageLayout->count() - 1), row);
}

void AiChatPanel::clearMessages()
{
    hideThinking();
    // Just forgotten here, because the loop below deletes the label together with the rows; a
    // pointer left behind would dangle in removeEmptyState.
    emptyState = nullptr;
    if (!messageLayout)
        return;
    // Taking from the front until one item is left spares the stretch: with two rows and the
    // stretch, the count goes 3, 2, 1 and stops.
    while (messageLayout->count() > 1) {
        QLayoutItem *item = messageLayout->takeAt(0);
        if (QWidget *widget = item->widget()) {
            // Hidden at once so the row disappears now, but deleted from the event loop, since the
            // call may come from a signal of a widget inside that very row.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are
        // disposed of separately.
        delete item;
    }
}

void AiChatPanel::removeEmptyState()
{
    if (!emptyState)
        return;
    // Taken out of the layout right away rather than when the deletion runs, because callers use
    // the layout's count immediately afterwards.
    if (messageLayout)
        messageLayout->removeWidget(emptyState);
    emptyState->hide();
    emptyState->deleteLater();
    emptyState = nullptr;
}

void AiChatPanel::renderEmptyState()
{
    // At most one hint at a time: a second call while the label exists does nothing.
    if (!messageLayout || emptyState)
        return;
    emptyState = new QLabel(tr("从右侧选择快捷诊断,或在下方直接输入问题。"), messageContainer);
    emptyState->setObjectName(QStringLiteral("ai-empty-state"));
    emptyState->setWordWrap(true);
    emptyState->setAlignment(Qt::AlignCenter);
    emptyState->setStyleSheet(
        QStringLiteral("color:%1; font-size:13px; padding:48px 20px; background:transparent;").arg(theme::textMuted()));
    messageLayout->insertWidget(qMax(0, messageLayout->count() - 1), emptyState);
}

void AiChatPanel::renderConversation()
{
    // Redraws from nothing, so calling it twice does not double the rows. It draws from the view
    // list, which is kept apart from the history that updateCopyButtons checks.
    clearMessages();
    for (const auto &turn : std::as_const(view)) {
        // Any role other than "user" is drawn as an assistant bubble.
        if (turn.first == QLatin1String("user"))
            appendUserBubble(turn.second);
        else
            appendAssistantBubble(turn.second);
    }
    if (view.isEmpty())
        renderEmptyState();
}

void AiChatPanel::scrollMessagesToBottom()
{
    // Set before the timer fires, so range changes that arrive while the new row is being laid out
    // already pull the bar down.
    stickToBottom = true;
    // The maximum does not yet include a row just added; the zero timer lets the pending layout
    // run first. Tied to this page, it does not fire once the page is deleted.
    QTimer::singleShot(0, this, [this] {
        if (messageArea)
            messageArea->verticalScrollBar()->setValue(messageArea->verticalScrollBar()->maximum());
    });
}

void AiChatPanel::followNewestRow()
{
    if (stickToBottom)
        scrollMessagesToBottom();
}

void AiChatPanel::updateCopyButtons()
{
    // Both buttons are off during a request. Otherwise they differ: a reply of blanks alone leaves
    // the reply button off, while a single turn in the history is enough for the conversation
    // button.
    const bool busy = Singleton<AiService>::instance().isBusy();
    if (copyReplyButton)
        copyReplyButton->setEnabled(!busy && !QStringView(lastReply).trimmed().isEmpty());
    if (copyConversationButton)
        copyConversationButton->setEnabled(!busy && !history.isEmpty());
}

int AiChatPanel::indexOfSession(int id) const
{
    // Gives a position in the list, not an id, or -1 when no session has the id. The position
    // holds just until sessions are added, removed or moved, so look it up again after such a
    // change.
    for (int i = 0; i < sessions.size(); ++i) {
        if (sessions.at(i).id == id)
            return i;
    }
    return -1;
}

bool AiChatPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == messageArea && event->type() == QEvent::Resize)
        refitBubbles();
    if (watched == inputEdit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return and the keypad's Enter both send. Only Shift is checked, so Ctrl+Enter sends too,
        // while Shift+Enter falls through to the field and breaks the line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // Called directly, without looking at whether the send button is enabled.
            onSendClicked();
            // Reports the key as handled, so the field does not also insert a line break.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AiChatPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ensureLoaded();
    // The quick prompts and the inspection draw on the monitor's samples, so the page asks for
    // them while it is shown; hideEvent is the counterpart and the two must stay paired.
    Singleton<MonitorService>::instance().start(0);
}

void AiChatPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Singleton<MonitorService>::instance().stop();
}

} // namespace kelvoranth
