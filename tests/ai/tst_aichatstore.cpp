// The chat session store on its own file: sessions through the file and back, what a load
// makes of odd and damaged files, and that a failed write leaves the previous file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "ai/aichatstore.h"
#include "ai/chatsession.h"
#include "aitestfiles.h"
#include "base/appidentity.h"
#include "plantedlink.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace kelvoranth;
using aitest::appData;
using aitest::readFile;
using aitest::writeFile;

namespace {

QString sessionsPath()
{
    return appData() + QStringLiteral("/ai_sessions.json");
}

ChatSessionRecord session(int id, int turns = 1)
{
    ChatSessionRecord record;
    record.id = id;
    record.title = QStringLiteral("会话 %1").arg(id);
    record.updatedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    for (int i = 0; i < turns; ++i)
        record.turns.append(
            {i % 2 ? "assistant" : "user", QStringLiteral("内容 %1").arg(i), QStringLiteral("显示 %1").arg(i)});
    return record;
}

QByteArray fileWithIds(const QList<std::pair<QJsonValue, int>> &idsAndTurns)
{
    QJsonArray sessions;
    for (const auto &[id, turns] : idsAndTurns) {
        QJsonArray turnArray;
        for (int i = 0; i < turns; ++i)
            turnArray.append(QJsonObject{{"role", "user"}, {"content", "c"}, {"view", "v"}});
        QJsonObject object{{"title", "t"}, {"updatedAt", ""}, {"turns", turnArray}};
        if (!id.isUndefined())
            object.insert("id", id);
        sessions.append(object);
    }
    return QJsonDocument(QJsonObject{{"version", 1}, {"sessions", sessions}}).toJson();
}

QStringList corruptCopies()
{
    return QDir(appData()).entryList({QStringLiteral("ai_sessions.json.corrupt-*")}, QDir::Files);
}

} // namespace

class TestAiChatStore : public QObject
{
    Q_OBJECT

    AiChatStore m_store;

private slots:
    void initTestCase() { applyApplicationIdentity(); }

    void init() { QDir(appData()).removeRecursively(); }

    void noFile()
    {
        int nextId = -7;
        QVERIFY(m_store.loadAll(nextId).isEmpty());
        QCOMPARE(nextId, 1);
        QDir(appData()).removeRecursively();
        m_store.saveAll({session(1)});
        QCOMPARE(m_store.filePath(), sessionsPath());
        QVERIFY(QFileInfo::exists(sessionsPath()));
    }

    void roundTrip()
    {
        ChatSessionRecord first = session(3, 4);
        first.updatedAt = QDateTime(QDate(2026, 12, 14), QTime(23, 5, 9, 450)); // stored to the second
        first.turns[1].view.clear();
        ChatSessionRecord second = session(1, 1);
        second.title = QStringLiteral("标题 \"引号\"\n第二行");
        second.turns[0].role = QStringLiteral("tool"); // any role is kept
        second.updatedAt = QDateTime();
        m_store.saveAll({first, second});

        const QJsonObject root = QJsonDocument::fromJson(readFile(sessionsPath())).object();
        QCOMPARE(root.value("version").toInt(), 1);
        const QJsonObject stored = root.value("sessions").toArray().at(0).toObject();
        QCOMPARE(stored.value("updatedAt").toString(), QStringLiteral("2026-12-14T23:05:09"));
        QCOMPARE(stored.keys(), (QStringList{"id", "title", "turns", "updatedAt"}));
        QCOMPARE(root.value("sessions").toArray().at(1).toObject().value("updatedAt").toString(), QString());
        QVERIFY(readFile(sessionsPath()).contains("\n    ")); // indented

        int nextId = 0;
        const QList<ChatSessionRecord> loaded = m_store.loadAll(nextId);
        QCOMPARE(nextId, 4);
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded.at(0).id, 3);
        QCOMPARE(loaded.at(0).title, first.title);
        QCOMPARE(loaded.at(0).updatedAt, QDateTime(QDate(2026, 12, 14), QTime(23, 5, 9)));
        QCOMPARE(loaded.at(0).turns.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(loaded.at(0).turns.at(i).role, first.turns.at(i).role);
            QCOMPARE(loaded.at(0).turns.at(i).content, first.turns.at(i).content);
            QCOMPARE(loaded.at(0).turns.at(i).view, first.turns.at(i).view);
        }
        QCOMPARE(loaded.at(1).title, second.title);
        QCOMPARE(loaded.at(1).turns.at(0).role, QStringLiteral("tool"));
        QVERIFY(!loaded.at(1).updatedAt.isValid());
    }

    // The page's saves: none is written on the caller's turn, a burst costs one write of the
    // latest sessions, a load or a save made now comes after it, and what is due at the end is
    // written.
    void laterSaves()
    {
        m_store.save({session(1)});
        m_store.save({session(1), session(2, 3)});
        QVERIFY(!QFileInfo::exists(sessionsPath()));
        QTRY_VERIFY(QFileInfo::exists(sessionsPath()));
        const QJsonArray written =
            QJsonDocument::fromJson(readFile(sessionsPath())).object().value("sessions").toArray();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.at(1).toObject().value("turns").toArray().size(), 3);

        // A save still due is what a load reads.
        m_store.save({session(5)});
        int nextId = 0;
        QCOMPARE(m_store.loadAll(nextId).size(), 1);
        QCOMPARE(nextId, 6);

        // A save made now replaces one still due, which is never written after it.
        m_store.save({session(7)});
        m_store.saveAll({session(8), session(9)});
        m_store.waitForIdle();
        QCOMPARE(m_store.loadAll(nextId).size(), 2);
        QCOMPARE(nextId, 10);

        // A store that goes writes what is due.
        {
            AiChatStore store;
            store.save({session(11)});
        }
        QCOMPARE(m_store.loadAll(nextId).size(), 1);
        QCOMPARE(nextId, 12);
    }

    void nextId_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("nextId");
        QTest::newRow("4 and 9") << fileWithIds({{4, 1}, {9, 2}}) << QList<int>{4, 9} << 10;
        QTest::newRow("9 without turns dropped") << fileWithIds({{4, 1}, {9, 0}}) << QList<int>{4} << 5;
        QTest::newRow("duplicates and 0 kept") << fileWithIds({{2, 1}, {2, 1}, {0, 1}}) << QList<int>{2, 2, 0} << 3;
        QTest::newRow("negative only") << fileWithIds({{-3, 1}}) << QList<int>{-3} << 1;
        QTest::newRow("id missing or text")
            << fileWithIds({{QJsonValue(), 1}, {QJsonValue("8"), 1}}) << QList<int>{0, 0} << 1;
        QTest::newRow("root an array") << QByteArray("[]") << QList<int>() << 1;
        QTest::newRow("broken text") << QByteArray("{\"sessions\": [") << QList<int>() << 1;
        QTest::newRow("sessions not an array") << QByteArray(R"({"sessions": {}})") << QList<int>() << 1;
    }

    void nextId()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, ids);
        writeFile(sessionsPath(), file);
        int nextId = 0;
        QList<int> loaded;
        for (const ChatSessionRecord &record : m_store.loadAll(nextId))
            loaded.append(record.id);
        QCOMPARE(loaded, ids);
        QTEST(nextId, "nextId");
    }

    void turnWithoutView()
    {
        writeFile(sessionsPath(), R"({"sessions": [{"id": 1, "turns": [{"role": "user", "content": "问"}]}]})");
        int nextId = 0;
        const QList<ChatSessionRecord> loaded = m_store.loadAll(nextId);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.first().turns.first().content, QStringLiteral("问"));
        QCOMPARE(loaded.first().turns.first().view, QString());
        QCOMPARE(loaded.first().title, QString());
    }

    // The store keeps every session it is given; only the chat page caps the list at 50 when
    // it adds one.
    void moreThanFiftySessions()
    {
        QList<ChatSessionRecord> many;
        for (int id = 1; id <= 60; ++id)
            many.append(session(id));
        m_store.saveAll(many);
        int nextId = 0;
        const QList<ChatSessionRecord> loaded = m_store.loadAll(nextId);
        QCOMPARE(loaded.size(), 60);
        QCOMPARE(loaded.last().id, 60);
        QCOMPARE(nextId, 61);
    }

    void damagedFileKeptAsideBeforeNextWrite_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("broken text") << QByteArray("{\"sessions\": [{\"id\": 1,");
        QTest::newRow("array at the top") << QByteArray("[{\"id\": 1}]");
    }

    void damagedFileKeptAsideBeforeNextWrite()
    {
        QFETCH(QByteArray, damaged);
        writeFile(sessionsPath(), damaged);
        int nextId = 0;
        QVERIFY(m_store.loadAll(nextId).isEmpty());
        QCOMPARE(readFile(sessionsPath()), damaged); // loading repairs nothing
        m_store.saveAll({session(1)});
        const QStringList copies = corruptCopies();
        QCOMPARE(copies.size(), 1);
        QVERIFY(QRegularExpression("^ai_sessions\\.json\\.corrupt-\\d{8}-\\d{6}$").match(copies.first()).hasMatch());
        QCOMPARE(readFile(appData() + "/" + copies.first()), damaged);
        QCOMPARE(m_store.loadAll(nextId).size(), 1);
        m_store.saveAll({session(1), session(2)}); // a sound file is replaced without a copy
        QCOMPARE(corruptCopies().size(), 1);
    }

    // A file larger than any this store writes (a planted one was read whole, more than a
    // gigabyte in memory) is not read, and the log says so; before the next write it is moved
    // aside whole, unread.
    void aHugeFileIsNotRead()
    {
        QVERIFY(QDir().mkpath(appData()));
        {
            QFile file(sessionsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"version\":1,\"sessions\":[{\"id\":7,\"title\":\"t\",\"updatedAt\":\"\",\"turns\":[{"
                       "\"role\":\"user\",\"content\":\"");
            file.write(QByteArray(AiChatStore::kMaxFileBytes, 'x'));
            file.write("\",\"view\":\"v\"}]}]}");
        }
        const qint64 size = QFileInfo(sessionsPath()).size();
        const QRegularExpression tooLarge(QStringLiteral("^\\[AiChatStore\\] 会话文件过大 \\(64 MB\\), 超过读取上限 "
                                                         "64 MB: .*ai_sessions.json —— 下次写入前另存, 会话从空开始$"));
        QTest::ignoreMessage(QtWarningMsg, tooLarge);
        const AiChatStore::Loaded loaded = m_store.loadLater().result();
        QVERIFY(loaded.sessions.isEmpty());
        QCOMPARE(loaded.nextId, 1);
        QCOMPARE(loaded.tooLargeBytes, size);
        QTest::ignoreMessage(QtWarningMsg, tooLarge);
        int nextId = 0;
        QVERIFY(m_store.loadAll(nextId).isEmpty());
        QCOMPARE(QFileInfo(sessionsPath()).size(), size); // loading moves nothing

        m_store.saveAll({session(1)});
        const QStringList copies = corruptCopies();
        QCOMPARE(copies.size(), 1);
        QVERIFY(QRegularExpression("^ai_sessions\\.json\\.corrupt-\\d{8}-\\d{6}$").match(copies.first()).hasMatch());
        QCOMPARE(QFileInfo(appData() + "/" + copies.first()).size(), size);
        const AiChatStore::Loaded after = m_store.loadLater().result();
        QCOMPARE(after.sessions.size(), 1);
        QCOMPARE(after.tooLargeBytes, 0);
    }

    // A write that fails halfway (the file-size limit stops it) leaves the previous file whole.
    void interruptedWriteLeavesOldFile()
    {
#ifdef Q_OS_UNIX
        m_store.saveAll({session(1, 2)});
        const QByteArray before = readFile(sessionsPath());
        QList<ChatSessionRecord> large;
        for (int id = 1; id <= 40; ++id)
            large.append(session(id, 20));

        struct rlimit original {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = original;
        limited.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        m_store.saveAll(large);
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(readFile(sessionsPath()), before);
        QCOMPARE(QDir(appData()).entryList(QDir::Files | QDir::Hidden), QStringList{"ai_sessions.json"});
        m_store.saveAll(large); // and works again without the limit
        int nextId = 0;
        QCOMPARE(m_store.loadAll(nextId).size(), 40);
#else
        QSKIP("the write is interrupted through a POSIX file-size limit");
#endif
    }

    // A link planted at the sessions file's place is neither written through nor copied aside
    // (a copy would hand the user a file only the elevated program may read).
    void plantedLinkIsRefused_data()
    {
        krtest::plantedLinkRows();
    }
    void plantedLinkIsRefused()
    {
        KR_REQUIRE_SYMLINKS();
        QFETCH(bool, dangling);
        QVERIFY(QDir().mkpath(appData()));
        krtest::PlantedLink link;
        QVERIFY(link.plant(sessionsPath(), dangling));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^\\[AiChatStore\\] 保存会话失败: 拒绝写入 .*ai_sessions.json: "
                                               ".* 是符号链接或重解析点")));
        m_store.saveAll({session(1)});
        QVERIFY(link.untouched(sessionsPath()));
        QVERIFY(corruptCopies().isEmpty());
    }

    void unwritableFolderLeavesOldFile()
    {
#ifdef Q_OS_UNIX
        if (::geteuid() == 0)
            QSKIP("the superuser writes into read-only folders");
        m_store.saveAll({session(1)});
        const QByteArray before = readFile(sessionsPath());
        QFile::setPermissions(appData(), QFile::ReadOwner | QFile::ExeOwner);
        m_store.saveAll({session(2)});
        QFile::setPermissions(appData(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readFile(sessionsPath()), before);
#else
        QSKIP("folder permissions are POSIX ones here");
#endif
    }

    void sessionConversion()
    {
        ChatSession page;
        page.id = 5;
        page.title = QStringLiteral("标题");
        page.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        page.history = {{"user", "问+快照"}, {"assistant", "答"}, {"user", "多余"}};
        page.view = {{"ignored-role", "问"}, {"assistant", ""}};
        const ChatSessionRecord record = page.toRecord();
        QCOMPARE(record.id, 5);
        QCOMPARE(record.title, page.title);
        QCOMPARE(record.updatedAt, page.updatedAt);
        QCOMPARE(record.turns.size(), 2); // only the turns both lists hold
        QCOMPARE(record.turns.at(0).role, QStringLiteral("user"));
        QCOMPARE(record.turns.at(0).content, QStringLiteral("问+快照"));
        QCOMPARE(record.turns.at(0).view, QStringLiteral("问"));
        QCOMPARE(record.turns.at(1).view, QString());

        const ChatSession back = ChatSession::fromRecord(record);
        QCOMPARE(back.history, (QList<std::pair<QString, QString>>{{"user", "问+快照"}, {"assistant", "答"}}));
        QCOMPARE(back.view, (QList<std::pair<QString, QString>>{{"user", "问"}, {"assistant", ""}}));
        QCOMPARE(back.id, 5);
        QCOMPARE(back.updatedAt, page.updatedAt);
    }
};

QTEST_GUILESS_MAIN(TestAiChatStore)
#include "tst_aichatstore.moc"
