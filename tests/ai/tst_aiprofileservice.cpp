// The AI profile store on its own files: every field through the protected file and back,
// the active-profile rules, what a read makes of damaged, legacy and foreign files, and the
// profiles that are refused before anything is written.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "ai/aiprofileservice.h"
#include "aitestfiles.h"
#include "base/appidentity.h"
#include "plantedlink.h"
#include "platform/dpapi.h"
#include "standin.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using aitest::appData;
using aitest::readFile;
using aitest::writeFile;

namespace {

const int kAnthropic = static_cast<int>(AiApiStyle::Anthropic);
const int kOpenAi = static_cast<int>(AiApiStyle::OpenAiCompatible);
const QString kKeyText =
    QStringLiteral("API Key 中间不能有空白,也不能含换行、制表符等控制字符或不可见字符,请检查是否粘贴了多余内容");

AiProfile makeProfile(const QString &name, const QString &key = QStringLiteral("sk-1"), int style = kAnthropic)
{
    AiProfile profile;
    profile.name = name;
    profile.apiStyle = style;
    profile.apiKey = key;
    profile.model = QStringLiteral("model-") + name;
    return profile;
}

QJsonObject storedRoot()
{
    return QJsonDocument::fromJson(readFile(AiProfileService::jsonPath())).object();
}

QJsonObject storedProfile(int index)
{
    return storedRoot().value("profiles").toArray().at(index).toObject();
}

QStringList corruptCopies()
{
    return QDir(QFileInfo(AiProfileService::jsonPath()).absolutePath())
        .entryList({QStringLiteral("ai-profiles.json.corrupt-*")}, QDir::Files);
}

QJsonObject profileObject(const QString &id, const QString &key, const QString &provider = "anthropic")
{
    return QJsonObject{{"id", id},
                       {"name", "n-" + id},
                       {"provider", provider},
                       {"baseUrl", ""},
                       {"apiKeyEnc", QString::fromLatin1(platform::Dpapi::protect(key.toUtf8()))},
                       {"model", "m"}};
}

QByteArray fileOf(const QJsonArray &profiles, const QString &activeId)
{
    return QJsonDocument(QJsonObject{{"version", 2}, {"activeId", activeId}, {"profiles", profiles}}).toJson();
}

// Protected by someone else: valid Base64 that no key of this user opens.
const QString kForeignKey = QString::fromLatin1(QByteArray("another user's blob, sealed elsewhere").toBase64());

} // namespace

class TestAiProfileService : public QObject
{
    Q_OBJECT

    AiProfileService m_store;

private slots:
    void initTestCase() { applyApplicationIdentity(); }

    void init()
    {
        // As at program start: the application data folder exists, nothing else.
        QVERIFY(aitest::resetDataFolders());
        standin::clearFaults();
    }

    void locations()
    {
        const QString parent = QFileInfo(appData()).absolutePath();
        QCOMPARE(AiProfileService::jsonPath(), parent + "/shared/ai-profiles.json");
        QCOMPARE(AiProfileService::legacyJsonPath(), parent + "/shared/ai-profile.json");
        QCOMPARE(m_store.configFilePath(), AiProfileService::jsonPath());
    }

    // On a machine where not even the parent of the application data folder exists, the
    // first write makes it and lands where every later read looks.
    void firstWriteOnEmptyMachine()
    {
        QDir(QFileInfo(appData()).absolutePath()).removeRecursively();
        const QString id = m_store.upsertProfile(makeProfile("a"));
        QVERIFY(!id.isEmpty());
        QVERIFY(QFileInfo::exists(QFileInfo(appData()).absolutePath() + "/shared/ai-profiles.json"));
        QCOMPARE(m_store.activeProfileId(), id);
    }

    // The shared folder beside the data folder swapped for a link by the user's own programs:
    // nothing is written where it leads, and the profile is not taken as saved.
    void sharedFolderThatIsALinkIsRefused()
    {
        KR_REQUIRE_SYMLINKS();
        const QString shared = QFileInfo(AiProfileService::jsonPath()).absolutePath();
        QDir(shared).removeRecursively();
        QTemporaryDir outside;
        QVERIFY(QFile::link(outside.path(), shared));
        // The profiles there are not read, so nothing is written over them.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[AiProfileService\\] 拒绝读取 .*ai-profiles.json: "
                                                               ".* 是符号链接或重解析点, 原文件未改动$")));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[AiProfileService\\] 拒绝读取 .*ai-profiles.json: "
                                                            ".* 是符号链接或重解析点, 原文件未改动; AI 配置未保存$")));
        const QString id = m_store.upsertProfile(makeProfile("a"));
        const QStringList written =
            QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(QFile::remove(shared));
        QCOMPARE(written, QStringList());
        QCOMPARE(id, QString());
    }

    void noFileAnywhere()
    {
        QVERIFY(m_store.allProfiles().isEmpty());
        QCOMPARE(m_store.activeProfileId(), QString());
        QTest::failOnWarning(QRegularExpression(".*"));
        QVERIFY(!m_store.activeProfile());
        QVERIFY(!m_store.isConfigured());
        QVERIFY(m_store.clearActiveProfile());
        QVERIFY(!QFileInfo::exists(AiProfileService::jsonPath()));
    }

    void everyFieldRoundTripsWithKeyProtected_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("provider");
        QTest::newRow("messages") << kAnthropic << "anthropic";
        QTest::newRow("completions") << kOpenAi << "openai_compatible";
    }

    void everyFieldRoundTripsWithKeyProtected()
    {
        QFETCH(int, style);
        AiProfile profile;
        profile.name = QStringLiteral("我的 网关");
        profile.apiStyle = style;
        profile.baseUrl = QStringLiteral(" https://gw.example/api ");
        profile.apiKey = QStringLiteral("  sk-秘密-0123456789 ");
        profile.model = QStringLiteral(" model-x ");
        QSignalSpy changed(&m_store, &AiProfileService::profileChanged);
        const QString id = m_store.upsertProfile(profile);
        QCOMPARE(changed.count(), 1);
        QVERIFY(
            QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(id).hasMatch());

        const QList<AiProfile> listed = m_store.allProfiles();
        QCOMPARE(listed.size(), 1);
        const AiProfile &back = listed.first();
        QCOMPARE(back.id, id);
        QCOMPARE(back.name, profile.name);
        QCOMPARE(back.apiStyle, style);
        QCOMPARE(back.baseUrl, profile.baseUrl);
        QCOMPARE(back.apiKey, profile.apiKey);
        QCOMPARE(back.model, profile.model);

        const QByteArray bytes = readFile(AiProfileService::jsonPath());
        QVERIFY(!bytes.contains("sk-"));
        QVERIFY(!bytes.contains(QStringLiteral("秘密").toUtf8()));
        QVERIFY(bytes.contains("\n    ")); // indented
        const QJsonObject root = storedRoot();
        QCOMPARE(root.value("version").toInt(), 2);
        QCOMPARE(root.value("activeId").toString(), id);
        const QJsonObject stored = storedProfile(0);
        QCOMPARE(stored.keys(), (QStringList{"apiKeyEnc", "baseUrl", "id", "model", "name", "provider"}));
        QTEST(stored.value("provider").toString(), "provider");
        QCOMPARE(QString::fromUtf8(platform::Dpapi::unprotect(stored.value("apiKeyEnc").toString().toLatin1())),
                 profile.apiKey);
    }

    void providerRead_data()
    {
        QTest::addColumn<QJsonValue>("provider");
        QTest::addColumn<int>("style");
        QTest::newRow("compatible") << QJsonValue("openai_compatible") << kOpenAi;
        QTest::newRow("compatible, capitals and blanks") << QJsonValue(" OpenAI_Compatible ") << kOpenAi;
        QTest::newRow("openai alone") << QJsonValue("openai") << kAnthropic;
        QTest::newRow("missing") << QJsonValue() << kAnthropic;
        QTest::newRow("a number") << QJsonValue(1) << kAnthropic;
    }

    void providerRead()
    {
        QFETCH(QJsonValue, provider);
        QJsonObject object = profileObject("p", "k");
        if (provider.isUndefined())
            object.remove("provider");
        else
            object.insert("provider", provider);
        writeFile(AiProfileService::jsonPath(), fileOf({object}, "p"));
        QTEST(m_store.allProfiles().first().apiStyle, "style");
    }

    void activeProfileRules()
    {
        const QString first = m_store.upsertProfile(makeProfile("a"));
        const QString second = m_store.upsertProfile(makeProfile("b"));
        QCOMPARE(m_store.activeProfileId(), first); // the first upsert became active, the second not
        QVERIFY(m_store.setActiveProfile(second));
        QCOMPARE(m_store.activeProfile()->id, second);
        QSignalSpy changed(&m_store, &AiProfileService::profileChanged);
        QVERIFY(m_store.setActiveProfile(second)); // rewritten and announced again
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m_store.setActiveProfile(QStringLiteral("nobody")));
        QCOMPARE(changed.count(), 1);

        AiProfile third = makeProfile("c");
        QVERIFY(m_store.saveActiveProfile(third));
        QCOMPARE(m_store.allProfiles().size(), 3);
        QCOMPARE(m_store.activeProfile()->name, QStringLiteral("c"));

        // An active id that names nothing: the first profile serves, and an upsert takes over.
        QList<AiProfile> listed = m_store.allProfiles();
        QVERIFY(m_store.writeAll(listed, QStringLiteral("gone")));
        QCOMPARE(m_store.activeProfileId(), first);
        QCOMPARE(m_store.activeProfile()->id, first);
        const QString fourth = m_store.upsertProfile(makeProfile("d"));
        QCOMPARE(m_store.activeProfileId(), fourth);
    }

    void upsertReplacesInPlace()
    {
        const QString a = m_store.upsertProfile(makeProfile("a"));
        m_store.upsertProfile(makeProfile("b"));
        AiProfile changed = makeProfile("a2", QStringLiteral("sk-new"), kOpenAi);
        changed.id = a;
        QCOMPARE(m_store.upsertProfile(changed), a);
        const QList<AiProfile> listed = m_store.allProfiles();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).name, QStringLiteral("a2"));
        QCOMPARE(listed.at(0).apiKey, QStringLiteral("sk-new"));
        QCOMPARE(listed.at(0).apiStyle, kOpenAi);
        AiProfile chosen = makeProfile("x");
        chosen.id = QStringLiteral("chosen-id");
        QCOMPARE(m_store.upsertProfile(chosen), QStringLiteral("chosen-id"));
        QCOMPARE(m_store.allProfiles().last().id, QStringLiteral("chosen-id"));
    }

    void removeAndClear()
    {
        const QString a = m_store.upsertProfile(makeProfile("a"));
        const QString b = m_store.upsertProfile(makeProfile("b"));
        const QString c = m_store.upsertProfile(makeProfile("c"));
        QVERIFY(m_store.setActiveProfile(b));
        QVERIFY(!m_store.removeProfile(QString()));
        QVERIFY(!m_store.removeProfile(QStringLiteral("nobody")));
        QVERIFY(m_store.removeProfile(c)); // not active: the active one stays
        QCOMPARE(m_store.activeProfileId(), b);
        QVERIFY(m_store.removeProfile(b)); // active: the first remaining takes over
        QCOMPARE(storedRoot().value("activeId").toString(), a);
        QVERIFY(m_store.clearActiveProfile());
        QCOMPARE(storedRoot().value("activeId").toString(), QString());
        QCOMPARE(storedRoot().value("profiles").toArray().size(), 0);
        QVERIFY(m_store.clearActiveProfile());
    }

    void duplicateIdsAllRemoved()
    {
        writeFile(AiProfileService::jsonPath(),
                  fileOf({profileObject("d", "k1"), profileObject("e", "k2"), profileObject("d", "k3")}, "d"));
        QCOMPARE(m_store.activeProfile()->apiKey, QStringLiteral("k1"));
        QVERIFY(m_store.removeProfile("d"));
        QCOMPARE(m_store.allProfiles().size(), 1);
        QCOMPARE(m_store.activeProfileId(), QStringLiteral("e"));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("text"); // empty: accepted

        const QString https = QStringLiteral("https://gw.example");
        const QString empty = QStringLiteral("API Key 和 Model 不能为空");
        const auto baseText = [](const QString &base) {
            return QStringLiteral(
                       "Base URL 必须是 https:// 地址 (仅本机服务 localhost、127.0.0.1、::1 可用 http://): ") +
                   base;
        };
        QTest::newRow("empty key") << https << ""
                                   << "m" << empty;
        QTest::newRow("key of blanks") << https << "   "
                                       << "m" << empty;
        QTest::newRow("model of blanks") << https << "sk"
                                         << " \t " << empty;
        QTest::newRow("key with a line feed") << https << "sk-1\nsk-2"
                                              << "m" << kKeyText;
        QTest::newRow("key ending in a line feed") << https << "sk-1\n"
                                                   << "m" << kKeyText;
        QTest::newRow("key with a blank inside") << https << "sk 1"
                                                 << "m" << kKeyText;
        QTest::newRow("key with a tab inside") << https << "sk\t1"
                                               << "m" << kKeyText;
        QTest::newRow("key with an ideographic space inside") << https << "sk\u30001"
                                                              << "m" << kKeyText;
        QTest::newRow("key with a zero-width space") << https << "sk\u200b1"
                                                     << "m" << kKeyText;
        QTest::newRow("key with a NUL") << https << QString("sk") + QChar(0) + "1"
                                        << "m" << kKeyText;
        QTest::newRow("key with a lone surrogate") << https << QString("sk") + QChar(0xD800) + "1"
                                                   << "m" << kKeyText;
        QTest::newRow("key with blanks around it") << https << "  sk-1  "
                                                   << "m"
                                                   << "";
        QTest::newRow("key with a character beyond the BMP") << https << "sk-\U0001F600"
                                                             << "m"
                                                             << "";
        QTest::newRow("plain http elsewhere") << "http://gw.example:8080"
                                              << "sk"
                                              << "m" << baseText("http://gw.example:8080");
        QTest::newRow("plain http to a private address") << "http://192.168.1.10:11434"
                                                         << "sk"
                                                         << "m" << baseText("http://192.168.1.10:11434");
        QTest::newRow("no scheme") << "gw.example"
                                   << "sk"
                                   << "m" << baseText("gw.example");
        QTest::newRow("another scheme") << "ftp://gw.example"
                                        << "sk"
                                        << "m" << baseText("ftp://gw.example");
        QTest::newRow("http to localhost") << "http://localhost:11434"
                                           << "sk"
                                           << "m"
                                           << "";
        QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2:8000/v1"
                                           << "sk"
                                           << "m"
                                           << "";
        QTest::newRow("http to ::1") << "http://[::1]:8080"
                                     << "sk"
                                     << "m"
                                     << "";
        QTest::newRow("HTTPS in capitals") << "HTTPS://gw.example"
                                           << "sk"
                                           << "m"
                                           << "";
        QTest::newRow("public base") << ""
                                     << "sk"
                                     << "m"
                                     << "";
    }

    void refused()
    {
        QFETCH(QString, base);
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QString, text);
        AiProfile profile = makeProfile("p", key);
        profile.baseUrl = base;
        profile.model = model;
        QCOMPARE(aiProfileProblem(profile), text);
        QSignalSpy changed(&m_store, &AiProfileService::profileChanged);
        const QString id = m_store.upsertProfile(profile);
        QCOMPARE(id.isEmpty(), !text.isEmpty());
        QCOMPARE(m_store.saveActiveProfile(profile), text.isEmpty());
        QCOMPARE(QFileInfo::exists(AiProfileService::jsonPath()), text.isEmpty());
        QCOMPARE(changed.count(), text.isEmpty() ? 2 : 0);
    }

    // A key this user cannot open comes back empty, makes its profile unusable and survives
    // every later write of other changes.
    void undecryptableKeyIsKept()
    {
        QJsonObject foreign = profileObject("foreign", "x");
        foreign.insert("apiKeyEnc", kForeignKey);
        writeFile(AiProfileService::jsonPath(), fileOf({foreign, profileObject("mine", "sk-mine")}, "foreign"));

        const QList<AiProfile> listed = m_store.allProfiles();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).apiKey, QString());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("active profile 无效"));
        QVERIFY(!m_store.activeProfile()); // no fall-back to the usable one

        QVERIFY(!m_store.upsertProfile(makeProfile("new")).isEmpty());
        QVERIFY(m_store.setActiveProfile("mine"));
        QVERIFY(m_store.writeAll(m_store.allProfiles(), "mine"));
        QVERIFY(m_store.removeProfile("mine"));
        QCOMPARE(storedProfile(0).value("id").toString(), QStringLiteral("foreign"));
        QCOMPARE(storedProfile(0).value("apiKeyEnc").toString(), kForeignKey);

        // A key typed anew replaces it.
        AiProfile fixed = listed.at(0);
        fixed.apiKey = QStringLiteral("sk-fresh");
        QCOMPARE(m_store.upsertProfile(fixed), QStringLiteral("foreign"));
        QCOMPARE(m_store.allProfiles().at(0).apiKey, QStringLiteral("sk-fresh"));
    }

    void legacyProfileMigratedOnFirstRead()
    {
        const QByteArray legacy = QJsonDocument(profileObject("ignored", "sk-legacy", "openai_compatible")).toJson();
        writeFile(AiProfileService::legacyJsonPath(), legacy);
        QSignalSpy changed(&m_store, &AiProfileService::profileChanged);

        const QList<AiProfile> first = m_store.allProfiles();
        QCOMPARE(first.size(), 1);
        QVERIFY(first.at(0).id != QStringLiteral("ignored"));
        QCOMPARE(first.at(0).apiKey, QStringLiteral("sk-legacy"));
        QCOMPARE(first.at(0).apiStyle, kOpenAi);
        QVERIFY(QFileInfo::exists(AiProfileService::jsonPath()));
        QCOMPARE(changed.count(), 0); // nothing changed for the user
        QCOMPARE(m_store.allProfiles().at(0).id, first.at(0).id);
        QCOMPARE(m_store.activeProfileId(), first.at(0).id);
        QVERIFY(m_store.setActiveProfile(first.at(0).id));
        AiProfile edited = first.at(0);
        edited.name = QStringLiteral("改名");
        QCOMPARE(m_store.upsertProfile(edited), edited.id);
        QCOMPARE(m_store.allProfiles().size(), 1);
        QCOMPARE(readFile(AiProfileService::legacyJsonPath()), legacy); // never rewritten
    }

    void legacyUndecryptableKeyMigratedUnchanged()
    {
        QJsonObject legacy = profileObject("x", "x");
        legacy.insert("apiKeyEnc", kForeignKey);
        writeFile(AiProfileService::legacyJsonPath(), QJsonDocument(legacy).toJson());
        QCOMPARE(m_store.allProfiles().size(), 1);
        QCOMPARE(storedProfile(0).value("apiKeyEnc").toString(), kForeignKey);
    }

    void olderFolderRead()
    {
        writeFile(appData() + "/ai-profiles.json", fileOf({profileObject("old", "sk-old")}, "old"));
        QCOMPARE(m_store.activeProfile()->apiKey, QStringLiteral("sk-old"));
        QCOMPARE(storedProfile(0).value("id").toString(), QStringLiteral("old"));
    }

    void currentFileWithoutProfilesStopsTheSearch()
    {
        writeFile(AiProfileService::jsonPath(), QByteArray(R"({"version": 2, "activeId": "x"})"));
        writeFile(AiProfileService::legacyJsonPath(), QJsonDocument(profileObject("l", "sk")).toJson());
        QVERIFY(m_store.allProfiles().isEmpty());
        QCOMPARE(m_store.activeProfileId(), QString());
    }

    void elementThatIsNoObject()
    {
        writeFile(AiProfileService::jsonPath(), fileOf({42, profileObject("ok", "sk")}, "ok"));
        const QList<AiProfile> listed = m_store.allProfiles();
        QCOMPARE(listed.size(), 2);
        QVERIFY(!listed.at(0).id.isEmpty());
        QVERIFY(!listed.at(0).isUsable());
        QCOMPARE(m_store.activeProfile()->id, QStringLiteral("ok"));
    }

    void damagedFileKeptAsideBeforeNextWrite_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("broken text") << QByteArray("{\"profiles\": [");
        QTest::newRow("array at the top") << QByteArray("[]");
        QTest::newRow("empty file") << QByteArray();
    }

    void damagedFileKeptAsideBeforeNextWrite()
    {
        QFETCH(QByteArray, damaged);
        writeFile(AiProfileService::jsonPath(), damaged);
        writeFile(AiProfileService::legacyJsonPath(), QJsonDocument(profileObject("l", "sk-legacy")).toJson());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ai-profiles.json 损坏"));
        const QList<AiProfile> listed = m_store.allProfiles(); // the legacy file serves and moves in
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().apiKey, QStringLiteral("sk-legacy"));
        const QStringList copies = corruptCopies();
        QCOMPARE(copies.size(), 1);
        QVERIFY(QRegularExpression("^ai-profiles\\.json\\.corrupt-\\d{8}-\\d{6}$").match(copies.first()).hasMatch());
        const QString folder = QFileInfo(AiProfileService::jsonPath()).absolutePath();
        QCOMPARE(readFile(folder + "/" + copies.first()), damaged);
        QVERIFY(storedRoot().value("profiles").isArray());

        // Damaged again: a second copy beside the first.
        writeFile(AiProfileService::jsonPath(), damaged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ai-profiles.json 损坏"));
        QVERIFY(!m_store.upsertProfile(makeProfile("n")).isEmpty());
        QCOMPARE(corruptCopies().size(), 2);
    }

    void tooLargeFileIsNotReadAndSetAsideWhole_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("alone") << false;
        QTest::newRow("beside a legacy profile") << true;
    }

    // A profiles file larger than any this store writes (one planted by another program of the
    // user was read whole at every query) is not read, and the log says so. Before the next
    // write it is moved aside whole; a legacy profile serves and moves in meanwhile, as it does
    // beside a damaged file.
    void tooLargeFileIsNotReadAndSetAsideWhole()
    {
        QFETCH(bool, legacy);
        QJsonObject planted{{"version", 2}, {"activeId", "big"}, {"profiles", QJsonArray{profileObject("big", "sk")}}};
        planted.insert("padding", QString(AiProfileService::kMaxFileBytes, QLatin1Char('x')));
        const QByteArray bytes = QJsonDocument(planted).toJson(QJsonDocument::Compact);
        writeFile(AiProfileService::jsonPath(), bytes);
        if (legacy)
            writeFile(AiProfileService::legacyJsonPath(), QJsonDocument(profileObject("l", "sk-legacy")).toJson());
        const QRegularExpression tooLarge(
            QStringLiteral("^\\[AiProfileService\\] AI 配置文件过大 \\(4 MB\\), 超过读取上限 4 MB: "
                           ".*ai-profiles.json —— 下次写入前另存, AI 配置从空开始$"));

        QTest::ignoreMessage(QtWarningMsg, tooLarge);
        const QList<AiProfile> listed = m_store.allProfiles();
        const QString folder = QFileInfo(AiProfileService::jsonPath()).absolutePath();
        if (!legacy) {
            QVERIFY(listed.isEmpty());
            // The settings page says why.
            QCOMPARE(AiProfileService::tooLargeFileBytes(), bytes.size());
            QTest::ignoreMessage(QtWarningMsg, tooLarge);
            QVERIFY(!m_store.activeProfile());
            // Reading moves nothing.
            QCOMPARE(readFile(AiProfileService::jsonPath()), bytes);
            QVERIFY(corruptCopies().isEmpty());
            QTest::ignoreMessage(QtWarningMsg, tooLarge);
            QVERIFY(!m_store.upsertProfile(makeProfile("new")).isEmpty());
            QCOMPARE(m_store.allProfiles().size(), 1);
        } else {
            QCOMPARE(listed.size(), 1);
            QCOMPARE(listed.first().apiKey, QStringLiteral("sk-legacy"));
        }
        const QStringList copies = corruptCopies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(folder + "/" + copies.first()), bytes);
        QCOMPARE(AiProfileService::tooLargeFileBytes(), 0);
        QVERIFY(QFileInfo(AiProfileService::jsonPath()).size() < 4096);
    }

    // The older files are only ever read: too large, they are not read, and stay as they are.
    void tooLargeOlderFilesStayUnread_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("legacy file") << AiProfileService::legacyJsonPath();
        QTest::newRow("older folder") << appData() + "/ai-profiles.json";
        QTest::newRow("older folder's legacy file") << appData() + "/ai-profile.json";
    }

    void tooLargeOlderFilesStayUnread()
    {
        QFETCH(QString, path);
        QJsonObject planted =
            path.endsWith("/ai-profile.json")
                ? profileObject("old", "sk-old")
                : QJsonObject{{"activeId", "old"}, {"profiles", QJsonArray{profileObject("old", "sk")}}};
        planted.insert("padding", QString(AiProfileService::kMaxFileBytes, QLatin1Char('x')));
        const QByteArray bytes = QJsonDocument(planted).toJson(QJsonDocument::Compact);
        writeFile(path, bytes);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[AiProfileService\\] 旧的 AI 配置文件过大, 未读取: "));
        QVERIFY(m_store.allProfiles().isEmpty());
        QVERIFY(!QFileInfo::exists(AiProfileService::jsonPath()));
        QCOMPARE(AiProfileService::tooLargeFileBytes(), 0);
        QCOMPARE(readFile(path), bytes);
    }

    // A change that would make the file larger than a read takes is refused: what is stored
    // stays as it was.
    void changeBeyondTheCapRefused()
    {
        QVERIFY(!m_store.upsertProfile(makeProfile("a")).isEmpty());
        const QByteArray before = readFile(AiProfileService::jsonPath());
        QSignalSpy changed(&m_store, &AiProfileService::profileChanged);
        QTest::ignoreMessage(QtWarningMsg, "[AiProfileService] AI 配置超过 4 MB 上限, 未写入");
        QVERIFY(
            m_store.upsertProfile(makeProfile(QString(AiProfileService::kMaxFileBytes, QLatin1Char('n')))).isEmpty());
        QCOMPARE(readFile(AiProfileService::jsonPath()), before);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_store.allProfiles().size(), 1);
    }

    void protectFailureLeavesProfileOut()
    {
        KR_REQUIRE_STANDIN();
        m_store.upsertProfile(makeProfile("a"));
        standin::failNext("CryptProtectData", ERROR_ACCESS_DENIED, 2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CryptProtectData failed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("DPAPI 加密失败, 跳过 profile: \"?a\"?"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CryptProtectData failed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("DPAPI 加密失败, 跳过 profile: \"?b\"?"));
        AiProfile b = makeProfile("b");
        b.id = QStringLiteral("b-id");
        QVERIFY(m_store.saveActiveProfile(b)); // written, with neither profile in it
        QCOMPARE(storedRoot().value("activeId").toString(), QStringLiteral("b-id"));
        QCOMPARE(storedRoot().value("profiles").toArray().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAiProfileService)
#include "tst_aiprofileservice.moc"
