// The share envelope: a profile exported and imported again, the lenient import's choice of
// dialect, and every malformed envelope refused with its text and without a write.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "ai/aiprofileservice.h"
#include "aitestfiles.h"
#include "base/appidentity.h"

using namespace kelvoranth;

namespace {

// The style constants are plain ints because the data columns carry int and AiProfile::apiStyle is
// filled from and compared with them.
const int kAnthropic = static_cast<int>(AiApiStyle::Anthropic);
const int kOpenAi = static_cast<int>(AiApiStyle::OpenAiCompatible);

// Wraps data in an otherwise valid version 1 envelope, so a row built with it can fail or pass on
// the content of data alone.
QByteArray envelope(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject{{"kind", "ai.profile"}, {"v", 1}, {"data", data}}).toJson();
}

} // namespace

// One service object lives through the whole run, and init() clears the data folders before each
// row. A row therefore starts without stored profiles, which is why the tests may take
// activeProfile() for the one just imported and may read an existing file as a write of their own.
class TestAiProfileShare : public QObject
{
    Q_OBJECT

    AiProfileService m_store;

private slots:
    // Qt Test runs this once before the first init(), so the identity is in place before the data
    // folders are looked up and reset.
    void initTestCase() { applyApplicationIdentity(); }

    // Runs before each data row, not just once per function. If the reset fails, Qt Test skips the
    // row instead of letting it run on old files.
    void init() { QVERIFY(aitest::resetDataFolders()); }

    void exportedForm_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("provider");
        QTest::newRow("messages") << kAnthropic << "anthropic";
        QTest::newRow("completions") << kOpenAi << "openai";
    }

    // Checks the exported text itself, without importing it, so that a change in export and import
    // that cancels out in a round trip still shows here.
    void exportedForm()
    {
        QFETCH(int, style);
        AiProfile profile{"id-1", "网关", style, "https://gw.example", "sk-明文", "m-1"};
        const QByteArray text = AiProfileService::exportEnvelope(profile);
        QVERIFY(text.contains("\n    \"data\"")); // indented
        const QJsonObject root = QJsonDocument::fromJson(text).object();
        // keys() returns the names sorted, so this compares the set of keys whatever order they
        // were written in; a further top-level key would fail it.
        QCOMPARE(root.keys(), (QStringList{"data", "kind", "v"}));
        QCOMPARE(root.value("kind").toString(), QStringLiteral("ai.profile"));
        QCOMPARE(root.value("v").toInt(), 1);
        QFETCH(QString, provider);
        // Comparing the whole object also proves what is left out: the id "id-1" does not travel,
        // and the style goes out as a provider word instead of its number.
        QCOMPARE(root.value("data").toObject(), (QJsonObject{{"name", "网关"},
                                                             {"provider", provider},
                                                             {"baseURL", "https://gw.example"},
                                                             {"apiKey", "sk-明文"},
                                                             {"model", "m-1"}}));
    }

    void roundTripAddsNewActiveProfile()
    {
        // The empty id lets the store assign one, which upsertProfile() returns for the comparison
        // below.
        const AiProfile original{"", "网关", kOpenAi, "https://gw.example/", " sk-1 ", "gpt-x"};
        const QString firstId = m_store.upsertProfile(original);
        // The spy is created after the upsert, so the count of 1 belongs to the import alone.
        QSignalSpy changed(&m_store, &AiProfileService::profileChanged);
        QString message;
        QVERIFY(m_store.importFromEnvelope(AiProfileService::exportEnvelope(m_store.allProfiles().first()), &message));
        QCOMPARE(message, QStringLiteral("已导入并设为活动 profile"));
        QCOMPARE(changed.count(), 1);
        const QList<AiProfile> listed = m_store.allProfiles();
        QCOMPARE(listed.size(), 2);
        const AiProfile imported = listed.last();
        // The envelope carries no id, so the import makes a new profile beside the source instead
        // of overwriting it.
        QVERIFY(imported.id != firstId);
        QCOMPARE(m_store.activeProfileId(), imported.id);
        QCOMPARE(imported.name, original.name);
        QCOMPARE(imported.apiStyle, kOpenAi);
        QCOMPARE(imported.baseUrl, original.baseUrl);
        QCOMPARE(imported.apiKey, QStringLiteral("sk-1")); // trimmed on import
        QCOMPARE(imported.model, original.model);
        // Importing the same content again adds a third entry: equal profiles are not merged. It
        // also exercises the call without a message pointer.
        QVERIFY(m_store.importFromEnvelope(AiProfileService::exportEnvelope(imported))); // null message
        QCOMPARE(m_store.allProfiles().size(), 3);
    }

    // The rows fix the order of the rules: a known toolId decides first, then a provider that
    // names Anthropic or Claude, then a model starting with "claude-", and otherwise the
    // OpenAI-compatible style. An empty name or model is filled with a default that follows the
    // chosen style.
    void styleInference_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model");

        const QJsonObject key{{"apiKey", "sk"}};
        // Starts from the key alone, without which the import is refused, and adds the fields the
        // row is about.
        const auto with = [&key](std::initializer_list<std::pair<QString, QJsonValue>> pairs) {
            QJsonObject data = key;
            for (const auto &pair : pairs)
                data.insert(pair.first, pair.second);
            return data;
        };
        const auto hints = [](const QString &toolId) { return QJsonObject{{"toolId", toolId}}; };
        QTest::newRow("tool claude-code wins over provider openai")
            << with({{"provider", "openai"}, {"hints", hints("claude-code")}}) << kAnthropic << "anthropic"
            << "claude-sonnet-4-5";
        // The tool id is matched after trimming and without regard to case, and the underscore
        // spelling counts like the hyphen.
        QTest::newRow("tool claude_code") << with({{"hints", hints(" Claude_Code ")}}) << kAnthropic << "anthropic"
                                          << "claude-sonnet-4-5";
        QTest::newRow("tool codex wins over provider anthropic")
            << with({{"provider", "anthropic"}, {"hints", hints("codex")}}) << kOpenAi << "openai_compatible"
            << "gpt-4o";
        // The model is kept although it does not fit the chosen style; the default fills in just
        // for an empty one.
        QTest::newRow("tool opencode wins over a claude model")
            << with({{"model", "claude-x"}, {"hints", hints("OpenCode")}}) << kOpenAi << "openai_compatible"
            << "claude-x";
        QTest::newRow("unknown tool, provider decides")
            << with({{"provider", "anthropic"}, {"hints", hints("cursor")}}) << kAnthropic << "anthropic"
            << "claude-sonnet-4-5";
        // The provider is searched for the word, not compared as a whole, so "My Anthropic Proxy"
        // matches.
        QTest::newRow("provider with words around anthropic")
            << with({{"provider", "My Anthropic Proxy"}}) << kAnthropic << "anthropic"
            << "claude-sonnet-4-5";
        QTest::newRow("provider CLAUDE in capitals") << with({{"provider", "CLAUDE"}}) << kAnthropic << "anthropic"
                                                     << "claude-sonnet-4-5";
        // The provider "openai" does not end the search, so the model still decides. Its prefix is
        // matched without regard to case, but the name is stored as given.
        QTest::newRow("openai provider, claude- model in capitals")
            << with({{"provider", "openai"}, {"model", "Claude-Opus"}}) << kAnthropic << "anthropic"
            << "Claude-Opus";
        QTest::newRow("claude without hyphen is no claude model")
            << with({{"model", "claudeish"}}) << kOpenAi << "openai_compatible"
            << "claudeish";
        QTest::newRow("nothing known") << with({{"provider", "deepthing"}}) << kOpenAi << "openai_compatible"
                                       << "gpt-4o";
        QTest::newRow("name and model of blanks count as empty")
            << with({{"name", "   "}, {"model", " "}}) << kOpenAi << "openai_compatible"
            << "gpt-4o";
        QTest::newRow("name kept, trimmed") << with({{"name", " 我的 "}}) << kOpenAi << "我的"
                                            << "gpt-4o";
        // A hints value that is no object counts as no hints, not as an error.
        QTest::newRow("other keys ignored")
            << with({{"extra", QJsonArray{1, 2}}, {"hints", "not an object"}}) << kOpenAi << "openai_compatible"
            << "gpt-4o";
    }

    void styleInference()
    {
        QFETCH(QJsonObject, data);
        QVERIFY(m_store.importFromEnvelope(envelope(data)));
        const AiProfile imported = *m_store.activeProfile();
        QTEST(imported.apiStyle, "style");
        QTEST(imported.name, "name");
        QTEST(imported.model, "model");
    }

    // The spellings are tried in the order baseURL, baseUrl, base_url, and the first non-empty
    // string wins.
    void baseUrlSpellings_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("base");
        QTest::newRow("baseURL first") << QJsonObject{{"baseURL", "https://a"}, {"baseUrl", "https://b"}}
                                       << "https://a";
        QTest::newRow("baseUrl when baseURL is empty")
            << QJsonObject{{"baseURL", ""}, {"baseUrl", "https://b"}, {"base_url", "https://c"}} << "https://b";
        QTest::newRow("base_url last") << QJsonObject{{"base_url", "https://c"}} << "https://c";
        QTest::newRow("blanks stop the search, kept as they are")
            << QJsonObject{{"baseURL", "  "}, {"baseUrl", "https://b"}} << "  ";
        QTest::newRow("none") << QJsonObject() << "";
    }

    void baseUrlSpellings()
    {
        QFETCH(QJsonObject, data);
        // Added here because a missing key would refuse the import before the base URL mattered.
        data.insert("apiKey", "sk");
        QVERIFY(m_store.importFromEnvelope(envelope(data)));
        QTEST(m_store.activeProfile()->baseUrl, "base");
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");

        const auto root = [](const QJsonObject &object) { return QJsonDocument(object).toJson(); };
        // Holds a valid key, so the rows using it fail on kind, version or the shape of data.
        const QJsonObject data{{"apiKey", "sk"}};
        QTest::newRow("broken JSON") << QByteArray("{\"kind\": ") << "不是有效的 JSON: unterminated object";
        // An array is well-formed JSON, so the parser has no error to report and its "no error
        // occurred" text ends up in the message.
        QTest::newRow("array") << QByteArray("[1]") << "不是有效的 JSON: no error occurred";
        QTest::newRow("kind missing") << root({{"v", 1}, {"data", data}}) << "不是 ai.profile 协议 (kind=)";
        QTest::newRow("kind in capitals")
            << root({{"kind", "AI.PROFILE"}, {"v", 1}, {"data", data}}) << "不是 ai.profile 协议 (kind=AI.PROFILE)";
        QTest::newRow("version missing") << root({{"kind", "ai.profile"}, {"data", data}})
                                         << "不支持的协议版本 v=0 (当前仅支持 v1)";
        // QJsonValue::toInt() does not convert strings: "1" gives the default 0, the same as a
        // missing version.
        QTest::newRow("version as text") << root({{"kind", "ai.profile"}, {"v", "1"}, {"data", data}})
                                         << "不支持的协议版本 v=0 (当前仅支持 v1)";
        QTest::newRow("version 2") << root({{"kind", "ai.profile"}, {"v", 2}, {"data", data}})
                                   << "不支持的协议版本 v=2 (当前仅支持 v1)";
        QTest::newRow("data empty") << root({{"kind", "ai.profile"}, {"v", 1}, {"data", QJsonObject()}})
                                    << "data 字段缺失或非对象";
        QTest::newRow("data an array") << root({{"kind", "ai.profile"}, {"v", 1}, {"data", QJsonArray{1}}})
                                       << "data 字段缺失或非对象";
        QTest::newRow("data a string") << root({{"kind", "ai.profile"}, {"v", 1}, {"data", "x"}})
                                       << "data 字段缺失或非对象";
        QTest::newRow("key missing") << envelope({{"name", "x"}}) << "缺少 apiKey — 无法导入";
        QTest::newRow("key of blanks") << envelope({{"apiKey", "  \t "}}) << "缺少 apiKey — 无法导入";
        QTest::newRow("key with a blank inside")
            << envelope({{"apiKey", "sk 1"}})
            << "API Key 中间不能有空白,也不能含换行、制表符等控制字符或不可见字符,请检查是否粘贴了多余内容";
        QTest::newRow("key with a line feed inside")
            << envelope({{"apiKey", "sk\r\nX: 1"}})
            << "API Key 中间不能有空白,也不能含换行、制表符等控制字符或不可见字符,请检查是否粘贴了多余内容";
        QTest::newRow("plain http to another machine")
            << envelope({{"apiKey", "sk"}, {"baseURL", "http://gw.example"}})
            << "Base URL 必须是 https:// 地址 (仅本机服务 localhost、127.0.0.1、::1 可用 http://): http://gw.example";
    }

    // The expected warning is registered before the call, and Qt Test fails the row if it does not
    // appear, so the log line is checked too. The text is escaped because it holds parentheses and
    // dots.
    void refused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QSignalSpy changed(&m_store, &AiProfileService::profileChanged);
        // A starting value that matches no message, so the comparison below proves the import
        // wrote its own.
        QString received = QStringLiteral("unchanged");
        // As a pattern: the plain-text form compares local 8-bit bytes, which are not UTF-8 on Windows.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("^" + QRegularExpression::escape("[AiProfileService] importFromEnvelope: " + message) +
                               "$"));
        QVERIFY(!m_store.importFromEnvelope(text, &received));
        QCOMPARE(received, message);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFileInfo::exists(AiProfileService::jsonPath()));
    }

    // Counterpart to the refused key with a line feed inside: trimming comes before the check, so
    // "\n sk-1 \n" is stored as "sk-1".
    void importedKeyWithLineFeedAroundIsTrimmed()
    {
        QVERIFY(m_store.importFromEnvelope(envelope({{"apiKey", "\n sk-1 \n"}})));
        QCOMPARE(m_store.activeProfile()->apiKey, QStringLiteral("sk-1"));
    }
};

// Runs on a QCoreApplication without a GUI. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAiProfileShare)
#include "tst_aiprofileshare.moc"
