#pragma once
// The program's one client of chat-model HTTP APIs, in two wire dialects (Messages API and
// OpenAI-compatible chat completions). Each request is one non-streaming POST whose answer is
// parsed when it has arrived. Chat requests (at most one in flight, reported through signals)
// serve the chat page and the profile pages' tests; one-shot requests (any number, reported
// to callbacks) serve the other pages' AI reviews and never touch the chat state.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include "ai/aiprofile.h"
#include "base/singleton.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace kelvoranth {

// (role, content) per turn, oldest first; roles are sent unchanged.
using AiChatHistory = QList<std::pair<QString, QString>>;

class AiService : public QObject, public Singleton<AiService>
{
    Q_OBJECT

public:
    using Callback = std::function<void(const QString &)>;

    // How long a request may go without any data moving: long enough for a report-length
    // answer, which arrives in one piece after the model has written all of it.
    static constexpr int kDefaultTransferTimeoutMs = 180000;
    // How long a whole request may take, however its data trickles in.
    static constexpr int kDefaultDeadlineMs = 300000;
    // The largest answer taken; a larger one is stopped as it arrives.
    static constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

    AiService();
    ~AiService() override;

    // Starts a chat request with the active profile, dropping one in flight. The outcome comes
    // as chatReply or chatFailed, then requestFinished. A refusal (no usable profile, a refused
    // key or base URL) is reported at once through chatFailed alone.
    void sendChat(const QString &userText, const AiChatHistory &history, const QString &systemPrompt);
    // One request with the active profile taken now, an empty history and the given system
    // prompt (empty: none). Exactly one callback runs later on this thread, or `onError`
    // before returning when nothing can be sent; an empty callback drops its outcome.
    void sendOneShot(const QString &userText, const Callback &onReply, const Callback &onError,
                     const QString &systemPrompt = QString());
    // The same with the given profile instead of the stored active one; stores nothing.
    void sendOneShot(const AiProfile &profile, const QString &userText, const Callback &onReply,
                     const Callback &onError, const QString &systemPrompt = QString());
    // Drops the chat request in flight, if any; it ends with requestFinished and no reply.
    void cancel();
    // A chat request is in flight or its answer is being parsed.
    bool isBusy() const { return m_chatReply != nullptr || m_parsing; }

    int transferTimeoutMs() const { return m_transferTimeoutMs; }
    void setTransferTimeoutMs(int ms) { m_transferTimeoutMs = ms; }
    int deadlineMs() const { return m_deadlineMs; }
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }

    // The dialect's public API base when a profile has none: an https origin without path.
    static QString defaultBaseUrl(int apiStyle);
    // The request URL: the trimmed base (or the default) followed by the dialect's path.
    static QString requestUrl(const AiProfile &profile);

    static QByteArray buildAnthropicBody(const AiProfile &profile, const QString &userText,
                                         const AiChatHistory &history, const QString &systemPrompt);
    static QByteArray buildOpenAiBody(const AiProfile &profile, const QString &userText, const AiChatHistory &history,
                                      const QString &systemPrompt);
    // The reply text, empty when the body holds nothing usable.
    static QString parseAnthropicReply(const QByteArray &body);
    static QString parseOpenAiReply(const QByteArray &body);
    static QString humanizeHttpError(int status, const QString &body);

signals:
    void chatReply(const QString &assistantText);
    void chatFailed(const QString &reason);
    void requestStarted();
    void requestFinished();

private:
    struct Outcome {
        bool ok = false;
        bool parseFailure = false;
        QString text; // the reply, or the reason of a failure
    };

    QNetworkReply *post(const AiProfile &profile, const QString &userText, const AiChatHistory &history,
                        const QString &systemPrompt);
    Outcome outcomeOf(QNetworkReply *reply, int apiStyle) const;
    // What an arrived reply says before its body is parsed: the failure, or nothing when the
    // body is to be parsed as the answer.
    std::optional<Outcome> failureOf(QNetworkReply *reply, const QByteArray &body) const;
    // The answer in a body of the dialect; any thread.
    static Outcome parsedOutcome(const QByteArray &body, int apiStyle);
    void onReplyFinished();
    // Reports a chat request's outcome: chatReply or chatFailed, then requestFinished.
    void finishChat(const Outcome &outcome);
    // Disconnects, aborts and releases the chat reply in flight; true when there was one.
    bool dropChatReply();

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_chatReply = nullptr;
    // The chat answer's body is parsed on the pool (a reply of megabytes would hold the window
    // for seconds); a parse whose ticket is no longer the current one was dropped meanwhile.
    bool m_parsing = false;
    quint64 m_parseTicket = 0;
    int m_chatStyle = static_cast<int>(AiApiStyle::Anthropic);
    int m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    int m_deadlineMs = kDefaultDeadlineMs;
};

} // namespace kelvoranth
