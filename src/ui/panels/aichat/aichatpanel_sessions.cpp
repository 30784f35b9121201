// The conversation of the AI page: sending, the one pending prompt, the busy look, the stored
// sessions and the clipboard copies.
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ai/aichatstore.h"
#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/aichat/aichattexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/elidinglabel.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

constexpr int kMaxSessions = 50;

// A conversation's title in its row, elided to the width the row has (the list's, less its
// scroll bar when it shows one); the whole title is the row's tip. It asks for no width of its
// own, so no row is wider than the list.
class SessionTitle : public QLabel
{
public:
    SessionTitle(const QString &whole, QWidget *parent) : QLabel(whole, parent), m_whole(whole)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(m_whole, Qt::ElideRight, contentsRect().width());
        if (text() != shown)
            setText(shown);
    }

private:
    QString m_whole;
};

} // namespace

void AiChatPanel::onSendClicked()
{
    const QString text = inputEdit->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    auto &ai = Singleton<AiService>::instance();
    if (ai.isBusy())
        return;
    ensureLoaded();
    appendUserBubble(text);
    inputEdit->clear();
    ai.sendChat(text, history, QString());
    history.append({QStringLiteral("user"), text});
    view.append({QStringLiteral("user"), text});
    syncCurrentSession();
    updateCopyButtons();
}

void AiChatPanel::sendOrQueuePrompt(const QString &display, const QString &prompt)
{
    const QString full = prompt.trimmed();
    if (full.isEmpty())
        return;
    ensureLoaded();
    const QString shown = aichat::promptDisplayText(display, full);
    if (Singleton<AiProfileService>::instance().isConfigured()) {
        sendPromptNow(shown, full);
        return;
    }
    pendingDisplay = shown;
    pendingPrompt = full;
    emit openAiSettingsRequested();
}

void AiChatPanel::sendPromptNow(const QString &display, const QString &prompt)
{
    auto &ai = Singleton<AiService>::instance();
    if (ai.isBusy()) {
        pendingDisplay = display;
        pendingPrompt = prompt;
        return;
    }
    appendUserBubble(display);
    ai.sendChat(prompt, history, QString());
    history.append({QStringLiteral("user"), prompt});
    view.append({QStringLiteral("user"), display});
    syncCurrentSession();
    updateCopyButtons();
}

void AiChatPanel::sendPendingPrompt()
{
    if (pendingPrompt.trimmed().isEmpty())
        return;
    const QString display = pendingDisplay;
    const QString prompt = pendingPrompt;
    pendingDisplay.clear();
    pendingPrompt.clear();
    sendPromptNow(display, prompt);
}

void AiChatPanel::onRequestStarted()
{
    if (!showsConversation())
        return;
    replyOrphaned = false;
    showBusy();
    updateCopyButtons();
}

void AiChatPanel::showBusy()
{
    sendButton->setEnabled(false);
    sendButton->setText(tr("思考中…"));
    showThinking();
}

void AiChatPanel::onChatFailed(const QString &message)
{
    if (!showsConversation())
        return;
    hideThinking();
    if (replyOrphaned)
        return;
    appendErrorBubble(message);
}

void AiChatPanel::onRequestFinished()
{
    if (!showsConversation())
        return;
    replyOrphaned = false;
    sendButton->setEnabled(true);
    sendButton->setText(tr("发送"));
    hideThinking();
    updateCopyButtons();
    if (!pendingPrompt.trimmed().isEmpty() && Singleton<AiProfileService>::instance().isConfigured())
        sendPendingPrompt();
}

void AiChatPanel::syncCurrentSession()
{
    if (history.isEmpty())
        return;
    // A page built again while a reply was awaited may get it before it was ever shown: the
    // stored sessions are read first, or saving would replace them with this one alone.
    ensureLoaded();
    const QString title = aichat::sessionTitleCandidate(view);
    const int index = currentSessionId < 0 ? -1 : indexOfSession(currentSessionId);
    if (index < 0) {
        ChatSession session;
        session.id = nextSessionId++;
        session.title = title;
        session.updatedAt = QDateTime::currentDateTime();
        session.history = history;
        session.view = view;
        sessions.prepend(session);
        currentSessionId = session.id;
        while (sessions.size() > kMaxSessions)
            sessions.removeLast();
    } else {
        ChatSession &session = sessions[index];
        session.history = history;
        session.view = view;
        session.updatedAt = QDateTime::currentDateTime();
        if (session.title.isEmpty())
            session.title = title;
    }
    refreshSessionList();
    persistSessions();
}

void AiChatPanel::persistSessions()
{
    if (!sessionsIn)
        return; // saved once the stored sessions are in
    QList<ChatSessionRecord> records;
    records.reserve(sessions.size());
    for (const ChatSession &session : std::as_const(sessions))
        records << session.toRecord();
    Singleton<AiChatStore>::instance().save(records);
}

void AiChatPanel::loadSessions()
{
    // Read already, by the page this one replaces.
    if (sessionsIn) {
        showSessionsNotice();
        refreshSessionList();
        return;
    }
    AiChatStore &store = Singleton<AiChatStore>::instance();
    if (store.answersAtOnce()) {
        // Answered from what was just saved: no read, nothing to wait for.
        onSessionsLoaded(store.loadLater().result());
        return;
    }
    // A read is taken in through the watcher, even one that has already ended, so the list
    // says it is reading until the next turn of the event loop whatever the read's speed.
    sessionsWatcher.setFuture(store.loadLater());
    refreshSessionList();
}

void AiChatPanel::onSessionsLoaded(const AiChatStore::Loaded &loaded)
{
    // A page built since reads them itself.
    if (!showsConversation() || sessionsIn)
        return;
    // Conversations begun while the file was read are newer than every stored one: they stay
    // on top, with ids after the stored ones.
    QList<ChatSession> begun = std::exchange(sessions, {});
    int next = loaded.nextId > 0 ? loaded.nextId : 1;
    for (ChatSession &session : begun) {
        const int id = next++;
        if (session.id == currentSessionId)
            currentSessionId = id;
        session.id = id;
    }
    sessions = begun;
    for (const ChatSessionRecord &record : loaded.sessions)
        sessions << ChatSession::fromRecord(record);
    while (sessions.size() > kMaxSessions)
        sessions.removeLast();
    nextSessionId = next;
    sessionsIn = true;
    sessionsTooLargeBytes = loaded.tooLargeBytes;
    showSessionsNotice();
    refreshSessionList();
    if (!begun.isEmpty())
        persistSessions();
}

void AiChatPanel::showSessionsNotice()
{
    if (!sessionsNotice || sessionsTooLargeBytes <= 0)
        return;
    const QString text = aichat::tooLargeSessionsNotice(sessionsTooLargeBytes, AiChatStore::kMaxFileBytes);
    sessionsNotice->setText(text);
    sessionsNotice->setAccessibleName(text);
    sessionsNotice->show();
}

void AiChatPanel::refreshSessionList()
{
    if (!sessionList)
        return;
    sessionList->clear();
    const bool reading = loaded && !sessionsIn;
    if (sessions.isEmpty() && !reading) {
        auto *item = new QListWidgetItem(tr("历史会话会显示在这里"), sessionList);
        item->setFlags(Qt::NoItemFlags);
        item->setForeground(theme::fromHex(theme::textMuted()));
        return;
    }
    for (const ChatSession &session : std::as_const(sessions)) {
        auto *item = new QListWidgetItem(sessionList);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("ai-session-row"));
        // The list paints the hover and the selection under the row: the row itself draws no
        // background (the page's would cover both) and leaves the mouse to the list.
        row->setStyleSheet(QStringLiteral("QWidget#ai-session-row { background: transparent; }"));
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QVBoxLayout(row);
        layout->setContentsMargins(10, 7, 8, 7);
        layout->setSpacing(3);
        const QString title = session.title.isEmpty() ? tr("新会话") : session.title;
        auto *titleLabel = new SessionTitle(aichat::shownText(title), row);
        titleLabel->setStyleSheet(QStringLiteral("color:%1; font-size:12px; font-weight:400; background:transparent;")
                                      .arg(theme::textPrimary()));
        auto *detailLabel = new ElidingLabel(aichat::sessionDetailText(session), row);
        detailLabel->setTextFormat(Qt::PlainText);
        detailLabel->setStyleSheet(
            QStringLiteral("color:%1; font-size:11px; background:transparent;").arg(theme::textMuted()));
        layout->addWidget(titleLabel);
        layout->addWidget(detailLabel);
        item->setData(Qt::UserRole, session.id);
        item->setData(Qt::ToolTipRole, plainToolTip(aichat::shownText(title)));
        item->setData(Qt::AccessibleTextRole, title);
        // As wide as the list whatever the lines' own widths: the list never makes a row
        // narrower than its hint, and the lines elide to the width they get.
        item->setSizeHint(QSize(0, row->sizeHint().height()));
        sessionList->setItemWidget(item, row);
        if (session.id == currentSessionId)
            sessionList->setCurrentItem(item);
    }
    if (reading) {
        auto *item = new QListWidgetItem(tr("正在读取历史会话…"), sessionList);
        item->setFlags(Qt::NoItemFlags);
        item->setForeground(theme::fromHex(theme::textMuted()));
    }
}

void AiChatPanel::startNewSession()
{
    if (Singleton<AiService>::instance().isBusy())
        return;
    history.clear();
    view.clear();
    lastReply.clear();
    pendingDisplay.clear();
    pendingPrompt.clear();
    currentSessionId = -1;
    clearMessages();
    renderEmptyState();
    refreshSessionList();
    updateCopyButtons();
    inputEdit->setFocus();
}

void AiChatPanel::onSessionActivated(QListWidgetItem *item)
{
    if (!item)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    if (id <= 0)
        return;
    if (Singleton<AiService>::instance().isBusy()) {
        refreshSessionList();
        return;
    }
    switchToSession(id);
}

void AiChatPanel::onSessionSelectionChanged()
{
    if (!sessionList)
        return;
    const QList<QListWidgetItem *> selected = sessionList->selectedItems();
    if (selected.isEmpty())
        return;
    const int id = selected.first()->data(Qt::UserRole).toInt();
    if (id > 0 && id != currentSessionId)
        onSessionActivated(selected.first());
}

void AiChatPanel::switchToSession(int id)
{
    if (id == currentSessionId)
        return;
    const int index = indexOfSession(id);
    if (index < 0)
        return;
    const ChatSession &session = sessions.at(index);
    currentSessionId = id;
    history = session.history;
    view = session.view;
    lastReply.clear();
    for (auto turn = view.crbegin(); turn != view.crend(); ++turn) {
        if (turn->first == QLatin1String("assistant")) {
            lastReply = turn->second;
            break;
        }
    }
    pendingPrompt.clear();
    pendingDisplay.clear();
    renderConversation();
    refreshSessionList();
    updateCopyButtons();
}

void AiChatPanel::onSessionContextMenu(const QPoint &pos)
{
    QListWidgetItem *item = sessionList->itemAt(pos);
    if (!item)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    if (id <= 0)
        return;
    QPointer<AiChatPanel> self(this);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ai-session-menu"));
    QAction *rename = menu.addAction(tr("重命名…"));
    menu.addSeparator();
    QAction *remove = menu.addAction(tr("删除"));
    QAction *chosen = menu.exec(sessionList->viewport()->mapToGlobal(pos));
    if (!self)
        return;
    if (chosen == rename)
        renameSession(id);
    else if (chosen == remove)
        deleteSession(id);
}

void AiChatPanel::renameSession(int id)
{
    int index = indexOfSession(id);
    if (index < 0)
        return;
    QPointer<AiChatPanel> self(this);
    bool accepted = false;
    const QString text = QInputDialog::getText(this, tr("重命名会话"), tr("新标题:"), QLineEdit::Normal,
                                               sessions.at(index).title, &accepted);
    if (!self || !accepted || text.trimmed().isEmpty())
        return;
    index = indexOfSession(id); // the list may have changed while the dialog was open
    if (index < 0)
        return;
    sessions[index].title = text.trimmed();
    refreshSessionList();
    persistSessions();
}

void AiChatPanel::deleteSession(int id)
{
    const int index = indexOfSession(id);
    if (index < 0)
        return;
    sessions.removeAt(index);
    if (id == currentSessionId) {
        history.clear();
        view.clear();
        lastReply.clear();
        currentSessionId = -1;
        replyOrphaned = Singleton<AiService>::instance().isBusy();
        clearMessages();
        renderEmptyState();
        updateCopyButtons();
    }
    refreshSessionList();
    persistSessions();
}

void AiChatPanel::onCopyLastReplyClicked()
{
    const QString reply = lastReply.trimmed();
    if (reply.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(reply);
    appendNotice(tr("已复制最近一条 AI 回复。"));
}

void AiChatPanel::onCopyConversationClicked()
{
    if (history.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(aichat::conversationCopyText(history));
    appendNotice(tr("已复制当前会话。"));
}

} // namespace kelvoranth
