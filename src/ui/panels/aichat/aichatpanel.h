#pragma once
// The AI assistant's page: a conversation with the user's chat model beside the list of
// stored conversations and a column of quick diagnoses. Other pages hand it one item each
// through the ask-about entry points; the page turns the item into a question, sends it, or
// keeps it while a reply is awaited or no model is set up.
//
// The member functions are spread over several files by what they hold: construction and
// the message area (aichatpanel.cpp), the conversation and the sessions
// (aichatpanel_sessions.cpp), the rows of the conversation (aichatpanel_bubbles.cpp), the
// ask-about entry points (aichatpanel_ask.cpp) and the one-click inspection
// (aichatpanel_inspection.cpp).
#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

#include "ai/aichatstore.h"
#include "ai/chatsession.h"
#include "inventory/junkitem.h"
#include "inventory/netconnection.h"
#include "inventory/processsnapshot.h"
#include "inventory/serviceitem.h"
#include "inventory/startupitem.h"
#include "inventory/uninstallentry.h"
#include "platform/systemmetrics.h"
#include "services/alertevent.h"
#include "services/largefileitem.h"
#include "services/virusthreatitem.h"
#include "ui/panels/aichat/aichatconversation.h"
#include "ui/panels/aichat/aichatprompts.h"
#include "ui/widgets/pagejob.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QVBoxLayout;

namespace kelvoranth {

class AiModelButton;

class AiChatPanel : public QWidget
{
    Q_OBJECT

public:
    using ChatSession = kelvoranth::ChatSession;

    // What the one-click inspection collects on the pool (aichatprompts.h).
    using InspectionExtras = aichat::InspectionExtras;

    explicit AiChatPanel(QWidget *parent = nullptr);
    ~AiChatPanel() override;

    // The entry points other pages reach through the main window, by name: each takes exactly
    // the record its page's explain signal carries (types spelled in full, so the method
    // signatures match the records' registered type names).
    Q_INVOKABLE void askAboutProcess(const kelvoranth::ProcessSnapshot &process);
    Q_INVOKABLE void askAboutMemory(const kelvoranth::SystemMetrics &metrics);
    Q_INVOKABLE void askAboutStartupItem(const kelvoranth::StartupItem &item);
    Q_INVOKABLE void askAboutConnection(const kelvoranth::NetConnection &connection);
    Q_INVOKABLE void askAboutSoftware(const kelvoranth::UninstallEntry &entry);
    Q_INVOKABLE void askAboutLargeFile(const kelvoranth::LargeFileItem &file);
    Q_INVOKABLE void askAboutJunk(const kelvoranth::JunkItem &junk);
    Q_INVOKABLE void askAboutThreat(const kelvoranth::VirusThreatItem &threat);
    Q_INVOKABLE void askAboutAlert(const kelvoranth::AlertEvent &alert);
    Q_INVOKABLE void askAboutService(const kelvoranth::ServiceItem &service);

    // Five lines of the monitor's latest sample, appended to the quick diagnoses' prompts.
    QString currentSystemContext() const;
    QString buildInspectionSnapshot(const InspectionExtras &extras) const;

    // A prompt from another part of the program: a short text for the user's bubble and the
    // whole prompt for the model. Sent now, or kept as the one pending prompt while a reply
    // is awaited or no model is set up (then the AI settings are asked for).
    void sendOrQueuePrompt(const QString &display, const QString &prompt);
    void runInspection();

    // What the inspection runs on the pool: the machine's own listings unless replaced (tests).
    using InspectionCollector = std::function<InspectionExtras()>;
    static void setInspectionCollector(InspectionCollector collector);
    static InspectionExtras collectInspection();
    // A collection that has not returned after this long is given up, with a word to the user.
    static constexpr int kInspectionTimeLimitMs = 60000;
    void setInspectionTimeLimitMs(int ms) { inspectionTimeLimitMs = ms; }

signals:
    void openAiSettingsRequested();

public slots:
    void onProfileChanged();
    void onSendClicked();
    void onChatReply(const QString &reply);
    void onChatFailed(const QString &message);
    void onRequestStarted();
    void onRequestFinished();
    void onCopyLastReplyClicked();
    void onCopyConversationClicked();
    void onSessionActivated(QListWidgetItem *item);
    void onSessionSelectionChanged();
    void onSessionContextMenu(const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onInspectionCollected(const InspectionExtras &extras);
    void setupUi();
    // The stored sessions and the profile are read when the page is first needed, not while
    // the window builds its pages. The sessions are read on the store's thread: the list says
    // so until they are in, and a conversation begun meanwhile joins them then.
    void ensureLoaded();
    void onSessionsLoaded(const AiChatStore::Loaded &loaded);
    QWidget *createUnconfiguredView();
    QWidget *createChatView();
    void rebuildModelSwitchMenu();

    void insertMessageRow(QWidget *row);
    void clearMessages();
    void removeEmptyState();
    void renderEmptyState();
    void renderConversation();
    void scrollMessagesToBottom();
    // The user's own turn always scrolls to it; replies, notices and the thinking row only
    // while the reader is at the end, so scrolling up to read keeps its place.
    void followNewestRow();
    void updateCopyButtons();
    int indexOfSession(int id) const;

    void sendPromptNow(const QString &display, const QString &prompt);
    void sendPendingPrompt();
    void loadSessions();
    void persistSessions();
    void syncCurrentSession();
    void refreshSessionList();
    // Shows the notice of a sessions file too large to read, when there is one.
    void showSessionsNotice();
    void startNewSession();
    void switchToSession(int id);
    void renameSession(int id);
    void deleteSession(int id);

    // A bubble's text label at the width its text asks for (`wanted`), or narrower when the
    // conversation's area leaves less beside the `beside` pixels its row takes besides the
    // label (avatar, gaps, the bubble's frame); again whenever the area's width changes.
    void fitBubble(QLabel *label, int wanted, int beside);
    void refitBubbles();
    int bubbleRowWidth() const;
    void appendUserBubble(const QString &text);
    void appendAssistantBubble(const QString &markdown);
    void appendErrorBubble(const QString &message);
    void appendNotice(const QString &text);
    // The look while a reply is awaited: the send button off, the thinking row.
    void showBusy();
    void showThinking();
    void hideThinking();
    void onThinkingTick();
    void onLinkActivated(const QString &link);
    void onInspectionTimedOut();

    QStackedWidget *stack = nullptr;
    int unconfiguredIndex = -1;
    int chatIndex = -1;

    QScrollArea *messageArea = nullptr;
    QWidget *messageContainer = nullptr;
    QVBoxLayout *messageLayout = nullptr;
    QLabel *emptyState = nullptr;
    bool stickToBottom = true;

    QWidget *thinkingBubble = nullptr;
    QLabel *thinkingLabel = nullptr;
    QTimer *thinkingTimer = nullptr;
    int thinkingTick = 0;

    QTextEdit *inputEdit = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *copyReplyButton = nullptr;
    QPushButton *copyConversationButton = nullptr;
    AiModelButton *modelButton = nullptr;
    QListWidget *sessionList = nullptr;
    QLabel *sessionsNotice = nullptr;
    QPushButton *inspectButton = nullptr;
    std::unique_ptr<PageJob> inspection;
    QTimer *inspectionTimer = nullptr;
    int inspectionTimeLimitMs = kInspectionTimeLimitMs;

    // The conversation lives on across the page's rebuilds (aichatconversation.h); these name
    // its parts.
    AiChatConversation &conversation = Singleton<AiChatConversation>::instance();
    QList<ChatSession> &sessions = conversation.sessions;
    int &currentSessionId = conversation.currentSessionId;
    int &nextSessionId = conversation.nextSessionId;
    QList<std::pair<QString, QString>> &history = conversation.history;
    QList<std::pair<QString, QString>> &view = conversation.view;
    QString &lastReply = conversation.lastReply;
    QString &pendingDisplay = conversation.pendingDisplay;
    QString &pendingPrompt = conversation.pendingPrompt;
    bool &replyOrphaned = conversation.replyOrphaned;
    bool &sessionsIn = conversation.sessionsIn;
    qint64 &sessionsTooLargeBytes = conversation.sessionsTooLargeBytes;
    // This page has begun to read the stored sessions (or found them read).
    bool loaded = false;
    QFutureWatcher<AiChatStore::Loaded> sessionsWatcher;
    // Whether this page shows the conversation (the newest page built does).
    bool showsConversation() const { return conversation.page == this; }
};

} // namespace kelvoranth
