#include "ai/aiservice.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "ai/aiprofileservice.h"
#include "base/handedover.h"
#include "base/untrustedtext.h"

namespace kelvoranth {

namespace {

// The raw body shown after a parse failure is cut to this many bytes.
constexpr qsizetype kRawHeadBytes = 200;

// Why the service itself stopped a reply (a property of the reply): its answer grew past the
// size limit, or the whole request outlived its deadline.
constexpr char kStoppedBecause[] = "krStoppedBecause";

bool isAnthropic(int style)
{
    return style == static_cast<int>(AiApiStyle::Anthropic);
}

QJsonObject turnObject(const QString &role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// The history and the new user text as the turns sent. Neighbouring turns of one role are
// joined into one: a failed request leaves its user turn in the history without an answer,
// and strict servers refuse two user turns in a row, which would fail every later request of
// the conversation.
AiChatHistory sentTurns(const AiChatHistory &history, const QString &userText)
{
    AiChatHistory turns;
    const auto add = [&turns](const QString &role, const QString &content) {
        if (turns.isEmpty() || turns.last().first != role) {
            turns.append({role, content});
            return;
        }
        QString &joined = turns.last().second;
        if (joined.isEmpty())
            joined = content;
        else if (!content.isEmpty())
            joined += QStringLiteral("\n\n") + content;
    };
    for (const auto &turn : history)
        add(turn.first, turn.second);
    add(QStringLiteral("user"), userText);
    return turns;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The first bytes of a body, cut before a character that would not fit whole.
QString rawHead(const QByteArray &body)
{
    if (body.size() <= kRawHeadBytes)
        return QString::fromUtf8(body);
    qsizetype cut = kRawHeadBytes;
    // UTF-8 continuation bytes are 10xxxxxx: back off to the start of the cut character.
    for (int steps = 0; cut > 0 && steps < 3 && (static_cast<unsigned char>(body.at(cut)) & 0xC0) == 0x80; ++steps)
        --cut;
    return QString::fromUtf8(body.left(cut));
}

} // namespace

AiService::AiService() : m_network(new QNetworkAccessManager(this))
{}

AiService::~AiService()
{
    // At exit nobody listens any more: the request is dropped without a signal.
    QNetworkReply *reply = std::exchange(m_chatReply, nullptr);
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

QString AiService::defaultBaseUrl(int apiStyle)
{
    return isAnthropic(apiStyle) ? QStringLiteral("https://api.anthropic.com")
                                 : QStringLiteral("https://api.openai.com");
}

QString AiService::requestUrl(const AiProfile &profile)
{
    QString base = profile.baseUrl.trimmed();
    if (base.isEmpty())
        base = defaultBaseUrl(profile.apiStyle);
    if (isAnthropic(profile.apiStyle))
        return base + QStringLiteral("/v1/messages");
    // An OpenAI-compatible base that names its own version ("…/v1", "…/api/paas/v4") takes
    // only the endpoint; another "/v1" after it would miss the route on every such server.
    static const QRegularExpression versioned(QStringLiteral("/v\\d+/?$"));
    if (versioned.match(base).hasMatch()) {
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base + QStringLiteral("/chat/completions");
    }
    return base + QStringLiteral("/v1/chat/completions");
}

QByteArray AiService::buildAnthropicBody(const AiProfile &profile, const QString &userText,
                                         const AiChatHistory &history, const QString &systemPrompt)
{
    QJsonArray messages;
    for (const auto &turn : sentTurns(history, userText))
        messages.append(turnObject(turn.first, turn.second));
    QJsonObject body{{QStringLiteral("model"), profile.model},
                     {QStringLiteral("max_tokens"), 4096},
                     {QStringLiteral("messages"), messages}};
    if (!systemPrompt.isEmpty())
        body.insert(QStringLiteral("system"), systemPrompt);
    return compact(body);
}

QByteArray AiService::buildOpenAiBody(const AiProfile &profile, const QString &userText, const AiChatHistory &history,
                                      const QString &systemPrompt)
{
    QJsonArray messages;
    if (!systemPrompt.isEmpty())
        messages.append(turnObject(QStringLiteral("system"), systemPrompt));
    for (const auto &turn : sentTurns(history, userText))
        messages.append(turnObject(turn.first, turn.second));
    return compact(QJsonObject{{QStringLiteral("model"), profile.model}, {QStringLiteral("messages"), messages}});
}

QString AiService::parseAnthropicReply(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QString();
    QString text;
    const QJsonArray blocks = document.object().value(QStringLiteral("content")).toArray();
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        if (block.value(QStringLiteral("type")).toString() == QLatin1String("text"))
            text += block.value(QStringLiteral("text")).toString();
    }
    return text;
}

QString AiService::parseOpenAiReply(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QString();
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty())
        return QString();
    return choices.first()
        .toObject()
        .value(QStringLiteral("message"))
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

QString AiService::humanizeHttpError(int status, const QString &body)
{
    const QString detail = QJsonDocument::fromJson(body.toUtf8())
                               .object()
                               .value(QStringLiteral("error"))
                               .toObject()
                               .value(QStringLiteral("message"))
                               .toString();
    const QString suffix = detail.isEmpty() ? QString() : QStringLiteral(": %1").arg(detail);
    switch (status) {
    case 401:
        return tr("API Key 无效或已过期 (HTTP 401%1)").arg(suffix);
    case 403:
        return tr("无权访问该模型 (HTTP 403)%1").arg(suffix);
    case 404: {
        QString text = tr("API 端点或模型不存在 (HTTP 404),请检查 Base URL 和 Model");
        if (!detail.isEmpty())
            text += QStringLiteral(" — %1").arg(detail);
        return text;
    }
    case 429:
        return tr("请求过于频繁,请稍后重试 (HTTP 429)%1").arg(suffix);
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return tr("服务端错误 (HTTP %1)%2").arg(status).arg(suffix);
    return tr("HTTP %1 错误%2").arg(status).arg(suffix);
}

QNetworkReply *AiService::post(const AiProfile &profile, const QString &userText, const AiChatHistory &history,
                               const QString &systemPrompt)
{
    QNetworkRequest request(QUrl(requestUrl(profile), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QByteArray key = profile.apiKey.toUtf8();
    QByteArray body;
    if (isAnthropic(profile.apiStyle)) {
        request.setRawHeader(QByteArrayLiteral("x-api-key"), key);
        request.setRawHeader(QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01"));
        body = buildAnthropicBody(profile, userText, history, systemPrompt);
    } else {
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key);
        body = buildOpenAiBody(profile, userText, history, systemPrompt);
    }
    request.setTransferTimeout(m_transferTimeoutMs);
    // The key goes to the configured server only: a redirect, even to the same host, is
    // reported rather than followed with the key and the conversation.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network->post(request, body);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if ((received > kMaxReplyBytes || total > kMaxReplyBytes) && !reply->property(kStoppedBecause).isValid()) {
            reply->setProperty(kStoppedBecause, QStringLiteral("size"));
            reply->abort();
        }
    });
    QTimer::singleShot(m_deadlineMs, reply, [reply] {
        if (!reply->isFinished() && !reply->property(kStoppedBecause).isValid()) {
            reply->setProperty(kStoppedBecause, QStringLiteral("deadline"));
            reply->abort();
        }
    });
    return reply;
}

AiService::Outcome AiService::outcomeOf(QNetworkReply *reply, int apiStyle) const
{
    const QByteArray body = reply->readAll();
    if (std::optional<Outcome> failure = failureOf(reply, body))
        return *failure;
    return parsedOutcome(body, apiStyle);
}

std::optional<AiService::Outcome> AiService::failureOf(QNetworkReply *reply, const QByteArray &body) const
{
    Outcome outcome;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString stopped = reply->property(kStoppedBecause).toString();
    // Also an answer that arrived whole before its size was seen.
    if (stopped == QLatin1String("size") || body.size() > kMaxReplyBytes) {
        outcome.text = tr("AI 服务的响应超过 %1 MB, 已中止").arg(kMaxReplyBytes / (1024 * 1024));
        return outcome;
    }
    if (stopped == QLatin1String("deadline")) {
        outcome.text = tr("请求超时:AI 服务在 %1 秒内没有返回完整的响应,请稍后重试或检查网络和 Base URL")
                           .arg(QString::number(m_deadlineMs / 1000.0));
        return outcome;
    }
    if (status >= 300 && status <= 399) {
        const QString target = visibleMarks(QString::fromUtf8(reply->rawHeader(QByteArrayLiteral("Location"))));
        outcome.text = tr("AI 服务要求转到另一地址 (HTTP %1%2), 已拒绝: API Key 只发往设置的 Base URL, "
                          "请在 AI 设置中填写最终地址")
                           .arg(status)
                           .arg(target.isEmpty() ? QString() : QStringLiteral(" → %1").arg(target));
        return outcome;
    }
    if (error != QNetworkReply::NoError) {
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            // A chat request dropped by the service never reaches here, so a cancelled transfer
            // is the transfer time-out, which Qt reports as a plain cancellation: also when the
            // answer's head had come (with its status) and then its body stalled.
            const double seconds = reply->request().transferTimeout() / 1000.0;
            outcome.text = tr("请求超时:AI 服务在 %1 秒内没有返回任何数据,请稍后重试或检查网络和 Base URL")
                               .arg(QString::number(seconds));
        } else if (status >= 1) {
            outcome.text = humanizeHttpError(status, QString::fromUtf8(body));
        } else {
            outcome.text = reply->errorString();
        }
        return outcome;
    }
    return std::nullopt;
}

AiService::Outcome AiService::parsedOutcome(const QByteArray &body, int apiStyle)
{
    Outcome outcome;
    outcome.text = isAnthropic(apiStyle) ? parseAnthropicReply(body) : parseOpenAiReply(body);
    if (outcome.text.isEmpty()) {
        outcome.parseFailure = true;
        outcome.text = rawHead(body);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

void AiService::sendChat(const QString &userText, const AiChatHistory &history, const QString &systemPrompt)
{
    const std::optional<AiProfile> profile = Singleton<AiProfileService>::instance().activeProfile();
    if (!profile) {
        emit chatFailed(tr("请先配置 AI 模型 (打开 AI 设置)"));
        return;
    }
    const QString problem = aiProfileProblem(*profile);
    if (!problem.isEmpty()) {
        emit chatFailed(problem);
        return;
    }
    // A listener of the dropped request's requestFinished may start a chat of its own; that
    // one is older than this call and is dropped too.
    while (dropChatReply()) {
    }
    m_chatStyle = profile->apiStyle;
    m_chatReply = post(*profile, userText, history, systemPrompt);
    connect(m_chatReply, &QNetworkReply::finished, this, &AiService::onReplyFinished);
    emit requestStarted();
}

void AiService::onReplyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_chatReply)
        return;
    m_chatReply = nullptr;
    const QByteArray body = reply->readAll();
    const std::optional<Outcome> failure = failureOf(reply, body);
    reply->deleteLater();
    if (failure) {
        finishChat(*failure);
        return;
    }
    // The body (up to kMaxReplyBytes) is parsed on the pool; the service stays busy until its
    // outcome is reported, so no second chat starts in between.
    m_parsing = true;
    const quint64 ticket = ++m_parseTicket;
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, ticket] {
        watcher->deleteLater();
        if (!m_parsing || ticket != m_parseTicket)
            return; // dropped while it was parsed: its requestFinished has been sent
        m_parsing = false;
        finishChat(watcher->result());
    });
    watcher->setFuture(runOnPool([body, style = m_chatStyle] { return parsedOutcome(body, style); }));
}

void AiService::finishChat(const Outcome &outcome)
{
    // The client is idle first: every slot reached from here may start the next chat.
    if (outcome.ok)
        emit chatReply(outcome.text);
    else if (outcome.parseFailure)
        emit chatFailed(tr("AI 响应解析失败,原始内容: %1").arg(outcome.text));
    else
        emit chatFailed(outcome.text);
    emit requestFinished();
}

bool AiService::dropChatReply()
{
    if (m_parsing) {
        // The answer being parsed is dropped with its request.
        m_parsing = false;
        ++m_parseTicket;
        emit requestFinished();
        return true;
    }
    QNetworkReply *reply = std::exchange(m_chatReply, nullptr);
    if (!reply)
        return false;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    // Every requestStarted is matched by one requestFinished, so no listener stays busy.
    emit requestFinished();
    return true;
}

void AiService::cancel()
{
    dropChatReply();
}

void AiService::sendOneShot(const QString &userText, const Callback &onReply, const Callback &onError,
                            const QString &systemPrompt)
{
    const std::optional<AiProfile> profile = Singleton<AiProfileService>::instance().activeProfile();
    if (!profile) {
        if (onError)
            onError(tr("请先配置 AI 模型 (打开 AI 设置)"));
        return;
    }
    sendOneShot(*profile, userText, onReply, onError, systemPrompt);
}

void AiService::sendOneShot(const AiProfile &profile, const QString &userText, const Callback &onReply,
                            const Callback &onError, const QString &systemPrompt)
{
    const QString problem = aiProfileProblem(profile);
    if (!problem.isEmpty()) {
        if (onError)
            onError(problem);
        return;
    }
    QNetworkReply *reply = post(profile, userText, AiChatHistory(), systemPrompt);
    const int style = profile.apiStyle;
    // Held by the connection, which ends with the reply: nothing ties the callbacks to the
    // caller's lifetime.
    connect(reply, &QNetworkReply::finished, this, [this, reply, style, onReply, onError] {
        const Outcome outcome = outcomeOf(reply, style);
        reply->deleteLater();
        if (outcome.ok) {
            if (onReply)
                onReply(outcome.text);
        } else if (onError) {
            onError(outcome.parseFailure ? tr("AI 响应解析失败") : outcome.text);
        }
    });
}

} // namespace kelvoranth

#include "moc_aiservice.cpp"
