// The AI chat client against the fake chat-model API: what goes on the wire in both
// dialects, how every kind of answer (and no answer) reaches the caller, and the chat
// request's signal contract beside one-shot requests.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "aitestfiles.h"
#include "base/appidentity.h"
#include "fakechatserver.h"

using namespace kelvoranth;

namespace {

// The text expected from both a chat and a one-shot when no profile is active.
const QString kNoProfile = QStringLiteral("请先配置 AI 模型 (打开 AI 设置)");
const int kAnthropic = static_cast<int>(AiApiStyle::Anthropic);
const int kOpenAi = static_cast<int>(AiApiStyle::OpenAiCompatible);

// The shared instance, not a local one, because AiService takes the active profile from there:
// what a test saves here is what sendChat() uses next.
AiProfileService &profiles()
{
    return Singleton<AiProfileService>::instance();
}

// Builds a complete profile without an id. The base may be empty or malformed, since nothing is
// checked here; tests use that to reach the checks of the service.
AiProfile profileFor(const QString &baseUrl, int style, const QString &key = QStringLiteral("sk-test-123"))
{
    AiProfile profile;
    profile.name = QStringLiteral("测试");
    profile.apiStyle = style;
    profile.baseUrl = baseUrl;
    profile.apiKey = key;
    profile.model = QStringLiteral("fake-model");
    return profile;
}

QJsonObject turn(const QString &role, const QString &content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Text that is not a JSON object gives an empty object, so a broken body fails the comparison that
// follows instead of stopping earlier.
QJsonObject parsed(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Every signal of the client in the order it came, as a short word plus its text.
struct SignalLog {
    QStringList events;
    QList<QMetaObject::Connection> connections;

    // The lambdas capture this and have no context object, so a log must stay where it was built
    // and must be disconnected before it goes away. Connections run in the order they were made: a
    // log created before another listener notes a reply before that listener reacts to it.
    explicit SignalLog(AiService &service)
    {
        connections << QObject::connect(&service, &AiService::requestStarted, [this] { events << "started"; })
                    << QObject::connect(&service, &AiService::requestFinished, [this] { events << "finished"; })
                    << QObject::connect(&service, &AiService::chatReply,
                                        [this](const QString &text) { events << "reply:" + text; })
                    << QObject::connect(&service, &AiService::chatFailed,
                                        [this](const QString &text) { events << "failed:" + text; });
    }
    // Without this, a signal sent after the test's local log is gone, for instance while cleanup()
    // destroys the service, would write into a dead object.
    ~SignalLog()
    {
        for (const auto &connection : connections)
            QObject::disconnect(connection);
    }
    // Counts events by their beginning, so "reply:" finds a reply whatever its text, and
    // "finished" can be polled until a request has ended.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &event : events)
            n += event.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// The outcome of one one-shot request: which callbacks ran, how often, with what.
struct OneShotLog {
    // The counters add up over the requests that share a log, and text holds the outcome of the
    // latest callback.
    int replies = 0;
    int errors = 0;
    QString text;
    // The returned callback points at this log, so the log has to outlive the request it was given
    // to.
    AiService::Callback onReply()
    {
        return [this](const QString &t) {
            ++replies;
            text = t;
        };
    }
    AiService::Callback onError()
    {
        return [this](const QString &t) {
            ++errors;
            text = t;
        };
    }
    // Polled until it is 1 to wait for the end of a request, whichever way it ended. Replies and
    // errors are still checked apart, since the sum alone does not tell them from one another.
    int calls() const { return replies + errors; }
};

} // namespace

// Each row gets a new fake server and a new service. A test queues answers on the server, stores a
// profile that points to it or passes one in, sends, and then waits for the "finished" signal of a
// chat or the callback of a one-shot. The profile store is shared by the whole process, so init()
// removes its file between rows.
class TestAiService : public QObject
{
    Q_OBJECT

    std::unique_ptr<fakechat::Server> m_server;
    // Declared after the server, so it would also be destroyed before it, the order cleanup()
    // keeps by hand.
    std::unique_ptr<AiService> m_service;

    // Makes the fake server the active profile's base. A failing QVERIFY leaves just this helper,
    // not the test that called it, so the caller runs on with the row already marked as failed.
    void storeProfile(int style, const QString &key = QStringLiteral("sk-test-123"))
    {
        QVERIFY(profiles().saveActiveProfile(profileFor(m_server->baseUrl(), style, key)));
    }

private slots:
    // The folders are reset once here; between rows it is enough to remove the profile file.
    void initTestCase()
    {
        applyApplicationIdentity();
        QVERIFY(aitest::resetDataFolders());
    }

    // A new service also brings back the default time-outs, and a new server starts with an empty
    // queue and a request count of 0, which later checks rely on.
    void init()
    {
        // The result is ignored because a row may have stored no profile and left no file to
        // remove.
        QFile::remove(AiProfileService::jsonPath());
        m_server = std::make_unique<fakechat::Server>();
        QVERIFY(m_server->listen());
        m_service = std::make_unique<AiService>();
    }

    // The service goes first, so requests still running end while their server exists.
    void cleanup()
    {
        m_service.reset();
        m_server.reset();
    }

    void requestUrl_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("messages") << kAnthropic << "https://gw.example"
                                  << "https://gw.example/v1/messages";
        QTest::newRow("completions") << kOpenAi << "https://gw.example"
                                     << "https://gw.example/v1/chat/completions";
        QTest::newRow("blanks around the base") << kAnthropic << "  https://gw.example \t"
                                                << "https://gw.example/v1/messages";
        // The messages dialect appends its path to the trimmed base as it is, so a trailing slash
        // gives a double one.
        QTest::newRow("trailing slash kept") << kAnthropic << "https://gw.example/"
                                             << "https://gw.example//v1/messages";
        // For completions, a base whose last segment is a version gets just "/chat/completions"
        // instead of a second "/v1".
        QTest::newRow("base with its version") << kOpenAi << "https://gw.example/v1"
                                               << "https://gw.example/v1/chat/completions";
        // The version need not be v1, and here the trailing slash is dropped before the path is
        // added.
        QTest::newRow("base with version and slash") << kOpenAi << "https://gw.example/api/paas/v4/"
                                                     << "https://gw.example/api/paas/v4/chat/completions";
        // "openai" is an ordinary path segment, not a version, so "/v1" is still inserted.
        QTest::newRow("version-like word is no version") << kOpenAi << "https://gw.example/openai"
                                                         << "https://gw.example/openai/v1/chat/completions";
        // The version rule belongs to completions; in the messages dialect "/v1" is added even
        // after a base that ends in it.
        QTest::newRow("messages base keeps its path") << kAnthropic << "https://gw.example/v1"
                                                      << "https://gw.example/v1/v1/messages";
        QTest::newRow("public base, messages") << kAnthropic << ""
                                               << "https://api.anthropic.com/v1/messages";
        // The base is trimmed before the test for empty, so three blanks select the public service
        // just like "".
        QTest::newRow("public base, completions") << kOpenAi << "   "
                                                  << "https://api.openai.com/v1/chat/completions";
    }

    void requestUrl()
    {
        QFETCH(int, style);
        QFETCH(QString, base);
        QTEST(AiService::requestUrl(profileFor(base, style)), "url");
    }

    // The rows are made once per dialect with the same expected turns. The messages column leaves
    // out the system prompt, which bodies() places where the dialect wants it; an undefined
    // systemField means that no such field or turn may appear.
    void bodies_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<AiChatHistory>("history");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QJsonArray>("messages");
        QTest::addColumn<QJsonValue>("systemField");

        const QString u = QStringLiteral("user");
        const QString a = QStringLiteral("assistant");
        const AiChatHistory conversation{{u, "问一"}, {a, "答一"}, {u, "问二"}, {a, "答二"}};
        // The history in its order, with the new text "现在" added as the last user turn.
        const QJsonArray conversationSent{turn(u, "问一"), turn(a, "答一"), turn(u, "问二"), turn(a, "答二"),
                                          turn(u, "现在")};
        for (int style : {kAnthropic, kOpenAi}) {
            const char *dialect = style == kAnthropic ? "messages" : "completions";
            QTest::addRow("%s: no history, no system", dialect)
                << style << AiChatHistory() << QString() << QJsonArray{turn(u, "现在")}
                << QJsonValue(QJsonValue::Undefined);
            QTest::addRow("%s: history in order, with system", dialect)
                << style << conversation << QStringLiteral("你是助手") << conversationSent
                << QJsonValue(QStringLiteral("你是助手"));
            // A question that got no answer leaves the history ending in a user turn. Sending the
            // new text as another would put two user turns in a row, so both become one, joined by
            // a blank line.
            QTest::addRow("%s: failed turn merged with the new text", dialect)
                << style << AiChatHistory{{u, "问一"}, {a, "答一"}, {u, "没有回答的问题"}} << QString()
                << QJsonArray{turn(u, "问一"), turn(a, "答一"), turn(u, "没有回答的问题\n\n现在")}
                << QJsonValue(QJsonValue::Undefined);
            // The merge works along the whole history and for both roles: four turns become two.
            // The new text follows an assistant turn and so stays on its own.
            QTest::addRow("%s: neighbours of one role merged inside the history", dialect)
                << style << AiChatHistory{{u, "甲"}, {u, "乙"}, {a, "丙"}, {a, "丁"}} << QString()
                << QJsonArray{turn(u, "甲\n\n乙"), turn(a, "丙\n\n丁"), turn(u, "现在")}
                << QJsonValue(QJsonValue::Undefined);
            // Merging "" with "现在" must give "现在", not a text that starts with two line feeds.
            QTest::addRow("%s: an empty turn adds no separator", dialect)
                << style << AiChatHistory{{a, "答"}, {u, ""}} << QString() << QJsonArray{turn(a, "答"), turn(u, "现在")}
                << QJsonValue(QJsonValue::Undefined);
        }
    }

    void bodies()
    {
        QFETCH(int, style);
        QFETCH(AiChatHistory, history);
        QFETCH(QString, system);
        QFETCH(QJsonArray, messages);
        QFETCH(QJsonValue, systemField);

        const AiProfile profile = profileFor(QString(), style);
        if (style == kAnthropic) {
            const QByteArray body = AiService::buildAnthropicBody(profile, QStringLiteral("现在"), history, system);
            // The texts may hold line feeds, as in the merged turns, but JSON writes those as
            // escapes. A raw line feed byte could therefore come from indentation alone.
            QVERIFY(!body.contains('\n')); // compact
            // The whole object is compared, so max_tokens is required here and an extra field
            // would fail. In the other branch the same comparison proves that max_tokens is
            // absent.
            QJsonObject expected{{"model", "fake-model"}, {"max_tokens", 4096}, {"messages", messages}};
            if (!systemField.isUndefined())
                expected.insert("system", systemField);
            QCOMPARE(parsed(body), expected);
        } else {
            const QByteArray body = AiService::buildOpenAiBody(profile, QStringLiteral("现在"), history, system);
            QVERIFY(!body.contains('\n'));
            QJsonArray sent = messages;
            // The OpenAI dialect has no system field; the prompt travels as the first message with
            // the role "system".
            if (!systemField.isUndefined())
                sent.prepend(turn(QStringLiteral("system"), systemField.toString()));
            QCOMPARE(parsed(body), (QJsonObject{{"model", "fake-model"}, {"messages", sent}}));
        }
    }

    // Both builders pass the model through with its blanks. Trimming it would send a name other
    // than the one the user stored.
    void modelSentAsStored()
    {
        AiProfile profile = profileFor(QString(), kOpenAi);
        profile.model = QStringLiteral("  spaced-model ");
        QCOMPARE(parsed(AiService::buildOpenAiBody(profile, "x", {}, {})).value("model").toString(),
                 QStringLiteral("  spaced-model "));
        QCOMPARE(parsed(AiService::buildAnthropicBody(profile, "x", {}, {})).value("model").toString(),
                 QStringLiteral("  spaced-model "));
    }

    // An empty expected text stands for a body without usable text. The parsers report neither a
    // reason nor an exception, so malformed JSON, the other dialect's shape and a missing field
    // look the same to the caller.
    void parseReplies_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        const auto json = [](const QJsonObject &object) { return QJsonDocument(object).toJson(); };
        const QJsonObject textBlock{{"type", "text"}, {"text", "甲"}};
        const QJsonObject thinking{{"type", "thinking"}, {"thinking", "想"}, {"signature", "sig"}};
        const QJsonObject toolUse{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "f"}, {"input", QJsonObject()}};
        QTest::newRow("messages: one text block") << kAnthropic << json(fakechat::messagesReply("你好")) << "你好";
        // Text blocks are joined in order with nothing between them and the thinking block is
        // passed over: "甲" and "乙" give "甲乙".
        QTest::newRow("messages: text blocks joined without separator")
            << kAnthropic
            << json(fakechat::messagesReplyWithBlocks(
                   {textBlock, thinking, QJsonObject{{"type", "text"}, {"text", "乙"}}}))
            << "甲乙";
        QTest::newRow("messages: only non-text blocks")
            << kAnthropic << json(fakechat::messagesReplyWithBlocks({thinking, toolUse})) << "";
        QTest::newRow("messages: no content") << kAnthropic << QByteArray(R"({"type":"message"})") << "";
        QTest::newRow("messages: a completions answer") << kAnthropic << json(fakechat::completionReply("x")) << "";
        QTest::newRow("messages: not JSON") << kAnthropic << QByteArray("<html>bad gateway</html>") << "";
        QTest::newRow("completions: first choice") << kOpenAi << json(fakechat::completionReply("你好")) << "你好";
        QTest::newRow("completions: null choices")
            << kOpenAi << json(fakechat::completionReplyWithChoices(QJsonValue::Null)) << "";
        QTest::newRow("completions: empty choices")
            << kOpenAi << json(fakechat::completionReplyWithChoices(QJsonArray())) << "";
        // A null content is what a choice without text carries; it must read as empty, not as the
        // word "null".
        QTest::newRow("completions: null content")
            << kOpenAi
            << json(fakechat::completionReplyWithChoices(QJsonArray{QJsonObject{
                   {"index", 0}, {"message", QJsonObject{{"role", "assistant"}, {"content", QJsonValue::Null}}}}}))
            << "";
        QTest::newRow("completions: a messages answer") << kOpenAi << json(fakechat::messagesReply("x")) << "";
        QTest::newRow("completions: array at the top") << kOpenAi << QByteArray("[1,2]") << "";
    }

    // Runs each body through the static parser and then through a real exchange, so the choice of
    // parser by the profile's style is covered as well.
    void parseReplies()
    {
        QFETCH(int, style);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(style == kAnthropic ? AiService::parseAnthropicReply(body) : AiService::parseOpenAiReply(body), text);

        // The same answer from the server, to a one-shot of that dialect.
        m_server->enqueue(fakechat::Answer::raw(200, body, "application/json"));
        OneShotLog oneShot;
        // The overload with a given profile is used, so nothing has to be stored and the row's
        // style alone decides the dialect.
        m_service->sendOneShot(profileFor(m_server->baseUrl(), style), QStringLiteral("hi"), oneShot.onReply(),
                               oneShot.onError());
        QTRY_COMPARE(oneShot.calls(), 1);
        // An empty parse result is a failure for the caller: the error callback gets the fixed
        // text and the reply callback does not run.
        QCOMPARE(oneShot.text, text.isEmpty() ? QStringLiteral("AI 响应解析失败") : text);
        QCOMPARE(oneShot.replies, text.isEmpty() ? 0 : 1);
    }

    void httpErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        // Both dialects keep the detail in error.message. humanizeHttpError() gets the status and
        // the body but no style, so one lookup has to serve both shapes.
        const QByteArray withDetail = QJsonDocument(fakechat::messagesError("x_error", "细节")).toJson();
        const QByteArray openAiDetail = QJsonDocument(fakechat::completionError("x_error", "细节")).toJson();
        // For 401 the detail goes inside the parentheses, while the texts for 403, 429 and 5xx put
        // it behind them and 404 uses a dash.
        QTest::newRow("401 with detail") << 401 << withDetail << "API Key 无效或已过期 (HTTP 401: 细节)";
        QTest::newRow("401 without") << 401 << QByteArray() << "API Key 无效或已过期 (HTTP 401)";
        QTest::newRow("403 with detail") << 403 << openAiDetail << "无权访问该模型 (HTTP 403): 细节";
        QTest::newRow("404 with detail") << 404 << withDetail
                                         << "API 端点或模型不存在 (HTTP 404),请检查 Base URL 和 Model — 细节";
        QTest::newRow("404 without") << 404 << QByteArray("{}")
                                     << "API 端点或模型不存在 (HTTP 404),请检查 Base URL 和 Model";
        QTest::newRow("429 with detail") << 429 << openAiDetail << "请求过于频繁,请稍后重试 (HTTP 429): 细节";
        // A body that is not JSON has no detail, and its raw text "oops" is not shown.
        QTest::newRow("500") << 500 << QByteArray("oops") << "服务端错误 (HTTP 500)";
        QTest::newRow("503 with detail") << 503 << withDetail << "服务端错误 (HTTP 503): 细节";
        // Upper end of the 5xx range, which shares one text; statuses outside it without a text of
        // their own fall to the general "HTTP n 错误" form.
        QTest::newRow("599") << 599 << QByteArray() << "服务端错误 (HTTP 599)";
        QTest::newRow("400 with detail") << 400 << openAiDetail << "HTTP 400 错误: 细节";
        QTest::newRow("418, body not JSON") << 418 << QByteArray("teapot") << "HTTP 418 错误";
        // A message that is a number is ignored, so the text equals the one without detail.
        QTest::newRow("error message not a string")
            << 401 << QByteArray(R"({"error":{"message":7}})") << "API Key 无效或已过期 (HTTP 401)";
    }

    void httpErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // The text is checked on its own first, so a failure further down points to the exchange
        // and not to the wording.
        QCOMPARE(AiService::humanizeHttpError(status, QString::fromUtf8(body)), text);

        // The same through a real exchange, for a chat and for a one-shot.
        storeProfile(kOpenAi);
        // Two equal answers are queued, one for the chat and one for the one-shot that follows it.
        m_server->enqueue(fakechat::Answer::raw(status, body, "application/json"));
        m_server->enqueue(fakechat::Answer::raw(status, body, "application/json"));
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        QTRY_COMPARE(log.count("finished"), 1);
        // The failure is reported between started and finished: requestFinished closes a chat that
        // was started, whether it succeeded or not.
        QCOMPARE(log.events, (QStringList{"started", "failed:" + text, "finished"}));
        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QTRY_COMPARE(oneShot.calls(), 1);
        QCOMPARE(oneShot.errors, 1);
        QCOMPARE(oneShot.text, text);
    }

    void wire_data()
    {
        QTest::addColumn<int>("style");
        QTest::newRow("messages") << kAnthropic;
        QTest::newRow("completions") << kOpenAi;
    }

    // Path, headers and body as the server saw them; the key with the blanks it was stored with.
    void wire()
    {
        QFETCH(int, style);
        // Blanks at the ends and non-ASCII characters show that the key is neither trimmed nor
        // converted to Latin-1 on its way into the header.
        const QString key = QStringLiteral("  sk-密钥-123 ");
        storeProfile(style, key);
        const AiChatHistory history{{"user", "问"}, {"assistant", "答"}};
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("再问"), history, QStringLiteral("系统"));
        // Nothing was queued, so the fake server gives its default answer, the "fake reply"
        // expected below.
        QTRY_COMPARE(log.count("finished"), 1);
        QCOMPARE(log.events, (QStringList{"started", "reply:fake reply", "finished"}));

        QCOMPARE(m_server->requestCount(), 1);
        const fakechat::Request request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        // Read back from the store, so the expected body is built from the profile the service
        // used.
        const AiProfile profile = *profiles().activeProfile();
        if (style == kAnthropic) {
            QCOMPARE(request.target, QByteArray("/v1/messages"));
            QCOMPARE(request.header("x-api-key"), key.toUtf8());
            QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
            // Each dialect has its own key header, and the other one must be absent so that the
            // key is sent once.
            QVERIFY(!request.hasHeader("authorization"));
            // Compared byte for byte with the builder's output. What the builder puts in is
            // checked by bodies(); this shows that it is sent unchanged.
            QCOMPARE(request.body, AiService::buildAnthropicBody(profile, "再问", history, "系统"));
        } else {
            QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
            QCOMPARE(request.header("authorization"), "Bearer " + key.toUtf8());
            QVERIFY(!request.hasHeader("x-api-key"));
            QVERIFY(!request.hasHeader("anthropic-version"));
            QCOMPARE(request.body, AiService::buildOpenAiBody(profile, "再问", history, "系统"));
        }
    }

    // A listener must find the service idle when the reply comes, because it may want to send
    // again or unlock its input from that slot.
    void replyReachesListenersIdle()
    {
        storeProfile(kAnthropic);
        // 300000 characters of three UTF-8 bytes make a body of about 900 kB, large enough to
        // arrive in many pieces.
        const QString longText = QString(QStringLiteral("长")).repeated(300000);
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply(longText)));
        // Starts as true, so the final check also fails if the slot does not run at all.
        bool busyInSlot = true;
        QString received;
        connect(m_service.get(), &AiService::chatReply, this, [&](const QString &text) {
            busyInSlot = m_service->isBusy();
            received = text;
        });
        QSignalSpy finished(m_service.get(), &AiService::requestFinished);
        m_service->sendChat(QStringLiteral("写一份报告"), {}, {});
        QVERIFY(m_service->isBusy());
        // The exchange needs the event loop, which runs in wait(), so the signal cannot come
        // before the spy waits for it. The reply is emitted earlier than requestFinished, so
        // received is filled by then.
        QVERIFY(finished.wait(10000));
        QCOMPARE(received, longText);
        QVERIFY(!busyInSlot);
        QVERIFY(!m_service->isBusy());
    }

    // A reply of megabytes is parsed on the pool, not where it arrived: with every pool thread
    // held, the answer has come in but is not reported, and the service stays busy. A cancel
    // then drops it (one requestFinished, no reply even once the parse has ended); without
    // one, it is reported when the pool is free.
    void replyIsParsedOnThePool_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("reported") << false;
        QTest::newRow("cancelled while parsed") << true;
    }
    void replyIsParsedOnThePool()
    {
        QFETCH(bool, cancel);
        storeProfile(kAnthropic);
        const QString longText = QString(QStringLiteral("长")).repeated(300000);
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply(longText)));
        SignalLog log(*m_service);
        QString received;
        connect(m_service.get(), &AiService::chatReply, this, [&](const QString &text) { received = text; });
        // The network manager is a child of the service; its finished signal tells that the whole
        // answer has arrived, a moment the service's own signals do not show.
        auto *network = m_service->findChild<QNetworkAccessManager *>();
        QVERIFY(network);
        QSignalSpy arrived(network, &QNetworkAccessManager::finished);
        QSemaphore release;
        QThreadPool *pool = QThreadPool::globalInstance();
        // One blocking task per thread the pool may use. With fewer, a free thread would take the
        // parse and the check for a held reply would depend on timing.
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([&release] { release.acquire(); });
        // The pool is let go also when a check fails.
        auto letGo = qScopeGuard([&] {
            // The blocking tasks refer to the local semaphore, so they must have ended before it
            // is destroyed. The guard is declared after the semaphore and therefore runs first
            // when a check returns early.
            release.release(threads);
            pool->waitForDone();
        });
        m_service->sendChat(QStringLiteral("写一份报告"), {}, {});
        QVERIFY(arrived.wait(10000));
        // Lets events queued by the arrival run, so the missing reply below is due to the held
        // pool and not to work that has not had its turn.
        QCoreApplication::processEvents();
        QCOMPARE(log.events, QStringList{"started"});
        QVERIFY(m_service->isBusy());
        if (cancel) {
            // cancel() emits requestFinished before it returns, so the log is compared without
            // waiting.
            m_service->cancel();
            QCOMPARE(log.events, (QStringList{"started", "finished"}));
            QVERIFY(!m_service->isBusy());
        }
        // The release is done by hand from here on, so the guard must not do it a second time.
        letGo.dismiss();
        release.release(threads);
        // The queued parse runs behind the blocking tasks, so after this it has ended, also in the
        // cancelled row.
        pool->waitForDone();
        // Delivers what the pool thread has posted to this one. In the cancelled row a late result
        // gets its chance here and must still change nothing.
        QCoreApplication::sendPostedEvents();
        if (cancel) {
            QCOMPARE(log.events, (QStringList{"started", "finished"}));
            QVERIFY(received.isEmpty());
        } else {
            QTRY_COMPARE(log.count("finished"), 1);
            QCOMPARE(received, longText);
            QVERIFY(!m_service->isBusy());
        }
    }

    void parseFailureShowsHeadOnCharacterBoundary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("head");
        // "好" is three bytes; 199 ASCII bytes put its first byte at the 200th position.
        const QByteArray ascii199(199, 'a');
        // 199 bytes plus the first byte of "好" reach the limit of 200. Two bytes of the character
        // lie beyond it, so the cut moves back to 199.
        QTest::newRow("character cut at 200 bytes is left out")
            << ascii199 + QString("好好").toUtf8() << QString::fromLatin1(ascii199);
        // 197 + 3 = 200, so "好" just fits and the cut falls behind it.
        QTest::newRow("character ending at 200 bytes is kept")
            << QByteArray(197, 'b') + QString("好尾巴").toUtf8() << QString(QByteArray(197, 'b')) + "好";
        QTest::newRow("short body whole") << QByteArray("<html>502</html>") << "<html>502</html>";
        QTest::newRow("empty body") << QByteArray() << "";
    }

    void parseFailureShowsHeadOnCharacterBoundary()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, head);
        storeProfile(kAnthropic);
        m_server->enqueue(fakechat::Answer::raw(200, body));
        m_server->enqueue(fakechat::Answer::raw(200, body));
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        QTRY_COMPARE(log.count("finished"), 1);
        // A chat shows the user the head of the answer, while the one-shot below gets the short
        // text without it.
        QCOMPARE(log.events, (QStringList{"started", "failed:AI 响应解析失败,原始内容: " + head, "finished"}));
        // A character cut in half would decode to the replacement character. Event 1 is the
        // failure, between started and finished.
        QVERIFY(!log.events.at(1).contains(QChar::ReplacementCharacter));

        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QTRY_COMPARE(oneShot.calls(), 1);
        QCOMPARE(oneShot.errors, 1);
        QCOMPARE(oneShot.text, QStringLiteral("AI 响应解析失败"));
    }

    void networkFailures_data()
    {
        QTest::addColumn<QString>("base");
        // An empty base asks the test to find a closed port itself, which is not known when the
        // rows are made.
        QTest::newRow("refused connection") << QString();
        // The top-level domain "invalid" is reserved and does not resolve, so the lookup fails
        // without reaching a real host.
        QTest::newRow("host that does not resolve") << QStringLiteral("https://kelvoranth-test.invalid");
    }

    // No HTTP status: the reply's own error text, never an HTTP or time-out text.
    void networkFailures()
    {
        QFETCH(QString, base);
        if (base.isEmpty()) {
            // Port 0 lets the system choose a free port. The listener closes at the end of this
            // block, which leaves an address where nothing listens and the connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            base = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        }
        QVERIFY(profiles().saveActiveProfile(profileFor(base, kOpenAi)));
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        // A failing name lookup may take long, hence the wide limit.
        QTRY_COMPARE_WITH_TIMEOUT(log.count("finished"), 1, 30000);
        QCOMPARE(log.events.size(), 3);
        const QString reason = log.events.at(1);
        // "failed:" is 7 characters long, so a longer event means that there is a reason text
        // behind it.
        QVERIFY2(reason.startsWith("failed:") && reason.size() > 7, qPrintable(reason));
        QVERIFY2(!reason.contains("HTTP") && !reason.contains("超时"), qPrintable(reason));

        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QTRY_COMPARE_WITH_TIMEOUT(oneShot.calls(), 1, 30000);
        // Chat and one-shot must describe the same failure with the same words.
        QCOMPARE("failed:" + oneShot.text, reason);
    }

    void closedWithoutReply()
    {
        storeProfile(kAnthropic);
        // Qt may send the request again on a connection closed before any answer.
        for (int i = 0; i < 4; ++i)
            m_server->enqueue(fakechat::Answer::close());
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        // Just one failure may be reported, however many attempts the network layer makes.
        QTRY_COMPARE(log.count("finished"), 1);
        QCOMPARE(log.count("failed:"), 1);
        QCOMPARE(log.count("reply:"), 0);
        QVERIFY(!log.events.at(1).contains("HTTP"));
    }

    void stallEndsAtTimeout_data()
    {
        QTest::addColumn<bool>("headFirst");
        QTest::newRow("nothing comes") << false;
        // The status line and headers arrive, then the body stalls: still the time-out, not an
        // HTTP error of the 200 that came.
        QTest::newRow("the head comes, then nothing") << true;
    }

    // The transfer time-out counts the time without any data. It ends a request that got nothing
    // as well as one whose body stops after the headers.
    void stallEndsAtTimeout()
    {
        QFETCH(bool, headFirst);
        storeProfile(kAnthropic);
        // Pins the default of three minutes before it is shortened for the test.
        QCOMPARE(m_service->transferTimeoutMs(), 180000);
        m_service->setTransferTimeoutMs(400);
        // With a minute between the pieces of the body, the 400 ms pass long before the next piece
        // is due.
        const fakechat::Answer stalled =
            headFirst ? fakechat::Answer::json(200, fakechat::messagesReply(QStringLiteral("迟"))).trickled(60000)
                      : fakechat::Answer::stall();
        m_server->enqueue(stalled);
        m_server->enqueue(stalled);
        // The text is built from the configured value: 400 ms appear as 0.4 seconds.
        const QString text =
            QStringLiteral("请求超时:AI 服务在 0.4 秒内没有返回任何数据,请稍后重试或检查网络和 Base URL");

        SignalLog log(*m_service);
        QElapsedTimer clock;
        clock.start();
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        QTRY_COMPARE_WITH_TIMEOUT(log.count("finished"), 1, 20000);
        // 350 instead of 400 leaves room for a timer that fires a little early, but still rules
        // out an immediate failure.
        QVERIFY(clock.elapsed() >= 350);
        QCOMPARE(log.events, (QStringList{"started", "failed:" + text, "finished"}));

        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QTRY_COMPARE_WITH_TIMEOUT(oneShot.calls(), 1, 20000);
        QCOMPARE(oneShot.text, text);
    }

    // A redirect is never followed: the key and the conversation stay with the configured
    // server (whatever the target, another host or the same one), and the user is told.
    void redirectsAreRefused_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sameHost");
        QTest::newRow("302 to another host, completions") << kOpenAi << 302 << false;
        QTest::newRow("307 to another host, messages") << kAnthropic << 307 << false;
        QTest::newRow("308 on the same host") << kOpenAi << 308 << true;
    }
    void redirectsAreRefused()
    {
        QFETCH(int, style);
        QFETCH(int, status);
        QFETCH(bool, sameHost);
        // A second server of its own, so that a followed redirect would be seen as a request
        // there.
        fakechat::Server elsewhere;
        QVERIFY(elsewhere.listen());
        const QByteArray target =
            ((sameHost ? m_server->baseUrl() : elsewhere.baseUrl()) + QStringLiteral("/v1/elsewhere")).toUtf8();
        storeProfile(style);
        // One redirect for the chat and one for the one-shot.
        m_server->enqueue(fakechat::Answer::redirect(status, target));
        m_server->enqueue(fakechat::Answer::redirect(status, target));
        // The message names the status and the target, so the user can enter the final address in
        // the settings.
        const QString text = QStringLiteral("AI 服务要求转到另一地址 (HTTP %1 → %2), 已拒绝: API Key 只发往设置的 Base "
                                            "URL, 请在 AI 设置中填写最终地址")
                                 .arg(status)
                                 .arg(QString::fromUtf8(target));
        SignalLog log(*m_service);
        // An earlier turn goes along because the conversation, like the key, must not reach the
        // target.
        m_service->sendChat(QStringLiteral("hi"), {{"user", "机密的早先对话"}}, {});
        QTRY_COMPARE_WITH_TIMEOUT(log.count("finished"), 1, 10000);
        QCOMPARE(log.events, (QStringList{"started", "failed:" + text, "finished"}));

        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QTRY_COMPARE_WITH_TIMEOUT(oneShot.calls(), 1, 10000);
        QCOMPARE(oneShot.text, text);
        QCOMPARE(elsewhere.requestCount(), 0);
        // Exactly the two requests sent above. In the same-host row the target is this server too,
        // so a followed redirect would raise the count.
        QCOMPARE(m_server->requestCount(), 2);
    }

    // An answer larger than the limit is stopped as it arrives, never kept whole.
    void oversizedReplyIsStopped()
    {
        storeProfile(kAnthropic);
        QCOMPARE(AiService::kMaxReplyBytes, qint64(8 * 1024 * 1024));
        // One byte over the limit: 8 * 1024 * 1024 + 1 = 8388609.
        const QByteArray huge(AiService::kMaxReplyBytes + 1, 'x');
        m_server->enqueue(fakechat::Answer::raw(200, huge));
        m_server->enqueue(fakechat::Answer::raw(200, huge));
        const QString text = QStringLiteral("AI 服务的响应超过 8 MB, 已中止");
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        QTRY_COMPARE_WITH_TIMEOUT(log.count("finished"), 1, 20000);
        QCOMPARE(log.events, (QStringList{"started", "failed:" + text, "finished"}));

        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QTRY_COMPARE_WITH_TIMEOUT(oneShot.calls(), 1, 20000);
        QCOMPARE(oneShot.text, text);

        // Up to the limit is fine.
        m_server->enqueue(
            fakechat::Answer::json(200, fakechat::messagesReply(QString(4 * 1024 * 1024, QLatin1Char('y')))));
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        // The log still holds the finished event of the refused chat, so this one brings the count
        // to 2.
        QTRY_COMPARE_WITH_TIMEOUT(log.count("finished"), 2, 20000);
        QCOMPARE(log.count("reply:"), 1);
    }

    // A server that sends a byte now and then keeps the transfer alive, but not past the
    // request's deadline.
    void tricklingReplyEndsAtTheDeadline()
    {
        storeProfile(kAnthropic);
        // Pins the default of five minutes, longer than the default transfer time-out of three.
        QCOMPARE(m_service->deadlineMs(), 300000);
        // A byte every 100 ms, a transfer time-out twenty times that (a busy machine may hold
        // the loop that sends them for a while), and a deadline past the time-out.
        m_service->setTransferTimeoutMs(2000);
        // Each byte restarts the transfer time-out but not the deadline. At a byte per 100 ms
        // about 30 bytes arrive in these 3 seconds, so the answer must be longer than that for the
        // deadline to end it.
        m_service->setDeadlineMs(3000);
        const fakechat::Answer slow =
            fakechat::Answer::json(200, fakechat::messagesReply(QStringLiteral("慢"))).trickled(100);
        m_server->enqueue(slow);
        m_server->enqueue(slow);
        // The wording differs from that of the transfer time-out: here data did come, but not a
        // complete answer.
        const QString text =
            QStringLiteral("请求超时:AI 服务在 3 秒内没有返回完整的响应,请稍后重试或检查网络和 Base URL");
        SignalLog log(*m_service);
        QElapsedTimer clock;
        clock.start();
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        QTRY_COMPARE_WITH_TIMEOUT(log.count("finished"), 1, 20000);
        // (A coarse timer may fire up to 5 % early.)
        QVERIFY2(clock.elapsed() >= 2800, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(log.events, (QStringList{"started", "failed:" + text, "finished"}));

        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QTRY_COMPARE_WITH_TIMEOUT(oneShot.calls(), 1, 20000);
        QCOMPARE(oneShot.text, text);
    }

    void cancelEndsWithFinishedOnly()
    {
        storeProfile(kOpenAi);
        // The answer is held back until release(0), where 0 is the index of the request, so the
        // cancel meets a request that is still open.
        m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply("太晚了")).held());
        SignalLog log(*m_service);
        QSignalSpy received(m_server.get(), &fakechat::Server::requestReceived);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        // Waits until the server has the request; an earlier cancel would not test the breaking
        // off of a running exchange.
        QVERIFY(received.wait());
        m_service->cancel();
        // A cancelled chat is neither a reply nor a failure. Listeners learn of its end through
        // requestFinished alone, and do so before cancel() returns.
        QCOMPARE(log.events, (QStringList{"started", "finished"}));
        QVERIFY(!m_service->isBusy());
        // The server sees the connection closed, so the request was really dropped and not just
        // ignored. This takes the event loop, hence the polling.
        QTRY_COMPARE(m_server->abortedCount(), 1);
        // The answer is let go after the cancel to show that it no longer reaches anyone.
        m_server->release(0);
        m_service->cancel(); // idle: nothing
        QTest::qWait(0);
        QCOMPARE(log.events, (QStringList{"started", "finished"}));
    }

    void newerChatReplacesOlder()
    {
        storeProfile(kAnthropic);
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply("旧")).held());
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply("新")));
        SignalLog log(*m_service);
        QSignalSpy received(m_server.get(), &fakechat::Server::requestReceived);
        m_service->sendChat(QStringLiteral("一"), {}, {});
        QVERIFY(received.wait());
        m_service->sendChat(QStringLiteral("二"), {}, {});
        QTRY_COMPARE(log.count("finished"), 2);
        // The older chat ends like a cancelled one, and its finished comes before the newer one's
        // started, so started and finished stay paired.
        QCOMPARE(log.events, (QStringList{"started", "finished", "started", "reply:新", "finished"}));
        // Releases the old answer after its request was replaced; the count of replies must stay
        // at 1.
        m_server->release(0);
        QTest::qWait(0);
        QCOMPARE(log.count("reply:"), 1);
    }

    void refusalLeavesRunningChat()
    {
        storeProfile(kAnthropic);
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply("照常")).held());
        SignalLog log(*m_service);
        QSignalSpy received(m_server.get(), &fakechat::Server::requestReceived);
        m_service->sendChat(QStringLiteral("一"), {}, {});
        QVERIFY(received.wait());
        // The running request was built from the profile when it was sent, so removing the profile
        // now touches just the next send.
        QVERIFY(profiles().clearActiveProfile());
        m_service->sendChat(QStringLiteral("二"), {}, {});
        // A refused send emits chatFailed without started or finished. A listener must therefore
        // not take a failure as the end of the running chat.
        QCOMPARE(log.events, (QStringList{"started", "failed:" + kNoProfile}));
        QVERIFY(m_service->isBusy());
        m_server->release(0);
        QTRY_COMPARE(log.count("finished"), 1);
        // Skips started and the refusal, leaving the end of the first chat.
        QCOMPARE(log.events.mid(2), (QStringList{"reply:照常", "finished"}));
        // The refused text was not sent.
        QCOMPARE(m_server->requestCount(), 1);
    }

    // A listener that sends again from its reply slot starts the next request before the
    // finished request's requestFinished.
    void sendFromReplySlot()
    {
        storeProfile(kAnthropic);
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply("一")));
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply("二")));
        // Created before the slot below is connected, so it notes "reply:一" before that slot sends
        // again and causes the next "started".
        SignalLog log(*m_service);
        bool again = true;
        connect(m_service.get(), &AiService::chatReply, this, [&] {
            // exchange() clears the flag on the first reply; without it the second reply would
            // send a third request, and so on.
            if (std::exchange(again, false))
                m_service->sendChat(QStringLiteral("继续"), {}, {});
        });
        m_service->sendChat(QStringLiteral("开始"), {}, {});
        QTRY_COMPARE(log.count("finished"), 2);
        // The nested send runs inside the emission of the first reply. Its started therefore comes
        // before the first request's finished, and a listener that just tracks the latest signal
        // would take the second request for ended.
        QCOMPARE(log.events, (QStringList{"started", "reply:一", "started", "finished", "reply:二", "finished"}));
    }

    void withoutProfile()
    {
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        // No started was emitted, so no finished follows either.
        QCOMPARE(log.events, (QStringList{"failed:" + kNoProfile}));
        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        // The error callback can run inside the call itself, so a caller has to have its state
        // ready before sending.
        QCOMPARE(oneShot.errors, 1); // before returning
        QCOMPARE(oneShot.text, kNoProfile);
        m_service->sendOneShot(QStringLiteral("hi"), {}, {}); // empty callbacks: nothing to call
        QCOMPARE(m_server->requestCount(), 0);
    }

    // Profiles stored before keys and bases were checked (or edited by hand) are refused
    // before anything is sent.
    void storedProfileRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain http to another machine")
            << "http://gw.example"
            << "sk-1"
            << "Base URL 必须是 https:// 地址 (仅本机服务 localhost、127.0.0.1、::1 可用 http://): http://gw.example";
        // A line feed in a header value would end that header line, so such a key has to be
        // stopped before the request is built.
        QTest::newRow("key with a line feed")
            << "https://gw.example"
            << "sk-1\nX-Injected: 1"
            << "API Key 中间不能有空白,也不能含换行、制表符等控制字符或不可见字符,请检查是否粘贴了多余内容";
    }

    void storedProfileRefusedBeforeSending()
    {
        QFETCH(QString, base);
        QFETCH(QString, key);
        QFETCH(QString, text);
        AiProfile profile = profileFor(base, kAnthropic, key);
        // writeAll() names the active profile by its id, so this one needs an id of its own.
        profile.id = QStringLiteral("hand-made");
        // Writes the profile as it is. The profile import refuses the same base and key, so an
        // import could not bring the store into this state.
        QVERIFY(profiles().writeAll({profile}, profile.id));
        SignalLog log(*m_service);
        m_service->sendChat(QStringLiteral("hi"), {}, {});
        QCOMPARE(log.events, (QStringList{"failed:" + text}));
        OneShotLog oneShot;
        m_service->sendOneShot(QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QCOMPARE(oneShot.text, text);
        // A profile handed in directly passes the same check as the stored one; with the call
        // before, that makes two errors.
        m_service->sendOneShot(profile, QStringLiteral("hi"), oneShot.onReply(), oneShot.onError());
        QCOMPARE(oneShot.errors, 2);
        QCOMPARE(m_server->requestCount(), 0);
    }

    void oneShotsBesideChat()
    {
        storeProfile(kAnthropic);
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply("聊天")).held());
        // The one-shots run side by side and reach the server in any order: each answer is
        // meant for one of them, so a reply handed to the wrong caller shows.
        m_server->enqueueFor(QStringLiteral("审一"), fakechat::Answer::json(200, fakechat::messagesReply("一次甲")));
        m_server->enqueueFor(QStringLiteral("审二"),
                             fakechat::Answer::json(500, fakechat::messagesError("api_error", "坏了")));
        SignalLog log(*m_service);
        QSignalSpy received(m_server.get(), &fakechat::Server::requestReceived);
        m_service->sendChat(QStringLiteral("聊"), {{"user", "早先"}, {"assistant", "回答"}}, QStringLiteral("系统"));
        // The chat has to arrive first: it takes the held answer from the queue and becomes
        // request 0, which mid(1) skips below.
        QVERIFY(received.wait());

        OneShotLog first;
        OneShotLog second;
        m_service->sendOneShot(QStringLiteral("审一"), first.onReply(), first.onError(), QStringLiteral("审阅"));
        m_service->sendOneShot(QStringLiteral("审二"), second.onReply(), second.onError());
        // Empty callbacks do not stop the request from being sent; it counts among the four
        // expected at the server.
        m_service->sendOneShot(QStringLiteral("审三"), {}, {}); // sent, outcome dropped
        QTRY_VERIFY(first.calls() == 1 && second.calls() == 1);
        // A loaded machine may see a request sent twice (see enqueueFor): counted at least.
        QTRY_VERIFY(m_server->requestCount() >= 4);
        QCOMPARE(first.replies, 1);
        QCOMPARE(first.text, QStringLiteral("一次甲"));
        QCOMPARE(second.errors, 1);
        QCOMPARE(second.text, QStringLiteral("服务端错误 (HTTP 500): 坏了"));
        // The chat is still open: one-shots neither end it nor appear among its signals.
        QVERIFY(m_service->isBusy());
        QCOMPARE(log.events, QStringList{"started"});

        // Each one-shot went with an empty history and its own system prompt.
        for (const fakechat::Request &request : m_server->requests().mid(1)) {
            // The profile uses the messages dialect, so a system prompt shows as a field of its
            // own and a request without history has a single turn.
            const QJsonObject body = request.json();
            QCOMPARE(body.value("messages").toArray().size(), 1);
            // "审一" alone was sent with a system prompt. The comparison holds both ways: the field
            // is there for that request and absent from the others.
            QCOMPARE(body.contains("system"), body.value("messages").toArray().at(0)["content"] == "审一");
        }

        // cancel() of the chat leaves one-shots alone.
        m_server->enqueue(fakechat::Answer::json(200, fakechat::messagesReply("一次乙")).held());
        OneShotLog third;
        // The number of requests so far is also the index of the next one, which release(before)
        // uses to let exactly that answer go.
        const int before = m_server->requestCount();
        m_service->sendOneShot(QStringLiteral("审四"), third.onReply(), third.onError());
        // Cancelling before the one-shot has reached the server would not show that a running one
        // survives.
        QTRY_VERIFY(m_server->requestCount() > before);
        m_service->cancel();
        QCOMPARE(log.events, (QStringList{"started", "finished"}));
        m_server->release(before);
        QTRY_COMPARE(third.calls(), 1);
        QCOMPARE(third.text, QStringLiteral("一次乙"));
        QCOMPARE(first.calls() + second.calls(), 2);
        // The one-shot's reply arrived after the cancel and still left no trace in the chat's
        // signals.
        QCOMPARE(log.events, (QStringList{"started", "finished"}));
    }

    // A one-shot with its own profile, as for testing a connection, must use that profile
    // throughout and leave the stored one alone.
    void oneShotWithGivenProfile()
    {
        storeProfile(kAnthropic);
        const QByteArray storedBefore = aitest::readFile(AiProfileService::jsonPath());
        QSignalSpy changed(&profiles(), &AiProfileService::profileChanged);

        fakechat::Server other;
        QVERIFY(other.listen());
        other.enqueue(fakechat::Answer::json(200, fakechat::completionReply("连接正常")));
        // Differs from the stored profile in server, dialect and key, so a value taken from the
        // wrong profile shows.
        AiProfile tested = profileFor(other.baseUrl(), kOpenAi, QStringLiteral("sk-other"));
        OneShotLog oneShot;
        SignalLog log(*m_service);
        m_service->sendOneShot(tested, QStringLiteral("ping"), oneShot.onReply(), oneShot.onError());
        // isBusy() speaks of the chat alone; a running one-shot does not set it.
        QVERIFY(!m_service->isBusy());
        QTRY_COMPARE(oneShot.calls(), 1);
        QCOMPARE(oneShot.text, QStringLiteral("连接正常"));
        QCOMPARE(other.requestCount(), 1);
        QCOMPARE(other.requests().first().header("authorization"), QByteArray("Bearer sk-other"));
        QCOMPARE(m_server->requestCount(), 0);
        QVERIFY(log.events.isEmpty());
        QCOMPARE(changed.count(), 0);
        // Compared as bytes, so even a rewrite with other contents but the same active profile
        // would be noticed.
        QCOMPARE(aitest::readFile(AiProfileService::jsonPath()), storedBefore);

        // A model of blanks counts as empty. The check answers through the error callback before
        // the call returns, hence no polling.
        tested.model = QStringLiteral("   ");
        m_service->sendOneShot(tested, QStringLiteral("ping"), oneShot.onReply(), oneShot.onError());
        QCOMPARE(oneShot.errors, 1);
        QCOMPARE(oneShot.text, QStringLiteral("API Key 和 Model 不能为空"));
    }
};

// Needs no GUI: the network classes and the event loop work on a QCoreApplication. The moc include
// stays last because the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestAiService)
#include "tst_aiservice.moc"
